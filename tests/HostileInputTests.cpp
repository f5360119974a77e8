// Hostile input: key values that look like SQL stay parameters, identifiers of every shape
// are quoted so that the script replays, settings files full of garbage give the documented
// messages or defaults and never a crash, and the password shows up nowhere.
#include "Corvane.Documents.h"
#include "Corvane.Errors.h"
#include "Corvane.Exporter.h"
#include "Corvane.Literals.h"
#include "ExportObservation.h"
#include "TestDatabase.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

// Registers the shared application environment with gtest during static initialization, so it is
// set up before the first test of any suite; the pointer is kept only to force that call.
const auto* const GEnvironment = ::testing::AddGlobalTestEnvironment(new TApplicationEnvironment);

// Literal bytes with their embedded zeros, without the terminating one.
template <std::size_t N>
QByteArray Bytes(const char (&aText)[N]) {
  // N counts the literal's terminating zero, so N - 1 keeps every embedded zero and drops only the
  // last one; for example, Bytes("a\0b") has N = 4 and gives the three bytes a, zero, b.
  return QByteArray(aText, qsizetype(N - 1));
}

// The message of a failed export, or the script of a successful one.
struct TExportResult {
  // Script is set only when Generate returns, and Error only when a TCorvaneError is caught; the
  // tests tell success from failure by which of the two they read.
  QString Script;
  QString Error;
};

// Builds a fresh exporter on the given connection, lets the caller configure it, then generates. A
// TCorvaneError from construction, configuration or generation becomes Error; any other exception
// reaches the test unchanged.
TExportResult Export(const std::function<void(ISliceExporter&)>& aConfigure, TDbConnection& aConnection) {
  TExportResult LResult;
  try {
    ISliceExporterPtr LExporter = TSliceExporter::New(&aConnection);
    aConfigure(*LExporter);
    LResult.Script = LExporter->Generate();
  } catch (const TCorvaneError& aError) {
    LResult.Error = aError.Message();
  }
  return LResult;
}

// ---------------------------------------------------------------------------------------
// Key values

const char* const CKeySchema = R"SQL(
CREATE TABLE CHAVE (K VARCHAR(80) NOT NULL PRIMARY KEY, V INTEGER);
COMMIT;
INSERT INTO CHAVE VALUES ('O''Brien; DROP TABLE CHAVE; --', 1);
INSERT INTO CHAVE VALUES (':P0', 2);
INSERT INTO CHAVE VALUES ('/* nada */ '' OR 1=1 --', 3);
INSERT INTO CHAVE VALUES ('a"b" = :P1', 4);
INSERT INTO CHAVE VALUES ('comum', 5);
)SQL";

// Shares one database holding the five CHAVE rows among the tests of this suite; it is created
// before the first test and destroyed after the last.
class THostileKeyTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { GDatabase = new TTestDatabase("hostile-keys", CKeySchema); }
  static void TearDownTestSuite() {
    delete GDatabase;
    GDatabase = nullptr;
  }
  // Owned by the suite: SetUpTestSuite allocates it, and TearDownTestSuite deletes and clears it,
  // so tests may use it only between those two calls.
  static TTestDatabase* GDatabase;
};
TTestDatabase* THostileKeyTest::GDatabase = nullptr;

// Each key holds quotes, comment markers, a semicolon or a parameter-like token. The export must
// find exactly its one row, which happens only if the value is compared as data and not spliced
// into the query text.
TEST_F(THostileKeyTest, KeysThatLookLikeSqlFindExactlyTheirRow) {
  auto LConnection = GDatabase->Connect("UTF8");
  const TSqlLiterals LLiterals("UTF8");
  // Here the ' in the first and third keys is single; CKeySchema doubles it as '' only because it
  // writes them as SQL literals.
  for (const char* LKey : {"O'Brien; DROP TABLE CHAVE; --", ":P0", "/* nada */ ' OR 1=1 --", "a\"b\" = :P1"}) {
    const TExportResult LResult =
        Export([&](ISliceExporter& aExporter) { aExporter.Table("CHAVE")->Key("K", TValue::Text(LKey)); }, *LConnection);
    // ASSERT stops at the first key that fails, so the checks below never run on an empty script.
    ASSERT_EQ(LResult.Error.toStdString(), "") << LKey;
    EXPECT_EQ(LResult.Script.count("UPDATE OR INSERT INTO"), 1) << LKey;
    // The key must open the VALUES list written as TSqlLiterals renders it for UTF8, so the script
    // escapes it the way a literal needs.
    EXPECT_TRUE(LResult.Script.contains("VALUES (" + LLiterals.TextLiteral(LKey) + ", ")) << LKey;
  }
}

