// The built corvane-cli program, run as a user would run it: exit status, standard output
// and standard error, and no script file left behind by a failed export.
#include "Corvane.Version.h"
#include "TestDatabase.h"
#include "CliRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUuid>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Corvane::Testing;

namespace {

class TCliTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { GDemo = new TTestDatabase("cli-demo", DemoSql(), "WIN1252"); }
  static void TearDownTestSuite() {
    delete GDemo;
    GDemo = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(QFileInfo(CliPath()).isExecutable()) << "build corvane-cli first: " << CliPath().toStdString();
    ASSERT_TRUE(FFolder.isValid());
    FConfig = WriteConfig("config.ini", "localhost", GDemo->Path());
  }
  QString WriteConfig(const QString& aName, const QString& aServer, const QString& aDatabase,
                      const QString& aPassword = ServerPassword()) {
    const QString LFile = FFolder.filePath(aName);
    WriteFileBytes(LFile, QString("[Firebird]\r\nUserName=%1\r\nPassword=%2\r\nCharacterSet=WIN1252\r\n"
                                  "[SERVER]\r\nSERVER_NAME=%3\r\n[BANCO]\r\nCAMINHO=%4\r\n")
                              .arg(ServerUser(), aPassword, aServer, aDatabase)
                              .toUtf8());
    return LFile;
  }
  QString Output(const QString& aName) const { return FFolder.filePath(aName); }

  static TTestDatabase* GDemo;
  QTemporaryDir FFolder;
  QString FConfig;
};
TTestDatabase* TCliTest::GDemo = nullptr;

const QRegularExpression CLogLine("^\\d\\d:\\d\\d:\\d\\d - .+$");

TEST_F(TCliTest, NfseExportsLogsProgressAndNamesTheFile) {
  const QString LFile = Output("NFSe_1001.sql");
  const TRun LRun = RunCli({"nfse", "1001", "-o", LFile, "--config", FConfig});
  ASSERT_EQ(LRun.ExitCode, 0) << LRun.Err.toStdString();
  EXPECT_EQ(LRun.Out, "Script gerado em: " + LFile + "\n");
  const QStringList LLog = LRun.Err.split('\n', Qt::SkipEmptyParts);
  ASSERT_GE(LLog.size(), 5);
  for (const QString& LLine : LLog) EXPECT_TRUE(CLogLine.match(LLine).hasMatch()) << LLine.toStdString();
  EXPECT_TRUE(LLog[0].endsWith(" - Iniciando NFSe 1001. Aguarde..."));
  EXPECT_TRUE(LLog[1].endsWith(" - Conectando ao banco de origem..."));
  EXPECT_TRUE(LLog[2].endsWith(" - Conexao estabelecida. Gerando script..."));
  EXPECT_TRUE(LLog.last().endsWith(" - Gravando arquivo SQL..."));
  const QString LScript = QString::fromUtf8(ReadFileBytes(LFile));
  EXPECT_TRUE(LScript.startsWith("-- Corvane: executar com isql -b -ch UTF8 -i arquivo.sql no destino.\r\n"));
  EXPECT_TRUE(LScript.endsWith("-- Registros exportados: 25\r\nCOMMIT;\r\n"));

  // Quiet: the same script, nothing on standard error; a relative -o is resolved.
  const TRun LQuiet = RunCli({"nfse", " 0001001 ", "--quiet", "--config", FConfig, "-o", "quieto.sql"}, FFolder.path());
  ASSERT_EQ(LQuiet.ExitCode, 0) << LQuiet.Err.toStdString();
  EXPECT_EQ(LQuiet.Err, "");
  EXPECT_EQ(LQuiet.Out, "Script gerado em: " + Output("quieto.sql") + "\n");
  EXPECT_EQ(ReadFileBytes(Output("quieto.sql")), ReadFileBytes(LFile));
}

TEST_F(TCliTest, NotaAndGenericExportAgreeOnTheSameDocument) {
  const TRun LNota = RunCli({"nota", "000123", "-o", Output("nota.sql"), "--config", FConfig, "--quiet"});
  ASSERT_EQ(LNota.ExitCode, 0) << LNota.Err.toStdString();
  EXPECT_TRUE(QString::fromUtf8(ReadFileBytes(Output("nota.sql"))).endsWith("-- Registros exportados: 64\r\nCOMMIT;\r\n"));

  // The generic command with the NFSe relations gives the NFSe scenario's script; the key
  // travels as text and the binding converts it.
  const TRun LNfse = RunCli({"nfse", "1001", "-o", Output("cenario.sql"), "--config", FConfig, "--quiet"});
  const TRun LExport = RunCli({"export", "--table", "NFSRES", "--key", "NFSID=1001", "--related",
                               "NFSRES:NFSPRO:NFSID:NFSID", "--related=NFSRES:DUPREC:E9_NFSID:NFSID:", "-o",
                               Output("generico.sql"), "--config=" + FConfig, "--quiet"});
  ASSERT_EQ(LNfse.ExitCode, 0) << LNfse.Err.toStdString();
  ASSERT_EQ(LExport.ExitCode, 0) << LExport.Err.toStdString();
  EXPECT_EQ(ReadFileBytes(Output("generico.sql")), ReadFileBytes(Output("cenario.sql")));

  // A filter holding colons stays whole; without dependencies only root and children remain.
  const TRun LFiltered = RunCli({"export", "--table", "NOTAFI", "--key", "NOTANUM=000123", "--related",
                                 "NOTAFI:DEVOLUCAO_SAIDAS_ITEM:DJ_ORIGEM_ID1:NOTANUM:DJ_MOTIVO <> 'a:b' AND DJ_ORIGEM = 'C'",
                                 "--no-dependencies", "-o", Output("filtro.sql"), "--config", FConfig, "--quiet"});
  ASSERT_EQ(LFiltered.ExitCode, 0) << LFiltered.Err.toStdString();
  const QString LScript = QString::fromUtf8(ReadFileBytes(Output("filtro.sql")));
  EXPECT_TRUE(LScript.contains("-- DEVOLUCAO_SAIDAS_ITEM | DJ_ID=9002, DJ_PROCOD=1001\r\n")) << LScript.toStdString();
  EXPECT_TRUE(LScript.endsWith("-- Registros exportados: 2\r\nCOMMIT;\r\n"));
}

TEST_F(TCliTest, TablesListsBothScenariosAndTheirTotal) {
  const TRun LRun = RunCli({"tables", "--config", FConfig});
  ASSERT_EQ(LRun.ExitCode, 0) << LRun.Err.toStdString();
  const QStringList LLines = LRun.Out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(LLines.size(), 17);
  EXPECT_EQ(LLines.last(), "Total: 16");
  EXPECT_EQ(LLines.count("DUPREC"), 1);
  EXPECT_TRUE(LLines.contains("NFSRES") && LLines.contains("NOTAFI") && LLines.contains("COMISSAO_PAGAMENTO_INDIVID"));
}

