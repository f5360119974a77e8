// The search for rows only the target holds, as deep as the export walks: a table related to
// itself and cycles of relations, roots the script wrote first as another root's parent; and
// relations whose names or values the replay must take as the export and the server do.
#include "Corvane.Errors.h"
#include "Corvane.Exporter.h"
#include "Corvane.Replayer.h"
#include "Corvane.ScriptFormat.h"
#include "Corvane.ScriptReader.h"
#include "ExportObservation.h"
#include "TestDatabase.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

QString Rows(const TTestDatabase& aDatabase, const QString& aSql) {
  auto LConnection = aDatabase.Connect("UTF8");
  return QueryRows(*LConnection, aSql).join(';');
}

QByteArray Export(const TTestDatabase& aSource, const QString& aTable, const QList<QList<TValue>>& aRoots,
                  const QList<TReplayRelation>& aRelations) {
  auto LConnection = aSource.Connect("UTF8");
  ISliceExporterPtr LExporter = TSliceExporter::New(LConnection.get())->Table(aTable)->Key("ID", aRoots.first().first());
  for (qsizetype I = 1; I < aRoots.size(); ++I) LExporter->AnotherRoot(aRoots[I]);
  for (const TReplayRelation& LRelation : aRelations)
    LExporter->IncludeRelated(LRelation.Parent, LRelation.Child, LRelation.ForeignKeys, LRelation.ParentKeys,
                              LRelation.Filter);
  return LExporter->Generate().toUtf8();
}

// The replay's outcome: the failure's message, else empty; the result in aResult.
QString Replay(const TTestDatabase& aTarget, const QByteArray& aScript, const QList<TReplayRelation>& aRelations,
               bool aMirror, bool aDryRun, TReplayResult* aResult = nullptr) {
  try {
    auto LConnection = aTarget.Connect("UTF8");
    TSliceReplayer LReplayer(*LConnection);
    LReplayer.Related(aRelations).Mirror(aMirror).DryRun(aDryRun);
    const TReplayResult LResult = LReplayer.Run(TSliceScript::Read(aScript));
    if (aResult) *aResult = LResult;
    return {};
  } catch (const TCorvaneError& aError) {
    return aError.Message();
  }
}

QStringList TargetOnly(const TReplayResult& aResult) {
  QStringList LRows;
  for (const TReplayTargetRow& LRow : aResult.TargetOnly) LRows << LRow.Description;
  LRows.sort();
  return LRows;
}

}  // namespace

