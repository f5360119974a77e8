/*
 * Creates a new target database from the schema file that travels beside a slice script, so that a
 * replay can be run into it. The constructor does every check before anything is created. Create()
 * then streams the schema to the server's restore, and FBegun records from that point on that a
 * database may exist. Keep() marks a finished replay, and the database stays. Otherwise Abandon()
 * or the destructor drops it, retrying while the server still holds the file.
 */
#include "Corvane.SchemaTarget.h"
#include "Corvane.Wording.h"

#include "Corvane.ReplayTask.h"
#include "Corvane.ScriptReader.h"
#include "Corvane.Service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <chrono>

namespace Corvane {

namespace {

// The Firebird version that first wrote a structure, for messages.
QString FirebirdOfOds(int aMajor, int aMinor) {
  // Maps an ODS major and minor to the Firebird release shown in the message: 13.1 gives "5.0",
  // 12.0 gives "3.0", and 11.1 gives "2.1".
  if (aMajor >= 13) return aMinor >= 1 ? QStringLiteral("5.0") : QStringLiteral("4.0");
  if (aMajor == 12) return QStringLiteral("3.0");
  if (aMajor == 11) return aMinor >= 2 ? QStringLiteral("2.5") : QStringLiteral("2.") + QString::number(aMinor);
  return QStringLiteral("1.x");
}

}  // namespace

TSchemaTarget::TSchemaTarget(const QString& aScriptFile, const TSliceScript& aScript, const QString& aParameters,
                             const TCancellationPtr& aCancellation, const TProgress& aProgress)
    : FParameters(aParameters), FShown(DatabaseShown(aParameters)), FCancellation(aCancellation), FProgress(aProgress) {
  // Without a schema note the script carries no schema to create from, so construction fails
  // before any connection is made.
  const std::optional<TSchemaNote> LNote = TSchemaNote::Parse(aScript.SchemaNote());
  if (!LNote)
    throw TCorvaneError(QStringLiteral("O script nao traz o schema do cliente: exporte-o com --with-schema (\"Levar o "
                                       "schema do cliente\") para criar o banco a partir dele."));
  FNote = *LNote;
  // The note holds a file name relative to the script, so it is resolved against the script's
  // folder.
  FSchemaFile = QFileInfo(aScriptFile).absoluteDir().filePath(FNote.File);
  if (!QFileInfo(FSchemaFile).isFile())
    throw TCorvaneError("Schema do cliente nao encontrado ao lado do script: " + QDir::toNativeSeparators(FSchemaFile));
  if (FProgress) FProgress(QStringLiteral("Conferindo o banco de destino..."));
  // An existing database is refused outright, so it is never touched, not even later by Abandon().
  if (DatabaseExists(FParameters))
    throw TCorvaneError("O banco de destino " + FShown + " ja existe: --create so cria um banco novo e nao toca num " +
                        "banco existente. Informe outro CAMINHO, ou reproduza sem --create.");
  const TServerVersion LServer = TDbService(FParameters).ServerVersion();
  // Compares the two ODS versions as major*100+minor. A server at 12.0 (1200) against a schema at
  // 13.1 (1301) is refused, and the message asks for Firebird 5.0 or newer.
  if (LServer.OdsMajor() * 100 + LServer.OdsMinor() < FNote.OdsMajor * 100 + FNote.OdsMinor)
    throw TCorvaneError("O servidor do destino (Firebird " + LServer.Text + ") e anterior ao schema do cliente " +
                        "(Firebird " + FNote.Version + ", ODS " + FNote.Ods() + "): use um servidor Firebird " +
                        FirebirdOfOds(FNote.OdsMajor, FNote.OdsMinor) + " ou mais novo.");
}

TSchemaTarget::~TSchemaTarget() {
  // Destruction without Keep() drops a begun creation, so an exception thrown during the replay
  // leaves nothing behind.
  if (FBegun && !FKeep) Abandon();
}

void TSchemaTarget::Create() {
  // The file is opened before FBegun is set, so a file that cannot be read never leads to a drop.
  QFile LFile(FSchemaFile);
  if (!LFile.open(QIODevice::ReadOnly))
    throw TCorvaneError("Nao foi possivel ler o schema " + QDir::toNativeSeparators(FSchemaFile) + ": " + SystemText(LFile.errorString()));
  const qint64 LTotal = LFile.size();
  if (FProgress) FProgress("Criando o banco " + FShown + " a partir do schema do cliente...");
  TDbConnection LTarget;
  LTarget.SetParams(FParameters);
  try {
    TDbService LService(FParameters);
    // Set only after the service connects, so a failure to reach the server does not try to drop a
    // database it never began.
    FBegun = true;
    LService.Restore(
        LTarget.Param(QStringLiteral("Database")),
        [&LFile](qsizetype aBytes) { return LFile.read(aBytes); },
        [this, LTotal](qint64 aSent) {
          // The progress line shows kilobytes by integer division: 1536 bytes sent shows as 1 KB.
          if (FProgress)
            FProgress("Criando o banco a partir do schema: " + QString::number(aSent / 1024) + " de " +
                      QString::number(LTotal / 1024) + " KB enviados");
        },
        FCancellation, CReplayStopped);
  } catch (const TCorvaneError& aError) {
    const QString LWhat = Abandon();
    // A stop stays a TCancelledError, so callers can tell a stop from a failure. Both messages end
    // with what Abandon() says became of the database.
    if (dynamic_cast<const TCancelledError*>(&aError)) throw TCancelledError(CReplayStopped + " " + LWhat);
    throw TCorvaneError("Nao foi possivel criar o banco a partir do schema do cliente: " + aError.Message() + " " + LWhat);
  }
}

QString TSchemaTarget::Abandon() noexcept {
  if (!FBegun || FKeep) return {};
  // Cleared first, so a later call from the destructor does nothing and the drop runs at most
  // once.
  FBegun = false;
  try {
    // The server ends its side of a stopped restore on its own time: the file may still be
    // held for a moment.
    const auto LDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      try {
        // Checking for the database first means a restore that never made the file reports that
        // nothing is left, rather than a failed drop.
        if (!DatabaseExists(FParameters)) return QStringLiteral("Nenhum banco ficou no destino.");
        DropDatabase(FParameters);
        return "O banco criado " + FShown + " foi excluido: nada ficou no destino.";
      } catch (const TCorvaneError& aError) {
        if (std::chrono::steady_clock::now() >= LDeadline)
          return "O banco criado " + FShown + " nao pode ser excluido e ficou incompleto no destino: exclua-o. (" +
                 aError.Message() + ")";
        // The check and the drop are retried every 250 ms until the 20-second deadline, and then
        // the last error is named.
        QThread::msleep(250);
      }
    }
  } catch (...) {
    // Catches anything other than TCorvaneError, so the noexcept promise holds and the caller is
    // still told to check the target.
    return "O banco criado " + FShown + " pode ter ficado incompleto no destino: confira e exclua-o.";
  }
}

}  // namespace Corvane