TEST_F(TCliTest, FailedExportsReportErrorExitOneAndWriteNoFile) {
  const QString LFile = Output("falha.sql");
  const TRun LUnknown = RunCli({"nfse", "999999", "-o", LFile, "--config", FConfig});
  EXPECT_EQ(LUnknown.ExitCode, 1);
  EXPECT_EQ(LUnknown.Out, "");
  EXPECT_TRUE(LUnknown.Err.endsWith("ERRO: Registro nao encontrado em NFSRES. NFSID 999999 nao existe.\n"))
      << LUnknown.Err.toStdString();
  // Not found says what was looked for and, for numbered text keys, how the table writes them;
  // a key longer than its column, or a number it cannot hold, is named by its column.
  const struct {
    QStringList Arguments;
    QString Error;
  } LKeys[] = {
      {{"nota", "123"}, "ERRO: Registro nao encontrado em NOTAFI. NOTANUM 123 nao existe; nesta tabela os numeros tem 6 "
                        "digitos, como 000123.\n"},
      {{"nota", "777"}, "ERRO: Registro nao encontrado em NOTAFI. NOTANUM 777 nao existe; nesta tabela os numeros tem 6 "
                        "digitos, como 000123.\n"},
      {{"nota", "0001234"}, "ERRO: NOTANUM tem no maximo 6 caracteres: 0001234\n"},
      // Not a key the column can hold: said so, with the way to find it by what the customer reads.
      {{"nfse", "99999999999"},
       "ERRO: 99999999999 nao e um NFSID (o codigo interno da NFSe) nem NUMERO_NFSE, NUMERO_RPS, SERIE_RPS, "
       "CODIGO_VERIFICACAO, CLIENTE.CPF_CNPJ de uma NFSe. Para achar pelo que o cliente le: corvane-cli nfse --by "
       "COLUNA=VALOR -o FILE (colunas: NUMERO_NFSE, NUMERO_RPS, SERIE_RPS, CODIGO_VERIFICACAO, CLIENTE.CPF_CNPJ).\n"},
  };
  for (const auto& LKey : LKeys) {
    const TRun LRun = RunCli(LKey.Arguments + QStringList{"-o", LFile, "--config", FConfig, "--quiet"});
    EXPECT_EQ(LRun.ExitCode, 1);
    EXPECT_EQ(LRun.Err, LKey.Error);
    EXPECT_FALSE(LRun.Err.contains(QRegularExpression("\\b(P0|vk[A-Z]\\w*)\\b"))) << LRun.Err.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(LFile));

  // A closed port: the database layer's message, never the password.
  const QString LPassword = "Senha#Unica-0815";
  const QString LUnreachable = WriteConfig("inacessivel.ini", "127.0.0.1/1", GDemo->Path(), LPassword);
  const TRun LServer = RunCli({"nota", "000123", "-o", LFile, "--config", LUnreachable, "--quiet"});
  EXPECT_EQ(LServer.ExitCode, 1);
  EXPECT_TRUE(LServer.Err.startsWith("ERRO: ")) << LServer.Err.toStdString();
  EXPECT_FALSE(LServer.Err.contains(LPassword));
  EXPECT_FALSE(QFileInfo::exists(LFile));
  const TRun LTables = RunCli({"tables", "--config", LUnreachable});
  EXPECT_EQ(LTables.ExitCode, 1);
  EXPECT_FALSE(LTables.Err.contains(LPassword));

  // Each way of not reaching a database says which one (origem or destino), where, and what to
  // check, in Portuguese; the server's own text follows for support.
  const QString LScript = Output("falha-nota.sql");
  ASSERT_EQ(RunCli({"nota", "000123", "-o", LScript, "--config", FConfig, "--quiet"}).ExitCode, 0);
  const QString LJunk = DatabaseFolder() + "/nao-e-banco-" + QString::number(QCoreApplication::applicationPid()) + ".fdb";
  WriteFileBytes(LJunk, QByteArray(100, 'x'));
  QFile::setPermissions(LJunk, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther |
                                   QFileDevice::WriteOther);
  const struct {
    QString Settings;
    QString Expected;
  } LFailures[] = {
      {LUnreachable, "Servidor Firebird do banco de %1 inacessivel em 127.0.0.1, porta 1: confira SERVER_NAME em " +
                         LUnreachable + ", se o servidor esta em execucao e se aceita conexoes nessa porta. ("},
      {WriteConfig("senha.ini", "localhost", GDemo->Path(), "errada"),
       "Usuario ou senha recusados pelo servidor do banco de %1 (localhost, porta 3050): confira UserName e Password "
       "em " + Output("senha.ini") + ". ("},
      {WriteConfig("sem-arquivo.ini", "localhost", DatabaseFolder() + "/nao-existe.fdb"),
       "Arquivo do banco de %1 nao encontrado no servidor localhost: " + DatabaseFolder() +
           "/nao-existe.fdb. Confira CAMINHO em " + Output("sem-arquivo.ini") +
           ": o caminho e lido pelo servidor, nao por este computador. ("},
      {WriteConfig("lixo.ini", "localhost", LJunk),
       "O arquivo " + LJunk + " nao e um banco Firebird que o servidor localhost possa abrir: confira CAMINHO em " +
           Output("lixo.ini") + " e a versao do banco. ("},
  };
  for (const auto& LFailure : LFailures) {
    const TRun LExport = RunCli({"nota", "000123", "-o", LFile, "--config", LFailure.Settings, "--quiet"});
    EXPECT_EQ(LExport.ExitCode, 1);
    EXPECT_TRUE(LExport.Err.startsWith("ERRO: " + LFailure.Expected.arg("origem"))) << LExport.Err.toStdString();
    const TRun LReplay = RunCli({"replay", LScript, "--config", LFailure.Settings, "--quiet"});
    EXPECT_EQ(LReplay.ExitCode, 1);
    EXPECT_TRUE(LReplay.Err.startsWith("ERRO: " + LFailure.Expected.arg("destino"))) << LReplay.Err.toStdString();
  }
  QFile::remove(LJunk);
  const QString LNoLibrary = Output("sem-cliente.ini");
  WriteFileBytes(LNoLibrary, ReadFileBytes(FConfig).replace("[Firebird]\r\n", "[Firebird]\r\nVendorLib=libnada.so\r\n"));
  const TRun LLibrary = RunCli({"nota", "000123", "-o", LFile, "--config", LNoLibrary, "--quiet"});
  EXPECT_EQ(LLibrary.ExitCode, 1);
  EXPECT_TRUE(LLibrary.Err.startsWith("ERRO: Nao foi possivel carregar a biblioteca cliente do Firebird libnada.so: "
                                      "instale o cliente do Firebird 3 (libfbclient2) ou corrija VendorLib"))
      << LLibrary.Err.toStdString();

  // Settings problems are export failures as well.
  const TRun LMissing = RunCli({"nfse", "1001", "-o", LFile, "--config", Output("nao-existe.ini")});
  EXPECT_EQ(LMissing.ExitCode, 1);
  EXPECT_TRUE(LMissing.Err.endsWith("ERRO: Arquivo de configuracao nao encontrado: " + Output("nao-existe.ini") + "\n"))
      << LMissing.Err.toStdString();
  const QString LNoPath = WriteConfig("sem-caminho.ini", "localhost", "");
  const TRun LEmptyPath = RunCli({"nfse", "1001", "-o", LFile, "--config", LNoPath});
  EXPECT_EQ(LEmptyPath.ExitCode, 1);
  EXPECT_TRUE(LEmptyPath.Err.endsWith("ERRO: Configure [BANCO] CAMINHO no config.ini ao lado do executavel.\n"));
  EXPECT_FALSE(QFileInfo::exists(LFile));

  // A failed export leaves an existing file as it was.
  WriteFileBytes(LFile, "anterior");
  EXPECT_EQ(RunCli({"nota", "999999", "-o", LFile, "--config", FConfig}).ExitCode, 1);
  EXPECT_EQ(ReadFileBytes(LFile), "anterior");
}