// Pasted into the WHERE text, each value would change the condition: an always-true OR, a comment
// hiding the rest, or a placeholder. Read as a value, none equals a stored key, so each export
// reports the row as missing.
TEST_F(THostileKeyTest, KeysThatWouldWidenAQueryFindNothing) {
  auto LConnection = GDatabase->Connect("UTF8");
  for (const char* LKey : {"x' OR '1'='1", "comum' --", "'; DELETE FROM CHAVE; --", ":P0 OR 1=1", "comum /*", "?"}) {
    const TExportResult LResult =
        Export([&](ISliceExporter& aExporter) { aExporter.Table("CHAVE")->Key("K", TValue::Text(LKey)); }, *LConnection);
    // Comparing the whole message also rules out any other failure, such as a syntax error raised
    // by the server.
    EXPECT_EQ(LResult.Error.toStdString(), "Registro nao encontrado em CHAVE.") << LKey;
  }
  // A column name cannot smuggle a condition in either: it is one quoted identifier.
  const TExportResult LColumn = Export(
      [](ISliceExporter& aExporter) { aExporter.Table("CHAVE")->Key("K\" = 'comum' OR \"K", TValue::Text("x")); },
      *LConnection);
  // The name only closes its own quotes if the embedded " is not doubled; the server must instead
  // see one unknown column, and the export must produce no script.
  EXPECT_TRUE(LColumn.Script.isEmpty());
  EXPECT_TRUE(LColumn.Error.contains("Column unknown", Qt::CaseInsensitive)) << LColumn.Error.toStdString();
  // CHAVE still holds five rows after every attempt above, so none of the DELETE or DROP text in
  // the keys was executed.
  EXPECT_EQ(QueryRows(*LConnection, "SELECT COUNT(*) FROM CHAVE"), QStringList{"5"});
  // The server's message names the column as given, whatever the connection's set.
  for (const char* LSet : {"WIN1252", "UTF8"}) {
    // The accented column name must come back intact in the error text both on a WIN1252
    // connection and on a UTF8 one.
    auto LOther = GDatabase->Connect(LSet);
    const TExportResult LAccented = Export(
        [](ISliceExporter& aExporter) { aExporter.Table("CHAVE")->Key("DESCRIÇÃO", TValue::Text("x")); }, *LOther);
    EXPECT_TRUE(LAccented.Error.contains(QString::fromUtf8("DESCRIÇÃO"))) << LSet << ": " << LAccented.Error.toStdString();
  }
}

// The same keys pass through the command-line program. The value after the first = is kept whole,
// quotes and semicolons included, as the expected message for "x' OR '1'='1" shows.
TEST_F(THostileKeyTest, CommandLineKeysStayValues) {
  QTemporaryDir LFolder;
  const QString LConfig = LFolder.filePath("config.ini");
  // The settings file gives the server credentials and the character set under [Firebird], and the
  // database file under [BANCO] CAMINHO.
  WriteFileBytes(LConfig, QString("[Firebird]\nUserName=%1\nPassword=%2\nCharacterSet=UTF8\n[BANCO]\nCAMINHO=%3\n")
                              .arg(ServerUser(), ServerPassword(), GDatabase->Path())
                              .toUtf8());
  const QString LFile = LFolder.filePath("chave.sql");
  const TCliRun LFound = RunCliProgram(
      {"export", "--table", "CHAVE", "--key", "K=O'Brien; DROP TABLE CHAVE; --", "-o", LFile, "--config", LConfig, "--quiet"});
  EXPECT_EQ(LFound.ExitCode, 0) << LFound.Err.toStdString();
  // Exactly one UPDATE OR INSERT: only the matched CHAVE row is written.
  EXPECT_EQ(QString::fromUtf8(ReadFileBytes(LFile)).count("UPDATE OR INSERT INTO"), 1);
  const TCliRun LMissing = RunCliProgram(
      {"export", "--table", "CHAVE", "--key", "K=x' OR '1'='1", "-o", LFile + "2", "--config", LConfig, "--quiet"});
  // Exit status 1 marks a failed export; its last message repeats the column and the value as
  // given, and no output file may be left behind.
  EXPECT_EQ(LMissing.ExitCode, 1);
  EXPECT_EQ(LMissing.Err.trimmed(), "ERRO: Registro nao encontrado em CHAVE. K x' OR '1'='1 nao existe.");
  EXPECT_FALSE(QFileInfo::exists(LFile + "2"));
}

