// The customer's schema travelling with a script: taken through the source server's service
// manager beside the script, named by its header, and made into a new target database by the
// replay, against the real server.
#include "Corvane.ScriptReader.h"
#include "Corvane.SchemaTarget.h"
#include "Corvane.Service.h"
#include "TestDatabase.h"
#include "CliRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

// The metadata as isql extracts it, without the lines that name the database's file.
QString Extracted(const QString& aPath) {
  QProcess LProcess;
  LProcess.start("isql-fb", {"-x", "-ch", "UTF8", "-user", ServerUser(), "-password", ServerPassword(),
                             "localhost:" + aPath});
  LProcess.waitForFinished(120000);
  QString LText = QString::fromUtf8(LProcess.readAllStandardOutput());
  LText.replace(aPath, QStringLiteral("<banco>"));
  return LText;
}

QString NewPath(const QString& aName) {
  return DatabaseFolder() + "/" + aName + "-" + QUuid::createUuid().toString(QUuid::Id128).left(12) + ".fdb";
}

class TSchemaTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { GSource = new TTestDatabase("schema-origem", DemoSql(), "WIN1252"); }
  static void TearDownTestSuite() {
    delete GSource;
    GSource = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(QFileInfo(CliPath()).isExecutable()) << CliPath().toStdString();
    ASSERT_TRUE(FFolder.isValid());
    FSource = WriteConfig("origem.ini", GSource->Path());
  }
  void TearDown() override {
    for (const QString& LPath : std::as_const(FMade)) QFile::remove(LPath);
  }
  QString WriteConfig(const QString& aName, const QString& aDatabase, const QString& aUser = ServerUser(),
                      const QString& aPassword = ServerPassword()) {
    const QString LFile = FFolder.filePath(aName);
    WriteFileBytes(LFile, QString("[Firebird]\r\nUserName=%1\r\nPassword=%2\r\nCharacterSet=WIN1252\r\n"
                                  "[SERVER]\r\nSERVER_NAME=localhost\r\n[BANCO]\r\nCAMINHO=%3\r\n")
                              .arg(aUser, aPassword, aDatabase)
                              .toUtf8());
    return LFile;
  }
  QString Params(const QString& aPath) const {
    return "DriverID=FB\r\nProtocol=TCPIP\r\nServer=localhost\r\nDatabase=" + aPath + "\r\nUser_Name=" + ServerUser() +
           "\r\nPassword=" + ServerPassword() + "\r\n";
  }
  std::unique_ptr<TDbConnection> Connect(const QString& aPath) const {
    auto LConnection = std::make_unique<TDbConnection>();
    LConnection->SetParams(Params(aPath) + "CharacterSet=UTF8\r\n");
    LConnection->SetLoginPrompt(false);
    LConnection->Open();
    return LConnection;
  }
  QString Made(const QString& aPath) {
    FMade << aPath;
    return aPath;
  }
  QString Output(const QString& aName) const { return FFolder.filePath(aName); }

  static TTestDatabase* GSource;
  QTemporaryDir FFolder;
  QString FSource;
  QStringList FMade;
};
TTestDatabase* TSchemaTest::GSource = nullptr;