// --mask FILE on every export command; the rules are read before any connection.
TEST_F(TCliTest, MaskTakesItsRulesFileOnEveryExportCommand) {
  const QString LDemo = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + "/../demo/";
  const QString LRules = LDemo + "mascaramento.ini";
  const QByteArray LRealCpf = QByteArray("11222333000181").toHex().toUpper();
  const QList<QStringList> LCommands = {
      {"nfse", "1001"},
      {"nota", "000123"},
      {"export", "--table", "CLIENTE", "--key", "CLICOD=100"},
      {"doc", "ClienteEmAberto", "100", "--docs", LDemo + "documentos.ini"},
  };
  for (const QStringList& LCommand : LCommands) {
    const QString LFile = Output(LCommand.first() + ".sql");
    const TRun LRun = RunCli(LCommand + QStringList{"-o", LFile, "--mask", LRules, "--config", FConfig, "--quiet"});
    ASSERT_EQ(LRun.ExitCode, 0) << LCommand.join(' ').toStdString() << ": " << LRun.Err.toStdString();
    const QByteArray LScript = ReadFileBytes(LFile);
    // The rules file by its name alone: its folder may carry a user's name.
    EXPECT_TRUE(LScript.contains("-- Dados pessoais mascarados pelas regras de mascaramento.ini com "))
        << LCommand.join(' ').toStdString();
    EXPECT_FALSE(LScript.contains(LDemo.toUtf8())) << LCommand.join(' ').toStdString();
    EXPECT_TRUE(LScript.contains("\"CLIENTE\""));
    EXPECT_FALSE(LScript.contains(LRealCpf)) << LCommand.join(' ').toStdString();
  }
  const QString LFile = Output("sem-regras.sql");
  const TRun LMissing =
      RunCli({"nfse", "1001", "-o", LFile, "--mask", Output("nao-existe.ini"), "--config", FConfig, "--quiet"});
  EXPECT_EQ(LMissing.ExitCode, 1);
  EXPECT_TRUE(LMissing.Err.contains("ERRO: Arquivo de regras de mascaramento nao encontrado")) << LMissing.Err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(LFile));
  EXPECT_EQ(RunCli({"tables", "--mask", LRules, "--config", FConfig}).ExitCode, 2);
  EXPECT_EQ(RunCli({"nfse", "1001", "-o", LFile, "--mask", LRules, "--mask", LRules, "--config", FConfig}).ExitCode, 2);
}

TEST_F(TCliTest, BadCommandLinesGiveUsageAndExitTwo) {
  const QString LFile = Output("uso.sql");
  const QList<QStringList> LBad = {
      {},
      {"exportar"},
      {"nfse", "1001", "-o", LFile, "--bogus"},
      {"nfse", "-o", LFile},
      {"nfse", "1001"},
      {"nfse", "1001", "-o"},
      {"nfse", "1001", "-o", LFile, "-o", LFile},
      {"tables", "--quiet"},
      {"export", "--key", "NFSID=1", "-o", LFile},
      {"export", "--table", "NFSRES", "-o", LFile},
      {"export", "--table", "NFSRES", "--key", "NFSID", "-o", LFile},
      {"export", "--table", "NFSRES", "--key", "NFSID=1", "--related", "A:B:C", "-o", LFile},
      {"export", "--table", "NFSRES", "--key", "NFSID=1", "--reference", "A:B:C", "-o", LFile},
      {"export", "--table", "NFSRES", "--key", "NFSID=1", "--reference", "A:B:C,D:E", "-o", LFile},
      {"nota", "000123", "--reference", "A:B:C:D", "-o", LFile},
      {"nota", "000123", "--table", "NOTAFI", "-o", LFile},
  };
  for (const QStringList& LArguments : LBad) {
    const TRun LRun = RunCli(LArguments + QStringList{"--config", FConfig});
    EXPECT_EQ(LRun.ExitCode, 2) << LArguments.join(' ').toStdString();
    // One line of error and one pointing to --help, not the whole usage.
    const QStringList LLines = LRun.Err.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(LLines.size(), 2) << LRun.Err.toStdString();
    EXPECT_TRUE(LLines[0].startsWith("corvane-cli: ")) << LRun.Err.toStdString();
    EXPECT_EQ(LLines[1], "Use corvane-cli --help para ver os comandos e as opcoes.");
  }
  EXPECT_FALSE(QFileInfo::exists(LFile));

  // The NFSID check of the main window, and a blank NOTANUM, before any connection.
  for (const QString& LNFSID : {"0", "-5", "abc", "12a", "9223372036854775808", " "}) {
    const TRun LRun = RunCli({"nfse", LNFSID, "-o", LFile, "--config", FConfig});
    EXPECT_EQ(LRun.ExitCode, 2) << LNFSID.toStdString();
    EXPECT_EQ(LRun.Err, "ERRO: Informe um NFSID válido.\n") << LNFSID.toStdString();
  }
  const TRun LBlank = RunCli({"nota", "   ", "-o", LFile, "--config", FConfig});
  EXPECT_EQ(LBlank.ExitCode, 2);
  EXPECT_EQ(LBlank.Err, "ERRO: Informe o NOTANUM.\n");
  EXPECT_FALSE(QFileInfo::exists(LFile));

  // After "--" a number may begin with a hyphen (and is then simply not found).
  EXPECT_EQ(RunCli({"nota", "-o", LFile, "--config", FConfig, "--quiet", "--", "-12"}).Err,
            "ERRO: Registro nao encontrado em NOTAFI. NOTANUM -12 nao existe.\n");
}

