/*
 * Runs a slice replay on a pool thread and turns what it reports into text. Run copies the request
 * and callbacks into a shared TSliceReplayRun, which both the worker and the queued completion
 * hold, so the run outlives the caller. Execute may first create a target database from a schema,
 * then opens the target, configures a TSliceReplayer, runs the script, and queues the completion
 * on the application object with the result or an error message. Cancel only raises the shared
 * cancellation flag. The free functions build warning and summary lines from a TReplayResult, and
 * compare connection parameter texts to tell whether two of them name the same database.
 */
#include "Corvane.ReplayTask.h"

#include "Corvane.Connection.h"
#include "Corvane.Database.h"
#include "Corvane.Documents.h"
#include "Corvane.Errors.h"
#include "Corvane.ExportTask.h"
#include "Corvane.SchemaTarget.h"
#include "Corvane.Wording.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QRegularExpression>
#include <QThreadPool>
#include <exception>
#include <optional>

namespace Corvane {

// What one replay captured. The worker and the queued completion hold it by shared pointer.
class TSliceReplayRun {
public:
  TSliceReplayRequest FRequest;
  TSliceReplayCompleted FCompleted;
  TSliceProgress FProgress;
  TSliceReplayRecord FRecord;
  // Shared by the handle Run returns, the connection and the replayer. At the end, Requested and
  // Committing decide whether a failure is reported as the stop.
  const TCancellationPtr FCancellation = std::make_shared<TCancellation>();
  // Written only by the worker before the completion is queued, read only by that call.
  TReplayResult FResult;
  QString FErrorMessage;

  static void Execute(const std::shared_ptr<TSliceReplayRun>& aRun);
};

void TSliceReplayRun::Execute(const std::shared_ptr<TSliceReplayRun>& aRun) {
  TSliceReplayRun& LRun = *aRun;
  bool LFailed = false;
  // Set only when a created database is abandoned after a failure. Its text is appended to the
  // error message.
  QString LCreated;  // what became of a database created for the run
  try {
    const TSliceProgress LProgress = LRun.FProgress;
    const auto LQueue = [LProgress](const QString& aMessage) { TSliceExportTask::QueueProgress(LProgress, aMessage); };
    // Empty unless the request names a schema to create from. Create runs before the target is
    // opened, with the same parameters the connection then uses.
    std::optional<TSchemaTarget> LTarget;
    if (!LRun.FRequest.CreateFrom.isEmpty()) {
      LTarget.emplace(LRun.FRequest.CreateFrom, LRun.FRequest.Script, LRun.FRequest.Parameters, LRun.FCancellation, LQueue);
      LTarget->Create();
    }
    // Any failure of connecting or replaying abandons the created database, then rethrows to the
    // outer handlers.
    try {
      TSliceExportTask::QueueProgress(LRun.FProgress, QStringLiteral("Conectando ao banco de destino..."));
      // Declared inside the inner try, so unwinding closes it before Abandon runs in the handler.
      TDbConnection LConnection;
      LConnection.SetCancellation(LRun.FCancellation);
      TSliceReplayer::OpenTarget(LConnection, LRun.FRequest.Parameters,
                                 LRun.FRequest.Place.value_or(TConnectionPlace{QStringLiteral("destino"), LRun.FRequest.SettingsFile}));
      TSliceReplayer LReplayer(LConnection);
      LReplayer.DryRun(LRun.FRequest.DryRun).Mirror(LRun.FRequest.Mirror);
      LReplayer.SkipMissingColumns(LRun.FRequest.SkipMissingColumns);
      LReplayer.Related(NamedRelations(LConnection, LRun.FRequest.Relations));
      LReplayer.Cancellation(LRun.FCancellation);
      LReplayer.Progress(LQueue);
      // Hooked only when a record callback was given. Each state is copied into a queued call, so
      // the callback runs on the application thread in the order reported.
      if (const TSliceReplayRecord LRecord = LRun.FRecord) {
        LReplayer.RecordProgress([LRecord](const TReplayRecordState& aState) {
          QMetaObject::invokeMethod(
              QCoreApplication::instance(), [LRecord, aState]() { LRecord(aState); }, Qt::QueuedConnection);
        });
      }
      // Blocks this worker until the script is replayed. The result is read only by the
      // completion.
      LRun.FResult = LReplayer.Run(LRun.FRequest.Script);
    } catch (...) {
      // The connection is gone: the database made for this run can be dropped.
      if (LTarget) LCreated = LTarget->Abandon();
      throw;
    }
    // Reached only when the replay returned normally: the created database is kept and its place
    // reported.
    if (LTarget) {
      LTarget->Keep();
      LQueue("Banco criado a partir do schema do cliente: " + DatabaseShown(LRun.FRequest.Parameters));
    }
  } catch (const TCorvaneError& E) {
    LFailed = true;
    LRun.FErrorMessage = E.Message();
  } catch (const std::exception& E) {
    LFailed = true;
    LRun.FErrorMessage = QString::fromLocal8Bit(E.what());
  } catch (...) {
    LFailed = true;
  }
  // A stop before the commit rolls everything back, whatever failure it caused on the way.
  if (LFailed && LRun.FCancellation->Requested() && !LRun.FCancellation->Committing())
    LRun.FErrorMessage = CReplayStopped;
  // A failure with blank text, such as one from a non-standard exception, gets a fixed message so
  // it never reads as success.
  if (LFailed && LRun.FErrorMessage.trimmed().isEmpty())
    LRun.FErrorMessage = QStringLiteral("Erro desconhecido na reproducao.");
  // Whatever Abandon returned about the created database follows the error after a space.
  if (LFailed && !LCreated.isEmpty()) LRun.FErrorMessage += u' ' + LCreated;
  // Queued as the worker's last act. FCompleted is always set, because Run refuses a null one.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [aRun]() { aRun->FCompleted(aRun->FResult, aRun->FErrorMessage); },
      Qt::QueuedConnection);
}

