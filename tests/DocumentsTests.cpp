// Documents defined by support staff: the documents file with every form of line, good and
// bad; a defined document exported and replayed through isql into an empty database with every
// foreign key enforced; keys that are not unique and filters that leave their relation refused;
// references the schema does not declare, followed exactly as declared foreign keys.
#include "Corvane.Documents.h"
#include "Corvane.Masking.h"
#include "Corvane.Relay.h"
#include "Corvane.ScriptReader.h"
#include "Corvane.Scenario.NFSe.h"
#include "TestDatabase.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

// The message of loading aText as a documents file, empty when it loads.
QString LoadError(const QString& aText, TDocumentRegistry* aRegistry = nullptr) {
  QTemporaryDir LDir;
  const QString LFile = LDir.filePath("documentos.ini");
  WriteFileBytes(LFile, aText.toUtf8());
  try {
    const TDocumentRegistry LRegistry = TDocumentRegistry::Load(LFile);
    if (aRegistry) *aRegistry = LRegistry;
    return {};
  } catch (const TCorvaneError& aError) {
    return aError.Message();
  }
}

const char* const CGood = R"INI(
; comments and blank lines are fine
# also this kind
[Pedido]
Titulo = "Pedido de Venda"
Tabela=PEDRES
Chave=PEDNUM
Relacao1=PEDRES:PEDPRO:PEDNUM:PEDNUM
Relacao2=PEDPRO:PEDPRO_LOTE:PEDNUM, ITEM:PEDNUM,ITEM
Relacao3=PEDRES:DUPREC:E9_PEDNUM:PEDNUM:E9_TIPO = 'P' AND (E9_OBS IS NULL OR E9_OBS <> 'a;b -- c')
AdiarCiclos=Sim
IgnorarArrays=nao

[Filial]
Tabela=VDVENDA
Chave=CODEMP, CODFILIAL,TIPOVENDA
)INI";

}  // namespace

