#pragma once
// The command line of corvane-cli: its usage text, the options each command takes, and the
// command they make.
#include "Corvane.Documents.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace Corvane::Cli {

// The whole usage text, as --help prints it.
extern const char* const CUsage;
// The commands, for "COMMAND --help" and "help COMMAND".
extern const QStringList CCommands;
// One command's part of the usage.
QString CommandHelp(const QString& aCommand);

// A command line that cannot be run: exit status 2 with the message.
class TUsageError {
public:
  explicit TUsageError(const QString& aMessage) : FMessage(aMessage) {}
  const QString& Message() const { return FMessage; }

private:
  QString FMessage;
};

struct TCommand {
  QString Name;
  QStringList Positional;
  QString Output;
  QString Config;
  bool Quiet = false;
  bool Verbose = false;
  QString Table;
  QList<QPair<QString, QString>> Keys;
  QList<QPair<QString, QString>> By;  // a document found by its search columns, --by
  QList<TDocumentRelation> Related;
  QList<TDocumentReference> References;  // --reference
  QString Docs;  // the documents file, --docs
  QString Doc;   // the document of a replay, --doc
  QString Mask;  // the masking rules file, --mask
  bool MaskStrict = false;
  bool Dependencies = true;
  bool DeferCycles = false;
  bool SkipArrays = false;
  bool DryRun = false;
  bool Mirror = false;
  bool SkipMissingColumns = false;
  bool AllTables = false;    // tables --all
  bool AllowSource = false;  // a replay may write into the source's own database, --allow-source
  bool WithSchema = false;   // the source's metadata beside the script, --with-schema
  bool Create = false;       // the target made from the script's schema first, --create
  QString SourceConfig;      // the settings of the source: those beside the executable
};

// Options may come in any order after the command; "--" ends them.
TCommand ParseArguments(const QStringList& aArguments);
// Exactly aCount positional arguments, else the usage error naming aWhat or the extra one.
void RequirePositional(const TCommand& aCommand, qsizetype aCount, const QString& aWhat);

}  // namespace Corvane::Cli