TEST_F(TCliTest, ReplayPreviewsWritesAndRefusesWhatIsNotAWholeSlice) {
  const QString LScript = Output("nota.sql");
  ASSERT_EQ(RunCli({"nota", "000123", "-o", LScript, "--config", FConfig, "--quiet"}).ExitCode, 0);
  TTestDatabase LTarget("cli-replay", DemoSql(false), "WIN1252");
  const QString LTargetConfig = WriteConfig("destino.ini", "localhost", LTarget.Path());
  auto LNotas = [&LTarget]() {
    auto LConnection = LTarget.Connect("UTF8");
    return QueryRows(*LConnection, "SELECT COUNT(*) FROM NOTAFI");
  };

  // The preview: progress per record, the summary, and nothing written.
  const TRun LPreview = RunCli({"replay", LScript, "--config", LTargetConfig, "--dry-run"});
  ASSERT_EQ(LPreview.ExitCode, 0) << LPreview.Err.toStdString();
  EXPECT_TRUE(LPreview.Out.endsWith("\nResumo da previa: 64 seriam inseridos, 0 seriam alterados, 0 inalterados, 0 "
                                    "divergentes, 0 somente no destino\n"))
      << LPreview.Out.toStdString();
  EXPECT_TRUE(LPreview.Out.contains("\nNOTAFI: 2 seriam inseridos, 0 seriam alterados, 0 inalterados\n")) << LPreview.Out.toStdString();
  // Every line of a preview says what the replay would do; the real replay's lines say what it did.
  EXPECT_TRUE(LPreview.Err.contains(QRegularExpression("\\d\\d - Registro 1: \\w+ \\| \\w+=\\S+ - seria inserido\\.\n")))
      << LPreview.Err.toStdString();
  EXPECT_FALSE(LPreview.Err.contains(QRegularExpression(" - (novo|alterado em .*)\\.\n"))) << LPreview.Err.toStdString();
  EXPECT_EQ(LNotas(), QStringList{"0"});

  const TRun LReplay = RunCli({"replay", LScript, "--config", LTargetConfig});
  ASSERT_EQ(LReplay.ExitCode, 0) << LReplay.Err.toStdString();
  EXPECT_TRUE(LReplay.Out.endsWith("\nResumo: 64 inseridos, 0 alterados, 0 inalterados, 0 divergentes, 0 somente no destino\n"));
  EXPECT_TRUE(LReplay.Err.contains(QRegularExpression("\\d\\d - Registro 1: \\w+ \\| \\w+=\\S+ - novo\\.\n")))
      << LReplay.Err.toStdString();
  EXPECT_EQ(LNotas(), QStringList{"2"});
  const TRun LAgain = RunCli({"replay", "--quiet", LScript, "--config=" + LTargetConfig});
  ASSERT_EQ(LAgain.ExitCode, 0) << LAgain.Err.toStdString();
  EXPECT_EQ(LAgain.Err, "");
  EXPECT_EQ(LAgain.Out.split('\n', Qt::SkipEmptyParts).last(),
            "Resumo: 0 inseridos, 0 alterados, 64 inalterados, 0 divergentes, 0 somente no destino");
  // --quiet hides the progress, never what changes: each changed column, old and new.
  LTarget.Execute("UPDATE CIDADE SET CIDNOME = 'Outra' WHERE CIDCOD = (SELECT c.CIDCOD FROM CLIENTE c "
                  "JOIN NOTAFI n ON n.CLICOD = c.CLICOD WHERE n.NOTANUM = '000123');");
  const TRun LChanged = RunCli({"replay", "--quiet", "--dry-run", "--mirror", LScript, "--config", LTargetConfig});
  ASSERT_EQ(LChanged.ExitCode, 0) << LChanged.Err.toStdString();
  EXPECT_TRUE(LChanged.Out.contains(QRegularExpression("\n  seria alterado: Registro \\d+ \\(CIDADE \\| CIDCOD=\\d+\\)\n"
                                                       "    CIDNOME: Outra -> \\S")))
      << LChanged.Out.toStdString();
  EXPECT_TRUE(LChanged.Out.endsWith("\nResumo da previa: 0 seriam inseridos, 1 seria alterado, 63 inalterados, 0 "
                                    "divergentes, 0 seriam excluidos\n"))
      << LChanged.Out.toStdString();
  for (const TRun* LRun : {&LPreview, &LReplay, &LAgain, &LChanged})
    EXPECT_FALSE((LRun->Out + LRun->Err).contains(ServerPassword()));

  // A target it cannot write: exit 1, the reason, nothing changed.
  const TRun LSource = RunCli({"replay", LScript, "--config", FConfig, "--quiet"});
  EXPECT_EQ(LSource.ExitCode, 0);
  // The settings beside the program name the source: a replay there is refused, whatever the
  // spelling of host and path, unless --allow-source; a dry run stays allowed and warns.
  const QString LOwnSettings = QString::fromUtf8(ReadFileBytes(QFileInfo(CliPath()).absolutePath() + "/config.ini"));
  ASSERT_FALSE(LOwnSettings.isEmpty());
  QString LAliased = LOwnSettings;
  LAliased.replace(QRegularExpression("(?m)^SERVER_NAME=.*$"), "SERVER_NAME=127.0.0.1");
  LAliased.replace(QRegularExpression("(?m)^CAMINHO=/"), "CAMINHO=//./");
  WriteFileBytes(Output("origem.ini"), LAliased.toUtf8());
  const TRun LIntoSource = RunCli({"replay", LScript, "--config", Output("origem.ini"), "--quiet"});
  EXPECT_EQ(LIntoSource.ExitCode, 2);
  EXPECT_TRUE(LIntoSource.Err.startsWith("ERRO: o destino e o proprio banco de origem, ")) << LIntoSource.Err.toStdString();
  EXPECT_TRUE(LIntoSource.Err.contains("--allow-source")) << LIntoSource.Err.toStdString();
  EXPECT_EQ(LIntoSource.Out, "");
  const TRun LDryIntoSource = RunCli({"replay", LScript, "--config", Output("origem.ini"), "--quiet", "--dry-run"});
  EXPECT_EQ(LDryIntoSource.ExitCode, 0) << LDryIntoSource.Err.toStdString();
  EXPECT_TRUE(LDryIntoSource.Err.contains("AVISO: o destino e o proprio banco de origem")) << LDryIntoSource.Err.toStdString();
  EXPECT_TRUE(LDryIntoSource.Out.contains("\nResumo da previa: ")) << LDryIntoSource.Out.toStdString();

  LTarget.Execute("ALTER TABLE NOTAFI DROP PROTOCOLO;");
  const TRun LDrifted = RunCli({"replay", LScript, "--config", LTargetConfig, "--quiet"});
  EXPECT_EQ(LDrifted.ExitCode, 1);
  EXPECT_EQ(LDrifted.Err, "ERRO: Destino incompativel com o script, nada foi executado: campo NOTAFI.PROTOCOLO "
                          "inexistente.\n");

  // Not a slice, or not a whole one: refused before any connection (this target is unreachable).
  const QString LUnreachable = WriteConfig("inacessivel.ini", "127.0.0.1/1", LTarget.Path());
  const QByteArray LWhole = ReadFileBytes(LScript);
  WriteFileBytes(Output("outro.sql"), "CREATE TABLE T (ID INTEGER);\r\nCOMMIT;\r\n");
  WriteFileBytes(Output("truncado.sql"), LWhole.left(LWhole.lastIndexOf("-- Registros exportados")));
  WriteFileBytes(Output("cortado.sql"), LWhole.left(LWhole.size() / 2));
  for (const char* LFile : {"outro.sql", "truncado.sql", "cortado.sql", "nao-existe.sql"}) {
    const TRun LRun = RunCli({"replay", Output(LFile), "--config", LUnreachable});
    EXPECT_EQ(LRun.ExitCode, 2) << LFile << ": " << LRun.Err.toStdString();
    EXPECT_TRUE(LRun.Err.startsWith("ERRO: ")) << LFile;
    EXPECT_EQ(LRun.Out, "") << LFile;
  }
  EXPECT_EQ(RunCli({"replay", LScript}).ExitCode, 2) << "the target must be named";
}

// The source is recognised by the server, not by the text of its settings: another spelling of
// the host or a symbolic link to its folder is refused as the same path is; another database
// with the same file name in another folder is a target like any other.
TEST_F(TCliTest, ReplayRecognisesTheSourceHoweverItIsNamed) {
  const QString LScript = Output("nota.sql");
  ASSERT_EQ(RunCli({"nota", "000123", "-o", LScript, "--config", FConfig, "--quiet"}).ExitCode, 0);
  const QString LOwnSettings = QString::fromUtf8(ReadFileBytes(QFileInfo(CliPath()).absolutePath() + "/config.ini"));
  ASSERT_FALSE(LOwnSettings.isEmpty()) << "run demo/make-demo.sh on the build folder first";
  const QRegularExpressionMatch LPathLine = QRegularExpression("(?m)^CAMINHO=(.*?)\\r?$").match(LOwnSettings);
  ASSERT_TRUE(LPathLine.hasMatch());
  const QFileInfo LSourceFile(LPathLine.captured(1).trimmed());
  const QString LUnique = QUuid::createUuid().toString(QUuid::Id128).left(12);
  const QString LLink = DatabaseFolder() + "/origem-" + LUnique;
  ASSERT_TRUE(QFile::link(LSourceFile.absolutePath(), LLink));
  const auto LSettings = [&](const QString& aName, const QString& aHost, const QString& aPath) {
    QString LText = LOwnSettings;
    LText.replace(QRegularExpression("(?m)^SERVER_NAME=.*$"), "SERVER_NAME=" + aHost);
    LText.replace(QRegularExpression("(?m)^CAMINHO=.*$"), "CAMINHO=" + aPath);
    WriteFileBytes(Output(aName), LText.toUtf8());
    return Output(aName);
  };
  const QString LHostName = QSysInfo::machineHostName();
  const QString LThroughLink = LLink + "/" + LSourceFile.fileName();
  for (const auto& [LHost, LPath] : QList<QPair<QString, QString>>{{LHostName, LSourceFile.filePath()},
                                                                    {"127.0.0.1", LThroughLink},
                                                                    {"localhost", LThroughLink},
                                                                    {LHostName, LThroughLink}}) {
    const QString LConfig = LSettings("origem.ini", LHost, LPath);
    const TRun LRun = RunCli({"replay", LScript, "--config", LConfig, "--quiet"});
    EXPECT_EQ(LRun.ExitCode, 2) << LHost.toStdString() << ":" << LPath.toStdString() << " " << LRun.Err.toStdString();
    EXPECT_TRUE(LRun.Err.startsWith("ERRO: o destino e o proprio banco de origem, " + LHost + ":" + LPath))
        << LRun.Err.toStdString();
    EXPECT_EQ(LRun.Out, "");
    const TRun LDry = RunCli({"replay", LScript, "--config", LConfig, "--quiet", "--dry-run"});
    EXPECT_EQ(LDry.ExitCode, 0) << LDry.Err.toStdString();
    EXPECT_TRUE(LDry.Err.contains("AVISO: o destino e o proprio banco de origem")) << LDry.Err.toStdString();
  }
  const TRun LAllowed = RunCli({"replay", LScript, "--config", Output("origem.ini"), "--quiet", "--allow-source"});
  EXPECT_EQ(LAllowed.ExitCode, 0) << LAllowed.Err.toStdString();
  EXPECT_TRUE(LAllowed.Out.contains(" 0 inseridos, 0 alterados, ")) << LAllowed.Out.toStdString();
  QFile::remove(LLink);

  // Another database, the source's file name in another folder: replayed into.
  QString LOther;
  {
    TTestDatabase LTarget("mesmo-nome", DemoSql(false), "WIN1252");
    LOther = DatabaseFolder() + "/outra-" + LUnique + "/" + LSourceFile.fileName();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(LOther).absolutePath()));
    ASSERT_TRUE(QFile::rename(LTarget.Path(), LOther));
  }
  const TRun LElsewhere = RunCli({"replay", LScript, "--config", LSettings("outro.ini", LHostName, LOther), "--quiet"});
  EXPECT_EQ(LElsewhere.ExitCode, 0) << LElsewhere.Err.toStdString();
  EXPECT_FALSE(LElsewhere.Err.contains("proprio banco de origem")) << LElsewhere.Err.toStdString();
  EXPECT_TRUE(LElsewhere.Out.contains("Resumo: 64 inseridos")) << LElsewhere.Out.toStdString();
  QDir(QFileInfo(LOther).absolutePath()).removeRecursively();
}

