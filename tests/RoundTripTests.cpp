// Round trips are what a slow link costs, whatever the machine: a relay on loopback counts the
// request/response turns of the export and the replay of the demo documents, so that a change
// that adds chatter fails here. Counts, never times.
#include "Corvane.Documents.h"
#include "Corvane.Relay.h"
#include "Corvane.Replayer.h"
#include "Corvane.Scenario.NFSe.h"
#include "Corvane.Scenario.NotaFiscal.h"
#include "Corvane.ScriptReader.h"
#include "Corvane.Connection.h"
#include "TestDatabase.h"

#include <QDir>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

QString Through(QString aParameters, int aPort) {
  return aParameters.replace("Server=localhost\r\n", "Server=localhost/" + QString::number(aPort) + "\r\n");
}

std::unique_ptr<TDbConnection> ConnectThrough(const TTestDatabase& aDatabase, int aPort) {
  auto LConnection = std::make_unique<TDbConnection>();
  LConnection->SetLoginPrompt(false);
  LConnection->SetParams(Through(aDatabase.Params("WIN1252"), aPort));
  LConnection->SetSilent(true);
  LConnection->SetReadOnly(true);
  LConnection->SetIsolation(TIsolation::tiSnapshot);
  LConnection->Open();
  return LConnection;
}