// ---------------------------------------------------------------------------------------
// Identifiers

const char* const CIdentifierSchema = R"SQL(
CREATE TABLE "Cliente ""VIP""" ("código" INTEGER NOT NULL PRIMARY KEY, "nome completo" VARCHAR(40), "Select" INTEGER);
CREATE TABLE "pedido" ("id" INTEGER NOT NULL PRIMARY KEY, "Cliente" INTEGER,
  CONSTRAINT "fk pedido cliente" FOREIGN KEY ("Cliente") REFERENCES "Cliente ""VIP""" ("código"));
CREATE TABLE "itens do pedido" ("pedido id" INTEGER NOT NULL, " nº" INTEGER NOT NULL, "a""b" VARCHAR(10),
  "Cliente" INTEGER,
  CONSTRAINT "pk itens" PRIMARY KEY ("pedido id", " nº"),
  CONSTRAINT "fk item cliente" FOREIGN KEY ("Cliente") REFERENCES "Cliente ""VIP""" ("código"));
)SQL";

const char* const CIdentifierData = R"SQL(
INSERT INTO "Cliente ""VIP""" VALUES (1, 'Ana', 10);
INSERT INTO "Cliente ""VIP""" VALUES (2, 'Bia "B"', 20);
INSERT INTO "Cliente ""VIP""" VALUES (3, 'fora do documento', 30);
INSERT INTO "pedido" VALUES (7, 1);
INSERT INTO "pedido" VALUES (8, 3);
INSERT INTO "itens do pedido" VALUES (7, 1, 'x"y', 2);
INSERT INTO "itens do pedido" VALUES (7, 2, 'z', NULL);
INSERT INTO "itens do pedido" VALUES (8, 1, 'w', 3);
)SQL";

// The names contain embedded double quotes, blanks, lower case, a leading blank, accented letters
// and a reserved word. The exported script must replay through isql into an empty copy of the
// schema.
TEST(HostileIdentifiers, QuotesBlanksAndLowerCaseAreQuotedAndTheScriptReplays) {
  // The source gets the schema plus the data and the target only the schema, so every row in the
  // target comes from the replay.
  TTestDatabase LSource("hostile-names", QString(CIdentifierSchema) + "COMMIT;\n" + CIdentifierData);
  TTestDatabase LTarget("hostile-names-target", CIdentifierSchema);
  auto LConnection = LSource.Connect("WIN1252");
  QTemporaryDir LFolder;
  const QString LFile = LFolder.filePath("pedido.sql");
  ISliceExporterPtr LExporter = TSliceExporter::New(LConnection.get());
  LExporter->Table("pedido")
      ->Key("id", TValue::Integer(7))
      ->IncludeRelated("pedido", "itens do pedido", "\"pedido id\"", "id", "");
  ASSERT_NO_THROW(LExporter->SaveToFile(LFile));

  const TIsqlResult LReplay = LTarget.Replay(LFile);
  ASSERT_EQ(LReplay.ExitCode, 0) << LReplay.Errors.toStdString();
  // Both the exit code and the error text are checked, so any message from a replayed statement
  // fails the test.
  EXPECT_EQ(LReplay.Errors.trimmed(), "");
  auto LReplayed = LTarget.Connect("WIN1252");
  // Customer 1 is reached through order 7 and customer 2 through an item of order 7, which is why
  // the source side keeps codes below 3. Customer 3 is referenced only by order 8 and its item, so
  // it must not be copied.
  EXPECT_EQ(QueryRows(*LReplayed, "SELECT * FROM \"Cliente \"\"VIP\"\"\" ORDER BY 1"),
            QueryRows(*LConnection, "SELECT * FROM \"Cliente \"\"VIP\"\"\" WHERE \"código\" < 3 ORDER BY 1"));
  EXPECT_EQ(QueryRows(*LReplayed, "SELECT * FROM \"pedido\" ORDER BY 1"),
            QueryRows(*LConnection, "SELECT * FROM \"pedido\" WHERE \"id\" = 7 ORDER BY 1"));
  // Both items of order 7 must arrive, including the one with a NULL customer and the value with
  // an embedded double quote.
  EXPECT_EQ(QueryRows(*LReplayed, "SELECT * FROM \"itens do pedido\" ORDER BY 1, 2"),
            QueryRows(*LConnection, "SELECT * FROM \"itens do pedido\" WHERE \"pedido id\" = 7 ORDER BY 1, 2"));
}