TEST(TDocumentsFile, EveryFormOfLineGoodOrBadBeforeAnyConnection) {
  // A missing file: the built-in documents alone.
  const TDocumentRegistry LBuiltIn = TDocumentRegistry::Load(QDir::temp().filePath("corvane-nao-existe.ini"));
  ASSERT_EQ(LBuiltIn.Documents().size(), 2);
  EXPECT_EQ(LBuiltIn.Find("nfse")->Tables(), (QStringList{"NFSRES", "NFSPRO", "DUPREC"}));

  TDocumentRegistry LRegistry;
  ASSERT_EQ(LoadError(CGood, &LRegistry), "");
  ASSERT_EQ(LRegistry.Documents().size(), 4);
  const TDocument& LPedido = *LRegistry.Find("PEDIDO");
  EXPECT_EQ(LPedido.Title, "Pedido de Venda");
  EXPECT_EQ(LPedido.Table, "PEDRES");
  EXPECT_EQ(LPedido.Keys, QStringList{"PEDNUM"});
  ASSERT_EQ(LPedido.Relations.size(), 3);
  EXPECT_EQ(LPedido.Relations[1].ForeignKeys, "PEDNUM, ITEM");
  EXPECT_EQ(LPedido.Relations[2].Filter, "E9_TIPO = 'P' AND (E9_OBS IS NULL OR E9_OBS <> 'a;b -- c')");
  EXPECT_TRUE(LPedido.DeferCycles);
  EXPECT_FALSE(LPedido.SkipArrays);
  EXPECT_EQ(LPedido.Tables(), (QStringList{"PEDRES", "PEDPRO", "PEDPRO_LOTE", "DUPREC"}));
  EXPECT_EQ(LRegistry.Find("Filial")->Keys, (QStringList{"CODEMP", "CODFILIAL", "TIPOVENDA"}));
  EXPECT_EQ(LRegistry.Find("Filial")->Title, "Filial");
  EXPECT_EQ(LRegistry.ByRoot("PEDRES").size(), 1);

  // Each bad form: one message naming the file, the section and the key (or the line).
  const QString LHead = "[Doc]\nTabela=T\nChave=ID\n";
  const struct {
    QString Text;
    QString Expected;  // a part of the message
  } LCases[] = {
      {LHead + "Relacao1 T:U:ID:ID\n", "linha 4, secao [Doc]: linha sem CHAVE=VALOR"},
      {"Tabela=T\n[Doc]\nTabela=T\nChave=ID\n", "linha 1, chave Tabela: chave fora de qualquer secao"},
      {LHead + "[doc]\nTabela=U\nChave=ID\n", "secao [doc]: secao repetida"},
      {LHead + "Chave=OUTRA\n", "chave Chave: chave repetida"},
      {"[NFSe]\nTabela=T\nChave=ID\n", "secao [NFSe]: ja existe um documento com esse nome"},
      {LHead + "Cores=Sim\n", "chave Cores: chave desconhecida"},
      {LHead + "AdiarCiclos=talvez\n", "chave AdiarCiclos: use Sim ou Nao"},
      {"[Doc]\nChave=ID\n", "secao [Doc], chave Tabela: informe a tabela"},
      {"[Doc]\nTabela=T\nChave= , \n", "chave Chave: informe as colunas"},
      {"[Doc]\nTabela=T\nChave=A,B,A\n", "chave Chave: coluna repetida"},
      {LHead + "Relacao1=T:U:ID:ID\nRelacao3=U:V:ID:ID\n", "chave Relacao3: as relacoes sao numeradas a partir de 1"},
      {LHead + "Relacao1=T:U:ID\n", "chave Relacao1: espera PARENT:CHILD:FK_COLUMNS:PARENT_COLUMNS"},
      {LHead + "Relacao1=T:U:A,B:ID\n", "chave Relacao1: FK_COLUMNS e PARENT_COLUMNS com quantidades diferentes"},
      {LHead + "Relacao1=X:U:ID:ID\n", "chave Relacao1: a relacao nunca seria percorrida: X"},
      {LHead + "Relacao1=t:U:ID:ID\n", "chave Relacao1: a relacao nunca seria percorrida: t"},
      // Filters stay inside their relation.
      {LHead + "Relacao1=T:U:ID:ID:1=1) OR (1=1\n", "chave Relacao1: o filtro fecha um parentese que nao abriu"},
      {LHead + "Relacao1=T:U:ID:ID:(A = 1\n", "o filtro tem parentese sem fechamento"},
      {LHead + "Relacao1=T:U:ID:ID:A = 'x\n", "o filtro tem aspas sem fechamento"},
      {LHead + "Relacao1=T:U:ID:ID:A = 1; DELETE FROM T\n", "o filtro contem ; (fim de comando)"},
      {LHead + "Relacao1=T:U:ID:ID:A = 1 -- e o resto\n", "o filtro contem um comentario"},
      {LHead + "Relacao1=T:U:ID:ID:A = 1 /* x */\n", "o filtro contem um comentario"},
      {"[Do c]\nTabela=T\nChave=ID\n", "secao [Do c]: o nome do documento nao pode"},
      // References: four parts, as many columns on each side, numbered without gaps.
      {LHead + "Referencia1=T:U:ID\n", "chave Referencia1: espera CHILD:PARENT:CHILD_COLUMNS:PARENT_COLUMNS"},
      {LHead + "Referencia1=T:U:ID:ID:X = 1\n", "chave Referencia1: espera CHILD:PARENT:CHILD_COLUMNS:PARENT_COLUMNS"},
      {LHead + "Referencia1=T::ID:ID\n", "chave Referencia1: parte vazia"},
      {LHead + "Referencia1=T:U:A,B:ID\n", "chave Referencia1: CHILD_COLUMNS e PARENT_COLUMNS com quantidades diferentes"},
      {LHead + "Referencia1=T:U:A,:ID,X\n", "chave Referencia1: coluna vazia"},
      {LHead + "Referencia1=T:U:ID:ID\nReferencia3=U:V:ID:ID\n", "chave Referencia3: as referencias sao numeradas"},
  };
  for (const auto& LCase : LCases) {
    const QString LError = LoadError(LCase.Text);
    EXPECT_TRUE(LError.startsWith("Arquivo de documentos ")) << LError.toStdString();
    EXPECT_TRUE(LError.contains("documentos.ini")) << LError.toStdString();
    EXPECT_TRUE(LError.contains(LCase.Expected)) << LError.toStdString() << "\n  expected: " << LCase.Expected.toStdString();
  }
}

