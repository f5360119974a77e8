// The replay of slice scripts on real targets: demo slices into an empty database and into
// the demo itself, the preview of a changed master row, a dry run, a target whose structure
// drifted, a statement failing halfway and a trigger that changes what was written; the
// mirror against rows outside the document, and what failures and dry runs say.
#include "Corvane.Errors.h"
#include "Corvane.ReplayTask.h"
#include "Corvane.Replayer.h"
#include "Corvane.Documents.h"
#include "Corvane.Scenario.NFSe.h"
#include "Corvane.Scenario.NotaFiscal.h"
#include "TestDatabase.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <limits>
#include <gtest/gtest.h>

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

// Fixture shared by the suite: one WIN1252 demo database and six scripts exported from it, built
// once and read by every test.
class TSliceReplayTest : public ::testing::Test {
protected:
  // Generates three NFSe and three Nota Fiscal slices in this order, so index 3 is Nota Fiscal
  // 000123. GTexts keeps each script's UTF-8 bytes, and GScripts its parsed form at the same
  // index.
  static void SetUpTestSuite() {
    GDemo = new TTestDatabase("replay-demo", DemoSql(), "WIN1252");
    auto LConnection = GDemo->Connect("WIN1252");
    // These are static pointers created here and deleted in TearDownTestSuite; they stay null
    // until the suite starts.
    GScripts = new QList<TSliceScript>;
    GTexts = new QList<QByteArray>;
    QList<ISliceExporterPtr> LExporters;
    for (const qint64 LNfse : {1001, 1002, 1003}) LExporters << TNFSeSlice::New(LConnection.get(), LNfse);
    for (const char* LNota : {"000123", "000124", "000125"}) LExporters << TNotaFiscalSlice::New(LConnection.get(), LNota);
    for (const ISliceExporterPtr& LExporter : LExporters) {
      GTexts->append(LExporter->Generate().toUtf8());
      GScripts->append(TSliceScript::Read(GTexts->last()));
    }
  }
  // The scripts and texts are deleted before the database they were exported from.
  static void TearDownTestSuite() {
    delete GScripts;
    delete GTexts;
    delete GDemo;
  }

  // Each replay opens its own UTF8 connection to the target, whatever the script's source
  // character set. aDryRun is forwarded to the replayer.
  static TReplayResult Replay(const TTestDatabase& aTarget, const TSliceScript& aScript, bool aDryRun = false) {
    auto LConnection = aTarget.Connect("UTF8");
    TSliceReplayer LReplayer(*LConnection);
    return LReplayer.DryRun(aDryRun).Run(aScript);
  }
  // Every row of the demo tables, for comparing a target before and after.
  static QStringList Contents(const TTestDatabase& aDatabase, const QStringList& aTables) {
    auto LConnection = aDatabase.Connect("UTF8");
    QStringList LRows;
    for (const QString& LTable : aTables)
      for (const QString& LRow : QueryRows(*LConnection, "SELECT * FROM " + LTable + " ORDER BY 1, 2"))
        LRows << LTable + ": " + LRow;
    return LRows;
  }

  static TTestDatabase* GDemo;
  static QList<TSliceScript>* GScripts;
  static QList<QByteArray>* GTexts;
};
// The shared pointers start as null and are set by SetUpTestSuite.
TTestDatabase* TSliceReplayTest::GDemo = nullptr;
QList<TSliceScript>* TSliceReplayTest::GScripts = nullptr;
QList<QByteArray>* TSliceReplayTest::GTexts = nullptr;

// The demo tables compared before and after a replay.
const QStringList CTables = {"CIDADE", "CLIENTE", "PRODUTO", "NOTAFI", "NOTAPRO", "NFSRES", "NFSPRO", "DUPREC"};

}  // namespace

TEST_F(TSliceReplayTest, DemoSlicesFillAnEmptyTargetAsIsqlDoesAndLeaveTheDemoUnchanged) {
  // LEmpty is filled by the replayer, and LByIsql by isql from the same script bytes. The check at
  // 317 relies on DemoSql(false) holding no rows of the slice's tables.
  TTestDatabase LEmpty("replay-empty", DemoSql(false), "WIN1252");
  TTestDatabase LByIsql("replay-isql", DemoSql(false), "WIN1252");
  QTemporaryDir LFolder;
  int LWritten = 0;
  // Each script goes into both targets in the same order, so later slices meet the parents
  // (cities, customers, products) that earlier ones wrote.
  for (qsizetype I = 0; I < GScripts->size(); ++I) {
    const TSliceScript& LScript = (*GScripts)[I];
    const TReplayResult LResult = Replay(LEmpty, LScript);
    // Each record is either inserted or found unchanged. A change or divergence would mean two
    // slices of one demo disagree on a shared row.
    EXPECT_TRUE(LResult.Committed);
    EXPECT_EQ(LResult.Divergent, 0) << "script " << I;
    EXPECT_EQ(LResult.Changed, 0) << "script " << I;
    EXPECT_EQ(LResult.Inserted + LResult.Unchanged, LScript.Count());
    // Only the first slice is sure to find nothing in place.
    if (I == 0) EXPECT_EQ(LResult.Inserted, LScript.Count()) << "the first slice meets an empty target";
    LWritten += LResult.Inserted;
    const QString LFile = LFolder.filePath(QString::number(I) + ".sql");
    // The saved bytes are exactly what the exporter generated, so isql replays the same text.
    WriteFileBytes(LFile, (*GTexts)[I]);
    const TIsqlResult LIsql = LByIsql.Replay(LFile);
    ASSERT_EQ(LIsql.ExitCode, 0) << LIsql.Errors.toStdString();
  }
  // Guards against scripts that insert almost nothing and would make the comparison trivial.
  EXPECT_GT(LWritten, 100);
  // The same rows as the real client writes, every value of every kind.
  const QStringList LOurs = Contents(LEmpty, CTables + QStringList{"PRODUTO", "DOC_FISCAL_ITEM", "BANCO"});
  EXPECT_EQ(LOurs, Contents(LByIsql, CTables + QStringList{"PRODUTO", "DOC_FISCAL_ITEM", "BANCO"}));
  // Ensures the comparison covers real rows, not two empty listings.
  EXPECT_GT(LOurs.size(), 50);

  // On the database they came from, and again on the filled target, nothing changes.
  for (const TTestDatabase* LTarget : {GDemo, &LEmpty})
    for (const TSliceScript& LScript : *GScripts) {
      // Replaying onto the demo itself, and again onto the now filled target, must find every
      // record unchanged.
      const TReplayResult LResult = Replay(*LTarget, LScript);
      EXPECT_EQ(LResult.Unchanged, LScript.Count());
      EXPECT_EQ(LResult.Inserted + LResult.Changed + LResult.Divergent, 0);
    }
}

TEST_F(TSliceReplayTest, PreviewNamesTheChangedColumnsDryRunKeepsThemAndTriggersShowAsDivergences) {
  TTestDatabase LTarget("replay-changed", DemoSql(), "WIN1252");
  const TSliceScript& LNota = (*GScripts)[3];  // Nota Fiscal 000123: its customer's city among its parents
  // The target differs from the note in two ways: its customer's city has another name and
  // population, and the note's items are deleted.
  LTarget.Execute("UPDATE CIDADE SET CIDNOME = 'Outra', POPULACAO = POPULACAO + 1 WHERE CIDCOD = "
                  "(SELECT CIDCOD FROM CLIENTE WHERE CLICOD = (SELECT CLICOD FROM NOTAFI WHERE NOTANUM = '000123'));"
                  "DELETE FROM NOTA_ITEM WHERE NOTANUM = '000123';");
  // Snapshot taken before the dry run, to prove afterwards that the dry run wrote nothing.
  const QStringList LBefore = Contents(LTarget, CTables + QStringList{"NOTA_ITEM"});

  // The dry run is expected to find one changed row (the city), three inserts (the deleted items),
  // and everything else unchanged.
  const TReplayResult LPreview = Replay(LTarget, LNota, true);
  EXPECT_FALSE(LPreview.Committed);
  EXPECT_EQ(LPreview.Changed, 1);
  EXPECT_EQ(LPreview.Inserted, 3);  // the three items deleted above
  EXPECT_EQ(LPreview.Divergent, 0);
  // Every record of the script falls into exactly one of the three counts.
  EXPECT_EQ(LPreview.Inserted + LPreview.Changed + LPreview.Unchanged, LNota.Count());
  int LCities = 0;
  // For every table, the listed changed rows must match its count. CIDADE must appear once, naming
  // its two changed columns in table order.
  for (const TReplayTable& LTable : LPreview.Tables) {
    EXPECT_EQ(LTable.ChangedRows.size(), LTable.Changed);
    if (LTable.Table != "CIDADE") continue;
    ++LCities;
    ASSERT_EQ(LTable.ChangedRows.size(), 1);
    EXPECT_EQ(LTable.ChangedRows[0].Columns, (QStringList{"CIDNOME", "POPULACAO"}));
    EXPECT_TRUE(LTable.ChangedRows[0].Description.startsWith("CIDADE | CIDCOD="));
  }
  EXPECT_EQ(LCities, 1);
  EXPECT_EQ(Contents(LTarget, CTables + QStringList{"NOTA_ITEM"}), LBefore) << "a dry run leaves the target as it was";

  // A trigger of the target changes what is written: reported per row and column, not a failure.
  LTarget.Execute("SET TERM ^ ;\nCREATE TRIGGER CIDADE_UPPER FOR CIDADE BEFORE UPDATE AS BEGIN "
                  "NEW.CIDNOME = UPPER(NEW.CIDNOME); END^\nSET TERM ; ^");
  // Now a real replay, with a trigger that upper-cases CIDNOME on every update.
  const TReplayResult LReplay = Replay(LTarget, LNota);
  EXPECT_TRUE(LReplay.Committed);
  // Only the city's content differs from the script, so exactly one change is expected, although
  // the trigger fires on more rows.
  EXPECT_EQ(LReplay.Changed, 1);
  // It fires for every city the slice writes, changed or not.
  EXPECT_GE(LReplay.Divergent, 1);
  // One divergence entry per divergent row. Each entry must be CIDNOME read back as the upper case
  // of what was written, and must differ from it.
  EXPECT_EQ(LReplay.Divergences.size(), LReplay.Divergent);
  for (const TReplayDivergence& LDivergence : LReplay.Divergences) {
    EXPECT_TRUE(LDivergence.Description.startsWith("CIDADE | "));
    EXPECT_EQ(LDivergence.Column, "CIDNOME");
    EXPECT_EQ(LDivergence.Read, LDivergence.Written.toUpper());
    EXPECT_NE(LDivergence.Read, LDivergence.Written);
  }
  auto LConnection = LTarget.Connect("UTF8");
  // The committed replay restored the three items that the dry run only counted.
  EXPECT_EQ(QueryRows(*LConnection, "SELECT COUNT(*) FROM NOTA_ITEM WHERE NOTANUM = '000123'"), QStringList{"3"});
}