// ---------------------------------------------------------------------------------------
// Relation filters

const char* const CFilterSchema = R"SQL(
CREATE TABLE CLIENTE (ID INTEGER NOT NULL PRIMARY KEY);
CREATE TABLE DOC (ID INTEGER NOT NULL PRIMARY KEY, CLIENTE INTEGER NOT NULL, OBS VARCHAR(40), "A)B" VARCHAR(10));
COMMIT;
INSERT INTO CLIENTE VALUES (1);
INSERT INTO CLIENTE VALUES (2);
INSERT INTO DOC VALUES (10, 1, 'it''s', 'x');
INSERT INTO DOC VALUES (11, 1, 'comum', ')');
INSERT INTO DOC VALUES (12, 1, NULL, NULL);
INSERT INTO DOC VALUES (20, 2, 'de outro cliente', 'x');
)SQL";

// A filter is read as the server reads it: one that would close its relation's parenthesis
// through a literal the server reads otherwise (q'...' with any delimiter) is refused, by the
// relation's text and by the exporter; every literal form stays inside, and exports its rows.
TEST(HostileFilters, FiltersThatLeaveTheirConditionAreRefusedAndEveryLiteralFormExportsItsRows) {
  // Customer 1 owns DOC rows 10, 11 and 12, while row 20 belongs to customer 2. A filter that
  // escapes its relation therefore shows up as a fourth row.
  const TTestDatabase LDatabase("hostile-filters", CFilterSchema);
  auto LConnection = LDatabase.Connect("UTF8");
  // Each filter below is appended after the last colon; the four names come in the same order as
  // the IncludeRelated arguments in LExported.
  const QString LRelation = "CLIENTE:DOC:CLIENTE:ID:";
  // The DOC rows that the relation brings along for customer 1, or the failure.
  const auto LExported = [&](const QString& aFilter) {
    ISliceExporterPtr LExporter = TSliceExporter::New(LConnection.get());
    LExporter->Table("CLIENTE")->Key("ID", TValue::Integer(1))->IncludeRelated("CLIENTE", "DOC", "CLIENTE", "ID", aFilter);
    QStringList LIds;
    const QStringList LLines = LExporter->Generate().split("\r\n");
    for (const QString& LLine : LLines)
      if (LLine.startsWith("-- DOC | ID=")) LIds << LLine.mid(12);
    return LIds.join(',');
  };

  // In each shape, a ' or ) inside a q-literal with some delimiter, a double quote inside a
  // q-literal, or a parenthesis inside a comment would mislead a naive reader into thinking ") OR
  // (" lies inside a literal or comment.
  for (const QString LEscape : {
           "OBS = q'{'}' ) OR (1=1 OR OBS = q'{'}'",
           "OBS = Q'[']' ) OR (1=1 OR OBS = Q'[']'",
           "OBS = q'<'>' ) OR (1=1 OR OBS = q'<'>'",
           "OBS = q'!'!' ) OR (1=1 OR OBS = q'!'!'",
           "OBS = q'('')' ) OR (1=1 OR OBS = q'('')'",
           "OBS = q'{\"}' ) OR (1=1 OR \"A)B\" = q'{\"}'",
           "OBS = 'x' /* ( */ ) OR (1=1 /* ) */",
       }) {
    // Each shape widens the relation to other customers' rows on the server...
    const QStringList LWidened =
        QueryRows(*LConnection, "SELECT COUNT(*) FROM DOC WHERE CLIENTE = 1 AND (" + LEscape + ")");
    // Four means every DOC row, proving that the server really reads the filter as a widened
    // condition.
    EXPECT_EQ(LWidened, QStringList{"4"}) << LEscape.toStdString();
    // ...and is refused before it gets there.
    try {
      TDocumentRelation::Parse(LRelation + LEscape, "--related");
      // Reached only if Parse accepted the filter.
      ADD_FAILURE() << "taken: " << LEscape.toStdString();
    } catch (const TCorvaneError& aError) {
      EXPECT_TRUE(aError.Message().contains(" e precisa ser uma unica condicao")) << aError.Message().toStdString();
    }
    try {
      const QString LIds = LExported(LEscape);
      ADD_FAILURE() << "exported " << LIds.toStdString() << " with " << LEscape.toStdString();
    } catch (const TCorvaneError& aError) {
      // The exporter refuses the filter too, naming the relation CLIENTE -> DOC, so no row of
      // another customer is exported.
      EXPECT_TRUE(aError.Message().startsWith("Relacao CLIENTE -> DOC: o filtro ")) << aError.Message().toStdString();
    }
  }
  // What the server could not read alike either: open literals, parameters, a terminator.
  for (const QString& LRefused : QStringList{"OBS = q'{x'", "OBS = q'{x}", "OBS = Q'", "OBS = :R0", "OBS = ?",
                                             "OBS = 'a'; COMMIT", "OBS = 'a' -- ) OR (1=1", QString::fromUtf8("OBS = é")}) {
    EXPECT_THROW(TDocumentRelation::Parse(LRelation + LRefused, "--related"), TCorvaneError) << LRefused.toStdString();
  }

  // Every literal form, quoted names with parentheses inside, words and numbers next to literals.
  const struct {
    QString Filter;
    QString Ids;
  } LValid[] = {
      {"OBS <> q'{it's}'", "11"},
      {"OBS = q'[it's]'", "10"},
      {"OBS = Q'<it's>'", "10"},
      {"OBS = q'(it's)'", "10"},
      {"OBS = q'!it's!'", "10"},
      {"OBS = q' it's '", "10"},
      {"OBS = q'{a)b}' OR OBS = q'(comum)'", "11"},
      {"OBS = q'{)'}' OR OBS='it''s'", "10"},
      {"\"A)B\" = ')'", "11"},
      {"\"A)B\" = q'{)}' AND OBS IN ('comum', 'a--b', '/*', ';')", "11"},
      {"OBS = _UTF8'comum'", "11"},
      {"OBS = _UTF8 q'{it's}'", "10"},
      {"(OBS IS NULL)", "12"},
      {"ID+1.5e1>25.5AND(OBS IS NULL OR OBS = 'comum')", "11,12"},
      {"OBS STARTING WITH 'it'", "10"},
  };
  // Each filter must parse to its own text unchanged and export exactly its IDs. For example,
  // ID+1.5e1>25.5 means ID > 10.5, leaving 11 and 12, and both of those also pass the OR.
  for (const auto& LCase : LValid) {
    TDocumentRelation LParsed;
    ASSERT_NO_THROW(LParsed = TDocumentRelation::Parse(LRelation + LCase.Filter, "--related")) << LCase.Filter.toStdString();
    EXPECT_EQ(LParsed.Filter, LCase.Filter);
    QString LIds;
    ASSERT_NO_THROW(LIds = LExported(LParsed.Filter)) << LCase.Filter.toStdString();
    EXPECT_EQ(LIds, LCase.Ids) << LCase.Filter.toStdString();
  }
}