TEST(TDocumentsExport, DefinedDocumentsExportWholeAndReplayIntoAnEmptyDatabase) {
  const TTestDatabase LDemo("documents-demo", DemoSql(), "WIN1252");
  const TDocumentRegistry LRegistry =
      TDocumentRegistry::Load(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + "/../demo/documentos.ini");
  const TDocument* LPedido = LRegistry.Find("Pedido");
  const TDocument* LCliente = LRegistry.Find("ClienteEmAberto");
  ASSERT_TRUE(LPedido && LCliente);
  auto LConnection = LDemo.Connect("WIN1252");

  QTemporaryDir LDir;
  const TTestDatabase LTarget("documents-target", DemoSql(false), "WIN1252");
  int LFiles = 0;
  for (const auto& [LDocument, LKey] : {std::pair{LPedido, QString("5001")}, std::pair{LCliente, QString("100")}}) {
    LDocument->CheckKeyIsUnique(*LConnection);
    ISliceExporterPtr LExporter = LDocument->Configure(LConnection.get());
    const QList<TValue> LValues = KeyValuesOf(*LConnection, LDocument->Table, {{LDocument->Keys[0], LKey}});
    ASSERT_EQ(LValues[0].Kind(), TValueKind::vkInteger);
    LExporter->Key(LDocument->Keys[0], LValues[0]);
    const QString LFile = LDir.filePath(QString::number(++LFiles) + ".sql");
    LExporter->SaveToFile(LFile);
    const TIsqlResult LReplay = LTarget.Replay(LFile);
    ASSERT_EQ(LReplay.ExitCode, 0) << LReplay.Errors.toStdString();
    ASSERT_TRUE(LReplay.Errors.trimmed().isEmpty()) << LReplay.Errors.toStdString();
  }
  // The order with all of its items and installments; the customer's open installments only.
  auto LSource = LDemo.Connect("UTF8");
  auto LCopy = LTarget.Connect("UTF8");
  for (const QString& LSql : {QString("SELECT * FROM PEDPRO WHERE PEDNUM = 5001 ORDER BY ITEM"),
                              QString("SELECT * FROM DUPREC WHERE E9_PEDNUM = 5001 ORDER BY 1"),
                              QString("SELECT * FROM DUPREC WHERE E9_CLICOD = 100 AND E9_DATA_PAGAMENTO IS NULL "
                                      "ORDER BY 1")}) {
    const QStringList LRows = QueryRows(*LSource, LSql);
    EXPECT_FALSE(LRows.isEmpty()) << LSql.toStdString();
    EXPECT_EQ(QueryRows(*LCopy, LSql), LRows) << LSql.toStdString();
  }
  EXPECT_EQ(QueryRows(*LCopy, "SELECT COUNT(*) FROM PEDPRO"), QStringList{"3"});

  // A key that covers no unique key is one document of many rows: refused, naming what is missing.
  TDocument LShort = *LPedido;
  LShort.Table = "PEDPRO";
  LShort.Keys = QStringList{"PEDNUM"};
  try {
    LShort.CheckKeyIsUnique(*LConnection);
    ADD_FAILURE() << "a key without ITEM was taken";
  } catch (const TCorvaneError& aError) {
    EXPECT_TRUE(aError.Message().endsWith("nao cobre a chave primaria nem uma chave unica de PEDPRO; faltam: ITEM."))
        << aError.Message().toStdString();
  }
  EXPECT_FALSE(LConnection->InTransaction());
}