TSliceReplayHandle TSliceReplayTask::Run(const TSliceReplayRequest& aRequest, const TSliceReplayCompleted& aCompleted,
                                         const TSliceProgress& aProgress, const TSliceReplayRecord& aRecord) {
  // Checked before the worker starts, so a missing callback or application object throws to the
  // caller instead of losing the completion.
  if (!aCompleted) throw TArgumentError(QStringLiteral("Informe o callback de conclusao."));
  if (!QCoreApplication::instance())
    throw TCorvaneError(QStringLiteral("Nenhuma aplicacao ativa para receber a conclusao da reproducao."));
  // Workers open their own connections; the client library must be ready before they do.
  TFbClient::Start();
  auto LRun = std::make_shared<TSliceReplayRun>();
  LRun->FRequest = aRequest;
  LRun->FCompleted = aCompleted;
  LRun->FProgress = aProgress;
  LRun->FRecord = aRecord;
  QThreadPool::globalInstance()->start([LRun]() { TSliceReplayRun::Execute(LRun); });
  return LRun;
}

void TSliceReplayTask::Cancel(const TSliceReplayHandle& aHandle) {
  if (aHandle) aHandle->FCancellation->Request();
}

QString TSliceReplayTask::ParametersOf(const QString& aSettingsFile) {
  return TSliceConnection::ParametersOf(aSettingsFile);
}

namespace {

// Returns the trimmed value of the first "Name=Value" line whose name matches aName
// case-insensitively. Lines split on any run of CR or LF, and a line starting with '=' is ignored.
// For example, "Server = db1\nDatabase=/x.fdb" with "server" gives "db1"; a name that is absent
// gives empty.
QString ParameterOf(const QString& aParameters, const QString& aName) {
  const QStringList LLines = aParameters.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
  for (const QString& LLine : LLines) {
    const qsizetype LEqual = LLine.indexOf(u'=');
    if (LEqual > 0 && LLine.left(LEqual).trimmed().compare(aName, Qt::CaseInsensitive) == 0)
      return LLine.mid(LEqual + 1).trimmed();
  }
  return {};
}

// A parameter text without a Server line means localhost.
QString HostOf(const QString& aParameters) {
  const QString LServer = ParameterOf(aParameters, QStringLiteral("Server"));
  return LServer.isEmpty() ? QStringLiteral("localhost") : LServer;
}

// Only these three spellings count as local; any other loopback form compares as a different host.
bool IsLocalHost(const QString& aHost) {
  return aHost.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0 || aHost == QStringLiteral("127.0.0.1") ||
         aHost == QStringLiteral("::1");
}

}  // namespace