// --with-schema then replay --create: the new database's metadata is the source's, the same
// document exports from it byte for byte, and the script's header and show say what travels.
TEST_F(TSchemaTest, ScriptWithSchemaMakesATargetThatEqualsTheSource) {
  const TRun LPlain = RunCli({"nfse", "1001", "-o", Output("simples.sql"), "--config", FSource, "--quiet"});
  ASSERT_EQ(LPlain.ExitCode, 0) << LPlain.Err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(Output("simples.schema.fbk")));
  const TRun LExport = RunCli({"nfse", "1001", "-o", Output("nfse.sql"), "--with-schema", "--config", FSource});
  ASSERT_EQ(LExport.ExitCode, 0) << LExport.Err.toStdString();
  const QByteArray LSchema = ReadFileBytes(Output("nfse.schema.fbk"));
  ASSERT_GT(LSchema.size(), 1000);
  EXPECT_TRUE(QDir(FFolder.path()).entryList({"*.fbk*", "*.sql?*"}, QDir::Files).size() == 1)
      << "no temporary file stays: " << QDir(FFolder.path()).entryList().join(' ').toStdString();

  // The header names the file by its name alone and the source's version; the rest is the
  // script without the schema, byte for byte.
  const QByteArray LScript = ReadFileBytes(Output("nfse.sql"));
  const QRegularExpression LNote("^-- Schema do cliente em nfse\\.schema\\.fbk: Firebird .*V3\\.0.*, ODS 12\\.0\\.\r\n",
                                 QRegularExpression::MultilineOption);
  const QRegularExpressionMatch LMatch = LNote.match(QString::fromUtf8(LScript));
  ASSERT_TRUE(LMatch.hasMatch()) << LScript.left(600).toStdString();
  EXPECT_TRUE(LScript.mid(LMatch.capturedEnd()).startsWith("SET SQL DIALECT 3;"));
  QByteArray LWithout = LScript;
  LWithout.remove(LMatch.capturedStart(), LMatch.capturedLength());
  EXPECT_EQ(LWithout, ReadFileBytes(Output("simples.sql")));
  const TSliceScript LRead = TSliceScript::ReadFile(Output("nfse.sql"));
  EXPECT_EQ(TSchemaNote::Parse(LRead.SchemaNote())->File, "nfse.schema.fbk");

  const TRun LShow = RunCli({"show", Output("nfse.sql"), "--resumo"});
  EXPECT_EQ(LShow.ExitCode, 0);
  EXPECT_TRUE(LShow.Out.contains("Acompanhado do schema do cliente: nfse.schema.fbk\n")) << LShow.Out.toStdString();
  EXPECT_TRUE(LShow.Out.contains(QRegularExpression("Versao do schema: Firebird .*V3\\.0.*, ODS 12\\.0\n")));
  EXPECT_TRUE(RunCli({"show", Output("simples.sql"), "--resumo"}).Out.indexOf("schema") < 0);

  // A masked export with its schema warns that the schema's text is not masked.
  WriteFileBytes(Output("regras.ini"), "[Mascaramento]\r\n*.EMAIL=email\r\nChave=teste\r\n");
  const TRun LMasked = RunCli({"nfse", "1001", "-o", Output("mascarada.sql"), "--with-schema", "--config", FSource,
                               "--mask", Output("regras.ini")});
  // 3: personal data found outside these few rules, which the script is written with all the same.
  EXPECT_TRUE(LMasked.ExitCode == 0 || LMasked.ExitCode == 3) << LMasked.Err.toStdString();
  EXPECT_TRUE(LMasked.Err.contains("o mascaramento nao os altera")) << LMasked.Err.toStdString();

  // The replay makes the target from the schema, then writes the document into it.
  const QString LTargetPath = Made(NewPath("schema-destino"));
  const QString LTarget = WriteConfig("destino.ini", LTargetPath);
  const TRun LCreate = RunCli({"replay", Output("nfse.sql"), "--config", LTarget, "--create", "--quiet"});
  ASSERT_EQ(LCreate.ExitCode, 0) << LCreate.Err.toStdString() << LCreate.Out.toStdString();
  EXPECT_TRUE(LCreate.Out.contains("Banco criado a partir do schema do cliente: localhost:" + LTargetPath));
  const QString LSourceMetadata = Extracted(GSource->Path());
  ASSERT_TRUE(LSourceMetadata.contains("CREATE TABLE NFSRES"));
  EXPECT_EQ(Extracted(LTargetPath).toStdString(), LSourceMetadata.toStdString());
  const TRun LAgain = RunCli({"nfse", "1001", "-o", Output("de-novo.sql"), "--config", LTarget, "--quiet"});
  ASSERT_EQ(LAgain.ExitCode, 0) << LAgain.Err.toStdString();
  EXPECT_EQ(ReadFileBytes(Output("de-novo.sql")), ReadFileBytes(Output("simples.sql")));

  // An existing target is refused before anything is done: its rows and metadata stay.
  const QStringList LRowsBefore = QueryRows(*Connect(LTargetPath), "SELECT COUNT(*) FROM NFSRES");
  ASSERT_EQ(LRowsBefore, QStringList{"1"});
  const TRun LExisting = RunCli({"replay", Output("nfse.sql"), "--config", LTarget, "--create", "--quiet"});
  EXPECT_EQ(LExisting.ExitCode, 1);
  EXPECT_TRUE(LExisting.Err.contains("ja existe")) << LExisting.Err.toStdString();
  EXPECT_EQ(Extracted(LTargetPath).toStdString(), LSourceMetadata.toStdString());
  EXPECT_EQ(QueryRows(*Connect(LTargetPath), "SELECT COUNT(*) FROM NFSRES"), LRowsBefore);

  // A script without its schema, or with its schema file missing, cannot make a target.
  const QString LOther = WriteConfig("outro.ini", Made(NewPath("schema-outro")));
  const TRun LNoSchema = RunCli({"replay", Output("simples.sql"), "--config", LOther, "--create", "--quiet"});
  EXPECT_EQ(LNoSchema.ExitCode, 1);
  EXPECT_TRUE(LNoSchema.Err.contains("nao traz o schema do cliente")) << LNoSchema.Err.toStdString();
  EXPECT_EQ(RunCli({"replay", Output("nfse.sql"), "--config", LOther, "--create", "--dry-run"}).ExitCode, 2);
  // A schema of a structure newer than the target's server writes: refused, naming both versions.
  WriteFileBytes(Output("futuro.sql"), QByteArray(LScript).replace(", ODS 12.0.\r\n", ", ODS 13.0.\r\n"));
  const TRun LNewer = RunCli({"replay", Output("futuro.sql"), "--config", LOther, "--create", "--quiet"});
  EXPECT_EQ(LNewer.ExitCode, 1);
  EXPECT_TRUE(LNewer.Err.contains(QRegularExpression("O servidor do destino \\(Firebird .*V3\\.0.*\\) e anterior ao "
                                                     "schema do cliente \\(Firebird .*V3\\.0.*, ODS 13\\.0\\): use um "
                                                     "servidor Firebird 4\\.0 ou mais novo\\.")))
      << LNewer.Err.toStdString();
  EXPECT_FALSE(DatabaseExists(Params(FMade.last())));

  // A user the server does not let back the source up is told so plainly, and gets neither file.
  ASSERT_EQ(RunIsql(GSource->Attachment(), "CREATE OR ALTER USER CORVSEMBACKUP PASSWORD 'semb4ck' USING PLUGIN Srp;\n"
                                           "GRANT SELECT ON NFSRES TO CORVSEMBACKUP;\nCOMMIT;")
                .ExitCode,
            0);
  const QString LNoBackup = WriteConfig("sem-backup.ini", GSource->Path(), "CORVSEMBACKUP", "semb4ck");
  const TRun LDenied = RunCli({"nfse", "1001", "-o", Output("negado.sql"), "--with-schema", "--config", LNoBackup});
  RunIsql(GSource->Attachment(), "DROP USER CORVSEMBACKUP USING PLUGIN Srp;\nCOMMIT;");
  EXPECT_EQ(LDenied.ExitCode, 1);
  EXPECT_TRUE(LDenied.Err.contains("O usuario CORVSEMBACKUP nao tem permissao para copiar o schema (backup) do banco "
                                   "de origem: nenhum arquivo foi gravado."))
      << LDenied.Err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(Output("negado.sql")));
  EXPECT_TRUE(QDir(FFolder.path()).entryList({"negado*"}, QDir::Files | QDir::Hidden).isEmpty());
}