// Several documents in one script: rows they share are written once, the script replays into
// an empty database whole, and the rows only the target holds are looked for under every root.
TEST_F(TCliTest, SeveralDocumentsMakeOneScript) {
  const QString LBoth = Output("notas.sql");
  ASSERT_EQ(RunCli({"nota", "000123", "000124", "-o", LBoth, "--config", FConfig, "--quiet"}).ExitCode, 0);
  ASSERT_EQ(RunCli({"nota", "000123", "-o", Output("a.sql"), "--config", FConfig, "--quiet"}).ExitCode, 0);
  ASSERT_EQ(RunCli({"nota", "000124", "-o", Output("b.sql"), "--config", FConfig, "--quiet"}).ExitCode, 0);
  const auto LRows = [](const QString& aFile) { return ReadFileBytes(aFile).count("UPDATE OR INSERT INTO "); };
  EXPECT_LT(LRows(LBoth), LRows(Output("a.sql")) + LRows(Output("b.sql")));
  EXPECT_GT(LRows(LBoth), std::max(LRows(Output("a.sql")), LRows(Output("b.sql"))));
  // Each statement of the separate scripts is in the joint one, the first document's first.
  const QByteArray LJoint = ReadFileBytes(LBoth);
  for (const QByteArray& LLine : ReadFileBytes(Output("b.sql")).split('\n'))
    if (LLine.startsWith("UPDATE OR INSERT")) EXPECT_TRUE(LJoint.contains(LLine)) << LLine.toStdString();
  EXPECT_LT(LJoint.indexOf("VALUES (_WIN1252 x'303030313233'"), LJoint.indexOf("VALUES (_WIN1252 x'303030313234'"));
  // One missing document fails the whole run, naming it.
  const TRun LMissing = RunCli({"nota", "000123", "777", "-o", Output("c.sql"), "--config", FConfig, "--quiet"});
  EXPECT_EQ(LMissing.ExitCode, 1);
  EXPECT_TRUE(LMissing.Err.startsWith("ERRO: Registro nao encontrado em NOTAFI. NOTANUM 777 nao existe"));
  EXPECT_FALSE(QFile::exists(Output("c.sql")));

  const TTestDatabase LEmpty("cli-two-notas", DemoSql(false), "WIN1252");
  const QString LTarget = WriteConfig("vazio.ini", "localhost", LEmpty.Path());
  const TRun LReplay = RunCli({"replay", LBoth, "--config", LTarget, "--quiet"});
  ASSERT_EQ(LReplay.ExitCode, 0) << LReplay.Err.toStdString();
  auto LConnection = LEmpty.Connect("UTF8");
  const QStringList LNotas = QueryRows(*LConnection, "SELECT NOTANUM FROM NOTAFI ORDER BY 1");
  EXPECT_TRUE(LNotas.contains("000123") && LNotas.contains("000124")) << LNotas.join(" ").toStdString();
  LEmpty.Execute("INSERT INTO NOTAPRO SELECT '000124', PROCOD, 99, UNICOD, CFOPCOD, CST, QUANTIDADE, VALOR_UNITARIO, "
                 "VALOR_TOTAL, DESCONTO, ALIQ_ICMS, VALOR_ICMS, ALIQ_IPI, VALOR_IPI FROM NOTAPRO WHERE NOTANUM = "
                 "'000123' AND PROCOD NOT IN (SELECT PROCOD FROM NOTAPRO WHERE NOTANUM = '000124') ROWS 1; COMMIT;");
  const TRun LPreview = RunCli({"replay", LBoth, "--config", LTarget, "--dry-run", "--quiet"});
  ASSERT_EQ(LPreview.ExitCode, 0) << LPreview.Err.toStdString();
  EXPECT_TRUE(LPreview.Out.contains("somente no destino: NOTAPRO | NOTANUM=000124")) << LPreview.Out.toStdString();
}

TEST_F(TCliTest, HelpAndVersion) {
  const TRun LHelp = RunCli({"--help"});
  EXPECT_EQ(LHelp.ExitCode, 0);
  EXPECT_TRUE(LHelp.Out.contains("corvane-cli tables [--config FILE]"));
  const TRun LVersion = RunCli({"--version"});
  EXPECT_EQ(LVersion.ExitCode, 0);
  // The package's version: an installation is checked against the package it came from.
  EXPECT_EQ(LVersion.Out, "corvane-cli " + QString(Corvane::CVersion) + "\n");
  EXPECT_EQ(QString(Corvane::CTitleVersion), "1.01");
  EXPECT_EQ(QString(Corvane::CVersion), "1.0.0");
}