// Produces one line per dropped column, divergence and unwalked relation. It adds one line when
// any trigger wrote autonomously, and one when the document's relations were unknown.
QStringList ReplayWarnings(const TReplayResult& aResult, bool aRelationsKnown, const QString& aRoot) {
  QStringList LLines;
  for (const TReplayDroppedColumn& LDropped : aResult.Dropped)
    LLines << "AVISO: campo " + LDropped.Table + "." + LDropped.Column +
                  " inexistente no destino, deixado de fora: " + QString::number(LDropped.Values) +
                  " valores nao nulos descartados.";
  // A divergence with a Note shows the note. One with no column means the record was missing after
  // it was written; otherwise the written and read values are shown.
  for (const TReplayDivergence& LDivergence : aResult.Divergences)
    LLines << "AVISO: Registro " + QString::number(LDivergence.Record) + " (" + LDivergence.Description + ") " +
                  (!LDivergence.Note.isEmpty() ? LDivergence.Note + "."
                   : LDivergence.Column.isEmpty()
                       ? QStringLiteral("nao foi encontrado depois de gravado.")
                       : "campo " + LDivergence.Column + " gravado como " + LDivergence.Written + " e lido como " +
                             LDivergence.Read + ".");
  for (const TReplayUnwalked& LRelation : aResult.Unwalked) LLines << UnwalkedWarning(LRelation);
  if (!aResult.Autonomous.isEmpty())
    LLines << "AVISO: gatilhos do destino gravam em transacao autonoma (IN AUTONOMOUS TRANSACTION), que o rollback da "
              "simulacao nao desfaz: o que gravaram durante ela permanece no destino: " +
                  aResult.Autonomous.join(QLatin1String(", ")) + ".";
  if (!aRelationsKnown)
    LLines << "AVISO: relacoes do documento de " + aRoot +
                  " desconhecidas: registros somente no destino nao foram procurados (informe --doc ou --related).";
  return LLines;
}

// Maps an error starting "Registro N (" to that record's reason in the script model. N counts from
// 1, so "Registro 3 (" looks up index 2. A count out of range or an empty summary gives empty.
QString FailedRecordReason(const TScriptModel& aScript, const QString& aErrorMessage) {
  static const QRegularExpression LRecord(QStringLiteral("^Registro (\\d+) \\("));
  const QRegularExpressionMatch LMatch = LRecord.match(aErrorMessage);
  if (!LMatch.hasMatch()) return {};
  const int LIndex = LMatch.captured(1).toInt() - 1;
  if (LIndex < 0 || LIndex >= aScript.Count()) return {};
  const QString LSummary = aScript.Reason(LIndex).Summary();
  if (LSummary.isEmpty()) return {};
  return "Registro " + QString::number(LIndex + 1) + " no script: " + LSummary + ".";
}

// In a preview the participle takes "seria" or "seriam", and the plural appends 's': "inserido"
// becomes "seriam inseridos".
QString ReplayCount(qint64 aCount, const QString& aParticiple, bool aPreview) {
  if (aPreview) return Plural(aCount, "seria " + aParticiple, "seriam " + aParticiple + u's');
  return Plural(aCount, aParticiple, aParticiple + u's');
}