// An employee tree (a table related to itself, twice: the boss and the mentor), whose support
// copy holds a subtree the customer's lacks, a mentor cycle inside it, and an employee outside
// the document. The search goes down the whole subtree, each row once; the mirror deletes it
// all and nothing else, with or without the foreign key declared.
TEST(TMirrorSearchTest, ATableRelatedToItselfIsSearchedAsDeepAsTheExportWalks) {
  const QList<TReplayRelation> LRelations = {{"EMP", "EMP", "CHEFE_ID", "ID", {}},
                                             {"EMP", "EMP", "MENTOR_ID", "ID", {}},
                                             {"EMP", "TAREFA", "EMP_ID", "ID", {}}};
  const QString LPlain = "CREATE TABLE EMP (ID INTEGER NOT NULL PRIMARY KEY, CHEFE_ID INTEGER, MENTOR_ID INTEGER);"
                         "CREATE TABLE TAREFA (ID INTEGER NOT NULL PRIMARY KEY, EMP_ID INTEGER);";
  const QString LDeclared =
      "CREATE TABLE EMP (ID INTEGER NOT NULL PRIMARY KEY, CHEFE_ID INTEGER REFERENCES EMP, MENTOR_ID INTEGER);"
      "CREATE TABLE TAREFA (ID INTEGER NOT NULL PRIMARY KEY, EMP_ID INTEGER REFERENCES EMP);";
  const QString LDocument = "INSERT INTO EMP VALUES (1, NULL, NULL); INSERT INTO EMP VALUES (2, 1, NULL);"
                            "INSERT INTO TAREFA VALUES (20, 2);";
  // 3 under 1, 4 under 3, 5 under 4 (and 4's mentor: a cycle), a task of 5; 99 is no one's.
  const QString LSubtree = "INSERT INTO EMP VALUES (3, 1, NULL); INSERT INTO EMP VALUES (4, 3, NULL);"
                           "INSERT INTO EMP VALUES (5, 4, NULL); UPDATE EMP SET MENTOR_ID = 5 WHERE ID = 4;"
                           "INSERT INTO TAREFA VALUES (50, 5); INSERT INTO EMP VALUES (99, NULL, NULL);";
  const QString LState = "SELECT LIST(ID, ',') FROM (SELECT ID FROM EMP ORDER BY ID) UNION ALL "
                         "SELECT LIST(ID, ',') FROM (SELECT ID FROM TAREFA ORDER BY ID)";
  const QStringList LExpected = {"EMP | ID=3", "EMP | ID=4", "EMP | ID=5", "TAREFA | ID=50"};
  for (const QString& LSchema : {LPlain, LDeclared}) {
    SCOPED_TRACE(LSchema.toStdString());
    TTestDatabase LSource("mirror-tree-source", LSchema + LDocument, "UTF8");
    const QByteArray LScript = Export(LSource, "EMP", {{TValue::Integer(1)}}, LRelations);
    ASSERT_EQ(TSliceScript::Read(LScript).Count(), 3);
    TTestDatabase LTarget("mirror-tree-target", LSchema + LDocument + LSubtree, "UTF8");
    TReplayResult LPreview;
    EXPECT_EQ(Replay(LTarget, LScript, LRelations, false, true, &LPreview).toStdString(), "");
    EXPECT_EQ(TargetOnly(LPreview), LExpected);
    TReplayResult LMirrored;
    EXPECT_EQ(Replay(LTarget, LScript, LRelations, true, false, &LMirrored).toStdString(), "");
    EXPECT_EQ(TargetOnly(LMirrored), LExpected);
    EXPECT_EQ(Rows(LTarget, LState).toStdString(), "1,2,99;20");
  }
  // A row outside the document that references a row deep in the subtree keeps it, and the
  // refusal names it: the search reached that deep.
  TTestDatabase LTarget("mirror-tree-outside",
                        LDeclared + "CREATE TABLE CRACHA (ID INTEGER NOT NULL PRIMARY KEY, EMP_ID INTEGER REFERENCES EMP);" +
                            LDocument + LSubtree + "INSERT INTO CRACHA VALUES (7, 5);",
                        "UTF8");
  TTestDatabase LSource("mirror-tree-source", LDeclared + LDocument, "UTF8");
  const QString LFailure = Replay(LTarget, Export(LSource, "EMP", {{TValue::Integer(1)}}, LRelations), LRelations, true, false);
  EXPECT_TRUE(LFailure.startsWith("Espelhamento recusado, nada foi gravado: o registro somente no destino EMP | ID=5 "
                                  "nao pode ser excluido: CRACHA | ID=7, fora do documento"))
      << LFailure.toStdString();
  EXPECT_EQ(Rows(LTarget, LState).toStdString(), "1,2,3,4,5,99;20,50");
}