// Every name of the documents file is taken as `--related` takes it, as Firebird takes unquoted
// names: tables, key columns and both sides of each relation, in the export and in the replay.
TEST(TDocumentsExport, NamesOfTheFileResolveAsFirebirdTakesThem) {
  const TTestDatabase LDatabase(
      "documents-names",
      "CREATE TABLE PED (ID INTEGER NOT NULL PRIMARY KEY, CLIENTE VARCHAR(20));\n"
      "CREATE TABLE DUP (ID INTEGER NOT NULL PRIMARY KEY, PED_ID INTEGER, VALOR INTEGER);\n"
      "CREATE TABLE \"Misto\" (\"Id\" INTEGER NOT NULL PRIMARY KEY, \"PedId\" INTEGER);\n"
      "INSERT INTO PED VALUES (1, 'Ana');\nINSERT INTO PED VALUES (2, 'Bia');\n"
      "INSERT INTO DUP VALUES (10, 1, 5);\nINSERT INTO DUP VALUES (11, 1, 6);\nINSERT INTO DUP VALUES (12, 2, 7);\n"
      "INSERT INTO \"Misto\" VALUES (20, 1);\nCOMMIT;\n",
      "WIN1252");
  TDocumentRegistry LRegistry;
  ASSERT_EQ(LoadError("[Maiusculas]\nTabela=PED\nChave=ID\nRelacao1=PED:dup:ped_id:ID\n"
                      "[Minusculas]\nTabela=ped\nChave=id\nRelacao1=ped:Dup:PED_ID:id\n"
                      "Relacao2=ped:\"Misto\":\"PedId\":id\n",
                      &LRegistry),
            "");
  auto LConnection = LDatabase.Connect("WIN1252");
  for (const QString& LName : {QString("Maiusculas"), QString("Minusculas")}) {
    const TDocument* LDocument = LRegistry.Find(LName);
    ASSERT_TRUE(LDocument);
    QString LScript;
    try {
      LScript = LDocument->Exporter(LConnection.get(), {"1"})->Generate();
    } catch (const TCorvaneError& aError) {
      ADD_FAILURE() << LName.toStdString() << ": " << aError.Message().toStdString();
    }
    EXPECT_EQ(LScript.count("UPDATE OR INSERT INTO \"PED\" "), 1) << LName.toStdString();
    EXPECT_EQ(LScript.count("UPDATE OR INSERT INTO \"DUP\" "), 2) << LName.toStdString();
    EXPECT_EQ(LScript.count("UPDATE OR INSERT INTO \"Misto\" "), LName == "Minusculas" ? 1 : 0) << LName.toStdString();
  }
  // The replay finds the document of a script's root table and its relations as the target has them.
  EXPECT_EQ(LRegistry.ByRoot("PED").size(), 2);
  const QList<TReplayRelation> LRelations = NamedRelations(*LConnection, LRegistry.Find("Minusculas")->ReplayRelations());
  ASSERT_EQ(LRelations.size(), 2);
  EXPECT_EQ(LRelations[0].Parent, "PED");
  EXPECT_EQ(LRelations[0].Child, "DUP");
  EXPECT_EQ(LRelations[1].Child, "Misto");
  EXPECT_FALSE(LConnection->InTransaction());
}