TEST_F(TSliceReplayTest, ADriftedTargetOrAFailingStatementLeavesTheTargetUntouched) {
  const TSliceScript& LNota = (*GScripts)[3];
  TTestDatabase LDrifted("replay-drifted", DemoSql(false), "WIN1252");
  // Drops two NOTAPRO columns and NOTA_ITEM, adds a computed column to PRODUTO, and renames
  // CLIENTE.NOME_SOCIAL. The message must name three of these problems together.
  LDrifted.Execute("ALTER TABLE NOTAPRO DROP VALOR_LIQUIDO; ALTER TABLE NOTAPRO DROP DESCONTO; DROP TABLE NOTA_ITEM;"
                   "ALTER TABLE PRODUTO ADD VOLUME COMPUTED BY (1);"
                   "ALTER TABLE CLIENTE ALTER COLUMN NOME_SOCIAL TO APELIDO;");
  // Replay must throw; reaching ADD_FAILURE means the drifted target was accepted.
  try {
    Replay(LDrifted, LNota);
    ADD_FAILURE() << "a drifted target was accepted";
  } catch (const TCorvaneError& aError) {
    // Everything missing at once, before any statement.
    EXPECT_TRUE(aError.Message().startsWith("Destino incompativel com o script, nada foi executado: "))
        << aError.Message().toStdString();
    // All three problems must appear in one message, not just the first one found.
    for (const char* LMissing : {"campo NOTAPRO.DESCONTO inexistente", "tabela NOTA_ITEM inexistente",
                                 "campo CLIENTE.NOME_SOCIAL inexistente"})
      EXPECT_TRUE(aError.Message().contains(LMissing)) << LMissing << ": " << aError.Message().toStdString();
  }
  // An empty list means these tables still hold no rows.
  EXPECT_EQ(Contents(LDrifted, QStringList{"CLIENTE", "PRODUTO", "NOTAFI", "CIDADE"}), QStringList());

  // A statement the target refuses halfway: the rows before it are gone again.
  TTestDatabase LRefusing("replay-refusing", DemoSql(false), "WIN1252");
  // The trigger raises SEM_ITENS when NOTAPRO item 2 is inserted. Statements before it succeed, so
  // the rows they wrote must be undone.
  LRefusing.Execute("CREATE EXCEPTION SEM_ITENS 'itens bloqueados neste banco';\nSET TERM ^ ;\n"
                    "CREATE TRIGGER NOTAPRO_BLOQUEIO FOR NOTAPRO BEFORE INSERT AS BEGIN "
                    "IF (NEW.ITEM = 2) THEN EXCEPTION SEM_ITENS; END^\nSET TERM ; ^");
  try {
    Replay(LRefusing, LNota);
    ADD_FAILURE() << "a refused statement was not reported";
  } catch (const TCorvaneError& aError) {
    // The message must name the failing record by number, table and key, and must carry the
    // exception's text.
    EXPECT_TRUE(aError.Message().contains(QRegularExpression("^Registro \\d+ \\(NOTAPRO \\| NOTANUM=000123, PROCOD=\\d+\\) "
                                                             "falhou, nada foi gravado: .*itens bloqueados neste banco")))
        << aError.Message().toStdString();
  }
  // No row of any demo table survives the refusal.
  EXPECT_EQ(Contents(LRefusing, CTables), QStringList());
}

namespace {

// V has one column per value kind whose exact transfer is at stake. DEPT and EMP form a cycle,
// whose foreign key is added once EMP exists.
const char* CKindsSchema = R"SQL(
CREATE TABLE V (ID INTEGER NOT NULL PRIMARY KEY, F DOUBLE PRECISION, F2 DOUBLE PRECISION, F3 DOUBLE PRECISION,
  R FLOAT, N VARCHAR(10) CHARACTER SET NONE, NC CHAR(5) CHARACTER SET NONE, NB BLOB SUB_TYPE TEXT CHARACTER SET NONE,
  O VARCHAR(4) CHARACTER SET OCTETS, C CHAR(6) CHARACTER SET UTF8, U VARCHAR(20) CHARACTER SET UTF8,
  W VARCHAR(10) CHARACTER SET WIN1252, D NUMERIC(18,4), TS TIMESTAMP, B BLOB SUB_TYPE 0,
  T BLOB SUB_TYPE TEXT CHARACTER SET UTF8);
CREATE TABLE DEPT (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), MANAGER_ID INTEGER);
CREATE TABLE EMP (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), DEPT_ID INTEGER NOT NULL REFERENCES DEPT);
ALTER TABLE DEPT ADD CONSTRAINT FK_DEPT_MANAGER FOREIGN KEY (MANAGER_ID) REFERENCES EMP;
)SQL";

// One value per column of V, in V's order, 16 in all. These include the smallest positive double,
// -0.0, the largest float, NONE text given as raw bytes, the smallest 64-bit integer at scale 4,
// and blobs larger than a few kilobytes.
std::vector<TValue> KindsRow() {
  QByteArray LBlob;
  // 4001 bytes: char(I * 7) wraps around, so the pattern covers every byte value several times.
  for (int I = 0; I < 4001; ++I) LBlob += char(I * 7);
  QString LText;
  while (LText.size() < 4500) LText += QString::fromUtf8("Olá 😀 中 ");
  return {TValue::Integer(1),
          TValue::Float(4.9406564584124654E-324),
          TValue::Float(-0.0),
          TValue::Float(-906834.63876448758),
          TValue::SingleFloat(std::numeric_limits<float>::max()),
          TValue::UntranslatedText(TValueKind::vkText, QByteArray("\xE9\xFF" "A", 3), QString()),
          TValue::UntranslatedText(TValueKind::vkText, QByteArray("\xC3\xA9", 2), QString()),
          TValue::UntranslatedText(TValueKind::vkTextBlob, QByteArray("\xE9\x00\xFF", 3), QString()),
          TValue::Bytes(QByteArray("\x00\x01\xFF", 3)),
          TValue::Text(QString::fromUtf8("é")),
          TValue::Text(QString::fromUtf8("😀中 '\"\r\n  ")),
          TValue::Text(QString::fromUtf8("€")),
          TValue::Decimal(std::numeric_limits<std::int64_t>::min(), 4),
          TValue::Timestamp({{2024, 12, 31}, {23, 59, 59, 999}}),
          TValue::Bytes(LBlob),
          TValue::TextBlob(LText)};
}

}  // namespace