// What the command line prints reads as Portuguese a person can act on: a command's own help,
// what show could not find, counts that agree in number, and system errors in Portuguese.
TEST_F(TCliTest, WordingHelpPerCommandShowNamesWhatIsMissingAndSystemTextsInPortuguese) {
  const TRun LNotaHelp = RunCli({"nota", "--help"});
  EXPECT_EQ(LNotaHelp.ExitCode, 0) << LNotaHelp.Err.toStdString();
  EXPECT_TRUE(LNotaHelp.Out.startsWith("Uso:\n  corvane-cli nota NOTANUM... -o FILE")) << LNotaHelp.Out.toStdString();
  EXPECT_TRUE(LNotaHelp.Out.contains("\n  --mask-strict  nao grava o script")) << LNotaHelp.Out.toStdString();
  EXPECT_FALSE(LNotaHelp.Out.contains("corvane-cli replay")) << LNotaHelp.Out.toStdString();
  EXPECT_FALSE(LNotaHelp.Out.contains("--dry-run")) << LNotaHelp.Out.toStdString();
  for (const QStringList& LArguments : {QStringList{"replay", "x.sql", "-h"}, QStringList{"help", "replay"}}) {
    const TRun LReplayHelp = RunCli(LArguments);
    EXPECT_EQ(LReplayHelp.ExitCode, 0);
    EXPECT_TRUE(LReplayHelp.Out.contains("\n  replay   reproduz um script")) << LReplayHelp.Out.toStdString();
    EXPECT_TRUE(LReplayHelp.Out.contains("\n  --dry-run  faz tudo isso")) << LReplayHelp.Out.toStdString();
    EXPECT_FALSE(LReplayHelp.Out.contains("--with-schema")) << LReplayHelp.Out.toStdString();
  }
  EXPECT_TRUE(RunCli({"mask-suggest", "--help"}).Out.contains("corvane-cli mask-suggest ["));

  // show names the table, the column or the value it could not find.
  const QString LScript = Output("nota.sql");
  ASSERT_EQ(RunCli({"nota", "000123", "-o", LScript, "--config", FConfig, "--quiet"}).ExitCode, 0);
  const TRun LNoTable = RunCli({"show", LScript, "--table", "CLIENTES"});
  EXPECT_EQ(LNoTable.ExitCode, 0);
  EXPECT_TRUE(LNoTable.Out.contains(QRegularExpression("\nNenhum registro da tabela CLIENTES no script\\. Tabelas do "
                                                       "script: .*\\bCLIENTE\\b.*\\.\n$")))
      << LNoTable.Out.toStdString();
  EXPECT_TRUE(RunCli({"show", LScript, "--table", "notafi", "--key", "NOTANUM=999999"})
                  .Out.endsWith("\nNenhum registro de NOTAFI com NOTANUM=999999.\n"));
  EXPECT_TRUE(RunCli({"show", LScript, "--table", "NOTAFI", "--key", "CLIENTES=1"})
                  .Out.endsWith("\nNenhum registro de NOTAFI tem a coluna CLIENTES.\n"));
  EXPECT_TRUE(RunCli({"show", LScript, "--table", "NOTAFI", "--key", "NOTANUM=000123"}).Out.endsWith("\n1 registro mostrado.\n"));

  // A file the system cannot open: its reason in Portuguese, never the system's English.
  const TRun LMissing = RunCli({"show", Output("nao-existe.sql")});
  EXPECT_EQ(LMissing.ExitCode, 2);
  EXPECT_TRUE(LMissing.Err.contains(": arquivo ou pasta inexistente")) << LMissing.Err.toStdString();
  const TRun LFolder = RunCli({"replay", FFolder.path(), "--config", FConfig});
  EXPECT_NE(LFolder.ExitCode, 0);
  EXPECT_FALSE(QRegularExpression("[Dd]irectory|No such|[Pp]ermission|Unknown error").match(LFolder.Err).hasMatch())
      << LFolder.Err.toStdString();
}

// Installed, the program has no settings beside it: config.ini and documentos.ini come from
// $XDG_CONFIG_HOME/Corvane (else ~/.config/Corvane), a missing config.ini is looked for in both
// places, and a config.ini beside the program makes that folder the settings folder again.
TEST_F(TCliTest, SettingsComeFromBesideTheProgramElseFromTheUsersConfigFolder) {
  const QString LBin = FFolder.filePath("bin"), LHome = FFolder.filePath("home"), LXdg = FFolder.filePath("xdg");
  ASSERT_TRUE(QDir().mkpath(LBin) && QDir().mkpath(LHome + "/.config/Corvane") && QDir().mkpath(LXdg + "/Corvane"));
  const QString LProgram = LBin + "/corvane-cli";
  ASSERT_TRUE(QFile::copy(CliPath(), LProgram));
  QProcessEnvironment LEnvironment = QProcessEnvironment::systemEnvironment();
  LEnvironment.insert("HOME", LHome);
  LEnvironment.insert("XDG_CONFIG_HOME", LXdg);
  const auto LRun = [&](const QStringList& aArguments) { return RunCli(aArguments, FFolder.path(), LProgram, LEnvironment); };

  const TRun LNone = LRun({"tables"});
  EXPECT_EQ(LNone.ExitCode, 1);
  EXPECT_EQ(LNone.Err, "ERRO: Arquivo de configuracao nao encontrado: " + LBin + "/config.ini nem " + LXdg +
                           "/Corvane/config.ini\n");

  const QString LDocs = "[Pedido]\r\nTitulo=Pedido de Venda\r\nTabela=PEDRES\r\nChave=PEDNUM\r\n";
  QFile::copy(FConfig, LXdg + "/Corvane/config.ini");
  WriteFileBytes(LXdg + "/Corvane/documentos.ini", LDocs.toUtf8());
  const TRun LUser = LRun({"tables"});
  EXPECT_EQ(LUser.ExitCode, 0) << LUser.Err.toStdString();
  EXPECT_TRUE(LUser.Out.contains("NOTAFI\n")) << LUser.Out.toStdString();
  EXPECT_TRUE(LRun({"docs"}).Out.contains("Pedido: Pedido de Venda\n"));
  // Every table of the database, for the shell's completion of --table.
  const TRun LAll = LRun({"tables", "--all"});
  EXPECT_EQ(LAll.ExitCode, 0) << LAll.Err.toStdString();
  EXPECT_TRUE(LAll.Out.contains("\nPEDRES\n") && LAll.Out.contains("\nNOTAFI\n") && !LAll.Out.contains("RDB$"))
      << LAll.Out.toStdString();
  const TRun LExported = LRun({"doc", "Pedido", "5001", "-o", Output("pedido.sql"), "--quiet"});
  EXPECT_EQ(LExported.ExitCode, 0) << LExported.Err.toStdString();

  // Without XDG_CONFIG_HOME: ~/.config/Corvane.
  LEnvironment.remove("XDG_CONFIG_HOME");
  EXPECT_TRUE(LRun({"tables"}).Err.contains(LHome + "/.config/Corvane/config.ini"));
  WriteFileBytes(LHome + "/.config/Corvane/config.ini", "[PROTOCOL]\r\nPROTOCOL_NAME=IPX\r\n[BANCO]\r\nCAMINHO=x\r\n");
  EXPECT_EQ(LRun({"tables"}).Err, "ERRO: PROTOCOL_NAME invalido. Use TCPIP, Local, NetBEUI ou EMBUTIDO.\n");

  // A config.ini beside the program wins, and its folder's documents with it (none there).
  LEnvironment.insert("XDG_CONFIG_HOME", LXdg);
  QFile::copy(FConfig, LBin + "/config.ini");
  EXPECT_EQ(LRun({"tables"}).ExitCode, 0);
  const TRun LBeside = LRun({"docs"});
  EXPECT_FALSE(LBeside.Out.contains("Pedido")) << LBeside.Out.toStdString();
  EXPECT_TRUE(LBeside.Out.endsWith("Total: 2\n")) << LBeside.Out.toStdString();
}

}  // namespace

