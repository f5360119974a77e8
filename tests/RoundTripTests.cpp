// Round trips are what a slow link costs, whatever the machine: a relay on loopback counts the
// request/response turns of the export and the replay of the demo documents, so that a change
// that adds chatter fails here. Counts, never times.
#include "Corvane.Documents.h"
#include "Corvane.Relay.h"
#include "Corvane.Replayer.h"
#include "Corvane.Scenario.NFSe.h"
#include "Corvane.Scenario.NotaFiscal.h"
#include "Corvane.ScriptReader.h"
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

  // Each bound is the count this program reaches, with a little room: attaching, the catalogue
  // of the tables the document needs, the rows of each level, the rollback and detaching.
  const struct {
    const char* Name;
    std::function<ISliceExporterPtr(TDbConnection*)> Make;
    qint64 Most;
  } LDocuments[] = {
      {"nota-000123", [](TDbConnection* aConnection) { return TNotaFiscalSlice::New(aConnection, "000123"); }, 200},
      {"nfse-1001", [](TDbConnection* aConnection) { return TNFSeSlice::New(aConnection, 1001); }, 120},
      {"pedido-5001",
       [LPedido](TDbConnection* aConnection) {
         ISliceExporterPtr LExporter = LPedido->Configure(aConnection);
         LExporter->Key("PEDNUM", KeyValuesOf(*aConnection, "PEDRES", {{"PEDNUM", "5001"}}).first());
         return LExporter;
       },
       120},
  };
  for (const auto& LDocument : LDocuments) {
    LRelay.ResetCounts();
    {
      auto LConnection = ConnectThrough(LDemo, LPort);
      LDocument.Make(LConnection.get())->SaveToFile(LFolder.filePath(QString(LDocument.Name) + ".sql"));
    }
    const qint64 LTurns = LRelay.RoundTrips();
    std::cout << "round_trips document=" << LDocument.Name << " export=" << LTurns << "\n";
    EXPECT_LE(LTurns, LDocument.Most) << LDocument.Name;
    EXPECT_EQ(LRelay.Connections(), 1) << LDocument.Name;
  }

  // The replay of the Nota into an empty database, every phase.
  const TTestDatabase LEmpty("round-trips-target", DemoSql(false), "WIN1252");
  const TSliceScript LScript = TSliceScript::ReadFile(LFolder.filePath("nota-000123.sql"));
  for (const bool LDryRun : {true, false, false}) {
    LRelay.ResetCounts();
    TDbConnection LTarget;
    TSliceReplayer::OpenTarget(LTarget, Through(LEmpty.Params(""), LPort));
    TSliceReplayer LReplayer(LTarget);
    LReplayer.DryRun(LDryRun);
    const TReplayResult LResult = LReplayer.Run(LScript);
    LTarget.Close();
    const qint64 LTurns = LRelay.RoundTrips();
    std::cout << "round_trips document=nota-000123 replay" << (LDryRun ? "-dry-run" : "") << "="
              << LTurns << " inserted=" << LResult.Inserted << "\n";
    EXPECT_LE(LTurns, 600);
  }
}

}  // namespace
