/*
 * Builds and reads the schema note line. Line joins the prefix, file name, version and ODS; Parse
 * takes the same text without its leading comment marker and splits it back apart. SchemaFileOf
 * derives the schema file's name from the script's.
 */
#include "Corvane.SchemaNote.h"

#include "Corvane.ScriptFormat.h"

#include <QFileInfo>

namespace Corvane {

namespace {
const QString COdsPart = QStringLiteral(", ODS ");
const QString CVersionPart = QStringLiteral(": Firebird ");
}  // namespace

QString TSchemaNote::Line() const {
  return QString(ScriptFormat::CSchemaNoteStart) + File + CVersionPart + Version + COdsPart + Ods() + QLatin1Char('.');
}

std::optional<TSchemaNote> TSchemaNote::Parse(const QString& aText) {
  const QString LStart = QString(ScriptFormat::CSchemaNoteStart.mid(ScriptFormat::CCommentStart.size()));
  if (!aText.startsWith(LStart) || !aText.endsWith(QLatin1Char('.'))) return std::nullopt;
  // The file name comes first and may hold anything: the other parts are found from the end.
  const qsizetype LOds = aText.lastIndexOf(COdsPart);
  // Searched backward from the ODS part, so the file name may itself hold ": Firebird ". A result
  // below the prefix length also catches -1, when the part is absent.
  const qsizetype LVersion = aText.lastIndexOf(CVersionPart, LOds);
  if (LOds < 0 || LVersion < LStart.size()) return std::nullopt;
  TSchemaNote LNote;
  LNote.File = aText.mid(LStart.size(), LVersion - LStart.size());
  LNote.Version = aText.mid(LVersion + CVersionPart.size(), LOds - LVersion - CVersionPart.size());
  // The ODS text lies between ", ODS " and the closing dot: "a.fbk: Firebird 3.0.10, ODS 12.2."
  // gives File a.fbk, Version 3.0.10 and ODS 12, 2.
  const QString LOdsText = aText.mid(LOds + COdsPart.size(), aText.size() - 1 - LOds - COdsPart.size());
  const qsizetype LDot = LOdsText.indexOf(QLatin1Char('.'));
  bool LMajorOk = false, LMinorOk = false;
  LNote.OdsMajor = LOdsText.left(LDot).toInt(&LMajorOk);
  LNote.OdsMinor = LOdsText.mid(LDot + 1).toInt(&LMinorOk);
  // LDot must be checked too: with no dot, left(-1) and mid(0) both take the whole text and may
  // both convert.
  if (LDot < 0 || !LMajorOk || !LMinorOk || LNote.File.isEmpty()) return std::nullopt;
  return LNote;
}

QString SchemaFileOf(const QString& aScriptFile) {
  QString LBase = aScriptFile;
  // Case-insensitive: "x.SQL" gives "x.schema.fbk", while "x.txt" gives "x.txt.schema.fbk".
  if (LBase.endsWith(QLatin1String(".sql"), Qt::CaseInsensitive)) LBase.chop(4);
  return LBase + QStringLiteral(".schema.fbk");
}

}  // namespace Corvane