TEST_F(TSliceReplayTest, ValuesOfEveryKindAndCompletedCyclesArriveBitForBit) {
  TTestDatabase LSource("replay-kinds-source", CKindsSchema, "WIN1252");
  TTestDatabase LTarget("replay-kinds-target", CKindsSchema, "WIN1252");
  const std::vector<TValue> LRow = KindsRow();
  {
    auto LConnection = LSource.Connect("UTF8");
    LConnection->SetReadOnly(false);
    LConnection->StartTransaction();
    TDbQuery LInsert(*LConnection);
    QStringList LParams;
    // The parameters are named :P0, :P1 and so on, one per value, and bound below by position.
    for (std::size_t I = 0; I < LRow.size(); ++I) LParams << ":P" + QString::number(I);
    LInsert.SetSQL("INSERT INTO V VALUES (" + LParams.join(", ") + ")");
    for (std::size_t I = 0; I < LRow.size(); ++I) LInsert.SetParam(int(I), LRow[I]);
    LInsert.Open();
    // The same query object is reused for the cycle. DEPT is inserted with a NULL manager, EMP
    // then references it, and the update closes the cycle.
    LInsert.SetSQL("INSERT INTO DEPT VALUES (1, 'Vendas', NULL)");
    LInsert.Open();
    LInsert.SetSQL("INSERT INTO EMP VALUES (10, 'Ana', 1)");
    LInsert.Open();
    LInsert.SetSQL("UPDATE DEPT SET MANAGER_ID = 10");
    LInsert.Open();
    LInsert.Close();
    // The source rows must be committed before the exports read them through new connections.
    LConnection->Commit();
  }
  QList<TSliceScript> LScripts;
  {
    auto LConnection = LSource.Connect("UTF8");
    // Script 0 holds V's single row.
    LScripts << TSliceScript::Read(
        TSliceExporter::New(LConnection.get())->Table("V")->Key("ID", TValue::Integer(1))->Generate().toUtf8());
    // Script 1 starts from DEPT 1 with cycles deferred, so DEPT is written without its manager,
    // then EMP, then a statement completes DEPT.
    LScripts << TSliceScript::Read(TSliceExporter::New(LConnection.get())
                                       ->Table("DEPT")
                                       ->Key("ID", TValue::Integer(1))
                                       ->DeferCycles(true)
                                       ->Generate()
                                       .toUtf8());
  }
  // The three statements are the department, its manager, and the department's completion.
  ASSERT_EQ(LScripts[1].Count(), 3) << "the department, its manager, and the department completed";
  const TReplayResult LKinds = Replay(LTarget, LScripts[0]);
  EXPECT_EQ(LKinds.Inserted, 1);
  EXPECT_EQ(LKinds.Divergent, 0);
  const TReplayResult LCycle = Replay(LTarget, LScripts[1]);
  // The completion counts toward DEPT's row, so two rows are inserted, not three.
  EXPECT_EQ(LCycle.Inserted, 2) << "the completing statement belongs to its row";
  EXPECT_EQ(LCycle.Changed, 0);
  EXPECT_EQ(LCycle.Divergent, 0);
  // Again: the department goes through its deferred state and back, and ends as it was.
  const TReplayResult LAgain = Replay(LTarget, LScripts[1]);
  // On the second run, both rows are found unchanged even though DEPT passes through its NULL
  // manager on the way.
  EXPECT_EQ(LAgain.Unchanged, 2);
  EXPECT_EQ(LAgain.Changed, 0);
  EXPECT_EQ(LAgain.Divergent, 0);

  // What arrived is what the source holds, value for value (doubles by their bits, NONE by its bytes).
  auto LRead = [](const TTestDatabase& aDatabase) {
    auto LConnection = aDatabase.Connect("UTF8");
    LConnection->StartTransaction();
    std::vector<TValue> LValues;
    {
      TDbQuery LQuery(*LConnection);
      // DEPT's manager is read as an extra last column, so the completed reference is compared
      // along with V.
      LQuery.SetSQL("SELECT V.*, (SELECT MANAGER_ID FROM DEPT WHERE ID = 1) FROM V");
      LQuery.Open();
      for (int I = 0; I < LQuery.FieldCount(); ++I) LValues.push_back(LQuery.Field(I).Value());
    }
    LConnection->Rollback();
    return LValues;
  };
  const std::vector<TValue> LFrom = LRead(LSource), LTo = LRead(LTarget);
  // 16 values of V plus the manager.
  ASSERT_EQ(LFrom.size(), LRow.size() + 1);
  ASSERT_EQ(LTo.size(), LFrom.size());
  // Each column is compared with TValue's ==. A failure prints the column index and the first 80
  // characters of the target's value.
  for (std::size_t I = 0; I < LFrom.size(); ++I) EXPECT_TRUE(LFrom[I] == LTo[I]) << "column " << I << ": " << LTo[I].TextForm().left(80).toStdString();
  // Index 2 is F2. A negative zero compares equal to 0.0 as a number, so its sign is checked
  // separately.
  EXPECT_TRUE(LTo[2].IsAssigned() && std::signbit(LTo[2].AsFloat())) << "negative zero";
}

namespace {

// One support database that differs from the customer's: the source's schema and rows, the
// target's, the document exported, and what the replay must say of it.
struct TDifferingTarget {
  // Shown by SCOPED_TRACE to identify the case.
  const char* Name;
  // Script run to create and fill the source database.
  const char* Source;
  // Script run to create and fill the target the replay meets.
  const char* Target;
  const char* Root;                  // table KEY=VALUE of the exported document
  const char* Failure = nullptr;     // what the refusal says (a pattern); none: the replay succeeds
  const char* After = nullptr;       // a query on the target after the replay...
  const char* Expected = nullptr;    // ...and its rows joined by ';'
  // Runs only when the replay succeeded, after the committed flag is checked.
  std::function<void(const TReplayResult&)> Check = {};
  // Replays without committing; a successful case then expects Committed to be false.
  bool DryRun = false;
  // Passed to the exporter.
  bool DeferCycles = false;
  // Passed to the replayer as SkipMissingColumns.
  bool SkipMissing = false;
  const char* Children = nullptr;    // CHILD:FK:PARENT_KEY of the root
  const char* Held = nullptr;        // run by another transaction that stays open during the replay
};

// Values the narrower target types cannot hold exactly. 9007199254740993 is 2^53 + 1, which no
// double represents. Decimal 1.1 has no exact binary form, and double 0.1 is not a float.
const char* const CNarrow =
    "CREATE TABLE N (ID INTEGER NOT NULL PRIMARY KEY, B BIGINT, D NUMERIC(18,4), F DOUBLE PRECISION);"
    "INSERT INTO N VALUES (1, 9007199254740993, 1.1, 0.1);";
// The same DEPT/EMP cycle as CKindsSchema, with the foreign key added after EMP exists.
const char* const CCycle =
    "CREATE TABLE DEPT (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), MANAGER_ID INTEGER);"
    "CREATE TABLE EMP (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), DEPT_ID INTEGER NOT NULL REFERENCES DEPT);"
    "ALTER TABLE DEPT ADD CONSTRAINT FK_DEPT_MANAGER FOREIGN KEY (MANAGER_ID) REFERENCES EMP;";
// Builds the cycle: DEPT with no manager, EMP pointing at it, then the manager set.
const char* const CCycleRows =
    "INSERT INTO DEPT VALUES (1, 'Vendas', NULL); INSERT INTO EMP VALUES (10, 'Ana', 1);"
    "UPDATE DEPT SET MANAGER_ID = 10;";
// Both the schema and its rows, for the cases whose source holds the cycle.
const QByteArray CCycleSource = QByteArray(CCycle) + CCycleRows;


}  // namespace

