#pragma once
// A failed attachment said so that a person can act on it: which database (origem or
// destino), which settings file, host and port, the database path, and what to check. The
// server's own text follows in parentheses, for support.
#include "Corvane.Database.h"

#include <QString>

namespace Corvane {

struct TConnectionPlace {
  QString Role;          // "origem" or "destino"
  QString SettingsFile;  // the settings the parameters came from; may be empty
  // What to check, as the person can find it: the keys of a settings file, or the fields of the
  // form the parameters were typed in ("os campos Usuário e Senha").
  QString Login = QStringLiteral("UserName e Password");
  QString Server = QStringLiteral("SERVER_NAME");
  QString Database = QStringLiteral("CAMINHO");
  QString Charset = QStringLiteral("CharacterSet");
};

// Opens aConnection; a failure to reach, log in to or open the database raises an error
// whose message names the place and what to check. Other failures pass unchanged.
void OpenConnection(TDbConnection& aConnection, const TConnectionPlace& aPlace);
// Opens the source of an export as every front end does: aParameters, read-only, one snapshot,
// no login prompt and no busy cursor (it may run off the user-interface thread).
void OpenSource(TDbConnection& aConnection, const QString& aParameters, const QString& aSettingsFile);

// The host and the port that a connection's Server parameter names ("host/port" or "host").
QString ServerHost(const QString& aServer);
int ServerPort(const QString& aServer);

}  // namespace Corvane
