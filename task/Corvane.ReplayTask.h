#pragma once
// Runs one replay of a slice script (or its preview) on a pool thread with a connection of its
// own to the target; progress and the single completion are queued onto the user-interface
// thread, as the export task does.
#include "Corvane.Exporter.h"
#include "Corvane.Replayer.h"
#include "Corvane.ScriptModel.h"
#include "Corvane.ScriptReader.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace Corvane {

using TSliceReplayCompleted = std::function<void(const TReplayResult& aResult, const QString& aErrorMessage)>;
using TSliceReplayRecord = std::function<void(const TReplayRecordState& aRecord)>;

// What one replay is asked to do.
struct TSliceReplayRequest {
  QString Parameters;  // the target's parameter list (Name=Value lines)
  QString SettingsFile;  // the file they came from, named when the target cannot be opened
  // Named instead when set: a target saved by name, its password typed in the window.
  std::optional<TConnectionPlace> Place;
  TSliceScript Script;
  QList<TReplayRelation> Relations;
  bool DryRun = true;
  bool Mirror = false;
  bool SkipMissingColumns = false;
  // The script's file, when the target is first to be created from the schema beside it (the
  // database must not exist; one created and not written to the end is dropped again).
  QString CreateFrom;
};

class TSliceReplayRun;
using TSliceReplayHandle = std::shared_ptr<TSliceReplayRun>;

class TSliceReplayTask {
public:
  TSliceReplayTask() = delete;
  // Starts the run and returns at once; the completion comes exactly once, on the
  // user-interface thread, with an empty message on success. aRecord, when given, receives each
  // record's state there too, right after its progress line.
  static TSliceReplayHandle Run(const TSliceReplayRequest& aRequest, const TSliceReplayCompleted& aCompleted,
                                const TSliceProgress& aProgress, const TSliceReplayRecord& aRecord = {});
  // Asks the run to stop: before the commit everything is rolled back and the completion
  // carries "Reproducao interrompida pelo usuario: nada foi gravado no destino."; once the
  // commit has started it finishes. Any thread.
  static void Cancel(const TSliceReplayHandle& aHandle);
  // The parameter list of a settings file in the format of config.ini, read apart from the
  // source's settings.
  static QString ParametersOf(const QString& aSettingsFile);
};

// The lines that end a replay, as the command line writes them: the warnings (columns left
// out, divergences, unknown relations of aRoot when aRelationsKnown is false) and the summary.
QStringList ReplayWarnings(const TReplayResult& aResult, bool aRelationsKnown, const QString& aRoot);
QString ReplaySummary(const TReplayResult& aResult, bool aMirror, bool aPreview = false);
// One count of what a replay does, agreeing in number: "1 inserido", "4 inseridos"; a preview
// says what it would do: "1 seria alterado", "0 seriam excluidos".
QString ReplayCount(qint64 aCount, const QString& aParticiple, bool aPreview);
// A table's line: "CFOP: 4 inseridos, 1 alterado, 0 inalterados[, 1 somente no destino]".
QString ReplayTableLine(const TReplayTable& aTable, bool aMirror, bool aPreview);
// Why the record a replay error names came into the script, from its comment lines:
// "Registro 62 no script: referenciado por ...". Empty when the error names no record.
QString FailedRecordReason(const TScriptModel& aScript, const QString& aErrorMessage);

// "host:path" of a parameter list: never the user or the password.
QString DatabaseShown(const QString& aParameters);
// Whether two parameter lists name the same database: the same text (the local host by any of
// its names), else the same file by what the server says of each attachment. False when either
// cannot be reached.
bool SameDatabase(const QString& aFirst, const QString& aSecond);

}  // namespace Corvane