TEST_F(TSliceReplayTest, TargetsThatDifferFromTheSourceAreRefusedOrReportedExactly) {
  const std::vector<TDifferingTarget> LCases = {
      {"MATCHING that is not a key of the target", "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10));"
                                                    "INSERT INTO T VALUES (1, 'novo');",
       "CREATE TABLE T (ID INTEGER NOT NULL, EMP INTEGER DEFAULT 0 NOT NULL, V VARCHAR(10), PRIMARY KEY (ID, EMP));"
       "INSERT INTO T VALUES (1, 1, 'a'); INSERT INTO T VALUES (1, 2, 'b'); INSERT INTO T VALUES (1, 3, 'c');",
       "T ID=1", "chave MATCHING T\\(ID\\) nao e chave primaria nem unica no destino \\(chave primaria: T\\(ID, EMP\\)\\)",
       "SELECT V FROM T ORDER BY EMP", "a;b;c"},
      {"a key the target compares without case or accents",
       "CREATE TABLE P (NOME VARCHAR(20) NOT NULL PRIMARY KEY, V INTEGER); INSERT INTO P VALUES ('JOÃO', 2);",
       "CREATE TABLE P (NOME VARCHAR(20) CHARACTER SET UTF8 NOT NULL PRIMARY KEY COLLATE UNICODE_CI_AI, V INTEGER);"
       "INSERT INTO P VALUES ('joao', 1);",
       "P NOME=JOÃO", nullptr, "SELECT NOME || ':' || V FROM P", "joao:1",
       [](const TReplayResult& aResult) {
         // Under UNICODE_CI_AI, 'joao' and 'JOÃO' are the same key, so the record is a change, not
         // an insert. The change lists NOME then V, old to new. The case is a dry run, so the
         // After query still sees "joao:1".
         EXPECT_EQ(aResult.Inserted, 0);
         ASSERT_EQ(aResult.Changed, 1);
         const QList<TReplayColumnChange> LValues = aResult.Tables[0].ChangedRows[0].Values;
         ASSERT_EQ(LValues.size(), 2);
         EXPECT_EQ(LValues[0].Column + ": " + LValues[0].Old + " -> " + LValues[0].New, QString::fromUtf8("NOME: joao -> JOÃO"));
         EXPECT_EQ(LValues[1].Column + ": " + LValues[1].Old + " -> " + LValues[1].New, "V: 1 -> 2");
       },
       true},
      {"two records that meet one row of the target",
       "CREATE TABLE R (ID INTEGER NOT NULL PRIMARY KEY);"
       "CREATE TABLE C (NOME VARCHAR(10) NOT NULL PRIMARY KEY, R_ID INTEGER REFERENCES R);"
       "INSERT INTO R VALUES (1); INSERT INTO C VALUES ('ANA', 1); INSERT INTO C VALUES ('ana', 1);",
       "CREATE TABLE R (ID INTEGER NOT NULL PRIMARY KEY);"
       "CREATE TABLE C (NOME VARCHAR(10) NOT NULL PRIMARY KEY COLLATE WIN_PTBR, R_ID INTEGER REFERENCES R);",
       "R ID=1", nullptr, "SELECT COUNT(*) FROM C", "1",
       [](const TReplayResult& aResult) {
         // The source's 'ANA' and 'ana' are two keys, but the target's collation makes them one
         // row. Both records are counted as divergent, and some note must say they met the same
         // target row. Only one row ends up in C.
         bool LNamed = false;
         for (const TReplayDivergence& LDivergence : aResult.Divergences)
           LNamed = LNamed || LDivergence.Note.contains("mesmo registro do destino que o registro");
         EXPECT_TRUE(LNamed);
         EXPECT_EQ(aResult.Divergent, 2);
       },
       false, false, false, "C:R_ID:ID"},
      {"a global temporary table", "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10)); INSERT INTO T VALUES (1, 'novo');",
       "CREATE GLOBAL TEMPORARY TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10)) ON COMMIT PRESERVE ROWS;",
       "T ID=1", "tabela T e temporaria \\(GLOBAL TEMPORARY\\) no destino, nao guarda registros\\.$"},
      {"a view", "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10)); INSERT INTO T VALUES (1, 'novo');",
       "CREATE TABLE T0 (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10)); CREATE VIEW T AS SELECT ID, V FROM T0;",
       "T ID=1", "tabela T e uma view no destino, nao guarda registros\\.$", "SELECT COUNT(*) FROM T0", "0"},
      {"BIGINT into DOUBLE", CNarrow,
       "CREATE TABLE N (ID INTEGER NOT NULL PRIMARY KEY, B DOUBLE PRECISION, D NUMERIC(18,4), F DOUBLE PRECISION);",
       "N ID=1", "^Registro 1 \\(N \\| ID=1\\) falhou, nada foi gravado: Valor 9007199254740993 nao cabe exatamente no campo N\\.B ",
       "SELECT COUNT(*) FROM N", "0"},
      {"NUMERIC(18,4) into DOUBLE", CNarrow,
       "CREATE TABLE N (ID INTEGER NOT NULL PRIMARY KEY, B BIGINT, D DOUBLE PRECISION, F DOUBLE PRECISION);",
       "N ID=1", "^Registro 1 \\(N \\| ID=1\\) falhou, nada foi gravado: Valor 1\\.1 nao cabe exatamente no campo N\\.D "},
      {"DOUBLE 0.1 into FLOAT", CNarrow,
       "CREATE TABLE N (ID INTEGER NOT NULL PRIMARY KEY, B BIGINT, D NUMERIC(18,4), F FLOAT);",
       "N ID=1", "^Registro 1 \\(N \\| ID=1\\) falhou, nada foi gravado: Valor 0\\.1\\d* nao cabe exatamente no campo N\\.F "},
      {"deferred cycles into an empty target", CCycleSource.constData(), CCycle, "DEPT ID=1", nullptr,
       "SELECT MANAGER_ID FROM DEPT", "10",
       [](const TReplayResult& aResult) {
         // Into an empty target, the department and its manager are both inserted. The completion
         // belongs to the department's row and is not counted separately.
         EXPECT_EQ(aResult.Inserted, 2) << "the completing statement belongs to its row";
         EXPECT_EQ(aResult.Changed + aResult.Unchanged + aResult.Divergent, 0);
       },
       false, true},
      {"a dry run of deferred cycles on the source itself", CCycleSource.constData(), CCycleSource.constData(), "DEPT ID=1", nullptr, nullptr, nullptr,
       [](const TReplayResult& aResult) {
         // On the source itself, the dry run finds both rows unchanged, even though it passes
         // through the deferred NULL.
         EXPECT_EQ(aResult.Unchanged, 2);
         EXPECT_EQ(aResult.Inserted + aResult.Changed + aResult.Divergent, 0);
       },
       true, true},
      {"a dry run that moves a sequence", "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10)); INSERT INTO T VALUES (1, 'novo');",
       "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10)); CREATE SEQUENCE G_AUDITORIA;\n"
       "SET TERM ^ ;\nCREATE TRIGGER T_AUDITORIA FOR T AFTER INSERT AS DECLARE X BIGINT; BEGIN X = GEN_ID(G_AUDITORIA, 1); END^\n"
       "SET TERM ; ^",
       "T ID=1", nullptr, "SELECT (SELECT COUNT(*) FROM T) || ':' || GEN_ID(G_AUDITORIA, 0) FROM RDB$DATABASE", "0:1",
       [](const TReplayResult& aResult) {
         // The trigger advances G_AUDITORIA. The rollback removes the row but not the sequence's
         // step, so the result must report it going from 0 to 1. The After query expects "0:1".
         EXPECT_FALSE(aResult.Committed);
         ASSERT_EQ(aResult.Sequences.size(), 1) << "what the rollback cannot undo is said";
         EXPECT_EQ(aResult.Sequences[0].Name, "G_AUDITORIA");
         EXPECT_EQ(aResult.Sequences[0].Before, 0);
         EXPECT_EQ(aResult.Sequences[0].After, 1);
       },
       true},
      {"every problem of another schema version at once",
       "CREATE TABLE R (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10), X INTEGER);"
       "CREATE TABLE C (ID INTEGER NOT NULL PRIMARY KEY, R_ID INTEGER REFERENCES R);"
       "INSERT INTO R VALUES (1, 'a', 7); INSERT INTO C VALUES (5, 1);",
       "CREATE TABLE R (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10), Y INTEGER NOT NULL);"
       "CREATE GLOBAL TEMPORARY TABLE C (ID INTEGER NOT NULL PRIMARY KEY, R_ID INTEGER);",
       "R ID=1",
       "^Destino incompativel com o script, nada foi executado: (?=.*tabela C e temporaria)(?=.*campo R\\.X inexistente)"
       "(?=.*campo R\\.Y obrigatorio no destino \\(NOT NULL, sem valor padrao\\) e ausente do script)",
       nullptr, nullptr, {}, false, false, false, "C:R_ID:ID"},
      {"columns the target lacks, left out",
       "CREATE TABLE R (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10), X INTEGER, Z INTEGER); INSERT INTO R VALUES (1, 'a', 7, NULL);",
       "CREATE TABLE R (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10));", "R ID=1", nullptr, "SELECT V FROM R", "a",
       [](const TReplayResult& aResult) {
         // Both columns missing from the target are reported. X held 7 in the one record and
         // counts 1; Z was NULL and counts 0. V still arrives.
         EXPECT_EQ(aResult.Inserted, 1);
         EXPECT_EQ(aResult.Divergent, 0);
         ASSERT_EQ(aResult.Dropped.size(), 2);
         EXPECT_EQ(aResult.Dropped[0].Column + "=" + QString::number(aResult.Dropped[0].Values), "X=1");
         EXPECT_EQ(aResult.Dropped[1].Column + "=" + QString::number(aResult.Dropped[1].Values), "Z=0");
       },
       false, false, true},
      {"a name with a blank at its start", "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, \" lead\" VARCHAR(10));"
                                           "INSERT INTO T VALUES (1, 'x');",
       "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, \" lead\" VARCHAR(10));", "T ID=1", nullptr,
       "SELECT \" lead\" FROM T", "x",
       [](const TReplayResult& aResult) { EXPECT_EQ(aResult.Inserted, 1); }},
      {"WIN1252 text longer than a UTF8 parameter carries",
       "CREATE TABLE L (ID INTEGER NOT NULL PRIMARY KEY, X VARCHAR(10000) CHARACTER SET WIN1252);"
       "INSERT INTO L VALUES (1, LPAD('fim', 9000, 'é'));",
       "CREATE TABLE L (ID INTEGER NOT NULL PRIMARY KEY, X VARCHAR(10000) CHARACTER SET WIN1252);", "L ID=1", nullptr,
       "SELECT CHAR_LENGTH(X) || RIGHT(X, 4) FROM L", "9000éfim",
       [](const TReplayResult& aResult) {
         // LPAD gives 8997 'é' and then "fim", 9000 characters in all. In UTF-8 each 'é' takes two
         // bytes, so the UTF8 form is far longer than the WIN1252 one.
         EXPECT_EQ(aResult.Inserted, 1);
         EXPECT_EQ(aResult.Divergent, 0);
       }},
      {"keys of text and whole numbers, many records of one table looked up at once",
       "CREATE TABLE M (ID INTEGER NOT NULL PRIMARY KEY);"
       "CREATE TABLE C (NOME VARCHAR(8) CHARACTER SET UTF8 NOT NULL, N SMALLINT NOT NULL, B BIGINT NOT NULL,"
       " M_ID INTEGER NOT NULL REFERENCES M, V INTEGER, PRIMARY KEY (NOME, N, B));"
       "INSERT INTO M VALUES (1);"
       "INSERT INTO C VALUES (' a', -32768, -9223372036854775807, 1, 1);"
       "INSERT INTO C VALUES ('a', 32767, 9223372036854775807, 1, 2);"
       "INSERT INTO C VALUES ('ação', 0, 0, 1, 3);"
       "INSERT INTO C VALUES ('é', -1, 1, 1, 4);"
       "INSERT INTO C VALUES ('0001,;''', 1, -1, 1, 5);"
       "INSERT INTO C VALUES ('12345678', 7, 7, 1, 6);",
       "CREATE TABLE M (ID INTEGER NOT NULL PRIMARY KEY);"
       "CREATE TABLE C (NOME VARCHAR(8) CHARACTER SET UTF8 NOT NULL, N SMALLINT NOT NULL, B BIGINT NOT NULL,"
       " M_ID INTEGER NOT NULL REFERENCES M, V INTEGER, PRIMARY KEY (NOME, N, B));"
       "INSERT INTO M VALUES (1);"
       "INSERT INTO C VALUES ('a', -32768, -9223372036854775807, 1, 90);"
       "INSERT INTO C VALUES ('a', 32767, 9223372036854775807, 1, 92);"
       "INSERT INTO C VALUES ('é', -1, 1, 1, 94);"
       "INSERT INTO C VALUES ('0001,;''', 1, -1, 1, 5);",
       "M ID=1", nullptr, "SELECT '[' || NOME || ']' || N || ':' || V FROM C ORDER BY V",
       "[ a]-32768:1;[a]32767:2;[ação]0:3;[é]-1:4;[0001,;']1:5;[12345678]7:6;[a]-32768:90",
       [](const TReplayResult& aResult) {
         // Source rows ' a', 'ação' and '12345678' have no match in the target; the leading blank
         // makes ' a' another key than 'a', so these are 3 inserts. 'a'/32767 and 'é' differ only
         // in V, so 2 changes. '0001,;'' and M 1 are unchanged. The target's own 'a'/-32768 row is
         // kept, as no mirror is asked for.
         EXPECT_EQ(aResult.Inserted, 3);
         EXPECT_EQ(aResult.Changed, 2);
         EXPECT_EQ(aResult.Unchanged, 2);
         EXPECT_EQ(aResult.Divergent, 0);
       },
       false, false, false, "C:M_ID:ID"},
      {"a key the target's column cannot hold",
       "CREATE TABLE K (ID BIGINT NOT NULL PRIMARY KEY, V VARCHAR(10)); INSERT INTO K VALUES (5000000000, 'a');",
       "CREATE TABLE K (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10));", "K ID=5000000000",
       "^Registro 1 \\(K \\| ID=5000000000\\) falhou, nada foi gravado: a chave nao cabe no campo K\\.ID do destino"},
      {"a row another transaction holds", "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10)); INSERT INTO T VALUES (1, 'novo');",
       "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10)); INSERT INTO T VALUES (1, 'velho');", "T ID=1",
       "^Registro 1 \\(T \\| ID=1\\) falhou, nada foi gravado: outra transacao mantem este registro bloqueado",
       "SELECT V FROM T", "velho", {}, false, false, false, nullptr, "UPDATE T SET V = 'outro' WHERE ID = 1"},
      {"a key another transaction inserted", "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10)); INSERT INTO T VALUES (1, 'novo');",
       "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10));", "T ID=1",
       "^Registro 1 \\(T \\| ID=1\\) falhou, nada foi gravado: (outra transacao mantem|a chave nao existia no destino quando a "
       "reproducao comecou: outra transacao gravou)",
       "SELECT COUNT(*) FROM T", "0", {}, false, false, false, nullptr, "INSERT INTO T VALUES (1, 'outro')"},
  };
  // Each case builds a fresh source and target, exports from the source, and replays into the
  // target.
  for (const TDifferingTarget& LCase : LCases) {
    SCOPED_TRACE(LCase.Name);
    TTestDatabase LSource("differs-source", LCase.Source, "WIN1252");
    TTestDatabase LTarget("differs-target", LCase.Target, "WIN1252");
    // Root "T ID=1" splits into the table and "ID=1", then into key column and key text.
    const QStringList LRoot = QString(LCase.Root).split(' ');
    const QString LKeyColumn = LRoot[1].section('=', 0, 0), LKeyText = LRoot[1].section('=', 1);
    bool LNumber = false;
    // Key text that parses as a number becomes an Integer key, such as 5000000000 for K. Other
    // text becomes a Text key, such as "JOÃO".
    const qint64 LKeyNumber = LKeyText.toLongLong(&LNumber);
    QByteArray LText;
    {
      auto LConnection = LSource.Connect("WIN1252");
      ISliceExporterPtr LExporter = TSliceExporter::New(LConnection.get())
                                        ->Table(LRoot[0])
                                        ->Key(LKeyColumn, LNumber ? TValue::Integer(LKeyNumber) : TValue::Text(LKeyText))
                                        ->DeferCycles(LCase.DeferCycles);
      // "C:R_ID:ID" gives the child table, its column referencing the root, and the root's key
      // column.
      if (LCase.Children) {
        const QStringList LChild = QString(LCase.Children).split(':');
        LExporter->IncludeChildren(LChild[0], LChild[1], LChild[2]);
      }
      // The export reads through a WIN1252 connection, while the replay below uses UTF8.
      LText = LExporter->Generate().toUtf8();
    }
    const TSliceScript LScript = TSliceScript::Read(LText);
    // The transaction of another user of the support database, open during the replay.
    std::unique_ptr<TDbConnection> LOther;
    // The other connection is made writable and runs Held, without committing. Its transaction
    // stays open until after the replay, which then meets its uncommitted update or insert.
    if (LCase.Held) {
      LOther = LTarget.Connect("UTF8");
      LOther->SetReadOnly(false);
      LOther->StartTransaction();
      TDbQuery LHold(*LOther);
      LHold.SetSQL(LCase.Held);
      LHold.Open();
      LHold.Close();
    }
    TReplayResult LResult;
    QString LFailure;
    try {
      auto LConnection = LTarget.Connect("UTF8");
      TSliceReplayer LReplayer(*LConnection);
      // Passes the case's dry-run and skip-missing flags to the replayer.
      LResult = LReplayer.DryRun(LCase.DryRun).SkipMissingColumns(LCase.SkipMissing).Run(LScript);
    } catch (const TCorvaneError& aError) {
      // A refusal is kept as text so that both the failure and the After query can be checked.
      LFailure = aError.Message();
    }
    // The held transaction is rolled back, so After sees only what the replay left.
    if (LOther) LOther->Rollback();
    if (LCase.Failure) {
      // The pattern is searched anywhere in the message; the patterns anchor themselves with ^ or
      // $ where needed.
      EXPECT_TRUE(LFailure.contains(QRegularExpression(QString::fromUtf8(LCase.Failure)))) << LFailure.toStdString();
    } else {
      EXPECT_EQ(LFailure, QString());
      // A success commits unless the case is a dry run.
      EXPECT_EQ(LResult.Committed, !LCase.DryRun);
      if (LCase.Check) LCase.Check(LResult);
    }
    // Runs after failures too, where it proves the target kept its own rows.
    if (LCase.After) {
      auto LConnection = LTarget.Connect("UTF8");
      // The query's rows are joined with ';' and compared as text with Expected.
      EXPECT_EQ(QueryRows(*LConnection, QString::fromUtf8(LCase.After)).join(';'), QString::fromUtf8(LCase.Expected));
    }
  }
}