TEST(TRoundTripTest, DemoDocumentsExportAndReplayInFewRoundTrips) {
  const TTestDatabase LDemo("round-trips", DemoSql(), "WIN1252");
  const TDocumentRegistry LRegistry =
      TDocumentRegistry::Load(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + "/../demo/documentos.ini");
  const TDocument* LPedido = LRegistry.Find("Pedido");
  ASSERT_NE(LPedido, nullptr);
  QTemporaryDir LFolder;
  TDelayRelay LRelay(0);
  const int LPort = LRelay.Start();

  // Each bound is the count this program reaches, with a little room: attaching (4), the
  // catalogue of the tables the document needs and the tables they lead to (one query per three
  // levels of foreign keys), the root row, one query per level of the walk below it, the
  // rollback and detaching. The Nota takes 25.
  const struct {
    const char* Name;
    std::function<ISliceExporterPtr(TDbConnection*)> Make;
    qint64 Most;
  } LDocuments[] = {
      {"nota-000123", [](TDbConnection* aConnection) { return TNotaFiscalSlice::New(aConnection, "000123"); }, 28},
      {"nfse-1001", [](TDbConnection* aConnection) { return TNFSeSlice::New(aConnection, 1001); }, 27},
      {"pedido-5001",
       // As `doc Pedido 5001` takes it: its names, its key checked and typed, then the export.
       [LPedido](TDbConnection* aConnection) { return LPedido->Exporter(aConnection, QStringList{"5001"}); },
       31},  // 29 or 30: the key checked and typed first, and a turn the two threads may add
  };
  // The walk's thread and the writer's share the link, so a count may move by one or two
  // from run to run: comparisons with the Nota's allow that much.
  constexpr qint64 CJitter = 2;
  qint64 LNota = 0, LNotaBytes = 0;
  for (const auto& LDocument : LDocuments) {
    LRelay.ResetCounts();
    {
      auto LConnection = ConnectThrough(LDemo, LPort);
      LDocument.Make(LConnection.get())->SaveToFile(LFolder.filePath(QString(LDocument.Name) + ".sql"));
    }
    const qint64 LTurns = LRelay.RoundTrips();
    if (LNota == 0) {
      LNota = LTurns;
      LNotaBytes = LRelay.BytesToClient();
    }
    std::cout << "round_trips document=" << LDocument.Name << " export=" << LTurns
              << " bytes_to_client=" << LRelay.BytesToClient() << "\n";
    EXPECT_LE(LTurns, LDocument.Most) << LDocument.Name;
    EXPECT_EQ(LRelay.Connections(), 1) << LDocument.Name;
  }

  // WireCompression=Sim in the settings: the same script in as many round trips, in far fewer
  // bytes. Another value is refused.
  {
    const QString LIni = LFolder.filePath("compressed.ini");
    const QString LSettings = "[Firebird]\r\nUserName=" + ServerUser() + "\r\nPassword=" + ServerPassword() +
                              "\r\nCharacterSet=WIN1252\r\nWireCompression=Sim\r\n[SERVER]\r\nSERVER_NAME=localhost/" +
                              QString::number(LPort) + "\r\n[BANCO]\r\nCAMINHO=" + LDemo.Path() + "\r\n";
    WriteFileBytes(LIni, LSettings.toUtf8());
    LRelay.ResetCounts();
    {
      TDbConnection LConnection;
      LConnection.SetLoginPrompt(false);
      LConnection.SetParams(TSliceConnection::ParametersOf(LIni));
      LConnection.Open();
      TNotaFiscalSlice::New(&LConnection, "000123")->SaveToFile(LFolder.filePath("nota-compressed.sql"));
    }
    std::cout << "round_trips document=nota-000123 compressed export=" << LRelay.RoundTrips()
              << " bytes_to_client=" << LRelay.BytesToClient() << "\n";
    EXPECT_LE(LRelay.RoundTrips(), LNota + CJitter);
    EXPECT_LT(LRelay.BytesToClient() * 2, LNotaBytes);
    EXPECT_EQ(ReadFileBytes(LFolder.filePath("nota-compressed.sql")), ReadFileBytes(LFolder.filePath("nota-000123.sql")));
    WriteFileBytes(LIni, QString(LSettings).replace("WireCompression=Sim", "WireCompression=talvez").toUtf8());
    try {
      TSliceConnection::ParametersOf(LIni);
      ADD_FAILURE() << "WireCompression=talvez was taken";
    } catch (const TCorvaneError& aError) {
      EXPECT_EQ(aError.Message().toStdString(), "WireCompression invalido. Use Sim ou Nao.");
    }
  }

  // The size of the schema costs nothing: 300 more tables, in chains of foreign keys of their
  // own and referencing the document's tables, leave the Nota's count as it was.
  {
    QString LExtra = DemoSql();
    for (int I = 1; I <= 300; ++I)
      LExtra += QString("\nCREATE TABLE EXTRA_%1 (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(40), "
                        "CLICOD INTEGER REFERENCES CLIENTE (CLICOD), PROCOD INTEGER REFERENCES PRODUTO (PROCOD)%2);")
                    .arg(I)
                    .arg(I > 1 ? QString(", ANTERIOR INTEGER REFERENCES EXTRA_%1 (ID)").arg(I - 1) : QString());
    const TTestDatabase LLarge("round-trips-large", LExtra, "WIN1252");
    LRelay.ResetCounts();
    {
      auto LConnection = ConnectThrough(LLarge, LPort);
      TNotaFiscalSlice::New(LConnection.get(), "000123")->SaveToFile(LFolder.filePath("nota-large.sql"));
    }
    std::cout << "round_trips document=nota-000123 tables=334 export=" << LRelay.RoundTrips() << "\n";
    EXPECT_LE(LRelay.RoundTrips(), LNota + CJitter);
    EXPECT_EQ(ReadFileBytes(LFolder.filePath("nota-large.sql")), ReadFileBytes(LFolder.filePath("nota-000123.sql")));
  }

  // The replay of the Nota into an empty database, every phase, with the document's relations
  // as the command line gives them: a dry run, the replay, and the replay again with every row
  // already there. Attaching (4), the relations' names, the transaction, the catalogue of the
  // script's tables in one query and the relations' filters in another, the rows the records
  // meet in one query, the records in a few blocks, short BLOBs within them, the read-back in
  // one query, the rows only in the target a query per depth of the relations, the commit or
  // rollback and detaching. The Nota takes 39, 36 and 37, one more or less from run to run.
  // What was written reads back as the script has it, and the replay again finds every row
  // unchanged.
  const TTestDatabase LEmpty("round-trips-target", DemoSql(false), "WIN1252");
  const TSliceScript LScript = TSliceScript::ReadFile(LFolder.filePath("nota-000123.sql"));
  const QList<const TDocument*> LNotas = LRegistry.ByRoot("NOTAFI");
  ASSERT_EQ(LNotas.size(), 1);
  for (const bool LDryRun : {true, false, false}) {
    LRelay.ResetCounts();
    TDbConnection LTarget;
    TSliceReplayer::OpenTarget(LTarget, Through(LEmpty.Params(""), LPort));
    TSliceReplayer LReplayer(LTarget);
    LReplayer.DryRun(LDryRun).Related(NamedRelations(LTarget, LNotas.first()->ReplayRelations()));
    const TReplayResult LResult = LReplayer.Run(LScript);
    LTarget.Close();
    const qint64 LTurns = LRelay.RoundTrips();
    std::cout << "round_trips document=nota-000123 replay" << (LDryRun ? "-dry-run" : "") << "="
              << LTurns << " inserted=" << LResult.Inserted << "\n";
    EXPECT_LE(LTurns, LDryRun ? 42 : 40);
    EXPECT_EQ(LResult.Divergent, 0);
    EXPECT_EQ(LResult.Inserted + LResult.Unchanged, LScript.Count());
  }
}

