/*
 * Sets up Firebird databases for tests and runs SQL against them, either through a server on
 * localhost or through an embedded runtime named by CORVANE_TEST_ENGINE. EmbeddedEngine is
 * resolved once, and every path, attachment string and connection text below branches on whether
 * it is empty. TTestDatabase creates a uniquely named database file by piping a CREATE DATABASE
 * script through isql-fb and deletes that file when it is destroyed. Its text accessors describe
 * the same file to the code under test. Failures are reported with non-fatal gtest failures, so
 * callers get a result back either way.
 */
#include "TestDatabase.h"

#include "Corvane.FbClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QUuid>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>

namespace Corvane::Testing {

// The environment is read only on the first call, and later calls return the cached root. The
// variables must therefore be set, and the library name chosen, before any client library load
// that depends on them.
QString EmbeddedEngine() {
  static std::once_flag LOnce;
  static QString LRoot;
  std::call_once(LOnce, [] {
    const QString LNamed = qEnvironmentVariable("CORVANE_TEST_ENGINE");
    // An unset variable leaves the root empty, which selects server mode everywhere else.
    if (LNamed.isEmpty()) return;
    LRoot = QFileInfo(LNamed).absoluteFilePath();
    // The engine reads both when the client library loads; a lock folder per runtime keeps the
    // two versions apart.
    qputenv("FIREBIRD", LRoot.toLocal8Bit());
    qputenv("FIREBIRD_LOCK", (LRoot + "/lock").toLocal8Bit());
    TFbClient::SetLibraryName(LRoot + "/lib/libfbclient.so.2");
  });
  return LRoot;
}

QString ServerUser() {
  const QString LUser = qEnvironmentVariable("CORVANE_TEST_USER");
  return LUser.isEmpty() ? QStringLiteral("SYSDBA") : LUser;
}

QString ServerPassword() {
  const QString LPassword = qEnvironmentVariable("CORVANE_TEST_PASSWORD");
  if (!LPassword.isEmpty()) return LPassword;
  QFile LFile("/etc/firebird/3.0/SYSDBA.password");
  if (LFile.open(QIODevice::ReadOnly)) {
    // Accepts the value with or without quotes. For example, a line ISC_PASSWORD="abc" yields abc.
    // An empty capture falls through to the fixed literal.
    static const QRegularExpression LPattern("^ISC_PASSWORD=\"?([^\"\\n]*)\"?", QRegularExpression::MultilineOption);
    const auto LMatch = LPattern.match(QString::fromUtf8(LFile.readAll()));
    if (LMatch.hasMatch() && !LMatch.captured(1).isEmpty()) return LMatch.captured(1);
  }
  return QStringLiteral("plumvaxer");
}

QString DatabaseFolder() {
  const QString LEngine = EmbeddedEngine();
  // Embedded runtimes get separate folders keyed by the last path component of their root. For
  // example, root /opt/fb4 gives <temp>/corvane-tests-fb4.
  const QString LFolder = LEngine.isEmpty() ? QStringLiteral("/var/tmp/corvane-tests")
                                            : QDir::tempPath() + "/corvane-tests-" + QFileInfo(LEngine).fileName();
  QDir().mkpath(LFolder);
  ::chmod(LFolder.toLocal8Bit().constData(), 01777);
  return LFolder;
}

static TIsqlResult RunIsqlProcess(QStringList aArguments) {
  TIsqlResult LResult;
  QProcess LProcess;
  if (const QString LEngine = EmbeddedEngine(); !LEngine.isEmpty()) {
    // Debian's isql-fb, through the runtime's client library and so its engine.
    QProcessEnvironment LEnvironment = QProcessEnvironment::systemEnvironment();
    LEnvironment.insert("LD_LIBRARY_PATH", LEngine + "/lib");
    LProcess.setProcessEnvironment(LEnvironment);
  }
  LProcess.start("isql-fb", aArguments);
  // The limit is 600000 ms, ten minutes. On timeout no output is read and ExitCode keeps its
  // default value.
  if (!LProcess.waitForFinished(600000)) {
    LResult.Errors = "isql-fb did not finish: " + LProcess.errorString();
    LProcess.kill();
    return LResult;
  }
  LResult.ExitCode = LProcess.exitStatus() == QProcess::NormalExit ? LProcess.exitCode() : -1;
  LResult.Output = QString::fromUtf8(LProcess.readAllStandardOutput());
  LResult.Errors = QString::fromUtf8(LProcess.readAllStandardError());
  return LResult;
}

TIsqlResult RunIsqlFile(const QString& aDatabase, const QString& aFile, const QString& aCharset) {
  QStringList LArguments{"-b", "-q", "-ch", aCharset, "-user", ServerUser(), "-password", ServerPassword()};
  // With no database given, the script itself must attach, as the CREATE DATABASE script in the
  // constructor does.
  if (!aDatabase.isEmpty()) LArguments << aDatabase;
  LArguments << "-i" << aFile;
  return RunIsqlProcess(LArguments);
}

TIsqlResult RunIsql(const QString& aDatabase, const QString& aSql, const QString& aCharset) {
  QTemporaryFile LFile(QDir::tempPath() + "/corvane-isql-XXXXXX.sql");
  if (!LFile.open()) return TIsqlResult{-1, {}, "cannot create a temporary file"};
  // The trailing newline terminates the last statement line. close() flushes the file before
  // isql-fb reads it. The temporary file is removed when it goes out of scope, after the
  // synchronous run has finished.
  LFile.write(aSql.toUtf8());
  LFile.write("\n");
  LFile.close();
  return RunIsqlFile(aDatabase, LFile.fileName(), aCharset);
}

TTestDatabase::TTestDatabase(const QString& aName, const QString& aSchemaSql, const QString& aDefaultCharset) {
  // Twelve hex digits of a UUID keep parallel or repeated tests apart. For example, name demo
  // gives <folder>/demo-1a2b3c4d5e6f.fdb.
  FPath = DatabaseFolder() + "/" + aName + "-" + QUuid::createUuid().toString(QUuid::Id128).left(12) + ".fdb";
  QString LSql = QString("CREATE DATABASE '%1' USER '%2' PASSWORD '%3' DEFAULT CHARACTER SET %4;\n")
                     .arg(Attachment(), ServerUser(), ServerPassword(), aDefaultCharset);
  LSql += aSchemaSql;
  // COMMIT is appended only when there is schema text to commit.
  if (!aSchemaSql.trimmed().isEmpty()) LSql += "\nCOMMIT;\n";
  const TIsqlResult LResult = RunIsql({}, LSql);
  // Any text on standard error counts as a failure, even with exit code 0. The object is still
  // constructed after the failure is reported.
  if (LResult.ExitCode != 0 || !LResult.Errors.trimmed().isEmpty())
    ADD_FAILURE() << "creating " << FPath.toStdString() << " failed: " << LResult.Errors.toStdString()
                  << LResult.Output.toStdString();
}

TTestDatabase::~TTestDatabase() { QFile::remove(FPath); }

// In server mode the file is reached over TCP as localhost:<path>. In embedded mode the bare path
// is used.
QString TTestDatabase::Attachment() const { return EmbeddedEngine().isEmpty() ? "localhost:" + FPath : FPath; }

// Builds CRLF-separated Key=Value lines. CharacterSet is added only when one is requested.
QString TTestDatabase::Params(const QString& aCharacterSet) const {
  QString LText = EmbeddedEngine().isEmpty() ? "DriverID=FB\r\nProtocol=TCPIP\r\nServer=localhost\r\nDatabase=" + FPath + "\r\n"
                                              : "DriverID=FB\r\nProtocol=EMBUTIDO\r\nDatabase=" + FPath + "\r\n";
  LText += "User_Name=" + ServerUser() + "\r\nPassword=" + ServerPassword() + "\r\n";
  if (!aCharacterSet.isEmpty()) LText += "CharacterSet=" + aCharacterSet + "\r\n";
  return LText;
}

QString TTestDatabase::Settings() const {
  QString LText = QString("[Firebird]\nUserName=%1\nPassword=%2\nCharacterSet=UTF8\n").arg(ServerUser(), ServerPassword());
  if (const QString LEngine = EmbeddedEngine(); !LEngine.isEmpty())
    LText += "VendorLib=" + LEngine + "/lib/libfbclient.so.2\n[PROTOCOL]\nPROTOCOL_NAME=EMBUTIDO\n";
  // VendorLib points at the same client library that EmbeddedEngine selected, so both sides use
  // one engine.
  return LText + "[BANCO]\nCAMINHO=" + FPath + "\n";
}

// Opens a read-only snapshot connection with no login prompt. The connection is already open when
// it is returned.
std::unique_ptr<TDbConnection> TTestDatabase::Connect(const QString& aCharacterSet) const {
  auto LConnection = std::make_unique<TDbConnection>();
  LConnection->SetLoginPrompt(false);
  LConnection->SetParams(Params(aCharacterSet));
  LConnection->SetSilent(true);
  LConnection->SetReadOnly(true);
  LConnection->SetIsolation(TIsolation::tiSnapshot);
  LConnection->Open();
  return LConnection;
}

TIsqlResult TTestDatabase::Execute(const QString& aSql, const QString& aCharset) const {
  // The appended COMMIT makes the changes persist. The result is returned even after a reported
  // failure.
  TIsqlResult LResult = RunIsql(Attachment(), aSql + "\nCOMMIT;\n", aCharset);
  if (LResult.ExitCode != 0 || !LResult.Errors.trimmed().isEmpty())
    ADD_FAILURE() << "isql failed on " << FPath.toStdString() << ": " << LResult.Errors.toStdString();
  return LResult;
}

// Unlike Execute, nothing is checked here, so the caller must inspect the exit code and errors.
TIsqlResult TTestDatabase::Replay(const QString& aFile) const { return RunIsqlFile(Attachment(), aFile, "UTF8"); }

QString DemoSql(bool aWithData) {
  // The path is relative to this source file's location, not to the working directory.
  const QString LFolder = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + "/../../demo/";
  QString LSql = QString::fromUtf8(ReadFileBytes(LFolder + "schema.sql"));
  if (LSql.isEmpty()) ADD_FAILURE() << "demo schema not found in " << LFolder.toStdString();
  // A missing data file adds only a newline and reports no failure.
  if (aWithData) LSql += "\n" + QString::fromUtf8(ReadFileBytes(LFolder + "data.sql"));
  return LSql;
}

// Builds a chain CLIENTE ← NFSRES ← NFSPRO with DUPREC also referencing NFSRES, and includes
// non-ASCII text and a NULL. The inserts are committed by the COMMIT that the constructor or
// Execute appends.
const char* NFSeSchema() {
  return R"SQL(
CREATE TABLE CLIENTE (CLICOD INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(60));
CREATE TABLE NFSRES (NFSID BIGINT NOT NULL PRIMARY KEY, CLICOD INTEGER REFERENCES CLIENTE, VALOR NUMERIC(15,2));
CREATE TABLE NFSPRO (NFSID BIGINT NOT NULL REFERENCES NFSRES, ITEM INTEGER NOT NULL, DESCRICAO VARCHAR(80),
                     PRIMARY KEY (NFSID, ITEM));
CREATE TABLE DUPREC (E9_ID INTEGER NOT NULL PRIMARY KEY, E9_NFSID BIGINT REFERENCES NFSRES, E9_PEDNUM VARCHAR(10),
                     E9_VALOR NUMERIC(15,2));
COMMIT;
INSERT INTO CLIENTE VALUES (7, 'Padaria São João');
INSERT INTO NFSRES VALUES (42, 7, 150.25);
INSERT INTO NFSPRO VALUES (42, 1, 'Manutenção');
INSERT INTO NFSPRO VALUES (42, 2, 'Visita técnica');
INSERT INTO DUPREC VALUES (900, 42, NULL, 150.25);
)SQL";
}

