// The desktop's masked export is strict: personal data outside the rules writes nothing and
// opens a panel of its own, from which the analyst has rules suggested or writes the script all
// the same, named and marked as partly masked.
#include "Corvane.Dialogs.h"
#include "Corvane.ForaDasRegrasView.h"
#include "Corvane.MainForm.h"
#include "ExportObservation.h"
#include "TestDatabase.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

class TMaskPanelTest : public TUiTest {
protected:
  void SetUp() override {
    TUiTest::SetUp();
    FView = std::make_unique<TCorvaneView>();
    FView->show();
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    WaitFor([this] { return !FView->Exporting(); });
    FView.reset();
    TUiTest::TearDown();
  }
  std::unique_ptr<TCorvaneView> FView;
};

TEST_F(TMaskPanelTest, PersonalDataOutsideTheRulesWritesNothingAndTheAnalystChoosesWhatNext) {
  // The service invoice's item names its customer's contact and CPF: no rule masks it.
  TTestDatabase LDatabase("mask-panel", QString(NFSeSchema()) +
                                            "UPDATE NFSPRO SET DESCRICAO = 'Visita do Sr. Antônio Gonçalves, "
                                            "CPF 529.982.247-25' WHERE ITEM = 2;\n");
  WriteConfig(LDatabase.Path());
  WriteFileBytes(SettingsFile("mascaramento.ini"), "[Mascaramento]\r\nCLIENTE.NOME=nome\r\n");
  QTemporaryDir LFolder;
  const QString LMasked = LFolder.filePath("NFSe_42_mascarado.sql");
  FDialogs->CancelSave = false;
  FDialogs->SaveAnswer = LMasked;
  FView->edtNFSID->setText("42");
  FView->chkMascarar->setChecked(true);

  // Closed: nothing written, the panel listed the column and what it holds.
  FView->btnGerarScript->click();
  ASSERT_TRUE(WaitFor([this] { return !FView->Exporting(); }));
  ASSERT_EQ(FDialogs->ForaDasRegrasShown.size(), 1);
  EXPECT_EQ(FDialogs->ForaDasRegrasShown[0], QStringList({"NFSPRO.DESCRICAO: 1 nome, 1 CPF"}));
  EXPECT_FALSE(QFileInfo::exists(LMasked));
  EXPECT_EQ(FDialogs->SaveRequests.size(), 1);

  // All the same: asked again without "_mascarado", written, its header saying what is partial.
  FDialogs->ForaDasRegrasAnswer = TForaDasRegras::frGerarMesmoAssim;
  const QString LPartial = LFolder.filePath("NFSe_42.sql");
  FDialogs->SaveAnswer = LPartial;
  FView->btnGerarScript->click();
  ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(LPartial) && !FView->Exporting(); }));
  ASSERT_EQ(FDialogs->SaveRequests.size(), 3);
  EXPECT_EQ(QFileInfo(FDialogs->SaveRequests[2].ProposedFile).fileName(), "NFSe_42.sql");
  EXPECT_FALSE(QFileInfo::exists(LMasked));
  const QByteArray LScript = ReadFileBytes(LPartial);
  EXPECT_TRUE(LScript.contains("Mascaramento parcial: dados pessoais fora das regras em NFSPRO.DESCRICAO. "
                               "Colunas mascaradas: CLIENTE.NOME."))
      << LScript.left(800).toStdString();

  // Rules of the analyst's choosing, remembered: the item's text masked as well, nothing refused.
  const QString LChosen = LFolder.filePath("regras-do-cliente.ini");
  WriteFileBytes(LChosen, "[Mascaramento]\r\nCLIENTE.NOME=nome\r\nNFSPRO.DESCRICAO=texto_livre\r\n");
  FDialogs->OpenAnswer = LChosen;
  FView->btnRegras->click();
  EXPECT_TRUE(FView->chkMascarar->toolTip().contains(QDir::toNativeSeparators(LChosen)));
  TCorvaneView LAgain;  // another window, as at the next start
  EXPECT_EQ(LAgain.ArquivoDeRegras(), LChosen);
  const QString LFull = LFolder.filePath("NFSe_42_mascarado.sql");
  FDialogs->SaveAnswer = LFull;
  FDialogs->ForaDasRegrasAnswer = TForaDasRegras::frFechar;
  FView->btnGerarScript->click();
  ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(LFull) && !FView->Exporting(); }));
  EXPECT_EQ(FDialogs->ForaDasRegrasShown.size(), 2);
  EXPECT_TRUE(ReadFileBytes(LFull).contains("pelas regras de regras-do-cliente.ini com chave aleatoria desta exportacao. "
                                            "Colunas mascaradas: CLIENTE.NOME, NFSPRO.DESCRICAO."));

  // The panel itself: each column in a row of its own, and the three ways on.
  TForaDasRegrasView LPanel(FView.get(), {"NFSPRO.DESCRICAO: 1 nome, 1 CPF", "CLIENTE.FONE: 1 telefone"},
                            "/x/mascaramento.ini");
  ASSERT_EQ(LPanel.grdAchados->rowCount(), 2);
  EXPECT_EQ(LPanel.grdAchados->item(0, 0)->text(), "NFSPRO.DESCRICAO");
  EXPECT_EQ(LPanel.grdAchados->item(0, 1)->text(), "1 nome, 1 CPF");
  EXPECT_EQ(LPanel.btnSugerirRegras->text(), "Sugerir regras...");
  EXPECT_EQ(LPanel.btnGerarMesmoAssim->text(), "Gerar mesmo assim");
  LPanel.btnGerarMesmoAssim->click();
  EXPECT_EQ(LPanel.Escolha(), TForaDasRegras::frGerarMesmoAssim);
}

}  // namespace

int main(int argc, char** argv) { return RunUiTests(argc, argv); }