TEST_F(TCliTest, DefinedDocumentsListExportAndLendTheirRelationsToTheReplay) {
  const QString LDocs = FFolder.filePath("documentos.ini");
  WriteFileBytes(LDocs, "[Pedido]\r\nTitulo=Pedido de Venda\r\nTabela=PEDRES\r\nChave=PEDNUM\r\n"
                        "Relacao1=PEDRES:PEDPRO:PEDNUM:PEDNUM\r\n");
  const TRun LList = RunCli({"docs", "--docs", LDocs});
  ASSERT_EQ(LList.ExitCode, 0) << LList.Err.toStdString();
  EXPECT_TRUE(LList.Out.contains("Pedido: Pedido de Venda\n  tabela PEDRES, chave PEDNUM\n  tabelas: PEDRES, PEDPRO\n"))
      << LList.Out.toStdString();
  EXPECT_TRUE(LList.Out.endsWith("Total: 3\n"));

  // References: listed with their document; checked at export with their names as the
  // database has them, naming what the parent's key lacks.
  const QString LReferenceDocs = FFolder.filePath("referencias.ini");
  WriteFileBytes(LReferenceDocs, "[Ped]\r\nTabela=PEDRES\r\nChave=PEDNUM\r\nReferencia1=pedres:cliente:clicod:clicod\r\n");
  EXPECT_TRUE(RunCli({"docs", "--docs", LReferenceDocs}).Out.contains("  referencias: pedres:cliente:clicod:clicod\n"));
  const TRun LNotAKey = RunCli({"export", "--table", "pedres", "--key", "pednum=5001", "--reference",
                                "pedres:cliente:clicod:nome", "-o", Output("ref.sql"), "--config", FConfig, "--quiet"});
  EXPECT_EQ(LNotAKey.ExitCode, 1);
  EXPECT_EQ(LNotAKey.Err, "ERRO: Referencia PEDRES:CLIENTE:CLICOD:NOME: PARENT_COLUMNS NOME nao cobre a chave primaria "
                          "nem uma chave unica de CLIENTE; faltam: CLICOD.\n");

  // Found by what the customer reads: one row is exported as by its key; several are listed
  // with their keys (exit 2); none says what was looked for; a column that is not searched is named.
  const QString LSearchDocs = FFolder.filePath("busca.ini");
  WriteFileBytes(LSearchDocs, "[Pedido]\r\nTabela=PEDRES\r\nChave=PEDNUM\r\nBusca=situacao,CLICOD\r\n"
                              "Relacao1=PEDRES:PEDPRO:PEDNUM:PEDNUM\r\n");
  const QStringList LSearch{"--docs", LSearchDocs, "--config", FConfig, "--quiet"};
  const TRun LOne = RunCli(QStringList{"doc", "Pedido", "--by", "SITUACAO=A", "-o", Output("um.sql")} + LSearch);
  ASSERT_EQ(LOne.ExitCode, 0) << LOne.Err.toStdString();
  ASSERT_EQ(RunCli(QStringList{"doc", "Pedido", "5003", "-o", Output("chave.sql")} + LSearch).ExitCode, 0);
  EXPECT_EQ(ReadFileBytes(Output("um.sql")), ReadFileBytes(Output("chave.sql")));
  const TRun LSeveral = RunCli(QStringList{"doc", "Pedido", "--by", "situacao=F", "-o", Output("varios.sql")} + LSearch);
  EXPECT_EQ(LSeveral.ExitCode, 2);
  EXPECT_EQ(LSeveral.Out, "  PEDNUM=5001, SITUACAO=F\n  PEDNUM=5002, SITUACAO=F\n");
  EXPECT_EQ(LSeveral.Err, "ERRO: 2 registros de PEDRES com situacao=F: exporte um deles pela chave (corvane-cli doc "
                          "Pedido VALOR...).\n");
  const TRun LNone =
      RunCli(QStringList{"doc", "Pedido", "--by", "SITUACAO=F", "--by", "CLICOD=999", "-o", Output("n.sql")} + LSearch);
  EXPECT_EQ(LNone.ExitCode, 1);
  EXPECT_EQ(LNone.Err, "ERRO: Nenhum registro de PEDRES com SITUACAO=F, CLICOD=999.\n");
  const TRun LNotSearched = RunCli(QStringList{"doc", "Pedido", "--by", "VENCOD=1", "-o", Output("n.sql")} + LSearch);
  EXPECT_TRUE(LNotSearched.Err.contains("VENCOD nao e coluna de busca")) << LNotSearched.Err.toStdString();
  for (const char* LFile : {"varios.sql", "n.sql"}) EXPECT_FALSE(QFile::exists(Output(LFile)));

  // Values in the order of the key; a wrong count or an unknown document starts nothing.
  EXPECT_EQ(RunCli({"doc", "Pedido", "-o", Output("x.sql"), "--docs", LDocs}).ExitCode, 2);
  EXPECT_EQ(RunCli({"doc", "Pedidos", "5001", "-o", Output("x.sql"), "--docs", LDocs}).ExitCode, 2);
  EXPECT_EQ(RunCli({"export", "--table", "PEDRES", "--key", "PEDNUM=5001", "--related",
                    "PEDRES:PEDPRO:PEDNUM:PEDNUM:1=1) OR (1=1", "-o", Output("x.sql"), "--config", FConfig})
                .ExitCode,
            2);
  EXPECT_FALSE(QFile::exists(Output("x.sql")));
  const QString LFile = Output("Pedido_5001.sql");
  const TRun LExport = RunCli({"doc", "pedido", "5001", "-o", LFile, "--docs", LDocs, "--config", FConfig, "--quiet"});
  ASSERT_EQ(LExport.ExitCode, 0) << LExport.Err.toStdString();
  EXPECT_EQ(ReadFileBytes(LFile).count("UPDATE OR INSERT INTO \"PEDPRO\""), 3);

  // The support database holds an item the customer's order lacks: the replay finds it through
  // the document whose root table the script has, without --doc, and the mirror removes it.
  const TTestDatabase LSupport("cli-doc-support", DemoSql(), "WIN1252");
  LSupport.Execute("INSERT INTO PEDPRO VALUES (5001, 9, 1002, 1, 2.5, 2.5);");
  const QString LTarget = WriteConfig("suporte.ini", "localhost", LSupport.Path());
  const TRun LPreview = RunCli({"replay", LFile, "--config", LTarget, "--docs", LDocs, "--dry-run", "--quiet"});
  ASSERT_EQ(LPreview.ExitCode, 0) << LPreview.Err.toStdString();
  EXPECT_TRUE(LPreview.Out.contains("somente no destino: PEDPRO | PEDNUM=5001, ITEM=9")) << LPreview.Out.toStdString();
  EXPECT_TRUE(LPreview.Out.contains(", 1 somente no destino\n")) << LPreview.Out.toStdString();
  const TRun LMirror = RunCli({"replay", LFile, "--config", LTarget, "--doc", "Pedido", "--docs", LDocs, "--mirror"});
  ASSERT_EQ(LMirror.ExitCode, 0) << LMirror.Err.toStdString();
  EXPECT_TRUE(LMirror.Out.contains(", 1 excluido\n")) << LMirror.Out.toStdString();
  auto LConnection = LSupport.Connect("UTF8");
  EXPECT_EQ(QueryRows(*LConnection, "SELECT COUNT(*) FROM PEDPRO WHERE PEDNUM = 5001"), QStringList{"3"});
  // A document of another table is refused.
  EXPECT_EQ(RunCli({"replay", LFile, "--config", LTarget, "--doc", "NFSe"}).ExitCode, 2);
}