TEST_F(TSliceReplayTest, PreviewShowsOldAndNewAndTheMirrorRemovesOnlyWhatTheDocumentLacks) {
  TTestDatabase LTarget("replay-mirror", DemoSql(), "WIN1252");
  const TSliceScript& LNota = (*GScripts)[3];  // Nota Fiscal 000123
  // The support database: another city name, one item the customer's document lacks (with
  // its batch line), and a table of its own that references nothing of the document yet.
  LTarget.Execute(
      "CREATE TABLE NOTAPRO_OBS (ID INTEGER NOT NULL PRIMARY KEY, NOTANUM VARCHAR(6), PROCOD INTEGER,"
      " FOREIGN KEY (NOTANUM, PROCOD) REFERENCES NOTAPRO); COMMIT;"
      "UPDATE CIDADE SET CIDNOME = 'Outra' WHERE CIDCOD = "
      "(SELECT CIDCOD FROM CLIENTE WHERE CLICOD = (SELECT CLICOD FROM NOTAFI WHERE NOTANUM = '000123'));"
      "INSERT INTO NOTAPRO SELECT NOTANUM, 1002, 9, UNICOD, CFOPCOD, CST, QUANTIDADE, VALOR_UNITARIO, VALOR_TOTAL, "
      "DESCONTO, ALIQ_ICMS, VALOR_ICMS, ALIQ_IPI, VALOR_IPI FROM NOTAPRO WHERE NOTANUM = '000123' AND PROCOD = 1001;"
      "INSERT INTO NOTA_ITEM (NOTANUM, ITEM, PROCOD, LOTE) VALUES ('000123', 9, 1002, 'EXTRA');");
  // The relations the replay walks from NOTAFI to find rows that only the target holds.
  const QList<TReplayRelation> LRelations = DocumentRelations("NOTAFI");
  ASSERT_GT(LRelations.size(), 5);
  // Each run gets its own UTF8 connection and the same relations. Only the dry-run and mirror
  // flags change between runs.
  auto LRun = [&](bool aDryRun, bool aMirror) {
    auto LConnection = LTarget.Connect("UTF8");
    TSliceReplayer LReplayer(*LConnection);
    return LReplayer.DryRun(aDryRun).Mirror(aMirror).Related(LRelations).Run(LNota);
  };
  // Gives "extra items : extra batch lines", which is "1:1" while the target's own rows exist and
  // "0:0" after the mirror removes them.
  auto LExtra = [&] {
    auto LConnection = LTarget.Connect("UTF8");
    return QueryRows(*LConnection, "SELECT (SELECT COUNT(*) FROM NOTAPRO WHERE NOTANUM = '000123' AND PROCOD = 1002) || "
                                   "':' || (SELECT COUNT(*) FROM NOTA_ITEM WHERE LOTE = 'EXTRA') FROM RDB$DATABASE")
        .join("");
  };

  // The preview: the city's old and new name, and the two rows only the target holds.
  const TReplayResult LPreview = LRun(true, true);
  // The preview changes only the city and finds nothing to insert.
  EXPECT_FALSE(LPreview.Committed);
  EXPECT_EQ(LPreview.Changed, 1);
  EXPECT_EQ(LPreview.Inserted, 0);
  // All column changes across all tables are flattened into "column: old -> new" strings.
  QStringList LChanges;
  for (const TReplayTable& LTable : LPreview.Tables)
    for (const TReplayChange& LChange : LTable.ChangedRows)
      for (const TReplayColumnChange& LValue : LChange.Values) LChanges << LValue.Column + ": " + LValue.Old + " -> " + LValue.New;
  ASSERT_EQ(LChanges.size(), 1);
  // Only the start is checked; the new value is the demo's city name.
  EXPECT_TRUE(LChanges[0].startsWith("CIDNOME: Outra -> ")) << LChanges[0].toStdString();
  QStringList LOnly;
  for (const TReplayTargetRow& LRow : LPreview.TargetOnly) LOnly << LRow.Description;
  // The descriptions are sorted so the comparison does not depend on the order of tables in the
  // result.
  LOnly.sort();
  EXPECT_EQ(LOnly, (QStringList{"NOTAPRO | NOTANUM=000123, PROCOD=1002", "NOTA_ITEM | NOTANUM=000123, ITEM=9"}));
  // The preview listed both target-only rows but removed neither.
  EXPECT_EQ(LExtra(), "1:1") << "a dry run deletes nothing";

  // A row outside the document references the extra item: the mirror is refused, naming it.
  LTarget.Execute("INSERT INTO NOTAPRO_OBS VALUES (77, '000123', 1002);");
  // The real mirror must be refused, because NOTAPRO_OBS row 77 references the extra item and lies
  // outside the document.
  try {
    LRun(false, true);
    ADD_FAILURE() << "a referenced row was deleted";
  } catch (const TCorvaneError& aError) {
    // The refusal must name the outside row that still references the item.
    EXPECT_TRUE(aError.Message().startsWith("Espelhamento recusado, nada foi gravado: ")) << aError.Message().toStdString();
    EXPECT_TRUE(aError.Message().contains("NOTAPRO_OBS | ID=77, fora do documento, ainda o referencia"))
        << aError.Message().toStdString();
  }
  // After the refusal, both extra rows are still present.
  EXPECT_EQ(LExtra(), "1:1");

  // Without it the mirror deletes both, the batch line first, and the target is the document.
  LTarget.Execute("DELETE FROM NOTAPRO_OBS;");
  // With the reference gone, the mirror commits, reports the two target-only rows, applies the
  // city change, and removes both extra rows.
  const TReplayResult LMirror = LRun(false, true);
  EXPECT_TRUE(LMirror.Committed);
  EXPECT_TRUE(LMirror.Mirrored);
  EXPECT_EQ(LMirror.TargetOnly.size(), 2);
  EXPECT_EQ(LMirror.Changed, 1);
  EXPECT_EQ(LExtra(), "0:0");
  // A dry run without the mirror then finds every record unchanged and nothing only in the target.
  const TReplayResult LAgain = LRun(true, false);
  EXPECT_EQ(LAgain.Unchanged, LNota.Count());
  EXPECT_EQ(LAgain.TargetOnly.size(), 0);
}