namespace {

// A small ERP with multi-company composite keys, a key that is a unique constraint and a cycle
// of sellers; with aDeclared its links are foreign keys, named so that each table's sort in
// the order of the references below.
QString ReferencesSchema(bool aDeclared) {
  QString LSql =
      "CREATE TABLE EMPRESA (EMP INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(30));\n"
      "CREATE TABLE VENDEDOR (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(30), CHEFE INTEGER);\n"
      "CREATE TABLE CLIENTE (EMP INTEGER NOT NULL, COD INTEGER NOT NULL, NOME VARCHAR(30), VENDEDOR INTEGER, "
      "PRIMARY KEY (EMP, COD));\n"
      "CREATE TABLE CONDICAO (ID INTEGER NOT NULL PRIMARY KEY, SIGLA VARCHAR(10) NOT NULL UNIQUE, PARCELAS INTEGER);\n"
      "CREATE TABLE PRODUTO (EMP INTEGER NOT NULL, CODIGO VARCHAR(10) NOT NULL, DESCR VARCHAR(30), "
      "PRIMARY KEY (EMP, CODIGO));\n"
      "CREATE TABLE NOTA (ID INTEGER NOT NULL PRIMARY KEY, EMP INTEGER NOT NULL, CLI INTEGER, COND VARCHAR(10), "
      "TOTAL NUMERIC(12,2));\n"
      "CREATE TABLE ITEM (NOTA_ID INTEGER NOT NULL, SEQ INTEGER NOT NULL, EMP INTEGER NOT NULL, PROD VARCHAR(10), "
      "QTD INTEGER, PRIMARY KEY (NOTA_ID, SEQ));\n"
      "CREATE TABLE REGISTRO (X INTEGER);\n"
      "CREATE TABLE DEVOLUCAO (ID INTEGER NOT NULL PRIMARY KEY, NOTA_ID INTEGER, SEQ INTEGER);\n";
  if (aDeclared)
    LSql += "ALTER TABLE NOTA ADD CONSTRAINT R1_NOTA_EMP FOREIGN KEY (EMP) REFERENCES EMPRESA (EMP);\n"
            "ALTER TABLE NOTA ADD CONSTRAINT R2_NOTA_CLI FOREIGN KEY (EMP, CLI) REFERENCES CLIENTE (EMP, COD);\n"
            "ALTER TABLE NOTA ADD CONSTRAINT R3_NOTA_COND FOREIGN KEY (COND) REFERENCES CONDICAO (SIGLA);\n"
            "ALTER TABLE ITEM ADD CONSTRAINT R4_ITEM_PROD FOREIGN KEY (EMP, PROD) REFERENCES PRODUTO (EMP, CODIGO);\n"
            "ALTER TABLE CLIENTE ADD CONSTRAINT R5_CLI_EMP FOREIGN KEY (EMP) REFERENCES EMPRESA (EMP);\n"
            "ALTER TABLE CLIENTE ADD CONSTRAINT R6_CLI_VEND FOREIGN KEY (VENDEDOR) REFERENCES VENDEDOR (ID);\n"
            "ALTER TABLE VENDEDOR ADD CONSTRAINT R7_VEND_CHEFE FOREIGN KEY (CHEFE) REFERENCES VENDEDOR (ID);\n"
            "ALTER TABLE PRODUTO ADD CONSTRAINT R8_PROD_EMP FOREIGN KEY (EMP) REFERENCES EMPRESA (EMP);\n"
            "ALTER TABLE ITEM ADD CONSTRAINT R9_ITEM_NOTA FOREIGN KEY (NOTA_ID) REFERENCES NOTA (ID);\n";
  return LSql;
}

// Rows the documents need, and rows nobody references (company 3, product P3, customer 11).
const char* const CReferencesData =
    "INSERT INTO EMPRESA VALUES (1, 'Matriz');\nINSERT INTO EMPRESA VALUES (2, 'Filial');\n"
    "INSERT INTO EMPRESA VALUES (3, 'Outra');\n"
    "INSERT INTO VENDEDOR VALUES (1, 'Vera', NULL);\nINSERT INTO VENDEDOR VALUES (2, 'Caio', 1);\n"
    "UPDATE VENDEDOR SET CHEFE = 2 WHERE ID = 1;\n"
    "INSERT INTO CLIENTE VALUES (1, 10, 'Ana', 2);\nINSERT INTO CLIENTE VALUES (2, 10, 'Bia', NULL);\n"
    "INSERT INTO CLIENTE VALUES (1, 11, 'Ciro', 1);\n"
    "INSERT INTO CONDICAO VALUES (1, 'AVISTA', 1);\nINSERT INTO CONDICAO VALUES (2, '30DD', 1);\n"
    "INSERT INTO PRODUTO VALUES (1, 'P1', 'Caneta');\nINSERT INTO PRODUTO VALUES (2, 'P1', 'Lapis');\n"
    "INSERT INTO PRODUTO VALUES (1, 'P2', 'Papel');\nINSERT INTO PRODUTO VALUES (1, 'P3', 'Cola');\n"
    "INSERT INTO NOTA VALUES (1, 1, 10, '30DD', 10.5);\nINSERT INTO NOTA VALUES (2, 1, 10, NULL, 3);\n"
    "INSERT INTO NOTA VALUES (4, 2, 10, 'AVISTA', 1);\n"
    "INSERT INTO ITEM VALUES (1, 1, 1, 'P1', 2);\nINSERT INTO ITEM VALUES (1, 2, 1, 'P2', 1);\n"
    "INSERT INTO ITEM VALUES (2, 1, 1, 'P1', 5);\nINSERT INTO ITEM VALUES (4, 1, 2, 'P1', 1);\n";

const char* const CReferencesDocument =
    "[NotaRef]\nTabela=NOTA\nChave=ID\nRelacao1=NOTA:ITEM:NOTA_ID:ID\nAdiarCiclos=Sim\n"
    "Referencia1=nota:empresa:emp:emp\n"
    "Referencia2=NOTA:CLIENTE:EMP, cli:EMP,COD\n"
    "Referencia3=NOTA:CONDICAO:COND:SIGLA\n"
    "Referencia4=ITEM:PRODUTO:EMP,PROD:EMP,CODIGO\n"
    "Referencia5=CLIENTE:EMPRESA:EMP:EMP\n"
    "Referencia6=CLIENTE:VENDEDOR:VENDEDOR:ID\n"
    "Referencia7=VENDEDOR:VENDEDOR:CHEFE:ID\n"
    "Referencia8=PRODUTO:EMPRESA:EMP:EMP\n"
    "Referencia9=DEVOLUCAO:ITEM:NOTA_ID,SEQ:NOTA_ID,SEQ\n";

}  // namespace