// ---------------------------------------------------------------------------------------
// Settings files and the password

const QString CMissingPath = QStringLiteral("Configure [BANCO] CAMINHO no config.ini ao lado do executavel.");

// One demo database serves the whole suite, while each test instance gets its own temporary folder
// for settings and output.
class THostileSettingsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { GDemo = new TTestDatabase("hostile-settings", DemoSql(), "WIN1252"); }
  static void TearDownTestSuite() {
    delete GDemo;
    GDemo = nullptr;
  }
  // Aborts the test if the temporary folder could not be created, before any file is written
  // there.
  void SetUp() override { ASSERT_TRUE(FFolder.isValid()); }

  // The extra lines land after the password inside [Firebird], ahead of the [BANCO] CAMINHO that
  // points at the demo database.
  QByteArray Settings(const QByteArray& aPassword, const QByteArray& aExtra = {}) const {
    return "[Firebird]\nUserName=" + ServerUser().toUtf8() + "\nPassword=" + aPassword + "\n" + aExtra +
           "[BANCO]\nCAMINHO=" + GDemo->Path().toUtf8() + "\n";
  }
  // corvane-cli nota 000125 with these settings, progress shown. Never a crash, never
  // another exit status than success or failure.
  TCliRun Nota(const QByteArray& aSettings) {
    // Every call overwrites the same config.ini and removes the previous output, so a file left by
    // an earlier run cannot satisfy the checks.
    const QString LConfig = FFolder.filePath("config.ini");
    WriteFileBytes(LConfig, aSettings);
    QFile::remove(Output());
    const TCliRun LRun = RunCliProgram({"nota", "000125", "-o", Output(), "--config", LConfig});
    EXPECT_FALSE(LRun.Crashed) << LRun.Err.toStdString();
    EXPECT_TRUE(LRun.ExitCode == 0 || LRun.ExitCode == 1) << LRun.ExitCode;
    if (LRun.ExitCode != 0) EXPECT_FALSE(QFileInfo::exists(Output()));
    return LRun;
  }
  QString Output() const { return FFolder.filePath("nota.sql"); }
  // The last trimmed line of stderr is where the final ERRO message appears; any earlier lines are
  // progress.
  static QString LastLine(const TCliRun& aRun) { return aRun.Err.trimmed().section('\n', -1); }

  static TTestDatabase* GDemo;
  QTemporaryDir FFolder;
};
TTestDatabase* THostileSettingsTest::GDemo = nullptr;

