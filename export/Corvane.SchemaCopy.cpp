/*
 * Reads the source database's ODS version in a short transaction of its own, then streams a
 * metadata-only backup from the server's service manager into a QSaveFile beside the script. The
 * schema file gets its real name only when Commit is called. The destructor discards a copy that
 * was never committed, and Remove deletes one that was. Any failure in the constructor throws and
 * no file is committed. A server's refusal to back up is turned into a message that names the
 * user.
 */
#include "Corvane.SchemaCopy.h"
#include "Corvane.Wording.h"

#include "Corvane.Database.h"
#include "Corvane.Service.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace Corvane {

namespace {

// The refusals of a server to a user who may not back a database up.
bool BackupDenied(const TDatabaseError& aError) {
  for (const long LCode : aError.Codes())
    if (LCode == 335544352L /* no_priv */ || LCode == 335544788L /* adm_task_denied */) return true;
  return aError.Message().contains(QLatin1String("SYSDBA or owner"), Qt::CaseInsensitive);
}

}  // namespace

TSchemaCopy::TSchemaCopy(TDbConnection& aConnection, const QString& aScriptFile, const TCancellationPtr& aCancellation,
                         const std::function<void(const QString&)>& aReport)
    : FFileName(SchemaFileOf(aScriptFile)) {
  FNote.File = QFileInfo(FFileName).fileName();
  {
    // The source's structure, as the database itself says; its own short transaction.
    aConnection.StartTransaction();
    try {
      TDbQuery LQuery(aConnection);
      LQuery.SetSQL(QStringLiteral("SELECT MON$ODS_MAJOR, MON$ODS_MINOR FROM MON$DATABASE"));
      LQuery.Open();
      FNote.OdsMajor = int(LQuery.Field(0).Value().AsInteger());
      FNote.OdsMinor = int(LQuery.Field(1).Value().AsInteger());
      LQuery.Close();
    } catch (...) {
      aConnection.Rollback();
      throw;
    }
    // The query only reads, so the transaction is rolled back even on success. This leaves the
    // connection without a transaction, as the header asks the caller to provide it.
    aConnection.Rollback();
  }
  if (aReport) aReport(QStringLiteral("Copiando o schema do cliente (metadados do banco de origem)..."));
  FFile = std::make_unique<QSaveFile>(FFileName);
  if (!FFile->open(QIODevice::WriteOnly))
    throw TCorvaneError("Nao foi possivel gravar o schema em " + FFileName + ": " + SystemText(FFile->errorString()));
  // Read before the backup starts so that the denial message can name the user.
  const QString LUser = aConnection.Param(QStringLiteral("User_Name"));
  try {
    TDbService LService(aConnection.ParamsText());
    FNote.Version = LService.ServerVersion().Text;
    LService.BackupMetadata(
        aConnection.Param(QStringLiteral("Database")),
        [this](QByteArrayView aPiece) {
          // A short write throws from inside the callback, which stops the backup stream.
          if (FFile->write(aPiece.data(), aPiece.size()) != aPiece.size())
            throw TCorvaneError("Nao foi possivel gravar o schema em " + FFileName + ": " + SystemText(FFile->errorString()));
        },
        aCancellation, CExportStopped);
  } catch (const TDatabaseError& aError) {
    if (BackupDenied(aError))
      throw TCorvaneError("O usuario " + LUser + " nao tem permissao para copiar o schema (backup) do banco de " +
                          "origem: nenhum arquivo foi gravado. Use um usuario que possa fazer backup, ou exporte sem " +
                          "levar o schema. (" + aError.Message() + ")");
    throw TCorvaneError("Nao foi possivel copiar o schema do banco de origem: nenhum arquivo foi gravado. (" +
                        aError.Message() + ")");
  }
  // A backup that sends no bytes ends here, and the temporary file is never committed.
  if (FFile->size() == 0) throw TCorvaneError(QStringLiteral("O servidor de origem nao enviou o schema: nenhum arquivo foi gravado."));
}

TSchemaCopy::~TSchemaCopy() {
  if (FFile && !FCommitted) FFile->cancelWriting();
}

void TSchemaCopy::Commit() {
  // FCommitted is set only after commit succeeds. After a failed commit, Remove does nothing and
  // the destructor still cancels.
  if (!FFile->commit()) throw TCorvaneError("Nao foi possivel gravar o schema em " + FFileName + ": " + SystemText(FFile->errorString()));
  FCommitted = true;
}

void TSchemaCopy::Remove() noexcept {
  if (FCommitted) QFile::remove(FFileName);
}

}  // namespace Corvane
