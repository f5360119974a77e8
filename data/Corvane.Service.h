#pragma once
// The service manager of a Firebird server: a database's metadata taken as a backup streamed to
// the client, and a new database restored from such a backup streamed from the client. Nothing
// passes through the server's disk but the database restored.
#include "Corvane.Cancellation.h"
#include "Corvane.Database.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <memory>

namespace Corvane {

// The version a server reports ("LI-V3.0.11.33703 Firebird 3.0") and the on-disk structure it
// writes databases in.
struct TServerVersion {
  QString Text;
  int Major = 0;
  int Minor = 0;
  // The newest ODS the server writes (12.0 for Firebird 3); 0 when the version is unknown.
  int OdsMajor() const;
  int OdsMinor() const;
};

class TDbService {
public:
  // Attaches to the service manager of the server that a connection's parameter list names
  // (Protocol, Server, User_Name, Password); the database is not attached.
  explicit TDbService(const QString& aParameters);
  ~TDbService();  // detaches; a service still running on the server ends with it
  TDbService(const TDbService&) = delete;
  TDbService& operator=(const TDbService&) = delete;

  TServerVersion ServerVersion();
  // The metadata of aDatabase (a path on the server) as a backup, handed to aSink in pieces as
  // the server sends them. A stop requested on aCancellation ends it with TCancelledError(aStopped).
  void BackupMetadata(const QString& aDatabase, const std::function<void(QByteArrayView)>& aSink,
                      const TCancellationPtr& aCancellation, const QString& aStopped);
  // A new database aDatabase restored from the backup that aSource hands out (at most the bytes
  // asked for; empty at its end). The server refuses a database that exists. aProgress receives
  // the bytes sent so far.
  void Restore(const QString& aDatabase, const std::function<QByteArray(qsizetype)>& aSource,
               const std::function<void(qint64)>& aProgress, const TCancellationPtr& aCancellation,
               const QString& aStopped);

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// Whether the database that a connection's parameter list names exists: it attaches. A failure
// other than a missing file (a refused login, a server out of reach) is raised.
bool DatabaseExists(const QString& aParameters);
// Drops the database that a connection's parameter list names.
void DropDatabase(const QString& aParameters);

}  // namespace Corvane