// A long relation is read ahead a window at a time: 256 rows where the link is fast, 1,024 where
// reading the root row shows a slow one. The slow link takes fewer round trips for it, and the
// script is the same byte for byte.
TEST(TRoundTripTest, ALongRelationTakesWiderWindowsOverASlowLinkAndGivesTheSameScript) {
  const TTestDatabase LSource("round-trips-long", R"SQL(
CREATE TABLE GRUPO (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(30));
CREATE TABLE PEDIDO (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(30));
CREATE TABLE ITEM (ID INTEGER NOT NULL PRIMARY KEY, PEDIDO_ID INTEGER NOT NULL REFERENCES PEDIDO (ID),
  GRUPO_ID INTEGER REFERENCES GRUPO (ID), NOME VARCHAR(30));
CREATE TABLE NOTA_ITEM (ID INTEGER NOT NULL PRIMARY KEY, ITEM_ID INTEGER NOT NULL REFERENCES ITEM (ID), VALOR INTEGER);
COMMIT;
INSERT INTO PEDIDO VALUES (1, 'grande');
SET TERM ^ ;
EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN
  WHILE (I < 3000) DO BEGIN
    I = I + 1;
    INSERT INTO GRUPO VALUES (:I, 'grupo ' || :I);
    INSERT INTO ITEM VALUES (:I, 1, :I, 'item ' || :I);
    INSERT INTO NOTA_ITEM VALUES (:I, :I, :I * 7);
  END
END^
SET TERM ; ^
)SQL");
  QTemporaryDir LFolder;
  qint64 LTurns[2] = {0, 0};
  const auto LExport = [&](int aDelay) {
    TDelayRelay LRelay(aDelay);
    const int LPort = LRelay.Start();
    {
      auto LConnection = ConnectThrough(LSource, LPort);
      auto LExporter = TSliceExporter::Create(LConnection.get());
      LExporter->Table("PEDIDO")
          ->IncludeChildren("ITEM", "PEDIDO_ID", "ID")
          ->IncludeRelated("ITEM", "NOTA_ITEM", "ITEM_ID", "ID", "")
          ->Key("ID", TValue::Integer(1));
      LExporter->SaveToFile(LFolder.filePath(QString::number(aDelay) + ".sql"));
    }
    std::cout << "round_trips long relation delay_ms=" << aDelay << " export=" << LRelay.RoundTrips() << "\n";
    return LRelay.RoundTrips();
  };
  LTurns[1] = LExport(10);
  // A busy machine may now and then take the loopback's root read for a slow link: the narrow
  // windows must show in one of three runs.
  for (int LTry = 0; LTry < 3 && LTurns[0] <= LTurns[1] + 4; ++LTry) LTurns[0] = LExport(0);
  const QByteArray LScript = ReadFileBytes(LFolder.filePath("0.sql"));
  EXPECT_TRUE(LScript.contains("-- Registros exportados: 9001")) << LScript.right(200).toStdString();
  EXPECT_EQ(ReadFileBytes(LFolder.filePath("10.sql")), LScript);
  // Twelve windows against three, each a query at least for what its rows lead to.
  EXPECT_LT(LTurns[1] + 4, LTurns[0]);
}