TEST_F(TSliceReplayTest, AStopBeforeTheCommitRollsEverythingBackAndOneAfterItIsNoFailure) {
  TTestDatabase LTarget("replay-stop", DemoSql(false), "WIN1252");
  const TSliceScript& LNota = (*GScripts)[3];
  // One connection serves every run, so each stop must leave it with no open transaction and still
  // usable.
  auto LConnection = LTarget.Connect("UTF8");
  // A stop requested in each phase: reading, checking the target, writing, reading back.
  for (const QString LPhase : {"Lendo o script", "Conferindo tabelas", "Registro 1:", "Registro 5:",
                               "Conferindo os registros gravados"}) {
    // Each phase gets a fresh cancellation; a stop requested in one phase would otherwise carry
    // over into the next.
    const auto LStop = std::make_shared<TCancellation>();
    TSliceReplayer LReplayer(*LConnection);
    // The stop is requested when a progress message starts with the phase's prefix. For example,
    // "Registro 5:" stops the run once the fifth record is reported.
    LReplayer.Cancellation(LStop).Progress([&](const QString& aMessage) {
      if (aMessage.startsWith(LPhase)) LStop->Request();
    });
    // A stop in any of these phases must end the run with TCancelledError carrying CReplayStopped.
    try {
      LReplayer.Run(LNota);
      ADD_FAILURE() << "a stop in " << LPhase.toStdString() << " did not stop the replay";
    } catch (const TCancelledError& aError) {
      EXPECT_EQ(aError.Message(), CReplayStopped);
    }
    // The transaction is gone and NOTAFI is still empty, so whatever the phase had written was
    // rolled back.
    EXPECT_FALSE(LConnection->InTransaction()) << LPhase.toStdString();
    EXPECT_EQ(QueryRows(*LConnection, "SELECT COUNT(*) FROM NOTAFI"), QStringList{"0"}) << LPhase.toStdString();
  }
  // The connection stays usable, and a request that comes once the commit is done changes nothing.
  const auto LStop = std::make_shared<TCancellation>();
  // This stop is requested only on the message that follows the commit.
  TSliceReplayer LReplayer(*LConnection);
  LReplayer.Cancellation(LStop).Progress([&](const QString& aMessage) {
    if (aMessage == "Transacao confirmada.") LStop->Request();
  });
  // The run still returns normally: committed, the stop recorded as requested, and every record
  // inserted.
  const TReplayResult LResult = LReplayer.Run(LNota);
  EXPECT_TRUE(LResult.Committed);
  EXPECT_TRUE(LStop->Requested());
  EXPECT_EQ(LResult.Inserted, LNota.Count());
  // The rows written by the run remain on the reused connection.
  EXPECT_NE(QueryRows(*LConnection, "SELECT COUNT(*) FROM NOTAFI"), QStringList{"0"});
}

namespace {

// An order with its installments, exported with the relation PED -> DUP (and DUP -> PARC)
// that the replay walks to find the rows only the target holds.
const char* const COrders =
    "CREATE TABLE PED (ID INTEGER NOT NULL PRIMARY KEY, NUM INTEGER NOT NULL UNIQUE, V VARCHAR(10));"
    "CREATE TABLE DUP (ID INTEGER NOT NULL PRIMARY KEY, PED_NUM INTEGER, ABERTA INTEGER, V VARCHAR(10));"
    "CREATE TABLE PARC (ID INTEGER NOT NULL PRIMARY KEY, DUP_ID INTEGER NOT NULL REFERENCES DUP ON DELETE CASCADE);";
// Order 1, number 100, with open installment 10 and its parcel 30.
const char* const COrderRows =
    "INSERT INTO PED VALUES (1, 100, 'novo'); INSERT INTO DUP VALUES (10, 100, 1, 'a');"
    "INSERT INTO PARC VALUES (30, 10);";
// PED leads to DUP through DUP.PED_NUM = PED.NUM, limited to rows where ABERTA = 1; DUP leads to
// PARC through DUP_ID = ID with no filter. DUP declares no foreign key to PED, so only this
// relation connects them.
const QList<TReplayRelation> COrderRelations = {{"PED", "DUP", "PED_NUM", "NUM", "ABERTA = 1"},
                                                {"DUP", "PARC", "DUP_ID", "ID", {}}};

// Exports order 1 following both relations, which gives the order, installment 10 and parcel 30.
TSliceScript ExportOrder(const TTestDatabase& aSource) {
  auto LConnection = aSource.Connect("UTF8");
  ISliceExporterPtr LExporter = TSliceExporter::New(LConnection.get())->Table("PED")->Key("ID", TValue::Integer(1));
  for (const TReplayRelation& LRelation : COrderRelations)
    LExporter->IncludeRelated(LRelation.Parent, LRelation.Child, LRelation.ForeignKeys, LRelation.ParentKeys,
                              LRelation.Filter);
  return TSliceScript::Read(LExporter->Generate().toUtf8());
}

// Brace lists at the call sites fill these in order. For example, {true, LDryRun} is a mirror, and
// {false, true} is a plain dry run.
struct TOptions {
  bool Mirror = false;
  bool DryRun = false;
  bool SkipMissing = false;
};

// The replay of aScript with the order's relations; the failure's message, else empty; the
// progress lines in aProgress.
QString ReplayOrder(const TTestDatabase& aTarget, const TSliceScript& aScript, TOptions aOptions,
                    TReplayResult* aResult = nullptr, QStringList* aProgress = nullptr) {
  // Returns the error's message on failure and an empty string on success. aResult is written only
  // when the run succeeds.
  try {
    auto LConnection = aTarget.Connect("UTF8");
    TSliceReplayer LReplayer(*LConnection);
    LReplayer.Related(COrderRelations).Mirror(aOptions.Mirror).DryRun(aOptions.DryRun).SkipMissingColumns(
        aOptions.SkipMissing);
    // Each progress message is appended to the caller's list, in the order the replayer reports
    // them.
    if (aProgress) LReplayer.Progress([aProgress](const QString& aMessage) { *aProgress << aMessage; });
    const TReplayResult LResult = LReplayer.Run(aScript);
    if (aResult) *aResult = LResult;
    return {};
  } catch (const TCorvaneError& aError) {
    return aError.Message();
  }
}

// Runs aSql on a fresh UTF8 connection and joins the rows with ';'.
QString Rows(const TTestDatabase& aDatabase, const QString& aSql) {
  auto LConnection = aDatabase.Connect("UTF8");
  return QueryRows(*LConnection, aSql).join(';');
}

}  // namespace