// Order 2 references order 1, so order 1 is written first as its parent, though it is a root
// too: the script says it was walked, and the replay searches under it. A script of one root,
// with no such row, has no such line; a script without the line (an older one) still reads.
TEST(TMirrorSearchTest, ARootWrittenFirstAsAnotherRootsParentIsSearchedAsAnyRoot) {
  const QList<TReplayRelation> LRelations = {{"PEDIDO", "ITEM", "PEDIDO_ID", "ID", {}}};
  const QString LSchema =
      "CREATE TABLE PEDIDO (ID INTEGER NOT NULL PRIMARY KEY, ORIGEM_ID INTEGER REFERENCES PEDIDO);"
      "CREATE TABLE ITEM (ID INTEGER NOT NULL PRIMARY KEY, PEDIDO_ID INTEGER NOT NULL REFERENCES PEDIDO);";
  const QString LRows = "INSERT INTO PEDIDO VALUES (1, NULL); INSERT INTO PEDIDO VALUES (2, 1);"
                        "INSERT INTO ITEM VALUES (10, 1); INSERT INTO ITEM VALUES (20, 2);";
  TTestDatabase LSource("mirror-roots-source", LSchema + LRows, "UTF8");
  const QByteArray LScript = Export(LSource, "PEDIDO", {{TValue::Integer(2)}, {TValue::Integer(1)}}, LRelations);
  const QByteArray LMark = QByteArray(ScriptFormat::CRootWalkedMark.data(), ScriptFormat::CRootWalkedMark.size());
  EXPECT_EQ(LScript.count(LMark + "PEDIDO | ID=1\r\n"), 1) << LScript.constData();
  EXPECT_TRUE(LScript.indexOf("-- Referenciado por PEDIDO | ID=2") < LScript.indexOf(LMark)) << LScript.constData();
  const TSliceScript LRead = TSliceScript::Read(LScript);
  ASSERT_EQ(LRead.Count(), 4);
  for (int I = 0; I < LRead.Count(); ++I) EXPECT_TRUE(LRead.Walked(I)) << I;
  for (const QList<QList<TValue>>& LRoots : QList<QList<QList<TValue>>>{{{TValue::Integer(1)}, {TValue::Integer(2)}},
                                                                        {{TValue::Integer(2)}}})
    EXPECT_FALSE(Export(LSource, "PEDIDO", LRoots, LRelations).contains("-- Registro principal selecionado para exportacao,"));

  TTestDatabase LTarget("mirror-roots-target", LSchema + LRows + "INSERT INTO ITEM VALUES (11, 1);", "UTF8");
  TReplayResult LPreview;
  EXPECT_EQ(Replay(LTarget, LScript, LRelations, false, true, &LPreview).toStdString(), "");
  EXPECT_EQ(TargetOnly(LPreview), QStringList{"ITEM | ID=11"});
  // Without the line the script reads as before, order 1 a row the document depends on.
  QByteArray LOlder = LScript;
  LOlder.replace(LMark + "PEDIDO | ID=1\r\n", "");
  const TSliceScript LOlderRead = TSliceScript::Read(LOlder);
  EXPECT_FALSE(LOlderRead.Walked(0));
  EXPECT_EQ(Replay(LTarget, LOlder, LRelations, false, true, &LPreview).toStdString(), "");
  EXPECT_TRUE(LPreview.TargetOnly.isEmpty());
  TReplayResult LMirrored;
  EXPECT_EQ(Replay(LTarget, LScript, LRelations, true, false, &LMirrored).toStdString(), "");
  EXPECT_EQ(Rows(LTarget, "SELECT LIST(ID, ',') FROM (SELECT ID FROM ITEM ORDER BY ID)").toStdString(), "10,20");
}

