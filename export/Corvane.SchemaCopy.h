#pragma once
// The customer's schema taken along with a script: the source's metadata as a backup streamed
// from its server's service manager into a temporary file beside the script, which takes the
// schema file's name only when the script takes its own.
#include "Corvane.Cancellation.h"
#include "Corvane.SchemaNote.h"

#include <QString>
#include <functional>
#include <memory>

class QSaveFile;

namespace Corvane {

class TDbConnection;

class TSchemaCopy {
public:
  // Takes the schema of aConnection's database (open, without a transaction) for aScriptFile.
  // A user the server does not let back up is told so plainly; nothing is left behind.
  TSchemaCopy(TDbConnection& aConnection, const QString& aScriptFile, const TCancellationPtr& aCancellation,
              const std::function<void(const QString&)>& aReport);
  ~TSchemaCopy();  // a copy not committed is discarded
  TSchemaCopy(const TSchemaCopy&) = delete;
  TSchemaCopy& operator=(const TSchemaCopy&) = delete;

  const TSchemaNote& Note() const { return FNote; }
  QString FileName() const { return FFileName; }
  // The schema file takes its name; Remove takes it away again (the script failed after it).
  void Commit();
  void Remove() noexcept;

private:
  QString FFileName;
  TSchemaNote FNote;
  std::unique_ptr<QSaveFile> FFile;
  bool FCommitted = false;
};

}  // namespace Corvane
