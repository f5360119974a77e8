#pragma once
// A script that travels with the customer's schema: the schema file beside it and the header
// line that names it with the Firebird version and the on-disk structure (ODS) of the source.
// Shared by the export that writes them and the replay and viewers that read them.
#include <QString>
#include <optional>

namespace Corvane {

struct TSchemaNote {
  QString File;     // the schema file's name alone, beside the script
  QString Version;  // the source server's version, as it reports it
  int OdsMajor = 0;
  int OdsMinor = 0;

  QString Ods() const { return QString::number(OdsMajor) + QLatin1Char('.') + QString::number(OdsMinor); }
  // The header line, with its "-- ".
  QString Line() const;
  // The line's text without "-- ", as the script reader hands notes over; nothing when it is no such note.
  static std::optional<TSchemaNote> Parse(const QString& aText);
};

// NAME.schema.fbk beside NAME.sql (a script without .sql keeps its whole name).
QString SchemaFileOf(const QString& aScriptFile);

}  // namespace Corvane
