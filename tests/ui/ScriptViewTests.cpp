// The script viewer driven as an analyst would: a script opened from the main window (dropped,
// chosen in the title bar, or the one an export just wrote), its rows under the rows that
// brought them, values decoded, masked columns marked, search and copy, the picture, a
// damaged script named beside its field, and a large script read without freezing the window.
#include "Corvane.Literals.h"
#include "Corvane.MainForm.h"
#include "Corvane.ReproduzirView.h"
#include "Corvane.ScriptFormat.h"
#include "Corvane.ScriptView.h"
#include "UiTestSupport.h"

#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

QByteArray ScriptBytes(const QStringList& aRecords, int aCount, const QString& aNote = {}) {
  QStringList LLines;
  for (const QLatin1StringView LLine : ScriptFormat::CHeader) LLines << LLine;
  if (!aNote.isEmpty()) LLines.insert(ScriptFormat::CNotesAt, aNote);
  LLines += aRecords;
  LLines << "-- Registros exportados: " + QString::number(aCount) << "COMMIT;";
  return (LLines.join("\r\n") + "\r\n").toUtf8();
}

TScriptView* WaitRead(TScriptView* aView) {
  EXPECT_TRUE(WaitFor([aView] { return !aView->Lendo(); }, 60000));
  return aView;
}

int RowOf(const TScriptView& aView, const QString& aColumn) {
  for (int I = 0; I < aView.grdValores->rowCount(); ++I)
    if (aView.grdValores->item(I, 0)->text() == aColumn) return I;
  return -1;
}

class TScriptViewTest : public TUiTest {};

}  // namespace