TEST_F(THostileSettingsTest, GarbageGivesTheDocumentedMessagesOrDefaults) {
  // A fixed seed makes the same 64 KiB of random bytes on every run, so a failure can be
  // reproduced.
  QRandomGenerator LRandom(7);
  QByteArray LBinary(64 * 1024, '\0');
  for (char& LByte : LBinary) LByte = char(LRandom.bounded(256));
  EXPECT_EQ(LastLine(Nota(LBinary)), "ERRO: " + CMissingPath);
  // Zero bytes and a bracket in front of the random bytes still end in the missing-path message.
  EXPECT_EQ(LastLine(Nota(Bytes("\xFF\xFE[\0B\0") + LBinary)), "ERRO: " + CMissingPath);
  // A file with no [BANCO] gives the same message, even when its other sections are well formed.
  EXPECT_EQ(LastLine(Nota("[Firebird]\nPassword=x\n[SERVER]\nSERVER_NAME=localhost\n")), "ERRO: " + CMissingPath);
  // Control, high and zero bytes around tcp make PROTOCOL_NAME invalid, and the message lists the
  // accepted protocols.
  EXPECT_EQ(LastLine(Nota(Settings(ServerPassword().toUtf8(), Bytes("[PROTOCOL]\nPROTOCOL_NAME=\x01\xFF\0tcp\n")))),
            "ERRO: PROTOCOL_NAME invalido. Use TCPIP, Local, NetBEUI ou EMBUTIDO.");

  // A huge line of garbage between valid lines, and binary bytes in unknown keys, change nothing.
  const QByteArray LHugeLine = "LIXO=" + QByteArray(16 * 1024 * 1024, '\x07') + "\n";
  // A 16 MiB line, a key containing a zero byte, an unclosed section header and a repeated
  // [Firebird] sit between the password and [BANCO]; the export must still succeed.
  EXPECT_EQ(Nota(Settings(ServerPassword().toUtf8(), LHugeLine + Bytes("X\0Y=\x80\x81\n[SEM FIM\n[Firebird]\n"))).ExitCode, 0);
  // The script ending in COMMIT and CRLF shows it was written to the end.
  EXPECT_TRUE(ReadFileBytes(Output()).endsWith("COMMIT;\r\n"));

  // A database path too long for the client library is refused, not truncated.
  const QByteArray LLongPath = "[BANCO]\nCAMINHO=/" + QByteArray(40000, 'p') + ".fdb\n";
  // A path of over 40000 characters must give the length message and no connection attempt with a
  // shortened path.
  EXPECT_EQ(LastLine(Nota(LLongPath)), "ERRO: Caminho do banco de dados longo demais");

  // Without [Firebird] the defaults apply: SYSDBA, the default password, WIN1252.
  const TCliRun LDefaults = Nota("[BANCO]\nCAMINHO=" + GDemo->Path().toUtf8() + "\n");
  // The defaults can only connect when the test server uses those same credentials; otherwise the
  // run must fail with status 1.
  if (ServerPassword() == "plumvaxer" && ServerUser() == "SYSDBA")
    EXPECT_EQ(LDefaults.ExitCode, 0) << LDefaults.Err.toStdString();
  else
    EXPECT_EQ(LDefaults.ExitCode, 1);
}

