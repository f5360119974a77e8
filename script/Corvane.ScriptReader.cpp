#include "Corvane.ScriptReader.h"
#include "Corvane.Wording.h"

#include "Corvane.ScriptFormat.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>
#include <algorithm>
#include <charconv>
#include <cstring>

namespace Corvane {

// ---------------------------------------------------------------------------------------
// The script

namespace {

[[noreturn]] void Refuse(const QString& aReason, int aLine) {
  throw TScriptFormatError("Arquivo nao e um script do Corvane: " + aReason +
                           (aLine > 0 ? " (linha " + QString::number(aLine) + ")." : QStringLiteral(".")));
}

// Text of the file: UTF-8 as the exporter writes it, or refused.
QString Utf8Text(const char* aText, qsizetype aLength, int aLine) {
  // Mostly ASCII, which reads the same in UTF-8 and Latin-1, without a decoder of its own.
  if (std::all_of(aText, aText + aLength, [](char aByte) { return static_cast<unsigned char>(aByte) < 0x80; }))
    return QString::fromLatin1(aText, aLength);
  QStringDecoder LDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString LText = LDecoder.decode(QByteArrayView(aText, aLength));
  if (LDecoder.hasError()) Refuse(QStringLiteral("texto que nao e UTF-8"), aLine);
  return LText;
}

// A double-quoted name as QuoteName writes it, "" for one quote inside; the characters taken.
qsizetype ParseName(const char* aText, qsizetype aLength, QString& aName, int aLine) {
  if (aLength < 2 || aText[0] != '"') return -1;
  // Mostly a name without doubled quotes: decoded where it stands, with no copy made first.
  const char* LEnd = static_cast<const char*>(std::memchr(aText + 1, '"', std::size_t(aLength - 1)));
  if (!LEnd) return -1;
  const qsizetype LClose = LEnd - aText;
  if (LClose + 1 >= aLength || aText[LClose + 1] != '"') {
    aName = Utf8Text(aText + 1, LClose - 1, aLine);
    if (TrimBlanks(aName).isEmpty()) return -1;
    return LClose + 1;
  }
  QByteArray LName;
  qsizetype I = 1;
  for (;;) {
    if (I >= aLength) return -1;
    if (aText[I] == '"') {
      if (I + 1 < aLength && aText[I + 1] == '"') {
        LName += '"';
        I += 2;
        continue;
      }
      ++I;
      break;
    }
    LName += aText[I++];
  }
  aName = Utf8Text(LName.constData(), LName.size(), aLine);
  if (TrimBlanks(aName).isEmpty()) return -1;
  return I;
}

// "name", "name", ... up to aClose; the characters taken, or -1.
qsizetype ParseNames(const char* aText, qsizetype aLength, QStringList& aNames, QLatin1StringView aClose, int aLine) {
  qsizetype I = 0;
  aNames.clear();
  for (;;) {
    QString LName;
    const qsizetype LTaken = ParseName(aText + I, aLength - I, LName, aLine);
    if (LTaken < 0) return -1;
    aNames << LName;
    I += LTaken;
    if (aLength - I >= 2 && aText[I] == ',' && aText[I + 1] == ' ') {
      I += 2;
      continue;
    }
    if (aLength - I >= aClose.size() && std::memcmp(aText + I, aClose.data(), std::size_t(aClose.size())) == 0)
      return I + aClose.size();
    return -1;
  }
}

bool StartsWith(const char* aText, qsizetype aLength, QLatin1StringView aPrefix) {
  return aLength >= aPrefix.size() && std::memcmp(aText, aPrefix.data(), std::size_t(aPrefix.size())) == 0;
}

// literal, literal, ... up to " MATCHING (": the characters taken, the literals in aValues.
qsizetype ParseLiterals(const char* aText, qsizetype aLength, std::vector<TScriptLiteral>& aValues, int aLine,
                        std::size_t aExpected) {
  using namespace ScriptFormat;
  auto LBad = [aLine](const QString& aWhy) { Refuse("comando fora do formato: " + aWhy, aLine); };
  aValues.clear();
  aValues.reserve(aExpected);
  qsizetype I = 0;
  QString LError;
  for (;;) {
    TScriptLiteral& LLiteral = aValues.emplace_back();
    const qsizetype LTaken = ParseLiteral(aText + I, aLength - I, LLiteral, LError);
    if (LTaken < 0) LBad(QString::number(aValues.size()) + "o valor: " + LError);
    I += LTaken;
    if (StartsWith(aText + I, aLength - I, QLatin1StringView(", "))) {
      I += 2;
      continue;
    }
    if (StartsWith(aText + I, aLength - I, CMatching)) return I + CMatching.size();
    LBad(QStringLiteral("lista de valores"));
  }
}

// UPDATE OR INSERT INTO "T" ("C", ...) VALUES (literal, ...) MATCHING ("K", ...);
// Returns where the first literal starts; aTailAt, when given, receives where the MATCHING list starts.
qsizetype ParseStatement(const char* aText, qsizetype aLength, TScriptRecord& aRecord, qsizetype* aTailAt = nullptr) {
  using namespace ScriptFormat;
  const int LLine = aRecord.Line;
  auto LBad = [LLine](const QString& aWhy) { Refuse("comando fora do formato: " + aWhy, LLine); };
  if (!StartsWith(aText, aLength, CStatementStart)) LBad(QStringLiteral("esperado UPDATE OR INSERT INTO"));
  qsizetype I = CStatementStart.size();
  qsizetype LTaken = ParseName(aText + I, aLength - I, aRecord.Table, LLine);
  if (LTaken < 0) LBad(QStringLiteral("nome de tabela"));
  I += LTaken;
  if (!StartsWith(aText + I, aLength - I, QLatin1StringView(" ("))) LBad(QStringLiteral("lista de campos"));
  I += 2;
  LTaken = ParseNames(aText + I, aLength - I, aRecord.Columns, CValues, LLine);
  if (LTaken < 0) LBad(QStringLiteral("lista de campos"));
  I += LTaken;
  const qsizetype LValuesAt = I;
  I += ParseLiterals(aText + I, aLength - I, aRecord.Values, LLine, std::size_t(aRecord.Columns.size()));
  if (aTailAt) *aTailAt = I;
  if (qsizetype(aRecord.Values.size()) != aRecord.Columns.size())
    LBad(QStringLiteral("quantidade de valores difere da de campos"));
  LTaken = ParseNames(aText + I, aLength - I, aRecord.Matching, CStatementEnd, LLine);
  if (LTaken < 0 || I + LTaken != aLength) LBad(QStringLiteral("lista MATCHING"));
  for (const QString& LKey : std::as_const(aRecord.Matching))
    if (!aRecord.Columns.contains(LKey)) LBad("campo MATCHING fora da lista de campos: " + LKey);
  for (qsizetype J = 0; J < aRecord.Columns.size(); ++J)
    if (aRecord.Columns.indexOf(aRecord.Columns[J]) != J) LBad("campo repetido: " + aRecord.Columns[J]);
  return LValuesAt;
}

// Where the literals of a statement start, found without decoding its names; -1 when its
// start is not that of a statement (ParseStatement then says why).
qsizetype StatementHead(const char* aText, qsizetype aLength) {
  using namespace ScriptFormat;
  if (!StartsWith(aText, aLength, CStatementStart)) return -1;
  qsizetype I = CStatementStart.size();
  bool LTable = true;
  for (;;) {
    if (I >= aLength || aText[I] != '"') return -1;
    for (++I;;) {
      const char* LQuote = static_cast<const char*>(std::memchr(aText + I, '"', std::size_t(aLength - I)));
      if (!LQuote) return -1;
      I = LQuote - aText + 1;
      if (I < aLength && aText[I] == '"') {
        ++I;
        continue;
      }
      break;
    }
    if (LTable) {
      if (!StartsWith(aText + I, aLength - I, QLatin1StringView(" ("))) return -1;
      I += 2;
      LTable = false;
    } else if (StartsWith(aText + I, aLength - I, QLatin1StringView(", "))) {
      I += 2;
    } else {
      return StartsWith(aText + I, aLength - I, CValues) ? I + CValues.size() : -1;
    }
  }
}

}  // namespace

namespace {

// The columns a masked script's note lists; none when it lists none or another text.
QList<QPair<QString, QString>> MaskedColumnsOf(const QString& aNote) {
  QList<QPair<QString, QString>> LColumns;
  const qsizetype LStart = aNote.indexOf(ScriptFormat::CMaskColumnsStart);
  if (LStart < 0) return LColumns;
  const QString LList = aNote.mid(LStart + ScriptFormat::CMaskColumnsStart.size());
  qsizetype LAt = 0;
  const auto LName = [&]() {
    QString LResult;
    if (LAt < LList.size() && LList[LAt] == u'"') {
      for (++LAt; LAt < LList.size(); ++LAt) {
        if (LList[LAt] != u'"') {
          LResult += LList[LAt];
        } else if (LAt + 1 < LList.size() && LList[LAt + 1] == u'"') {
          LResult += u'"';
          ++LAt;
        } else {
          ++LAt;
          break;
        }
      }
      return LResult;
    }
    while (LAt < LList.size() && LList[LAt] != u'.' && LList[LAt] != u',') LResult += LList[LAt++];
    return LResult;
  };
  while (LAt < LList.size()) {
    const QString LTable = LName();
    if (LAt >= LList.size() || LList[LAt] != u'.') return {};
    ++LAt;
    const QString LColumn = LName();
    if (LTable.isEmpty() || LColumn.isEmpty()) return {};
    LColumns.append({LTable, LColumn});
    if (QStringView(LList).mid(LAt) == u".") break;
    if (!QStringView(LList).mid(LAt).startsWith(u", ")) return {};
    LAt += 2;
  }
  return LColumns;
}

}  // namespace

TSliceScript TSliceScript::ReadFile(const QString& aFileName, const TScriptReadProgress& aProgress) {
  QFile LFile(aFileName);
  if (!LFile.open(QIODevice::ReadOnly))
    throw TScriptFormatError("Nao foi possivel ler o script " + aFileName + ": " + SystemText(LFile.errorString()));
  return Read(LFile.readAll(), aProgress);
}

namespace {

// A line of the file without its end (LF or CR LF) and without trailing blanks.
struct TLine {
  qsizetype Start, Length;
};

bool IsComment(const char* aData, const TLine& aLine) {
  return aLine.Length >= 2 && aData[aLine.Start] == '-' && aData[aLine.Start + 1] == '-';
}

// The count line: its prefix and digits only (a row description always holds " | ").
bool IsCountLine(QLatin1StringView aText) {
  return aText.startsWith(ScriptFormat::CCountPrefix) && !aText.contains(QLatin1StringView(" | "));
}

}  // namespace

TSliceScript TSliceScript::Read(const QByteArray& aBytes, const TScriptReadProgress& aProgress) {
  using namespace ScriptFormat;
  TSliceScript LScript;
  LScript.FBytes = aBytes;
  const char* LData = LScript.FBytes.constData();
  const qsizetype LSize = LScript.FBytes.size();
  // A byte-order mark some editors put first says only that the file is UTF-8, which it is.
  const qsizetype LBegin = aBytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  // Lines end with CR LF or LF; a CR anywhere else is not ours. Blanks at the end of a line
  // change nothing: no statement or fixed line ends with one.
  std::vector<TLine> LLines;
  for (qsizetype LStart = LBegin; LStart < LSize;) {
    const char* LFound = static_cast<const char*>(std::memchr(LData + LStart, '\n', std::size_t(LSize - LStart)));
    const qsizetype LEnd = LFound ? LFound - LData : LSize;
    qsizetype LLength = LEnd - LStart;
    if (LLength > 0 && LData[LEnd - 1] == '\r') --LLength;
    if (LLength > 0 && std::memchr(LData + LStart, '\r', std::size_t(LLength)))
      Refuse(QStringLiteral("quebra de linha CR isolada"), int(LLines.size()) + 1);
    while (LLength > 0 && (LData[LStart + LLength - 1] == ' ' || LData[LStart + LLength - 1] == '\t')) --LLength;
    LLines.push_back({LStart, LLength});
    LStart = LEnd + 1;
  }
  auto LText = [&](std::size_t aIndex) { return QLatin1StringView(LData + LLines[aIndex].Start, LLines[aIndex].Length); };

  std::size_t LLine = 0;
  for (const QLatin1StringView LHeader : CHeader) {
    if (LHeader == CHeader[CNotesAt] && LLine < LLines.size() && LText(LLine) == CCycleNote) {
      LScript.FDefersCycles = true;
      ++LLine;
    }
    if (LHeader == CHeader[CNotesAt] && LLine < LLines.size() && LText(LLine).startsWith(CMaskNoteStart)) {
      LScript.FMaskNote = Utf8Text(LData + LLines[LLine].Start + CCommentStart.size(),
                                   LLines[LLine].Length - CCommentStart.size(), int(LLine) + 1);
      LScript.FMasked = true;
      const QString LNote = QString::fromUtf8(LData + LLines[LLine].Start, LLines[LLine].Length);
      LScript.FMaskedColumns = MaskedColumnsOf(LNote);
      LScript.FMaskedColumnsListed =
          !LScript.FMaskedColumns.isEmpty() || LNote.endsWith(ScriptFormat::CMaskColumnsStart + QStringLiteral("nenhuma."));
      ++LLine;
    }
    if (LHeader == CHeader[CNotesAt] && LLine < LLines.size() && LText(LLine).startsWith(CSchemaNoteStart)) {
      LScript.FSchemaNote = Utf8Text(LData + LLines[LLine].Start + CCommentStart.size(),
                                     LLines[LLine].Length - CCommentStart.size(), int(LLine) + 1);
      ++LLine;
    }
    if (LLine >= LLines.size() || LText(LLine) != LHeader)
      Refuse(QStringLiteral("cabecalho ausente ou diferente"), int(LLine) + 1);
    ++LLine;
  }
  // The footer first: a file cut short says so, whatever its last line looks like. After
  // COMMIT only blank and comment lines may follow.
  std::size_t LEnd = LLines.size();
  while (LEnd > LLine && LLines[LEnd - 1].Length == 0) --LEnd;
  std::size_t LCommit = LEnd;
  while (LCommit > LLine && (LLines[LCommit - 1].Length == 0 || IsComment(LData, LLines[LCommit - 1]))) --LCommit;
  if (LCommit == LLine || LText(LCommit - 1) != CCommit) {
    for (std::size_t I = LLine; I < LCommit; ++I)
      if (LText(I) == CCommit) Refuse(QStringLiteral("linhas depois do COMMIT final"), int(I) + 2);
    throw TScriptFormatError("O arquivo termina na linha " + QString::number(std::max(LEnd, std::size_t(1))) +
                             " sem o rodape: esta incompleto.");
  }
  --LCommit;
  std::size_t LCountLine = LCommit;
  while (LCountLine > LLine && (LLines[LCountLine - 1].Length == 0 || IsComment(LData, LLines[LCountLine - 1])) &&
         !IsCountLine(LText(LCountLine - 1)))
    --LCountLine;
  if (LCountLine == LLine || !IsCountLine(LText(LCountLine - 1)))
    Refuse(QStringLiteral("falta a contagem de registros antes do COMMIT final"), int(LCommit) + 1);
  --LCountLine;
  const QLatin1StringView LCount = LText(LCountLine).mid(CCountPrefix.size());
  int LDeclared = -1;
  const auto LResult = std::from_chars(LCount.data(), LCount.data() + LCount.size(), LDeclared);
  if (LResult.ec != std::errc() || LResult.ptr != LCount.data() + LCount.size() ||
      LCount.startsWith('0') != (LCount == QLatin1StringView("0")))
    Refuse(QStringLiteral("contagem final ilegivel"), int(LCountLine) + 1);
  // Statements are the lines that are neither blank nor comments; their number is checked
  // against the footer before any is read, so that a record cut out is named as such.
  int LStatements = 0;
  for (std::size_t I = LLine; I < LCountLine; ++I)
    if (LLines[I].Length > 0 && !IsComment(LData, LLines[I])) ++LStatements;
  if (LDeclared != LStatements)
    throw TScriptFormatError("O rodape diz " + QString::number(LDeclared) + " registros e o script tem " +
                             QString::number(LStatements) + " (linha " + QString::number(LCountLine + 1) + ").");
  LScript.FRecords.reserve(std::size_t(LStatements));

  QHash<QString, int> LShapes;
  // The byte forms of the statements' names met so far: where the literals start, and what
  // follows them, for each shape.
  struct TKnownNames {
    QByteArrayView Tail;
    int Shape = 0;
  };
  std::vector<TKnownNames> LKnown;
  QHash<QByteArrayView, std::vector<std::size_t>> LKnownByHead;
  std::vector<QByteArray> LOwnTables;  // by shape: how its records' description lines start
  std::vector<std::size_t> LComments;  // comment lines since the last statement
  std::vector<std::pair<std::size_t, std::size_t>> LMarks;  // lines saying a row was walked, and the records before them
  for (; LLine < LCountLine; ++LLine) {
    if (LLines[LLine].Length == 0) continue;
    if (IsComment(LData, LLines[LLine])) {
      if (LText(LLine).startsWith(CRootWalkedMark) || LText(LLine).startsWith(CChildWalkedMark))
        LMarks.emplace_back(LLine, LScript.FRecords.size());
      LComments.push_back(LLine);
      continue;
    }
    TScriptRecord LParsed;
    LParsed.Line = int(LLine) + 1;
    // A statement whose names are, byte for byte, those of an earlier one has its shape: the
    // names are decoded and checked once per shape, and only its literals are read here.
    const char* LStatement = LData + LLines[LLine].Start;
    const qsizetype LLength = LLines[LLine].Length;
    int LShapeAt = -1;
    qsizetype LValuesAt = StatementHead(LStatement, LLength);
    if (LValuesAt > 0) {
      const auto LCandidates = LKnownByHead.constFind(QByteArrayView(LStatement, LValuesAt));
      if (LCandidates != LKnownByHead.constEnd()) {
        const TScriptShape& LFirst = LScript.FShapes[std::size_t(LKnown[LCandidates->front()].Shape)];
        const qsizetype LTailAt = LValuesAt + ParseLiterals(LStatement + LValuesAt, LLength - LValuesAt, LParsed.Values,
                                                            LParsed.Line, std::size_t(LFirst.Columns.size()));
        const QByteArrayView LTail(LStatement + LTailAt, LLength - LTailAt);
        for (const std::size_t LCandidate : *LCandidates)
          if (LKnown[LCandidate].Tail == LTail) LShapeAt = LKnown[LCandidate].Shape;
        if (LShapeAt >= 0 &&
            qsizetype(LParsed.Values.size()) != LScript.FShapes[std::size_t(LShapeAt)].Columns.size())
          Refuse(QStringLiteral("comando fora do formato: quantidade de valores difere da de campos"), LParsed.Line);
      }
    }
    if (LShapeAt < 0) {
      qsizetype LTailAt = 0;
      LValuesAt = ParseStatement(LStatement, LLength, LParsed, &LTailAt);
      const QString LShape = LParsed.Table + QChar(0) + LParsed.Columns.join(QChar(0)) + QChar(1) +
                             LParsed.Matching.join(QChar(0));
      auto LShapeFound = LShapes.constFind(LShape);
      if (LShapeFound == LShapes.constEnd()) {
        LShapeFound = LShapes.insert(LShape, int(LScript.FShapes.size()));
        LScript.FShapes.push_back(TScriptShape{LParsed.Table, LParsed.Columns, LParsed.Matching});
        LOwnTables.push_back((CCommentStart + PrintableText(LParsed.Table) + QLatin1String(" | ")).toUtf8());
      }
      LShapeAt = *LShapeFound;
      LKnownByHead[QByteArrayView(LStatement, LValuesAt)].push_back(LKnown.size());
      LKnown.push_back(TKnownNames{QByteArrayView(LStatement + LTailAt, LLength - LTailAt), LShapeAt});
    }
    const QString& LTable = LScript.FShapes[std::size_t(LShapeAt)].Table;
    // The record's own two lines: the description of a row of its table and the origin just
    // after it; comments added by hand around them are passed over.
    const QByteArray& LOwnTable = LOwnTables[std::size_t(LShapeAt)];
    std::size_t LFound = LComments.size();
    for (std::size_t I = LComments.size(); I >= 2 && LFound == LComments.size(); --I)
      if (QByteArrayView(LData + LLines[LComments[I - 2]].Start, LLines[LComments[I - 2]].Length).startsWith(LOwnTable) &&
          LText(LComments[I - 1]).startsWith(CCommentStart))
        LFound = I - 2;
    if (LFound == LComments.size())
      Refuse("esperadas as duas linhas de comentario do registro de " + LTable + " antes do comando",
             int(LLine) + 1);
    const std::size_t LDescriptionLine = LComments[LFound], LOriginLine = LComments[LFound + 1];
    const TLine& LDescription = LLines[LDescriptionLine];
    const TLine& LOrigin = LLines[LOriginLine];
    LComments.clear();
    TRecordLines LRecord;
    LRecord.Description = LDescription.Start + CCommentStart.size();
    LRecord.DescriptionLength = LDescription.Length - CCommentStart.size();
    LRecord.Origin = LOrigin.Start + CCommentStart.size();
    LRecord.OriginLength = LOrigin.Length - CCommentStart.size();
    LRecord.Statement = LLines[LLine].Start;
    LRecord.StatementLength = LLines[LLine].Length;
    LRecord.Line = int(LLine) + 1;
    LRecord.ValuesAt = int(LValuesAt);
    // The comment lines are checked now too, before any use.
    Utf8Text(LData + LRecord.Description, LRecord.DescriptionLength, int(LDescriptionLine) + 1);
    const QString LOriginText = Utf8Text(LData + LRecord.Origin, LRecord.OriginLength, int(LOriginLine) + 1);
    LRecord.Shape = LShapeAt;
    const bool LRoot = LOriginText == CRootOrigin;
    LRecord.Walked = LRoot || LOriginText.startsWith(CChildOrigin);
    if (LRoot && LScript.FRootTable.isNull()) LScript.FRootTable = LTable;
    LScript.FRecords.push_back(LRecord);
    if (aProgress && LScript.FRecords.size() % 2048 == 0) aProgress(LScript, LLines[LLine].Start, LSize);
  }
  // A row written before the walk reached it: its last record so far is walked as well.
  // Scripts without such rows have no such line.
  if (!LMarks.empty()) {
    QHash<QByteArrayView, std::size_t> LLast;
    std::size_t LRecord = 0;
    for (const auto& [LMarkLine, LBefore] : LMarks) {
      for (; LRecord < LBefore; ++LRecord) LLast.insert(LScript.DescriptionBytes(int(LRecord)), LRecord);
      const QLatin1StringView LMark = LText(LMarkLine).startsWith(CRootWalkedMark) ? CRootWalkedMark : CChildWalkedMark;
      const auto LFound = LLast.constFind(QByteArrayView(LData + LLines[LMarkLine].Start + LMark.size(),
                                                         LLines[LMarkLine].Length - LMark.size()));
      if (LFound != LLast.constEnd()) LScript.FRecords[*LFound].Walked = true;
    }
  }
  if (aProgress) aProgress(LScript, LSize, LSize);
  return LScript;
}

QByteArrayView TSliceScript::DescriptionBytes(int aIndex) const {
  const TRecordLines& LLines = FRecords[std::size_t(aIndex)];
  return QByteArrayView(FBytes.constData() + LLines.Description, LLines.DescriptionLength);
}

QByteArrayView TSliceScript::OriginBytes(int aIndex) const {
  const TRecordLines& LLines = FRecords[std::size_t(aIndex)];
  return QByteArrayView(FBytes.constData() + LLines.Origin, LLines.OriginLength);
}

TScriptRecord TSliceScript::Parse(int aIndex) const {
  const TRecordLines& LLines = FRecords[std::size_t(aIndex)];
  const char* LData = FBytes.constData();
  TScriptRecord LRecord;
  LRecord.Number = aIndex + 1;
  LRecord.Line = LLines.Line;
  LRecord.Description = Utf8Text(LData + LLines.Description, LLines.DescriptionLength, LLines.Line);
  LRecord.Origin = Utf8Text(LData + LLines.Origin, LLines.OriginLength, LLines.Line);
  ParseStatement(LData + LLines.Statement, LLines.StatementLength, LRecord);
  return LRecord;
}

void TSliceScript::Literals(int aIndex, std::vector<TScriptLiteral>& aValues) const {
  if (aIndex < 0 || aIndex >= Count()) throw TCorvaneError("Registro inexistente no script: " + QString::number(aIndex + 1));
  const TRecordLines& LLines = FRecords[std::size_t(aIndex)];
  const TScriptShape& LShape = FShapes[std::size_t(LLines.Shape)];
  ParseLiterals(FBytes.constData() + LLines.Statement + LLines.ValuesAt, LLines.StatementLength - LLines.ValuesAt,
                aValues, LLines.Line, std::size_t(LShape.Columns.size()));
}

QString TSliceScript::Description(int aIndex) const {
  const TRecordLines& LLines = FRecords[std::size_t(aIndex)];
  return Utf8Text(FBytes.constData() + LLines.Description, LLines.DescriptionLength, LLines.Line);
}

TScriptRecord TSliceScript::Record(int aIndex) const {
  if (aIndex < 0 || aIndex >= Count()) throw TCorvaneError("Registro inexistente no script: " + QString::number(aIndex + 1));
  return Parse(aIndex);
}

}  // namespace Corvane