TEST_F(TSliceReplayTest, TheMirrorTouchesNoRowOutsideTheDocumentAndIsRefusedBeforeWritingWhenItCannotWalk) {
  TTestDatabase LSource("mirror-source", QByteArray(COrders) + COrderRows, "UTF8");
  const TSliceScript LScript = ExportOrder(LSource);
  // The order, its installment and its parcel.
  ASSERT_EQ(LScript.Count(), 3);
  // The support database: the order with another value, an installment the customer's order
  // lacks (with its parcel, part of the document), and rows of tables outside the document
  // that reference that installment through keys that delete or change them along with it.
  const QString LSupport = QString(COrders) +
                           "CREATE TABLE LOTE (ID INTEGER NOT NULL PRIMARY KEY, DUP_ID INTEGER REFERENCES DUP ON DELETE CASCADE);"
                           "CREATE TABLE RESERVA (ID INTEGER NOT NULL, SEQ INTEGER NOT NULL, DUP_ID INTEGER,"
                           " PRIMARY KEY (ID, SEQ), CONSTRAINT FK_RESERVA_DUP FOREIGN KEY (DUP_ID) REFERENCES DUP ON DELETE SET NULL);"
                           "CREATE TABLE NOTA (ID INTEGER NOT NULL PRIMARY KEY, DUP_ID INTEGER DEFAULT 10"
                           " REFERENCES DUP ON DELETE SET DEFAULT);"
                           "INSERT INTO PED VALUES (1, 100, 'velho'); INSERT INTO DUP VALUES (10, 100, 1, 'a');"
                           "INSERT INTO PARC VALUES (30, 10); INSERT INTO DUP VALUES (11, 100, 1, 'extra');"
                           "INSERT INTO PARC VALUES (31, 11);";
  // Gives "V of PED : DUP rows : PARC rows : LOTE rows : RESERVA rows on 11 : NOTA rows on 11".
  // For example, "velho:2:2:1:0:0" for the LOTE case before any replay.
  const QString LState = "SELECT (SELECT V FROM PED) || ':' || (SELECT COUNT(*) FROM DUP) || ':' || "
                         "(SELECT COUNT(*) FROM PARC) || ':' || (SELECT COUNT(*) FROM LOTE) || ':' || "
                         "(SELECT COUNT(*) FROM RESERVA WHERE DUP_ID = 11) || ':' || "
                         "(SELECT COUNT(*) FROM NOTA WHERE DUP_ID = 11) FROM RDB$DATABASE";
  // Each case adds one outside row that references installment 11 through a key with a different
  // delete rule: CASCADE, SET NULL or SET DEFAULT. Deleting 11 would remove that row or change it.
  const struct {
    const char* Outside;  // a row outside the document referencing the installment 11
    const char* Named;    // how the refusal names it
    const char* Before;
  } LOutside[] = {
      {"INSERT INTO LOTE VALUES (7, 11);", "LOTE \\| ID=7, fora do documento, ainda o referencia \\(INTEG_\\d+\\)",
       "velho:2:2:1:0:0"},
      {"INSERT INTO RESERVA VALUES (8, 2, 11);",
       "RESERVA \\| ID=8, SEQ=2, fora do documento, ainda o referencia \\(FK_RESERVA_DUP\\)", "velho:2:2:0:1:0"},
      {"INSERT INTO NOTA VALUES (9, 11);", "NOTA \\| ID=9, fora do documento, ainda o referencia", "velho:2:2:0:0:1"},
  };
  for (const auto& LCase : LOutside) {
    SCOPED_TRACE(LCase.Outside);
    TTestDatabase LTarget("mirror-target", LSupport + LCase.Outside, "UTF8");
    // The setup must match the expected state before anything runs.
    ASSERT_EQ(Rows(LTarget, LState).toStdString(), LCase.Before);
    // Both the dry run and the real mirror must refuse, naming installment 11 and the outside row,
    // and leave every count as it was.
    for (const bool LDryRun : {true, false}) {
      const QString LFailure = ReplayOrder(LTarget, LScript, {true, LDryRun});
      EXPECT_TRUE(LFailure.contains(QRegularExpression(
          "^Espelhamento recusado, nada foi gravado: o registro somente no destino DUP \\| ID=11 nao pode ser "
          "excluido: " + QString(LCase.Named))))
          << LFailure.toStdString();
      EXPECT_EQ(Rows(LTarget, LState).toStdString(), LCase.Before) << "nothing changed, inside the document or outside it";
    }
    // Without the mirror the installment is only listed.
    TReplayResult LListed;
    // Without the mirror, a dry run only lists the two target-only rows, installment 11 first.
    EXPECT_EQ(ReplayOrder(LTarget, LScript, {false, true}, &LListed).toStdString(), "");
    EXPECT_EQ(LListed.TargetOnly.size(), 2);
    if (!LListed.TargetOnly.isEmpty()) EXPECT_EQ(LListed.TargetOnly[0].Description.toStdString(), "DUP | ID=11");
  }
  // Rows of the document that reference the installment go with it; nothing else is touched.
  {
    // Here the LOTE row references nothing, so the mirror may proceed. It updates the order,
    // removes installment 11 with its parcel 31, and keeps the LOTE row: "novo:1:1:1:0:0".
    TTestDatabase LTarget("mirror-target", LSupport + "INSERT INTO LOTE VALUES (7, NULL);", "UTF8");
    TReplayResult LResult;
    EXPECT_EQ(ReplayOrder(LTarget, LScript, {true}, &LResult).toStdString(), "");
    EXPECT_TRUE(LResult.Committed);
    EXPECT_EQ(LResult.TargetOnly.size(), 2);
    EXPECT_EQ(Rows(LTarget, LState).toStdString(), "novo:1:1:1:0:0");
  }

  // A relation the target cannot walk (its column is missing, or its filter names a missing
  // column): the mirror is refused by the check of the target, before any record is written.
  const char* const LCannotWalk[] = {
      "CREATE TABLE PED (ID INTEGER NOT NULL PRIMARY KEY, NUM INTEGER NOT NULL UNIQUE, V VARCHAR(10));"
      "CREATE TABLE DUP (ID INTEGER NOT NULL PRIMARY KEY, ABERTA INTEGER, V VARCHAR(10));"
      "CREATE TABLE PARC (ID INTEGER NOT NULL PRIMARY KEY, DUP_ID INTEGER NOT NULL REFERENCES DUP ON DELETE CASCADE);",
      "CREATE TABLE PED (ID INTEGER NOT NULL PRIMARY KEY, NUM INTEGER NOT NULL UNIQUE, V VARCHAR(10));"
      "CREATE TABLE DUP (ID INTEGER NOT NULL PRIMARY KEY, PED_NUM INTEGER, V VARCHAR(10));"
      "CREATE TABLE PARC (ID INTEGER NOT NULL PRIMARY KEY, DUP_ID INTEGER NOT NULL REFERENCES DUP ON DELETE CASCADE);",
  };
  // Each schema lacks one column the relation needs: PED_NUM in the join, or ABERTA in the filter.
  // Even with missing columns skipped, the mirror must be refused before any record is written.
  for (const char* LSchema : LCannotWalk) {
    SCOPED_TRACE(LSchema);
    TTestDatabase LTarget("mirror-unwalkable", QString(LSchema) + "INSERT INTO PED VALUES (1, 100, 'velho');", "UTF8");
    QStringList LProgress;
    const QString LFailure = ReplayOrder(LTarget, LScript, {true, false, true}, nullptr, &LProgress);
    EXPECT_TRUE(LFailure.contains(QRegularExpression(
        "^Destino incompativel com o script, nada foi executado: .*relacao PED -> DUP nao pode ser percorrida no "
        "destino \\(campo DUP\\.(PED_NUM|ABERTA)")))
        << LFailure.toStdString();
    // No "Registro" progress line means no record was started.
    for (const QString& LLine : LProgress) EXPECT_FALSE(LLine.startsWith("Registro ")) << LLine.toStdString();
    // The target's own order value is untouched.
    EXPECT_EQ(Rows(LTarget, "SELECT V FROM PED").toStdString(), "velho");
  }
}