// Each row becomes its field texts joined by '|', with NULL shown as <null>. When aKinds is set,
// each field gets a kind-name prefix. For example, the row 7,'X' gives 7|X.
QStringList QueryRows(TDbConnection& aConnection, const QString& aSql, bool aKinds) {
  QStringList LRows;
  aConnection.StartTransaction();
  {
    TDbQuery LQuery(aConnection);
    LQuery.SetSQL(aSql);
    for (LQuery.Open(); !LQuery.Eof(); LQuery.Next()) {
      QStringList LFields;
      for (int I = 0; I < LQuery.FieldCount(); ++I) {
        const TDbField& LField = LQuery.Field(I);
        if (LField.IsNull())
          LFields << QStringLiteral("<null>");
        else
          LFields << (aKinds ? ValueKindName(LField.Kind()) + ":" + LField.TextForm() : LField.TextForm());
      }
      LRows << LFields.join(QLatin1Char('|'));
    }
  }
  aConnection.Rollback();
  return LRows;
}

QByteArray ReadFileBytes(const QString& aFileName) {
  QFile LFile(aFileName);
  // An unreadable file and an empty file both yield an empty array.
  if (!LFile.open(QIODevice::ReadOnly)) return {};
  return LFile.readAll();
}

void WriteFileBytes(const QString& aFileName, const QByteArray& aBytes) {
  QFile LFile(aFileName);
  // If the file cannot be opened, nothing is written and no error is reported.
  if (LFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) LFile.write(aBytes);
}

}  // namespace Corvane::Testing