TEST_F(TScriptViewTest, AnAnalystOpensReadsSearchesAndCopiesWithoutADatabase) {
  const TSqlLiterals LWriter("UTF8");
  QString LObservacao;
  for (int I = 0; I < 120; ++I) LObservacao += "Linha " + QString::number(I) + " da observação, com ç e ã.\n";
  const QString LScript = FConfigFolder.filePath("Cliente_7.sql");
  WriteFileBytes(FConfigFolder.filePath("regras.ini"), "[Mascaramento]\r\nCLIENTE.CPF=cpf\r\n");
  // The referenced city comes first, its bringer after it; the order comes after both.
  WriteFileBytes(
      LScript,
      ScriptBytes(
          {"-- CIDADE | ID=1", "-- Referenciado por CLIENTE | ID=7; vinculo: CIDADE -> CIDADE.ID; FK: FK_CLIENTE_CIDADE",
           "UPDATE OR INSERT INTO \"CIDADE\" (\"ID\", \"NOME\") VALUES (1, " +
               LWriter.Literal(TValue::Text(QString::fromUtf8("São Paulo")), "N") + ") MATCHING (\"ID\");",
           "-- CLIENTE | ID=7", "-- Registro principal selecionado para exportacao.",
           "UPDATE OR INSERT INTO \"CLIENTE\" (\"ID\", \"CIDADE\", \"CPF\", \"OBS\", \"FOTO\", \"NASC\") VALUES (7, 1, " +
               LWriter.Literal(TValue::Text("123.456.789-09"), "C") + ", " +
               LWriter.Literal(TValue::TextBlob(LObservacao), "O") + ", " +
               LWriter.Literal(TValue::Bytes(QByteArray("\x89PNG", 4)), "F") + ", NULL) MATCHING (\"ID\");",
           "-- PEDIDO | ID=70", "-- Filho de CLIENTE | ID=7",
           "UPDATE OR INSERT INTO \"PEDIDO\" (\"ID\", \"CLIENTE\", \"EMISSAO\") VALUES (70, 7, "
           "TIMESTAMP '2024-01-31 13:45:00.1234') MATCHING (\"ID\");"},
          3, QString(ScriptFormat::CMaskNoteStart) + "regras.ini com a chave da equipe."));

  TCorvaneView LMain;
  LMain.show();
  QCoreApplication::processEvents();
  // A .sql dropped onto the main window opens in a viewer of its own.
  QMimeData LData;
  LData.setUrls({QUrl::fromLocalFile(LScript), QUrl::fromLocalFile(FConfigFolder.filePath("regras.ini"))});
  QDragEnterEvent LEnter(QPoint(300, 300), Qt::CopyAction, &LData, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&LMain, &LEnter);
  EXPECT_TRUE(LEnter.isAccepted());
  QDropEvent LDrop(QPointF(300, 300), Qt::CopyAction, &LData, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&LMain, &LDrop);
  QList<TScriptView*> LViews = LMain.findChildren<TScriptView*>(Qt::FindDirectChildrenOnly);
  ASSERT_EQ(LViews.size(), 1);
  TScriptView& LView = *WaitRead(LViews.first());
  ASSERT_TRUE(LView.Modelo());
  EXPECT_TRUE(LView.lblErroScript->isHidden());
  EXPECT_EQ(LView.lblResumo->text(),
            "3 registros em 3 tabelas · documento de CLIENTE · mascarado pelas regras de regras.ini");

  // The tree as the walk made it: the root, and under it the city it referenced and its order.
  QAbstractItemModel* LTree = LView.trvDocumento->model();
  ASSERT_EQ(LTree->rowCount(), 1);
  const QModelIndex LRoot = LTree->index(0, 0);
  EXPECT_EQ(LTree->data(LRoot).toString(), "CLIENTE | ID=7");
  EXPECT_EQ(LTree->data(LRoot.siblingAtColumn(1)).toString(), "registro principal");
  ASSERT_EQ(LTree->rowCount(LRoot), 2);
  EXPECT_EQ(LTree->data(LTree->index(0, 0, LRoot)).toString(), "CIDADE | ID=1");
  EXPECT_EQ(LTree->data(LTree->index(0, 1, LRoot)).toString(), "referenciado pela FK FK_CLIENTE_CIDADE");
  EXPECT_EQ(LTree->data(LTree->index(1, 0, LRoot)).toString(), "PEDIDO | ID=70");
  EXPECT_EQ(LTree->data(LTree->index(1, 1, LRoot)).toString(), "filho (relação do documento)");

  LView.trvDocumento->setCurrentIndex(LTree->index(0, 0, LRoot));
  EXPECT_TRUE(LView.lblRegistro->text().contains("referenciado por CLIENTE | ID=7 pela FK FK_CLIENTE_CIDADE"));
  EXPECT_EQ(LView.grdValores->item(RowOf(LView, "NOME"), 1)->text(), QString::fromUtf8("São Paulo"));
  LView.trvDocumento->setCurrentIndex(LTree->index(1, 0, LRoot));
  EXPECT_EQ(LView.grdValores->item(RowOf(LView, "EMISSAO"), 1)->text(), "2024-01-31 13:45:00.1234");

  // The root's values: masked column marked, NULL, a long text whole and scrollable, bytes as
  // size, hash and the first of them.
  LView.trvDocumento->setCurrentIndex(LRoot);
  ASSERT_EQ(LView.grdValores->rowCount(), 6);
  EXPECT_EQ(LView.grdValores->item(RowOf(LView, "CPF"), 2)->text(), "mascarado");
  EXPECT_EQ(LView.grdValores->item(RowOf(LView, "ID"), 2)->text(), "chave");
  EXPECT_EQ(LView.grdValores->item(RowOf(LView, "NASC"), 1)->text(), "NULL");
  EXPECT_TRUE(LView.grdValores->item(RowOf(LView, "FOTO"), 1)->text().startsWith("4 bytes, SHA-256 "));
  EXPECT_TRUE(LView.grdValores->item(RowOf(LView, "FOTO"), 1)->text().endsWith(", 89 50 4E 47"));
  EXPECT_TRUE(LView.grdValores->item(RowOf(LView, "OBS"), 1)->text().startsWith("Linha 0 da observação, com ç e ã.\\nLinha 1"));
  LView.grdValores->setCurrentCell(RowOf(LView, "OBS"), 1);
  EXPECT_EQ(LView.mmoValor->toPlainText(), LObservacao);
  ASSERT_TRUE(LView.btnCopiarValor->isEnabled());
  LView.btnCopiarValor->click();
  EXPECT_EQ(QApplication::clipboard()->text(), LObservacao);
  LView.grdValores->setCurrentCell(RowOf(LView, "FOTO"), 1);
  LView.btnCopiarValor->click();
  EXPECT_EQ(QApplication::clipboard()->text(), "89504E47");

  // Rows per table, and the picture: a box per table, an arrow per link walked.
  ASSERT_EQ(LView.grdTabelas->rowCount(), 3);
  EXPECT_EQ(LView.grdTabelas->item(1, 0)->text(), "CLIENTE");
  EXPECT_EQ(LView.grdTabelas->item(1, 1)->text(), "1");
  EXPECT_EQ(LView.pbxDesenho->Boxes().size(), 3);
  ASSERT_EQ(LView.pbxDesenho->Arrows().size(), 2);
  EXPECT_EQ(LView.pbxDesenho->Arrows()[0].ForeignKey, "FK_CLIENTE_CIDADE");
  EXPECT_TRUE(LView.pbxDesenho->Arrows()[1].Relation);
  EXPECT_LT(LView.pbxDesenho->Boxes()["CLIENTE"].left(), LView.pbxDesenho->Boxes()["PEDIDO"].left());

  // Search by value across the script: the CPF typed with or without its punctuation; a name
  // in any case, with or without its accents.
  for (const QString LTyped : {"12345678909", "123.456.789-09", "paulo", "SAO PAULO", "são paulo", "SÃo PaUlO"}) {
    const bool LName = LTyped.contains(u'p') || LTyped.contains(u'P');
    LView.edtBusca->setText(LTyped);
    LView.btnBuscar->click();
    ASSERT_TRUE(WaitFor([&LView] { return !LView.Buscando(); }, 30000));
    ASSERT_EQ(LView.lstBusca->model()->rowCount(), 1) << LTyped.toStdString();
    EXPECT_EQ(LView.RegistroSelecionado(), LName ? 0 : 1) << LTyped.toStdString();
    EXPECT_EQ(LView.grdValores->currentRow(), RowOf(LView, LName ? "NOME" : "CPF")) << LTyped.toStdString();
  }
  LView.edtBusca->setText("observacao, com c e a");
  LView.btnBuscar->click();
  ASSERT_TRUE(WaitFor([&LView] { return !LView.Buscando(); }, 30000));
  EXPECT_EQ(LView.lstBusca->model()->rowCount(), 1);
  EXPECT_EQ(LView.RegistroSelecionado(), 1);
  // Reproduzir... opens the replay window with this script.
  EXPECT_EQ(LView.CriarReproducao()->edtScript->text(), QDir::toNativeSeparators(LScript));

  // A script cut short: the records before the cut are shown, the break beside the Script
  // field; it is not offered for replay. Cut inside a record, that record is left out whole.
  const QString LCut = FConfigFolder.filePath("cortado.sql");
  WriteFileBytes(LCut, ReadFileBytes(LScript).left(ReadFileBytes(LScript).size() / 2));
  LView.AbrirScript(LCut);
  WaitRead(&LView);
  EXPECT_FALSE(LView.lblErroScript->isHidden());
  EXPECT_TRUE(LView.lblErroScript->text().startsWith("Script incompleto: O arquivo termina na linha "))
      << LView.lblErroScript->text().toStdString();
  EXPECT_TRUE(LView.lblErroScript->text().contains(" sem o rodape: esta incompleto. Lido ate a linha 9: 1 registro; o "
                                                   "que vinha depois foi perdido."))
      << LView.lblErroScript->text().toStdString();
  ASSERT_EQ(LTree->rowCount(), 1);
  EXPECT_EQ(LTree->data(LTree->index(0, 0)).toString(), "CIDADE | ID=1");
  LView.trvDocumento->setCurrentIndex(LTree->index(0, 0));
  EXPECT_EQ(LView.grdValores->item(RowOf(LView, "NOME"), 1)->text(), QString::fromUtf8("São Paulo"));
  EXPECT_FALSE(LView.btnReproduzir->isEnabled());
  // Cut just after a whole record: every record before it, none lost.
  const QByteArray LWhole = ReadFileBytes(LScript);
  WriteFileBytes(LCut, LWhole.left(LWhole.indexOf("-- PEDIDO | ID=70")));
  LView.AbrirScript(LCut);
  WaitRead(&LView);
  EXPECT_TRUE(LView.lblErroScript->text().contains(": 2 registros; o que vinha depois foi perdido."))
      << LView.lblErroScript->text().toStdString();
  // Nothing readable (cut in the header): the reason alone, as for any damaged script.
  WriteFileBytes(LCut, LWhole.left(LWhole.indexOf("SET AUTODDL")));
  LView.AbrirScript(LCut);
  WaitRead(&LView);
  EXPECT_EQ(LView.lblErroScript->text(), "Arquivo nao e um script do Corvane: cabecalho ausente ou diferente (linha 6).");
  EXPECT_EQ(LTree->rowCount(), 0);
  EXPECT_FALSE(LView.btnReproduzir->isEnabled());

  // A large script: read on a thread, the tree filling in batches while the window answers.
  QStringList LMany;
  const int LItems = 60000;
  LMany << "-- NOTA | ID=1" << "-- Registro principal selecionado para exportacao."
        << "UPDATE OR INSERT INTO \"NOTA\" (\"ID\") VALUES (1) MATCHING (\"ID\");";
  for (int I = 1; I <= LItems; ++I)
    LMany << "-- ITEM | ID=" + QString::number(I) << "-- Filho de NOTA | ID=1"
          << "UPDATE OR INSERT INTO \"ITEM\" (\"ID\", \"NOTA\", \"DESCRICAO\") VALUES (" + QString::number(I) + ", 1, " +
                 LWriter.Literal(TValue::Text("Item " + QString::number(I) + " com uma descrição razoável"), "D") +
                 ") MATCHING (\"ID\");";
  const QString LLarge = FConfigFolder.filePath("grande.sql");
  WriteFileBytes(LLarge, ScriptBytes(LMany, LItems + 1));
  int LTicks = 0, LTicksWithRows = 0;
  QTimer LTick;
  QObject::connect(&LTick, &QTimer::timeout, [&] {
    ++LTicks;
    if (LView.Lendo() && LTree->rowCount() > 0) ++LTicksWithRows;
  });
  LTick.start(1);
  LView.AbrirScript(LLarge);
  EXPECT_TRUE(LView.Lendo());
  WaitRead(&LView);
  LTick.stop();
  ASSERT_TRUE(LView.Modelo());
  EXPECT_EQ(LView.Modelo()->Count(), LItems + 1);
  EXPECT_GE(LView.Lotes(), 3);
  EXPECT_GT(LTicksWithRows, 0) << LTicks;  // rows shown, and the window answering, before the end
  ASSERT_EQ(LTree->rowCount(), 1);
  EXPECT_EQ(LTree->rowCount(LTree->index(0, 0)), LItems);
  LView.close();

  // The title bar's Abrir script..., and the script an export has just written.
  FDialogs->OpenAnswer = LScript;
  LMain.btnAbrirScript->click();
  LViews = LMain.findChildren<TScriptView*>(Qt::FindDirectChildrenOnly);
  ASSERT_FALSE(LViews.isEmpty());
  EXPECT_EQ(WaitRead(LViews.last())->Modelo()->Count(), 3);
  LViews.last()->close();
  const TTestDatabase LSource("viewer-source", NFSeSchema());
  WriteConfig(LSource.Path());
  FDialogs->CancelSave = false;
  FDialogs->SaveAnswer = FConfigFolder.filePath("NFSe_42.sql");
  EXPECT_TRUE(LMain.pnlScriptGerado->isHidden());
  LMain.edtNFSID->setText("42");
  LMain.btnGerarScript->click();
  ASSERT_TRUE(WaitFor([&LMain] { return !LMain.Exporting(); }));
  ASSERT_FALSE(LMain.pnlScriptGerado->isHidden());
  EXPECT_EQ(LMain.lblScriptGerado->text(), "Script gerado: NFSe_42.sql");
  LMain.btnAbrirScriptGerado->click();
  TScriptView* LGenerated = WaitRead(LMain.findChildren<TScriptView*>(Qt::FindDirectChildrenOnly).last());
  ASSERT_TRUE(LGenerated->Modelo());
  EXPECT_EQ(LGenerated->Modelo()->Script().RootTable(), "NFSRES");
  EXPECT_EQ(LGenerated->Arquivo(), FConfigFolder.filePath("NFSe_42.sql"));
  LGenerated->close();
}

int main(int argc, char** argv) { return RunUiTests(argc, argv); }