// A stop while the schema is restored, and a replay that fails after it, leave no database.
TEST_F(TSchemaTest, StoppedOrFailedCreationLeavesNoDatabase) {
  const TRun LExport = RunCli({"nfse", "1001", "-o", Output("nfse.sql"), "--with-schema", "--config", FSource, "--quiet"});
  ASSERT_EQ(LExport.ExitCode, 0) << LExport.Err.toStdString();
  const TSliceScript LScript = TSliceScript::ReadFile(Output("nfse.sql"));
  const QString LPath = Made(NewPath("schema-parado"));

  auto LStop = std::make_shared<TCancellation>();
  QStringList LSeen;
  TSchemaTarget LTarget(Output("nfse.sql"), LScript, Params(LPath), LStop, [&](const QString& aMessage) {
    LSeen << aMessage;
    // The first piece is on the server: the database exists, half made.
    if (aMessage.contains("KB enviados")) LStop->Request();
  });
  try {
    LTarget.Create();
    ADD_FAILURE() << "the stop was not honoured";
  } catch (const TCancelledError& aError) {
    std::printf("%s\n", qPrintable(aError.Message()));
    EXPECT_TRUE(aError.Message().contains("Nenhum banco ficou no destino") || aError.Message().contains("foi excluido"))
        << aError.Message().toStdString();
  }
  EXPECT_FALSE(DatabaseExists(Params(LPath))) << LSeen.join('\n').toStdString();

  // Created, then abandoned (the replay failed): dropped.
  {
    TSchemaTarget LAbandoned(Output("nfse.sql"), LScript, Params(LPath), {}, {});
    LAbandoned.Create();
    EXPECT_TRUE(DatabaseExists(Params(LPath)));
    EXPECT_TRUE(LAbandoned.Abandon().contains("foi excluido"));
  }
  EXPECT_FALSE(DatabaseExists(Params(LPath)));
}

}  // namespace
