/*
 * Turns a failed Firebird attachment into a message a person can act on. OpenConnection opens the
 * connection and, when it raises a TDatabaseError, passes it to Described. Described matches the
 * status codes against six groups: login, network, missing file, unusable file, character set and
 * shutdown. For a match it builds a text naming the role, the host and port, the database path and
 * the key or form field to check, and appends the server's own message. An unmatched error is
 * rethrown unchanged. ServerHost and ServerPort split the Server parameter at its last slash, and
 * OpenSource sets an export's fixed options before opening.
 */
#include "Corvane.ConnectionErrors.h"

#include "Corvane.Errors.h"

#include <QDir>
#include <ibase.h>

namespace Corvane {

// Splits only at a slash past the first character: "db/3051" gives "db", while "db" and "/3051"
// (slash at index 0) come back as they are.
QString ServerHost(const QString& aServer) {
  const QString LServer = aServer.trimmed();
  const qsizetype LSlash = LServer.lastIndexOf(u'/');
  return LSlash > 0 ? LServer.left(LSlash) : LServer;
}

// No slash, or a port that does not parse, gives 3050, the Firebird default: "db/3051" gives 3051,
// while "db", "db/" and "db/x" give 3050.
int ServerPort(const QString& aServer) {
  const QString LServer = aServer.trimmed();
  const qsizetype LSlash = LServer.lastIndexOf(u'/');
  bool LOk = false;
  const int LPort = LSlash > 0 ? LServer.mid(LSlash + 1).toInt(&LOk) : 0;
  return LOk ? LPort : 3050;
}

namespace {

bool Has(const TDatabaseError& aError, long aCode) { return aError.Codes().contains(aCode); }

QString Described(const TDbConnection& aConnection, const TConnectionPlace& aPlace, const TDatabaseError& aError) {
  const QString LServer = aConnection.Param(QStringLiteral("Server"));
  // An empty Server, as embedded settings leave it, is reported as localhost.
  const QString LHost = ServerHost(LServer).isEmpty() ? QStringLiteral("localhost") : ServerHost(LServer);
  const QString LAt = LHost + ", porta " + QString::number(ServerPort(LServer));
  const QString LDatabase = aConnection.Param(QStringLiteral("Database"));
  const QString LFile = aPlace.SettingsFile.isEmpty() ? QString() : " em " + QDir::toNativeSeparators(aPlace.SettingsFile);
  const QString LWhich = "banco de " + aPlace.Role;
  QString LText;
  // The groups are tried in order, so an error carrying codes of two groups takes the first. An
  // I/O error whose text contains "open" counts as a missing file, and any other I/O error as an
  // unusable one.
  if (Has(aError, isc_login) || Has(aError, isc_login_error)) {
    LText = "Usuario ou senha recusados pelo servidor do " + LWhich + " (" + LAt + "): confira " + aPlace.Login +
            LFile + ".";
  } else if (Has(aError, isc_network_error) || Has(aError, isc_net_connect_err) || Has(aError, isc_connect_reject) ||
             Has(aError, isc_unavailable)) {
    LText = "Servidor Firebird do " + LWhich + " inacessivel em " + LAt +
            ": confira " + aPlace.Server + LFile + ", se o servidor esta em execucao e se aceita conexoes nessa porta.";
  } else if (Has(aError, isc_io_open_err) || (Has(aError, isc_io_error) && aError.Message().contains("open"))) {
    LText = "Arquivo do " + LWhich + " nao encontrado no servidor " + LHost + ": " + LDatabase +
            ". Confira " + aPlace.Database + LFile + ": o caminho e lido pelo servidor, nao por este computador.";
  } else if (Has(aError, isc_io_error) || Has(aError, isc_bad_db_format) || Has(aError, isc_wrong_ods)) {
    LText = "O arquivo " + LDatabase + " nao e um banco Firebird que o servidor " + LHost +
            " possa abrir: confira " + aPlace.Database + LFile + " e a versao do banco.";
  } else if (Has(aError, isc_charset_not_found) || Has(aError, isc_charset_not_installed) ||
             Has(aError, isc_bad_dpb_content)) {
    LText = "O servidor " + LHost + " nao aceita o conjunto de caracteres " +
            aConnection.Param(QStringLiteral("CharacterSet")) + " do " + LWhich + ": confira " + aPlace.Charset + LFile +
            " (WIN1252, UTF8, ISO8859_1 ou ASCII).";
  } else if (Has(aError, isc_shutdown) || Has(aError, isc_att_shutdown)) {
    LText = "O " + LWhich + " (" + LDatabase + ") esta em shutdown no servidor " + LHost +
            ": peca ao administrador que o coloque em linha.";
  } else {
    // An empty text tells OpenConnection to rethrow the original error.
    return QString();
  }
  return LText + " (" + aError.Message() + ")";
}

}  // namespace

void OpenConnection(TDbConnection& aConnection, const TConnectionPlace& aPlace) {
  try {
    aConnection.Open();
  } catch (const TDatabaseError& aError) {
    const QString LText = Described(aConnection, aPlace, aError);
    // A bare throw rethrows the caught TDatabaseError itself, so callers still see its own type.
    if (LText.isEmpty()) throw;
    throw TCorvaneError(LText);
  }
}

// SetParams replaces the whole parameter list, so parameters set on aConnection before this call
// do not survive it.
void OpenSource(TDbConnection& aConnection, const QString& aParameters, const QString& aSettingsFile) {
  aConnection.SetLoginPrompt(false);
  aConnection.SetParams(aParameters);
  aConnection.SetSilent(true);
  aConnection.SetReadOnly(true);
  aConnection.SetIsolation(TIsolation::tiSnapshot);
  OpenConnection(aConnection, TConnectionPlace{QStringLiteral("origem"), aSettingsFile});
}

}  // namespace Corvane