// The built-in documents found by what the customer reads: the printed NFSe number, the RPS,
// the access key and number and series, the customer's CPF or CNPJ through the root's foreign
// key; values with or without their punctuation, against columns that keep it or not. A value
// given where the internal key goes stays the key, and is said to be what it is otherwise.
TEST_F(TCliTest, BuiltInDocumentsAreFoundByWhatTheCustomerReads) {
  const QStringList LCommon{"--config", FConfig, "--quiet"};
  const auto LExport = [&](const QStringList& aArguments, const QString& aFile) {
    return RunCli(aArguments + QStringList{"-o", Output(aFile)} + LCommon);
  };
  ASSERT_EQ(LExport({"nfse", "1001"}, "nfse-chave.sql").ExitCode, 0);
  ASSERT_EQ(LExport({"nota", "000123"}, "nota-chave.sql").ExitCode, 0);
  const struct {
    QStringList Arguments;
    QString SameAs;
  } LFound[] = {
      {{"nfse", "--by", "NUMERO_NFSE=202400000123"}, "nfse-chave.sql"},
      {{"nfse", "--by", "numero_rps=5501", "--by", "SERIE_RPS=A1"}, "nfse-chave.sql"},
      {{"nfse", "--by", "CLIENTE.CPF_CNPJ=11.222.333/0001-81"}, "nfse-chave.sql"},
      {{"nota", "--by", "NOTANUM=123", "--by", "SERIE=1"}, "nota-chave.sql"},
      {{"nota", "--by", "CHAVE_ACESSO=3524 0312 3456 7800 0195 5500 1000 0001 2310 0000 1230"}, "nota-chave.sql"},
  };
  for (const auto& LCase : LFound) {
    const TRun LRun = LExport(LCase.Arguments, "achado.sql");
    ASSERT_EQ(LRun.ExitCode, 0) << LCase.Arguments.join(' ').toStdString() << "\n" << LRun.Err.toStdString();
    EXPECT_EQ(ReadFileBytes(Output("achado.sql")), ReadFileBytes(Output(LCase.SameAs)))
        << LCase.Arguments.join(' ').toStdString();
    QFile::remove(Output("achado.sql"));
  }

  // The customer's documents: several, listed with date, number and value to pick from.
  const TRun LSeveral = LExport({"nota", "--by", "CLIENTE.CPF_CNPJ=11.222.333/0001-81"}, "varios.sql");
  EXPECT_EQ(LSeveral.ExitCode, 2);
  EXPECT_EQ(LSeveral.Out,
            "  NOTANUM=000123, DATA_EMISSAO=2024-03-01, SERIE=1, VALOR_TOTAL=1200.05, CLIENTE.CPF_CNPJ=11222333000181\n"
            "  NOTANUM=000125, DATA_EMISSAO=2024-03-14, SERIE=1, VALOR_TOTAL=289.9, CLIENTE.CPF_CNPJ=11222333000181\n");
  EXPECT_EQ(LSeveral.Err, "ERRO: 2 registros de NOTAFI com CLIENTE.CPF_CNPJ=11.222.333/0001-81: exporte um deles pela "
                          "chave (corvane-cli nota NOTANUM).\n");

  // What the customer reads given as the key: not exported, said to be what it is.
  const TRun LPrinted = LExport({"nfse", "202400000123"}, "impresso.sql");
  EXPECT_EQ(LPrinted.ExitCode, 1);
  EXPECT_TRUE(LPrinted.Err.contains(
      "ERRO: 202400000123 nao e um NFSID (o codigo interno da NFSe); e NUMERO_NFSE de 1 registro:\n"
      "  NFSID=1001, DATA_EMISSAO=2024-03-05, NUMERO_NFSE=202400000123, NUMERO_RPS=5501, VALOR_SERVICOS=2730\n"
      "Exporte pelo que o cliente le com corvane-cli nfse --by NUMERO_NFSE=202400000123 -o FILE (ou pela chave: "
      "corvane-cli nfse 1001).\n"))
      << LPrinted.Err.toStdString();
  const TRun LKey = LExport({"nota", "35240312345678000195550010000001231000001230"}, "impresso.sql");
  EXPECT_EQ(LKey.ExitCode, 1);
  EXPECT_TRUE(LKey.Err.contains("nao e um NOTANUM (o codigo interno da nota fiscal); e CHAVE_ACESSO de 1 registro:\n"
                                "  NOTANUM=000123,"))
      << LKey.Err.toStdString();
  const TRun LCnpj = LExport({"nfse", "11.222.333/0001-81"}, "impresso.sql");
  EXPECT_EQ(LCnpj.ExitCode, 2);
  EXPECT_TRUE(LCnpj.Err.contains("e CLIENTE.CPF_CNPJ de 1 registro:")) << LCnpj.Err.toStdString();
  EXPECT_FALSE(QFile::exists(Output("impresso.sql")));

  // A column that keeps the punctuation is found by the digits, and the reverse, through a
  // document of the file that searches the customer's phone and CEP.
  const QString LDocs = FFolder.filePath("busca-cliente.ini");
  WriteFileBytes(LDocs, "[PedidoCliente]\r\nTabela=PEDRES\r\nChave=PEDNUM\r\nBusca=cliente.telefone,CLIENTE.CEP,SITUACAO\r\n"
                        "Lista=DATA_PEDIDO\r\n");
  const QStringList LDoc{"doc", "PedidoCliente", "--docs", LDocs};
  const TRun LPhone = LExport(LDoc + QStringList{"--by", "CLIENTE.TELEFONE=1130612233"}, "fone.sql");
  EXPECT_EQ(LPhone.ExitCode, 0) << LPhone.Err.toStdString();
  const TRun LCep = LExport(LDoc + QStringList{"--by", "CEP=38405-142", "--by", "SITUACAO=F"}, "cep.sql");
  EXPECT_EQ(LCep.ExitCode, 0) << LCep.Err.toStdString();
  EXPECT_TRUE(ReadFileBytes(Output("cep.sql")).contains("PEDNUM=5002")) << LCep.Err.toStdString();
  // Given where its key goes, a document of the file is explained as the built-in ones are: the
  // phone as printed (the command to copy quoted), a value no column holds, a key no row has.
  const TRun LPhoneAsKey = LExport(LDoc + QStringList{"5001", "11 3061-2233"}, "impresso.sql");
  EXPECT_EQ(LPhoneAsKey.ExitCode, 1);
  EXPECT_EQ(LPhoneAsKey.Err,
            "ERRO: 11 3061-2233 nao e um PEDNUM (o codigo interno do documento PedidoCliente); e CLIENTE.TELEFONE de 1 "
            "registro:\n  PEDNUM=5001, DATA_PEDIDO=2024-02-20 16:40:05.125, CLIENTE.TELEFONE=(11) 3061-2233\n"
            "Exporte pelo que o cliente le com corvane-cli doc PedidoCliente --by \"CLIENTE.TELEFONE=11 3061-2233\" -o "
            "FILE (ou pela chave: corvane-cli doc PedidoCliente 5001).\n");
  const TRun LNoColumn = LExport(LDoc + QStringList{"abc"}, "impresso.sql");
  EXPECT_EQ(LNoColumn.ExitCode, 1);
  EXPECT_EQ(LNoColumn.Err, "ERRO: abc nao e um PEDNUM (o codigo interno do documento PedidoCliente) nem CLIENTE.TELEFONE, "
                           "CLIENTE.CEP, SITUACAO de um registro de PEDRES. Para achar pelo que o cliente le: corvane-cli "
                           "doc PedidoCliente --by COLUNA=VALOR -o FILE (colunas: CLIENTE.TELEFONE, CLIENTE.CEP, SITUACAO).\n");
  EXPECT_EQ(LExport(LDoc + QStringList{"77"}, "impresso.sql").Err,
            "ERRO: Registro nao encontrado em PEDRES. PEDNUM 77 nao existe.\n");
  EXPECT_FALSE(QFile::exists(Output("impresso.sql")));

  // Wrong uses: the key and a search at once; a table the root does not reference.
  EXPECT_EQ(LExport({"nfse", "1001", "--by", "NUMERO_RPS=5501"}, "x.sql").ExitCode, 2);
  WriteFileBytes(LDocs, "[PedidoCliente]\r\nTabela=PEDRES\r\nChave=PEDNUM\r\nBusca=PRODUTO.DESCRICAO\r\n");
  const TRun LNotReferenced = LExport(LDoc + QStringList{"--by", "PRODUTO.DESCRICAO=x"}, "x.sql");
  EXPECT_EQ(LNotReferenced.ExitCode, 1);
  EXPECT_TRUE(LNotReferenced.Err.contains("PRODUTO nao e tabela referenciada por PEDRES")) << LNotReferenced.Err.toStdString();
  EXPECT_FALSE(QFile::exists(Output("x.sql")));
}