// A parent's value that the child's column cannot hold (beyond an INTEGER, a fraction) has no
// children, in the export as in the replay's search, with or without the mirror; and the
// replay takes the relation's names as the export took them.
TEST(TRelationNamesTest, RelationsAreComparedAndNamedAsTheExportAndTheServerDo) {
  const QString LSchema =
      "CREATE TABLE PED (ID INTEGER NOT NULL PRIMARY KEY, NUMERO BIGINT, FATOR NUMERIC(9,2));"
      "CREATE TABLE DUP (ID INTEGER NOT NULL PRIMARY KEY, PED_NUMERO INTEGER, PED_FATOR INTEGER);";
  const QString LRows = "INSERT INTO PED VALUES (1, 3000000000, 1.50); INSERT INTO DUP VALUES (10, 1, 1);";
  const QList<TReplayRelation> LRelations = {{"PED", "DUP", "PED_NUMERO", "NUMERO", {}},
                                             {"PED", "DUP", "PED_FATOR", "FATOR", {}}};
  TTestDatabase LSource("relation-types-source", LSchema + LRows, "UTF8");
  const QByteArray LScript = Export(LSource, "PED", {{TValue::Integer(1)}}, LRelations);
  ASSERT_EQ(TSliceScript::Read(LScript).Count(), 1);
  for (const bool LMirror : {false, true}) {
    TTestDatabase LTarget("relation-types-target", LSchema + LRows, "UTF8");
    TReplayResult LResult;
    EXPECT_EQ(Replay(LTarget, LScript, LRelations, LMirror, false, &LResult).toStdString(), "") << LMirror;
    EXPECT_TRUE(LResult.TargetOnly.isEmpty());
    EXPECT_EQ(Rows(LTarget, "SELECT COUNT(*) FROM DUP").toStdString(), "1");
  }

  // Names on the command line: unquoted in any case, quoted as they are, like the export's.
  const QString LNamed = "CREATE TABLE PEDIDO (ID INTEGER NOT NULL PRIMARY KEY);"
                         "CREATE TABLE \"Item\" (ID INTEGER NOT NULL PRIMARY KEY, PEDIDO_ID INTEGER);"
                         "CREATE TABLE NOTA (ID INTEGER NOT NULL PRIMARY KEY, ITEM_ID INTEGER);"
                         "INSERT INTO PEDIDO VALUES (1); INSERT INTO \"Item\" VALUES (5, 1); INSERT INTO NOTA VALUES (7, 5);";
  TTestDatabase LNamedSource("relation-names-source", LNamed, "UTF8");
  TTestDatabase LNamedTarget("relation-names-target", LNamed + "INSERT INTO \"Item\" VALUES (6, 1);", "UTF8");
  QTemporaryDir LFolder;
  const auto LConfig = [&](const TTestDatabase& aDatabase, const QString& aName) {
    const QString LFile = LFolder.filePath(aName);
    WriteFileBytes(LFile, QString("[Firebird]\nUserName=%1\nPassword=%2\nCharacterSet=UTF8\n[BANCO]\nCAMINHO=%3\n")
                              .arg(ServerUser(), ServerPassword(), aDatabase.Path())
                              .toUtf8());
    return LFile;
  };
  const QString LFile = LFolder.filePath("pedido.sql");
  const QStringList LRelated = {"--related", "pedido:\"Item\":pedido_id:id", "--related", "\"Item\":nota:item_id:id"};
  const TCliRun LExport = RunCliProgram(QStringList{"export", "--table", "pedido", "--key", "id=1", "-o", LFile,
                                                    "--config", LConfig(LNamedSource, "source.ini"), "--quiet"} +
                                        LRelated);
  ASSERT_EQ(LExport.ExitCode, 0) << LExport.Err.toStdString();
  const QString LTargetConfig = LConfig(LNamedTarget, "target.ini");
  const TCliRun LPreview =
      RunCliProgram(QStringList{"replay", LFile, "--config", LTargetConfig, "--dry-run", "--quiet"} + LRelated);
  EXPECT_EQ(LPreview.ExitCode, 0) << LPreview.Err.toStdString();
  EXPECT_TRUE(LPreview.Out.contains("somente no destino: Item | ID=6")) << LPreview.Out.toStdString();
  // A relation no spelling reaches is still refused before connecting; one that only the
  // target's names leave unreached (an unquoted name of a table whose name is not upper
  // case), once they are resolved.
  for (const char* LUnreached : {"venda:\"Item\":pedido_id:id", "item:nota:item_id:id"}) {
    const TCliRun LRefused = RunCliProgram(
        {"replay", LFile, "--config", LTargetConfig, "--dry-run", "--quiet", "--related",
         "pedido:\"Item\":pedido_id:id", "--related", LUnreached});
    EXPECT_EQ(LRefused.ExitCode, 2) << LUnreached;
    EXPECT_TRUE(LRefused.Err.startsWith(QString("corvane-cli: --related ") + LUnreached + " nunca seria percorrido"))
        << LRefused.Err.toStdString();
  }
}
