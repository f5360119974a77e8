// What the main window remembers between uses, in the user's settings (the test's own file):
// the masking choice, the last document of each kind, where scripts are opened from, and the
// recent scripts listed under the log to open or replay again.
#include "Corvane.MainForm.h"
#include "Corvane.RecentesPanel.h"
#include "Corvane.ReproduzirView.h"
#include "Corvane.ScriptFormat.h"
#include "Corvane.ScriptView.h"
#include "UiTestSupport.h"

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

QByteArray EmptyScript() {
  QStringList LLines;
  for (const QLatin1StringView LLine : ScriptFormat::CHeader) LLines << LLine;
  LLines << "-- Registros exportados: 0" << "COMMIT;";
  return (LLines.join("\r\n") + "\r\n").toUtf8();
}

class TRememberedTest : public TUiTest {};

}  // namespace

TEST_F(TRememberedTest, MainWindowRemembersMaskingDocumentsFoldersAndRecentScripts) {
  QTemporaryDir LSaved, LOpened;
  const QString LFirst = LOpened.filePath("NFSe_1003.sql"), LSecond = LSaved.filePath("NotaFiscal_000123.sql");
  WriteFileBytes(LFirst, EmptyScript());
  WriteFileBytes(LSecond, EmptyScript());
  const QString LDocuments = SettingsFile("documentos.ini");
  WriteFileBytes(LDocuments, "[Pedido]\r\nTitulo=Pedido de Venda\r\nTabela=PEDRES\r\nChave=PEDNUM\r\n"
                             "[Item]\r\nTitulo=Item de pedido de venda com um titulo comprido\r\nTabela=PEDPRO\r\n"
                             "Chave=PEDNUM,ITEM\r\nBusca=DESCRICAO\r\n");
  struct TRemove {
    QString File;
    ~TRemove() { QFile::remove(File); }
  } LRemove{LDocuments};
  {
    TCorvaneView LMain;
    LMain.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(LMain.pnlRecentes->isHidden());  // nothing yet
    EXPECT_FALSE(LMain.chkMascarar->isChecked());
    EXPECT_TRUE(LMain.edtNFSID->text().isEmpty());
    LMain.chkMascarar->setChecked(true);
    LMain.edtNFSID->setText("1003");
    LMain.btnGerarScript->click();
    LMain.edtNotaNum->setText("000123");
    LMain.btnGerarNotaFiscalScript->click();
    // The document chosen and its keys, typed; a search column keeps its label while typed in.
    LMain.cbxDocumento->setCurrentIndex(1);
    ASSERT_EQ(LMain.edtChaves.size(), 2);
    LMain.edtChaves[0]->setText("77");
    LMain.edtChaves[1]->setText("3");
    LMain.btnGerarDocumento->click();
    ASSERT_EQ(LMain.edtBuscas.size(), 1);
    LMain.edtBuscas[0]->setText("parafuso");
    const TLabel* LLabel = LMain.pnlChaves->findChild<TLabel*>("lblBuscaDESCRICAO");
    ASSERT_TRUE(LLabel);
    EXPECT_EQ(LLabel->text(), "DESCRICAO");
    EXPECT_TRUE(LLabel->isVisible());

    // "Abrir script..." starts where scripts were last saved, then where one was last opened;
    // never the program's folder once either is known.
    TUserSettings::SetSaveFolder(LSaved.path());
    FDialogs->OpenAnswer = LFirst;
    LMain.btnAbrirScript->click();
    LMain.btnAbrirScript->click();
    ASSERT_EQ(FDialogs->OpenRequests.size(), 2);
    EXPECT_EQ(FDialogs->OpenRequests[0].Directory, LSaved.path());
    EXPECT_EQ(FDialogs->OpenRequests[1].Directory, LOpened.path());
    // Each script opened goes first in the list, which shows under the log.
    LMain.AbrirVisualizador(LSecond);
    EXPECT_FALSE(LMain.pnlRecentes->isHidden());
    ASSERT_EQ(LMain.pnlRecentes->lstRecentes->count(), 2);
    EXPECT_EQ(LMain.pnlRecentes->Selecionado().toStdString(), LSecond.toStdString());
    EXPECT_TRUE(LMain.pnlRecentes->lstRecentes->item(0)->text().startsWith("NotaFiscal_000123.sql"));
    EXPECT_LE(LMain.pnlRecentes->geometry().bottom(), LMain.pnlLogIndex->height());
    EXPECT_GT(LMain.mmoLog->height(), 300);
    for (TScriptView* LView : LMain.findChildren<TScriptView*>()) delete LView;
  }
  EXPECT_TRUE(TUserSettings::Masking());

  // Another day: the window comes back as it was left.
  TCorvaneView LMain;
  LMain.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(LMain.chkMascarar->isChecked());
  EXPECT_EQ(LMain.edtNFSID->text(), "1003");
  EXPECT_EQ(LMain.edtNotaNum->text(), "000123");
  EXPECT_EQ(LMain.cbxDocumento->currentIndex(), 1);
  ASSERT_EQ(LMain.edtChaves.size(), 2);
  EXPECT_EQ(LMain.edtChaves[0]->text(), "77");
  EXPECT_EQ(LMain.edtChaves[1]->text(), "3");
  ASSERT_EQ(LMain.pnlRecentes->lstRecentes->count(), 2);

  // The list replays the script chosen in it, and opens it in the viewer.
  LMain.pnlRecentes->lstRecentes->setCurrentRow(1);
  QString LReplayed;
  QTimer::singleShot(0, [&] {
    const auto LViews = LMain.findChildren<TReproduzirView*>();
    if (LViews.size() != 1) return;
    LReplayed = LViews.first()->edtScript->text();
    LViews.first()->close();
  });
  LMain.pnlRecentes->btnReproduzirRecente->click();
  EXPECT_EQ(LReplayed, QDir::toNativeSeparators(LFirst));
  LMain.pnlRecentes->btnAbrirRecente->click();
  const auto LViewers = LMain.findChildren<TScriptView*>();
  ASSERT_EQ(LViewers.size(), 1);
  EXPECT_EQ(LViewers.first()->edtScript->text(), QDir::toNativeSeparators(LFirst));
  EXPECT_EQ(TUserSettings::RecentScripts(), (QStringList{LFirst, LSecond}));

  // A script deleted since is no longer offered; with none left the list goes.
  QFile::remove(LSecond);
  LMain.AtualizarRecentes();
  EXPECT_EQ(LMain.pnlRecentes->lstRecentes->count(), 1);
  QFile::remove(LFirst);
  LMain.AtualizarRecentes();
  EXPECT_TRUE(LMain.pnlRecentes->isHidden());
  LMain.chkMascarar->setChecked(false);
  EXPECT_FALSE(TUserSettings::Masking());
}

int main(int argc, char** argv) { return RunUiTests(argc, argv); }