TEST_F(THostileSettingsTest, ThePasswordAppearsInNoLogLineMessageOrScript) {
  const QString LSecret = QStringLiteral("Senha#Secreta-9137");
  // Refused by the server.
  const TCliRun LRefused = Nota(Settings(LSecret.toUtf8()));
  EXPECT_EQ(LRefused.ExitCode, 1);
  EXPECT_FALSE((LRefused.Out + LRefused.Err).contains(LSecret)) << LRefused.Err.toStdString();
  // Too long for the attachment block.
  const QString LLong = LSecret + QString(300, QLatin1Char('k'));
  const TCliRun LTooLong = Nota(Settings(LLong.toUtf8()));
  EXPECT_EQ(LastLine(LTooLong), "ERRO: Valor longo demais para o bloco de parametros: Password");
  EXPECT_FALSE((LTooLong.Out + LTooLong.Err).contains(LSecret));
  // A wrong character set next to the password.
  const TCliRun LCharset = Nota(Settings(LSecret.toUtf8(), "CharacterSet=KLINGON\n"));
  EXPECT_EQ(LCharset.ExitCode, 1);
  EXPECT_FALSE((LCharset.Out + LCharset.Err).contains(LSecret));

  // Accepted: neither the log lines nor the script carry it.
  const TCliRun LAccepted = Nota(Settings(ServerPassword().toUtf8()));
  ASSERT_EQ(LAccepted.ExitCode, 0) << LAccepted.Err.toStdString();
  // More than three newlines on stderr shows that progress lines were really logged, so the search
  // below checks real output.
  EXPECT_GT(LAccepted.Err.count('\n'), 3) << "progress lines are logged";
  EXPECT_FALSE((LAccepted.Out + LAccepted.Err).contains(ServerPassword()));
  EXPECT_FALSE(ReadFileBytes(Output()).contains(ServerPassword().toUtf8()));

  // The background task: progress and completion.
  QString LParams = GDemo->Params();
  // Swaps the demo's password for LSecret, so the background task's connection should be refused
  // and report an error.
  LParams.replace("Password=" + ServerPassword(), "Password=" + LSecret);
  TTaskOutcome LOutcome;
  // LOutcome collects progress messages and the final error through these callbacks; Wait must
  // report completion before either is inspected.
  TSliceExportTask::RunNotaFiscal(LParams, "000125", Output(), LOutcome.Completed(), LOutcome.ProgressCallback());
  ASSERT_TRUE(LOutcome.Wait());
  EXPECT_FALSE(LOutcome.ErrorMessage.isEmpty());
  // Both the progress lines and the final error message are searched for the secret.
  EXPECT_FALSE((LOutcome.Progress.join("\n") + LOutcome.ErrorMessage).contains(LSecret));
}

}  // namespace