// Unchanged and divergent counts never take the preview form. Target-only rows count as deletions
// only when mirroring.
QString ReplaySummary(const TReplayResult& aResult, bool aMirror, bool aPreview) {
  // A preview wrote nothing: its summary says what the replay would do.
  const qint64 LTargetOnly = aResult.TargetOnly.size();
  return (aPreview ? QStringLiteral("Resumo da previa: ") : QStringLiteral("Resumo: ")) +
         ReplayCount(aResult.Inserted, QStringLiteral("inserido"), aPreview) + ", " +
         ReplayCount(aResult.Changed, QStringLiteral("alterado"), aPreview) + ", " +
         Plural(aResult.Unchanged, QStringLiteral("inalterado"), QStringLiteral("inalterados")) + ", " +
         Plural(aResult.Divergent, QStringLiteral("divergente"), QStringLiteral("divergentes")) + ", " +
         (aMirror ? ReplayCount(LTargetOnly, QStringLiteral("excluido"), aPreview)
                  : QString::number(LTargetOnly) + QStringLiteral(" somente no destino"));
}

// The target-only part is left out when the table has none.
QString ReplayTableLine(const TReplayTable& aTable, bool aMirror, bool aPreview) {
  return aTable.Table + ": " + ReplayCount(aTable.Inserted, QStringLiteral("inserido"), aPreview) + ", " +
         ReplayCount(aTable.Changed, QStringLiteral("alterado"), aPreview) + ", " +
         Plural(aTable.Unchanged, QStringLiteral("inalterado"), QStringLiteral("inalterados")) +
         (!aTable.TargetOnly ? QString()
          : aMirror          ? ", " + ReplayCount(aTable.TargetOnly, QStringLiteral("excluido"), aPreview)
                             : ", " + QString::number(aTable.TargetOnly) + QStringLiteral(" somente no destino"));
}

// Shown as host:database, e.g. "localhost:/data/x.fdb" when no Server is given.
QString DatabaseShown(const QString& aParameters) {
  return HostOf(aParameters) + u':' + ParameterOf(aParameters, QStringLiteral("Database"));
}

// Tries the cheapest test first: same host and cleaned path, then canonical file paths when either
// side is embedded, and only then asks the server.
bool SameDatabase(const QString& aFirst, const QString& aSecond) {
  const QString LHost1 = HostOf(aFirst), LHost2 = HostOf(aSecond);
  const bool LSameHost =
      (IsLocalHost(LHost1) && IsLocalHost(LHost2)) || LHost1.compare(LHost2, Qt::CaseInsensitive) == 0;
  // cleanPath makes "/data/./x.fdb" and "/data/x.fdb" the same text.
  const QString LPath1 = QDir::cleanPath(ParameterOf(aFirst, QStringLiteral("Database")));
  const QString LPath2 = QDir::cleanPath(ParameterOf(aSecond, QStringLiteral("Database")));
  if (LSameHost && LPath1 == LPath2) return true;
  // An embedded attachment needs its own client library, which a process loads once: it is
  // never attached here; the file's own path, links resolved, tells instead.
  const auto LEmbedded = [](const QString& aParameters) {
    return ParameterOf(aParameters, QStringLiteral("Protocol")).compare(QStringLiteral("EMBUTIDO"), Qt::CaseInsensitive) == 0;
  };
  if (LEmbedded(aFirst) || LEmbedded(aSecond)) {
    // An embedded side can share a file only with a local one; a remote host on either side means
    // different databases.
    if (!(LEmbedded(aFirst) || IsLocalHost(LHost1)) || !(LEmbedded(aSecond) || IsLocalHost(LHost2))) return false;
    const QString LFile1 = QFileInfo(LPath1).canonicalFilePath(), LFile2 = QFileInfo(LPath2).canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist, so two missing files never match.
    return !LFile1.isEmpty() && LFile1 == LFile2;
  }
  // Another spelling of the host or a symbolic link in the path still reaches the same file:
  // the server, asked once at each attachment, tells.
  try {
    // Each side is opened silently and without a login prompt, and the identities the server
    // reports are compared.
    const auto LIdentity = [](const QString& aParameters) {
      TDbConnection LConnection;
      LConnection.SetLoginPrompt(false);
      LConnection.SetSilent(true);
      LConnection.SetParams(aParameters);
      LConnection.Open();
      return LConnection.DatabaseIdentity();
    };
    // If either side fails to open, the two are taken as different.
    return LIdentity(aFirst) == LIdentity(aSecond);
  } catch (...) {
    // A database that cannot be reached is reported where it is used.
    return false;
  }
}

}  // namespace Corvane