// A schema without foreign keys, with references, exports the very script that the same data
// exports with them declared: parents first, composite keys, a key that is a unique constraint,
// a cycle deferred, NULL links, rows shared by several documents written once, masking alike
// on both sides. The script replays into the empty declared schema with every key enforced.
TEST(TDocumentReferences, UndeclaredLinksExportAsDeclaredForeignKeysDo) {
  const TTestDatabase LDeclared("references-declared", ReferencesSchema(true) + CReferencesData + "COMMIT;\n", "WIN1252");
  const TTestDatabase LBare("references-bare",
                            ReferencesSchema(false) + CReferencesData +
                                // Links legacy data has broken: no customer 999, no NADA, no P9.
                                "INSERT INTO NOTA VALUES (3, 1, 999, 'NADA', 0);\n"
                                "INSERT INTO ITEM VALUES (3, 1, 1, 'P9', 1);\nCOMMIT;\n",
                            "WIN1252");
  TDocumentRegistry LRegistry;
  ASSERT_EQ(LoadError(CReferencesDocument, &LRegistry), "");
  const TDocument LWith = *LRegistry.Find("NotaRef");
  ASSERT_EQ(LWith.References.size(), 9);
  EXPECT_EQ(LWith.Tables(), (QStringList{"NOTA", "ITEM", "nota", "empresa", "CLIENTE", "CONDICAO", "PRODUTO",
                                         "EMPRESA", "VENDEDOR", "DEVOLUCAO"}));
  TDocument LWithout = LWith;
  LWithout.References.clear();
  const QList<QPair<QString, QString>> LNames{
      {"R1_NOTA_EMP", "NOTA:EMPRESA:EMP:EMP"},          {"R2_NOTA_CLI", "NOTA:CLIENTE:EMP,CLI:EMP,COD"},
      {"R3_NOTA_COND", "NOTA:CONDICAO:COND:SIGLA"},     {"R4_ITEM_PROD", "ITEM:PRODUTO:EMP,PROD:EMP,CODIGO"},
      {"R5_CLI_EMP", "CLIENTE:EMPRESA:EMP:EMP"},        {"R6_CLI_VEND", "CLIENTE:VENDEDOR:VENDEDOR:ID"},
      {"R7_VEND_CHEFE", "VENDEDOR:VENDEDOR:CHEFE:ID"},  {"R8_PROD_EMP", "PRODUTO:EMPRESA:EMP:EMP"}};
  // Through a relay on loopback, which counts the round trips.
  TDelayRelay LRelay(0);
  const int LPort = LRelay.Start();
  const auto LExport = [LPort](const TTestDatabase& aDatabase, const TDocument& aDocument, const QStringList& aKeys,
                               const QString& aRules, QStringList* aProgress = nullptr) {
    auto LConnection = std::make_unique<TDbConnection>();
    LConnection->SetLoginPrompt(false);
    LConnection->SetParams(aDatabase.Params("WIN1252").replace("Server=localhost\r\n",
                                                              "Server=localhost/" + QString::number(LPort) + "\r\n"));
    LConnection->SetSilent(true);
    LConnection->Open();
    ISliceExporterPtr LExporter = aDocument.Exporter(LConnection.get(), aKeys);
    if (!aRules.isEmpty()) LExporter->Masking(TMaskRules::Parse(("[Mascaramento]\n" + aRules + "Chave=x\n").toUtf8(), "m.ini"));
    if (aProgress) LExporter->Progress([aProgress](const QString& aMessage) { *aProgress << aMessage; });
    return LExporter->Generate();
  };

  // Statement for statement, comments included but for the names of the keys; masked too.
  // The catalogue reads the references' tables with the first level: the bare schema costs
  // what the declared one does, but for the query of CONDICAO's unique keys (and, at most, one
  // more level of the catalogue).
  for (const QString& LRules : {QString(), QString("CONDICAO.SIGLA=texto\nCLIENTE.COD=numero\n")}) {
    QString LExpected;
    LRelay.ResetCounts();
    try {
      LExpected = LExport(LDeclared, LWithout, {"1", "2", "4"}, LRules);
    } catch (const TCorvaneError& aError) {
      FAIL() << aError.Message().toStdString();
    }
    const qint64 LDeclaredTurns = LRelay.RoundTrips();
    for (const auto& [LConstraint, LReference] : LNames) LExpected.replace(LConstraint, LReference);
    QString LActual;
    LRelay.ResetCounts();
    try {
      LActual = LExport(LBare, LWith, {"1", "2", "4"}, LRules);
    } catch (const TCorvaneError& aError) {
      FAIL() << aError.Message().toStdString();
    }
    std::cout << "round_trips declared=" << LDeclaredTurns << " references=" << LRelay.RoundTrips() << "\n";
    if (LRules.isEmpty()) EXPECT_LE(LRelay.RoundTrips(), LDeclaredTurns + 4);
    const QStringList LExpectedLines = LExpected.split("\r\n"), LActualLines = LActual.split("\r\n");
    EXPECT_EQ(LActualLines.size(), LExpectedLines.size());
    for (qsizetype I = 0; I < LExpectedLines.size() && I < LActualLines.size(); ++I)
      EXPECT_EQ(LActualLines[I].toStdString(), LExpectedLines[I].toStdString()) << "line " << I + 1;
    EXPECT_EQ(LActual.count("UPDATE OR INSERT INTO \"EMPRESA\" "), 2);  // shared rows written once
    EXPECT_EQ(LActual.count("-- Completa referencia adiada: "), 1);
  }

  // Two documents sharing parents, exported from the bare schema, replay into the empty
  // declared one: every row arrives after its parents, and nothing else.
  const TTestDatabase LEmpty("references-empty", ReferencesSchema(true), "WIN1252");
  QTemporaryDir LDir;
  const QString LFile = LDir.filePath("notas.sql");
  {
    auto LConnection = LBare.Connect("WIN1252");
    LWith.Exporter(LConnection.get(), QStringList{"1", "2"})->SaveToFile(LFile);
  }
  const TIsqlResult LReplay = LEmpty.Replay(LFile);
  ASSERT_EQ(LReplay.ExitCode, 0) << LReplay.Errors.toStdString();
  auto LSource = LBare.Connect("UTF8");
  auto LTarget = LEmpty.Connect("UTF8");
  const QList<QPair<QString, QString>> LArrived{
      {"EMPRESA", "EMP = 1"},           {"VENDEDOR", "ID IN (1, 2)"},     {"CLIENTE", "EMP = 1 AND COD = 10"},
      {"CONDICAO", "SIGLA = '30DD'"},   {"PRODUTO", "EMP = 1 AND CODIGO IN ('P1', 'P2')"},
      {"NOTA", "ID IN (1, 2)"},         {"ITEM", "NOTA_ID IN (1, 2)"}};
  for (const auto& [LTable, LWhere] : LArrived) {
    const QStringList LRows = QueryRows(*LSource, "SELECT * FROM " + LTable + " WHERE " + LWhere + " ORDER BY 1, 2");
    EXPECT_FALSE(LRows.isEmpty()) << LTable.toStdString();
    EXPECT_EQ(QueryRows(*LTarget, "SELECT * FROM " + LTable + " ORDER BY 1, 2"), LRows) << LTable.toStdString();
  }
  // The mirror keeps a row only in the target that a row outside the document points to
  // through a reference, as it keeps one a foreign key points to.
  {
    const TTestDatabase LMirrored("references-mirror",
                                  ReferencesSchema(false) + "INSERT INTO ITEM VALUES (1, 3, 1, 'P2', 9);\n"
                                                            "INSERT INTO DEVOLUCAO VALUES (7, 1, 3);\nCOMMIT;\n",
                                  "WIN1252");
    const TSliceScript LScript = TSliceScript::ReadFile(LFile);
    const auto LMirror = [&] {
      auto LConnection = LMirrored.Connect("UTF8");
      TSliceReplayer LReplayer(*LConnection);
      LReplayer.Mirror(true).Related(NamedRelations(*LConnection, LWith.ReplayRelations()));
      return LReplayer.Run(LScript);
    };
    try {
      LMirror();
      ADD_FAILURE() << "a row pointed to through a reference was deleted";
    } catch (const TCorvaneError& aError) {
      EXPECT_EQ(aError.Message().toStdString(),
                "Espelhamento recusado, nada foi gravado: o registro somente no destino ITEM | NOTA_ID=1, SEQ=3 nao "
                "pode ser excluido: DEVOLUCAO | ID=7, fora do documento, ainda o referencia (referencia "
                "DEVOLUCAO:ITEM:NOTA_ID,SEQ:NOTA_ID,SEQ).");
    }
    LMirrored.Execute("DELETE FROM DEVOLUCAO;\nCOMMIT;\n");
    try {
      EXPECT_EQ(LMirror().TargetOnly.size(), 1);
    } catch (const TCorvaneError& aError) {
      ADD_FAILURE() << aError.Message().toStdString();
    }
    auto LConnection = LMirrored.Connect("UTF8");
    EXPECT_EQ(QueryRows(*LConnection, "SELECT NOTA_ID, SEQ FROM ITEM ORDER BY 1, 2"), (QStringList{"1|1", "1|2", "2|1"}));
  }

  // Links to rows that do not exist: warned in place and again at the end, naming the row and
  // the reference; the export goes on. A declared foreign key still fails.
  QStringList LProgress;
  QString LDangling;
  try {
    LDangling = LExport(LBare, LWith, {"3"}, {}, &LProgress);
  } catch (const TCorvaneError& aError) {
    FAIL() << aError.Message().toStdString();
  }
  EXPECT_EQ(LDangling.count("UPDATE OR INSERT INTO \"NOTA\" "), 1);
  EXPECT_EQ(LDangling.count("UPDATE OR INSERT INTO \"ITEM\" "), 1);
  EXPECT_EQ(LDangling.count("UPDATE OR INSERT INTO \"EMPRESA\" "), 1);
  const QStringList LWarnings{
      "AVISO: Registro referenciado nao encontrado: CLIENTE | EMP=1, COD=999, referenciado por NOTA | ID=3 "
      "(referencia NOTA:CLIENTE:EMP,CLI:EMP,COD); o registro vai para o script sem ele.",
      "AVISO: Registro referenciado nao encontrado: CONDICAO | SIGLA=NADA, referenciado por NOTA | ID=3 "
      "(referencia NOTA:CONDICAO:COND:SIGLA); o registro vai para o script sem ele.",
      "AVISO: Registro referenciado nao encontrado: PRODUTO | EMP=1, CODIGO=P9, referenciado por ITEM | NOTA_ID=3, "
      "SEQ=1 (referencia ITEM:PRODUTO:EMP,PROD:EMP,CODIGO); o registro vai para o script sem ele."};
  for (const QString& LWarning : LWarnings)
    EXPECT_EQ(LProgress.count(LWarning), 2) << LWarning.toStdString() << "\n" << LProgress.join("\n").toStdString();
  EXPECT_EQ(LProgress.count("AVISO: 3 referencias apontam para registros que nao existem no banco de origem:"), 1);

  // What a reference must name: tables and columns that exist, a key of the parent.
  const struct {
    QStringList Reference;
    QString Expected;
  } LRefused[] = {
      {{"NOTA", "CLIENTE", "CLI", "COD"},
       "Referencia NOTA:CLIENTE:CLI:COD: PARENT_COLUMNS COD nao cobre a chave primaria nem uma chave unica de "
       "CLIENTE; faltam: EMP."},
      {{"NOTA", "CONDICAO", "COND", "PARCELAS"},
       "Referencia NOTA:CONDICAO:COND:PARCELAS: PARENT_COLUMNS PARCELAS nao cobre a chave primaria nem uma chave "
       "unica de CONDICAO; faltam: ID."},
      {{"NOTA", "REGISTRO", "EMP", "X"},
       "Referencia NOTA:REGISTRO:EMP:X: a tabela REGISTRO nao tem chave primaria nem chave unica; PARENT_COLUMNS "
       "precisa ser uma delas."},
      {{"NOTA", "FORNECEDOR", "EMP", "EMP"}, "Referencia NOTA:FORNECEDOR:EMP:EMP: a tabela FORNECEDOR nao existe."},
      {{"NOTA", "CLIENTE", "EMP,CLIENTE", "EMP,COD"},
       "Referencia NOTA:CLIENTE:EMP,CLIENTE:EMP,COD: campo CLIENTE nao existe na tabela NOTA."},
      {{"NOTA", "CLIENTE", "EMP", "EMP,COD"},
       "Referencia NOTA:CLIENTE:EMP:EMP,COD: CHILD_COLUMNS e PARENT_COLUMNS com quantidades diferentes de colunas."},
  };
  auto LConnection = LBare.Connect("WIN1252");
  for (const auto& LCase : LRefused) {
    ISliceExporterPtr LExporter = TSliceExporter::New(LConnection.get());
    LExporter->Table("NOTA")->Key("ID", TValue::Integer(1));
    LExporter->Reference(LCase.Reference[0], LCase.Reference[1], LCase.Reference[2], LCase.Reference[3]);
    try {
      LExporter->Generate();
      ADD_FAILURE() << "taken: " << LCase.Expected.toStdString();
    } catch (const TCorvaneError& aError) {
      EXPECT_EQ(aError.Message(), LCase.Expected);
    }
  }
  // Masking holds both sides of a reference to one rule.
  try {
    LExport(LBare, LWith, {"1"}, "CONDICAO.SIGLA=texto\nNOTA.COND=nome\n");
    ADD_FAILURE() << "two rules on the sides of a reference";
  } catch (const TCorvaneError& aError) {
    EXPECT_TRUE(aError.Message().contains("sao ligadas pela referencia NOTA -> CONDICAO")) << aError.Message().toStdString();
  }
  EXPECT_FALSE(LConnection->InTransaction());
}