// Keys under a case- and accent-insensitive collation, as Brazilian databases have them: items
// name their city in any case and with or without accents, and have deliveries whose codes
// differ in case from the item's. The parents and the relation are read ahead set-wise as
// where the values are equal as stored, in as many round trips, and each row still reaches the
// script under the row that leads to it.
TEST(TRoundTripTest, CaseInsensitiveKeysAreReadAheadSetWiseAsExactOnes) {
  const auto LSchema = [](bool aInsensitive) {
    const QString LCollate = aInsensitive ? " COLLATE WIN_PTBR" : "";
    QString LSql = "CREATE TABLE CIDADE (NOME VARCHAR(40) NOT NULL" + LCollate +
                   ", UF CHAR(2), CONSTRAINT PK_CIDADE PRIMARY KEY (NOME));"
                   "CREATE TABLE PEDIDO (ID INTEGER NOT NULL PRIMARY KEY);"
                   "CREATE TABLE ITEM (ID INTEGER NOT NULL PRIMARY KEY, PEDIDO_ID INTEGER NOT NULL REFERENCES PEDIDO,"
                   " COD VARCHAR(20) NOT NULL" + LCollate + ", CIDADE VARCHAR(40)" + LCollate +
                   ", FOREIGN KEY (CIDADE) REFERENCES CIDADE);"
                   "CREATE TABLE ENTREGA (ID INTEGER NOT NULL PRIMARY KEY, ITEM_COD VARCHAR(20)" + LCollate + ");"
                   "COMMIT; INSERT INTO PEDIDO VALUES (1);";
    const QStringList LCities = {"Sao Paulo", "Joao Pessoa", "Maceio", "Belem", "Goiania"};
    for (int C = 0; C < 100; ++C)
      LSql += QString("INSERT INTO CIDADE VALUES ('%1 %2', 'XX');").arg(LCities[C % 5]).arg(C);
    for (int I = 0; I < 400; ++I) {
      QString LCity = QString("%1 %2").arg(LCities[I % 5]).arg(I % 100);
      if (aInsensitive && I % 4 == 1) LCity = LCity.toUpper();
      if (aInsensitive && I % 4 == 2) LCity = LCity.toLower();
      if (aInsensitive && I % 4 == 3) LCity.replace("a", QString::fromUtf8("\xC3\xA1"));
      LSql += QString("INSERT INTO ITEM VALUES (%1, 1, 'Cod-%1', '%2');").arg(I).arg(LCity);
      LSql += QString("INSERT INTO ENTREGA VALUES (%1, '%2');").arg(I).arg(aInsensitive ? QString("COD-%1").arg(I)
                                                                                        : QString("Cod-%1").arg(I));
    }
    return LSql;
  };
  QTemporaryDir LFolder;
  TDelayRelay LRelay(0);
  const int LPort = LRelay.Start();
  qint64 LTurns[2] = {0, 0};
  for (const bool LInsensitive : {false, true}) {
    const TTestDatabase LSource(LInsensitive ? "round-trips-ptbr" : "round-trips-exact", LSchema(LInsensitive), "WIN1252");
    LRelay.ResetCounts();
    {
      auto LConnection = ConnectThrough(LSource, LPort);
      auto LExporter = TSliceExporter::Create(LConnection.get());
      LExporter->Table("PEDIDO")
          ->IncludeChildren("ITEM", "PEDIDO_ID", "ID")
          ->IncludeRelated("ITEM", "ENTREGA", "ITEM_COD", "COD", "")
          ->Key("ID", TValue::Integer(1));
      LExporter->SaveToFile(LFolder.filePath("ci.sql"));
    }
    LTurns[LInsensitive ? 1 : 0] = LRelay.RoundTrips();
    std::cout << "round_trips case_insensitive=" << LInsensitive << " export=" << LTurns[LInsensitive ? 1 : 0] << "\n";
    // Every row, each delivery under its own item and each city once.
    const QByteArray LScript = ReadFileBytes(LFolder.filePath("ci.sql"));
    EXPECT_TRUE(LScript.contains("-- Registros exportados: 901\r\n")) << LScript.right(200).toStdString();
    EXPECT_EQ(LScript.count("UPDATE OR INSERT INTO \"CIDADE\""), 100);
    for (int I = 0; I < 400; I += 37)
      EXPECT_TRUE(LScript.contains(QString("-- ENTREGA | ID=%1\r\n-- Filho de ITEM | ID=%1\r\n").arg(I).toUtf8())) << I;
  }
  EXPECT_LE(LTurns[1], LTurns[0] + 2);
}

}  // namespace
