// The desktop installed and started for the first time: with no config.ini beside it nor in the
// user's folder it opens the form of the source database instead of failing; the form tests
// the connection, saves config.ini where the settings live (readable by the user alone), and the
// window then reads it. "Sobre" gives the version and where the settings live.
#include "Corvane.DestinoView.h"
#include "Corvane.MainForm.h"
#include "Corvane.Version.h"
#include "UiTestSupport.h"

#include <QDir>
#include <QFileInfo>

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

class TFirstRunTest : public TUiTest {
protected:
  static void SetUpTestSuite() { FDatabase = new TTestDatabase("first-run", NFSeSchema()); }
  static void TearDownTestSuite() {
    delete FDatabase;
    FDatabase = nullptr;
  }
  static TTestDatabase* FDatabase;
};
TTestDatabase* TFirstRunTest::FDatabase = nullptr;

TEST_F(TFirstRunTest, WithoutSettingsTheSourceFormTestsAndSavesThemInTheUsersFolder) {
  // No config.ini named, none beside the program: the user's folder, the test's own.
  if (QFileInfo::exists(TSettingsFolder::ExecutableFolder() + "/config.ini"))
    GTEST_SKIP() << "a config.ini lies beside the test program";
  TSliceConnection::SetConfigFile({});
  const QString LFile = FConfigFolder.filePath("xdg/Corvane/config.ini");
  ASSERT_EQ(TSliceConnection::ConfigFile(), LFile);
  QDir(FConfigFolder.filePath("xdg")).removeRecursively();  // not even the folder exists yet

  TCorvaneView LView;
  LView.show();
  EXPECT_EQ(LView.lblOrigem->text(), "Origem: não configurado");

  // Cancelled: the window stays, and says where the settings go.
  LView.PrimeiroUso();
  EXPECT_EQ(FDialogs->OrigemAsked, 1);
  EXPECT_TRUE(LView.mmoLog->toPlainText().contains("Sem configuração: informe o banco de origem em " + LFile))
      << LView.mmoLog->toPlainText().toStdString();

  // The form as the operator fills it: a refused password first, then the right one.
  QString LTitle, LFirstTest, LSecondTest;
  bool LNameShown = true, LRememberShown = true;
  FDialogs->OrigemAnswer = [&](QWidget* aParent, TDestino* aOrigem) {
    TDestinoView LForm(aParent, *aOrigem, TDestinoView::TModo::dmOrigem);
    LForm.show();
    LTitle = LForm.lblTitulo->text();
    LNameShown = LForm.edtNome->isVisible();
    LRememberShown = LForm.chkLembrarSenha->isVisible();
    EXPECT_TRUE(LForm.lblArquivo->text().contains(LFile)) << LForm.lblArquivo->text().toStdString();
    LForm.edtBanco->setText(FDatabase->Path());
    LForm.edtUsuario->setText(ServerUser());
    LForm.edtSenha->setText("errada");
    LForm.btnTestar->click();
    LFirstTest = LForm.lblResultado->text();
    LForm.edtSenha->setText(ServerPassword());
    LForm.btnTestar->click();
    LSecondTest = LForm.lblResultado->text();
    LForm.btnSalvar->click();
    *aOrigem = LForm.Destino();
    return LForm.Salvo();
  };
  LView.PrimeiroUso();
  EXPECT_EQ(FDialogs->OrigemAsked, 2);
  EXPECT_EQ(LTitle, "Origem: banco do cliente");
  EXPECT_FALSE(LNameShown);
  EXPECT_FALSE(LRememberShown);
  EXPECT_TRUE(LFirstTest.startsWith("Usuario ou senha recusados pelo servidor do banco de origem"))
      << LFirstTest.toStdString();
  EXPECT_EQ(LSecondTest, "Conexão estabelecida com " + FDatabase->Path() + ".");
  ASSERT_TRUE(QFileInfo::exists(LFile));
  EXPECT_EQ(QFile::permissions(LFile) & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
            QFileDevice::Permissions());
  EXPECT_TRUE(LView.mmoLog->toPlainText().endsWith("Configuração gravada em " + LFile + "."));
  EXPECT_EQ(LView.lblOrigem->text(), "Origem: localhost:" + FDatabase->Path());
  // What the exports read: the database, user and password of the form.
  const QString LParameters = TSliceConnection::Instance().ExportParameters();
  EXPECT_TRUE(LParameters.contains("Database=" + FDatabase->Path() + "\r\n"));
  EXPECT_TRUE(LParameters.contains("Password=" + ServerPassword() + "\r\n"));
  TSliceConnection::Instance().Connection();  // opens

  // Settings present: a later start asks nothing.
  LView.PrimeiroUso();
  EXPECT_EQ(FDialogs->OrigemAsked, 2);

  // "Sobre": the version of the build and the files in use.
  LView.btnSobre->click();
  ASSERT_EQ(FDialogs->SobreTexts.size(), 1);
  // The version of the windows' titles, not the package's.
  EXPECT_TRUE(FDialogs->SobreTexts[0].startsWith("Corvane 1.01\n")) << FDialogs->SobreTexts[0].toStdString();
  EXPECT_TRUE(FDialogs->SobreTexts[0].contains("Configuração: " + LFile + "\n"));
  EXPECT_TRUE(FDialogs->SobreTexts[0].contains("Documentos: " + FConfigFolder.filePath("xdg/Corvane/documentos.ini")));
  EXPECT_TRUE(FDialogs->Errors.isEmpty()) << FDialogs->Errors.join("\n").toStdString();
  EXPECT_TRUE(LView.close());
}

}  // namespace

int main(int argc, char** argv) { return RunUiTests(argc, argv); }