TEST_F(TSliceReplayTest, TheCheckOfTheTargetSaysWhatItCannotWalkAndWhatADryRunCannotUndo) {
  TTestDatabase LSource("preflight-source", QByteArray(COrders) + COrderRows, "UTF8");
  const TSliceScript LScript = ExportOrder(LSource);
  // Columns of the relation PED -> DUP left out with --skip-missing-columns: the records are
  // written, and the search for rows only in the target skips that relation, saying so first.
  const struct {
    // DUP's definition for the case, missing one of the relation's columns.
    const char* Dup;
    // The column the unwalked reason must name.
    const char* Column;
  } LCases[] = {
      {"CREATE TABLE DUP (ID INTEGER NOT NULL PRIMARY KEY, ABERTA INTEGER, V VARCHAR(10));", "DUP.PED_NUM"},
      {"CREATE TABLE DUP (ID INTEGER NOT NULL PRIMARY KEY, PED_NUM INTEGER, V VARCHAR(10));", "DUP.ABERTA"},
  };
  // Without the mirror, skipping missing columns lets all three records be written. The relation
  // PED -> DUP is reported once as unwalked, and the pre-existing DUP 11 is neither found nor
  // touched, so DUP ends with 2 rows.
  for (const auto& LCase : LCases) {
    SCOPED_TRACE(LCase.Column);
    TTestDatabase LTarget("preflight-unwalkable",
                          QString("CREATE TABLE PED (ID INTEGER NOT NULL PRIMARY KEY, NUM INTEGER NOT NULL UNIQUE, "
                                  "V VARCHAR(10));") +
                              LCase.Dup +
                              "CREATE TABLE PARC (ID INTEGER NOT NULL PRIMARY KEY, DUP_ID INTEGER NOT NULL REFERENCES "
                              "DUP ON DELETE CASCADE); INSERT INTO DUP (ID, V) VALUES (11, 'extra');",
                          "UTF8");
    TReplayResult LResult;
    QStringList LProgress;
    EXPECT_EQ(ReplayOrder(LTarget, LScript, {false, false, true}, &LResult, &LProgress).toStdString(), "");
    EXPECT_TRUE(LResult.Committed);
    EXPECT_EQ(LResult.Inserted, 3);
    EXPECT_EQ(LResult.Unwalked.size(), 1);
    const TReplayUnwalked LUnwalked = LResult.Unwalked.value(0);
    EXPECT_EQ((LUnwalked.Parent + " -> " + LUnwalked.Child).toStdString(), "PED -> DUP");
    EXPECT_TRUE(LUnwalked.Reason.startsWith("campo " + QString(LCase.Column) + " inexistente"))
        << LUnwalked.Reason.toStdString();
    // Said by the check, before the first record.
    const qsizetype LSaid = LProgress.indexOf(QRegularExpression("AVISO: relacao PED -> DUP nao pode ser percorrida.*"));
    const qsizetype LFirst = LProgress.indexOf(QRegularExpression("Registro 1:.*"));
    EXPECT_GE(LSaid, 0) << LProgress.join('\n').toStdString();
    EXPECT_LT(LSaid, LFirst);
    bool LWarned = false;
    // The warnings built from the result must also mention the relation that was not walked.
    for (const QString& LWarning : ReplayWarnings(LResult, true, "PED"))
      LWarned = LWarned || LWarning.contains("PED -> DUP");
    EXPECT_TRUE(LWarned);
    EXPECT_EQ(Rows(LTarget, "SELECT COUNT(*) FROM DUP").toStdString(), "2");
  }

  // An audit trigger that writes in an autonomous transaction: a dry run rolls back, the
  // trigger's row stays, and the dry run says so instead of claiming nothing was written.
  TTestDatabase LAudited("preflight-audited",
                         QString(COrders) +
                             "CREATE TABLE AUDITORIA (QUANDO TIMESTAMP, O VARCHAR(20));\nSET TERM ^ ;\n"
                             "CREATE TRIGGER DUP_AUDITORIA FOR DUP AFTER INSERT OR UPDATE AS BEGIN\n"
                             "  IN AUTONOMOUS TRANSACTION DO INSERT INTO AUDITORIA VALUES (CURRENT_TIMESTAMP, 'DUP');\nEND^\n"
                             "CREATE TRIGGER PED_PLAIN FOR PED AFTER INSERT AS BEGIN END^\n"
                             "CREATE TRIGGER PED_OFF FOR PED INACTIVE AFTER INSERT AS BEGIN\n"
                             "  IN AUTONOMOUS TRANSACTION DO INSERT INTO AUDITORIA VALUES (CURRENT_TIMESTAMP, 'PED');\nEND^\n"
                             "SET TERM ; ^",
                         "UTF8");
  // Only DUP's trigger writes in an autonomous transaction. PED_PLAIN writes nothing, and PED_OFF
  // is inactive, so exactly one audit row survives the dry run.
  TReplayResult LDry;
  QStringList LProgress;
  EXPECT_EQ(ReplayOrder(LAudited, LScript, {false, true}, &LDry, &LProgress).toStdString(), "");
  EXPECT_FALSE(LDry.Committed);
  EXPECT_EQ(Rows(LAudited, "SELECT (SELECT COUNT(*) FROM PED) || ':' || (SELECT COUNT(*) FROM AUDITORIA) FROM RDB$DATABASE")
                .toStdString(),
            "0:1")
      << "the trigger's row outlives the rollback";
  // Only the active trigger that writes autonomously is reported, together with its table.
  EXPECT_EQ(LDry.Autonomous.join(", ").toStdString(), "DUP_AUDITORIA (DUP)");
  // With an audit row written, no progress line may claim that nothing was written.
  for (const QString& LLine : LProgress) EXPECT_FALSE(LLine.contains("nada foi gravado")) << LLine.toStdString();
  bool LWarned = false;
  for (const QString& LWarning : ReplayWarnings(LDry, true, "PED"))
    LWarned = LWarned || (LWarning.contains("DUP_AUDITORIA") && LWarning.contains("AUTONOMOUS"));
  EXPECT_TRUE(LWarned);
}

TEST_F(TSliceReplayTest, AFailingRecordNamesTheUniqueKeyItMeetsOrTheColumnItDoesNotFit) {
  // CPF is unique through a named constraint, and EMAIL through a unique index, so both kinds of
  // unique key are exercised.
  const char* const LSchema =
      "CREATE TABLE CLI (ID INTEGER NOT NULL PRIMARY KEY, CPF VARCHAR(11), EMAIL VARCHAR(40), NOME VARCHAR(30),"
      " CONSTRAINT UQ_CLI_CPF UNIQUE (CPF));"
      "CREATE UNIQUE INDEX IX_CLI_EMAIL ON CLI (EMAIL);"
      "CREATE TABLE CTT (ID INTEGER NOT NULL PRIMARY KEY, CLI_ID INTEGER REFERENCES CLI, OBS VARCHAR(30));";
  // Client 1 has two contacts: contact 5's note is 26 characters long, and contact 6's is short.
  TTestDatabase LSource("messages-source",
                        QString(LSchema) +
                            "INSERT INTO CLI VALUES (1, '12345678900', 'ana@x.com', 'Ana');"
                            "INSERT INTO CTT VALUES (5, 1, 'ligar depois das dezoito h');"
                            "INSERT INTO CTT VALUES (6, 1, 'curto');",
                        "UTF8");
  // A client is exported with its contacts; any other table only with what the exporter adds to
  // its row.
  auto LExport = [&](const QString& aTable, int aId) {
    auto LConnection = LSource.Connect("UTF8");
    ISliceExporterPtr LExporter = TSliceExporter::New(LConnection.get())->Table(aTable)->Key("ID", TValue::Integer(aId));
    if (aTable == "CLI") LExporter->IncludeChildren("CTT", "CLI_ID", "ID");
    return TSliceScript::Read(LExporter->Generate().toUtf8());
  };
  // Returns the replay's error message, or an empty string when it succeeds.
  auto LFailure = [](const TTestDatabase& aTarget, const TSliceScript& aScript) {
    try {
      auto LConnection = aTarget.Connect("UTF8");
      TSliceReplayer(*LConnection).Run(aScript);
    } catch (const TCorvaneError& aError) {
      return aError.Message();
    }
    return QString();
  };
  const TSliceScript LClient = LExport("CLI", 1);
  // The client and its two contacts.
  ASSERT_EQ(LClient.Count(), 3);

  // A committed row of the target holds the CPF (a constraint), or the e-mail (a unique index).
  const struct {
    const char* Row;
    const char* Expected;
  } LUnique[] = {
      {"INSERT INTO CLI VALUES (7, '12345678900', 'bia@x.com', 'Bia');",
       "^Registro 1 \\(CLI \\| ID=1\\) falhou, nada foi gravado: chave unica UQ_CLI_CPF de CLI\\(CPF\\) repetida: o "
       "registro CLI \\| ID=7 do destino ja tem CPF=12345678900 \\("},
      {"INSERT INTO CLI VALUES (8, '99999999999', 'ana@x.com', 'Bia');",
       "^Registro 1 \\(CLI \\| ID=1\\) falhou, nada foi gravado: chave unica IX_CLI_EMAIL de CLI\\(EMAIL\\) repetida: o "
       "registro CLI \\| ID=8 do destino ja tem EMAIL=ana@x\\.com \\("},
  };
  // Each case adds a committed row that already holds the client's CPF or e-mail. The message must
  // name the constraint or index, the target row and the repeated value, not a lock by another
  // transaction. Only the target's own row remains.
  for (const auto& LCase : LUnique) {
    SCOPED_TRACE(LCase.Row);
    TTestDatabase LTarget("messages-unique", QString(LSchema) + LCase.Row, "UTF8");
    const QString LMessage = LFailure(LTarget, LClient);
    EXPECT_TRUE(LMessage.contains(QRegularExpression(LCase.Expected))) << LMessage.toStdString();
    EXPECT_FALSE(LMessage.contains("outra transacao")) << LMessage.toStdString();
    EXPECT_EQ(Rows(LTarget, "SELECT COUNT(*) FROM CLI").toStdString(), "1");
  }

  // A value longer than the target's column: its record, table, key and column, whether the
  // record was written alone or along with others.
  TTestDatabase LNarrow("messages-narrow",
                        "CREATE TABLE CLI (ID INTEGER NOT NULL PRIMARY KEY, CPF VARCHAR(11), EMAIL VARCHAR(40), "
                        "NOME VARCHAR(30));"
                        "CREATE TABLE CTT (ID INTEGER NOT NULL PRIMARY KEY, CLI_ID INTEGER REFERENCES CLI, OBS VARCHAR(10));",
                        "UTF8");
  const TSliceScript LContact = LExport("CTT", 5);
  // Contact 5's 26-character note cannot fit the target's VARCHAR(10). The record number is
  // matched loosely because it differs between the client's script and the contact's own.
  for (const TSliceScript* LScript : {&LClient, &LContact}) {
    const QString LMessage = LFailure(LNarrow, *LScript);
    EXPECT_TRUE(LMessage.contains(QRegularExpression(
        "^Registro \\d \\(CTT \\| ID=5\\) falhou, nada foi gravado: campo CTT\\.OBS: valor ligar depois das dezoito h "
        "nao cabe no campo do destino")))
        << LMessage.toStdString();
  }
  // CLI is empty, so the client rows written before the failing contact were undone in both runs.
  EXPECT_EQ(Rows(LNarrow, "SELECT COUNT(*) FROM CLI").toStdString(), "0");
}
