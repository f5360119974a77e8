// Support databases as the analyst keeps them: saved by name, mended in their form (edited,
// renamed, tested again, deleted), known by that name in every window and message, a refused
// password typed again in place, and never the source however it is named.
#include "Corvane.DestinoView.h"
#include "Corvane.MainForm.h"
#include "Corvane.ReproduzirView.h"
#include "Corvane.Scenario.NFSe.h"
#include "Corvane.SeletorDestino.h"
#include "UiTestSupport.h"

#include <QSysInfo>
#include <QUuid>

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

class TDestinosTest : public TUiTest {
protected:
  // The NFSe 42 of aDatabase as a script of the test's folder.
  QString Script(const TTestDatabase& aDatabase) {
    const QString LScript = FConfigFolder.filePath("NFSe_42.sql");
    auto LConnection = aDatabase.Connect();
    TNFSeSlice::New(LConnection.get(), 42)->SaveToFile(LScript);
    return LScript;
  }
  static TDestino Destino(const QString& aNome, const QString& aServidor, const QString& aBanco, bool aLembrar) {
    TDestino LDestino;
    LDestino.Nome = aNome;
    LDestino.Servidor = aServidor;
    LDestino.Banco = aBanco;
    LDestino.Usuario = ServerUser();
    LDestino.Senha = ServerPassword();
    LDestino.LembrarSenha = aLembrar;
    return LDestino;
  }
};

// The source reached through the machine's own name or a symbolic link to its folder is the
// source: the form neither passes its test nor saves it, the window refuses its settings file,
// and a named target without its password is refused once the password lets the server tell.
TEST_F(TDestinosTest, TheSourceIsRefusedHoweverTheFormOrTheWindowNamesIt) {
  const TTestDatabase LSource("origem-outro-nome", NFSeSchema());
  const TTestDatabase LOther("outro-suporte", NFSeSchema());
  WriteConfig(LSource.Path());
  const QString LScript = Script(LOther);
  const QFileInfo LSourceFile(LSource.Path());
  const QString LLink = DatabaseFolder() + "/origem-" + QUuid::createUuid().toString(QUuid::Id128).left(12);
  ASSERT_TRUE(QFile::link(LSourceFile.absolutePath(), LLink));
  struct TRemove {
    QString File;
    ~TRemove() { QFile::remove(File); }
  } LRemove{LLink};
  const QString LHostName = QSysInfo::machineHostName();
  const QString LThroughLink = LLink + "/" + LSourceFile.fileName();
  TReproduzirView LView;
  LView.AbrirScript(LScript);
  for (const auto& [LHost, LPath] : QList<QPair<QString, QString>>{
           {LHostName, LSource.Path()}, {"127.0.0.1", LThroughLink}, {LHostName, LThroughLink}}) {
    const std::string LCase = (LHost + ":" + LPath).toStdString();
    TDestinoView LForm(nullptr, Destino("Suporte", LHost, LPath, true));
    LForm.btnTestar->click();
    EXPECT_TRUE(LForm.lblResultado->text().startsWith("O destino é o próprio banco de origem (" + LHost + ":" + LPath))
        << LCase << " " << LForm.lblResultado->text().toStdString();
    LForm.btnSalvar->click();
    EXPECT_FALSE(LForm.Salvo()) << LCase;
    EXPECT_TRUE(TDestinos::Lista().isEmpty()) << LCase;

    const QString LSettings = FConfigFolder.filePath("destino.ini");
    WriteFileBytes(LSettings, ("[Firebird]\r\nUserName=" + ServerUser() + "\r\nPassword=" + ServerPassword() +
                               "\r\n[SERVER]\r\nSERVER_NAME=" + LHost + "\r\n[BANCO]\r\nCAMINHO=" + LPath + "\r\n")
                                  .toUtf8());
    LView.AbrirDestino(LSettings);
    EXPECT_TRUE(LView.lblBancoDestino->text().contains("próprio banco de origem")) << LCase;
    EXPECT_FALSE(LView.btnConferir->isEnabled()) << LCase;
    EXPECT_FALSE(LView.btnAplicar->isEnabled()) << LCase;

    // Saved with a password grown stale (by hand, past the form): told apart at once by its
    // text, or once the password typed again lets the server tell.
    TDestino LStale = Destino("Senha antiga", LHost, LPath, true);
    LStale.Senha = "errada";
    const TDestino LNamed = TDestinos::Ler(TDestinos::Salvar(LStale));
    LView.UsarDestino(LNamed);
    if (LView.btnConferir->isEnabled()) {
      LView.btnConferir->click();
      ASSERT_TRUE(WaitFor([&] { return !LView.Running(); })) << LCase;
      ASSERT_TRUE(LView.edtSenha->isEnabled()) << LCase << LView.mmoMensagens->toPlainText().toStdString();
      LView.edtSenha->setText(ServerPassword());
      LView.btnConferir->click();
    }
    EXPECT_FALSE(LView.Running()) << LCase;
    EXPECT_TRUE(LView.lblBancoDestino->text().contains("próprio banco de origem")) << LCase;
    EXPECT_FALSE(LView.btnConferir->isEnabled()) << LCase;
    EXPECT_FALSE(LView.mmoMensagens->toPlainText().contains("Resumo")) << LCase;
    TDestinos::Excluir(LNamed);
  }

  // Another database through the machine's own name is a target like any other.
  TDestinoView LForm(nullptr, Destino("Suporte", LHostName, LOther.Path(), true));
  LForm.btnTestar->click();
  EXPECT_EQ(LForm.lblResultado->text(), "Conexão estabelecida com " + LOther.Path() + ".");
  LForm.btnSalvar->click();
  EXPECT_TRUE(LForm.Salvo());
}

// A saved target is mended where it was made: its form, opened from the replay window on the
// entry in use, says what is wrong by its own fields, tests again, renames (never onto
// another entry's name) and saves into the same file; it is deleted on confirmation; the
// window, the confirmation, the log and the main window's picker call it by its name.
TEST_F(TDestinosTest, SavedTargetsAreEditedRenamedTestedAgainDeletedAndNamedEverywhere) {
  const TTestDatabase LSource("destinos-origem", NFSeSchema());
  const TTestDatabase LTarget("destinos-suporte", NFSeSchema());
  WriteConfig(LSource.Path());
  const QString LScript = Script(LTarget);
  const QString LFile = TDestinos::Salvar(Destino("Suporte — cliente X", "localhost", LTarget.Path(), true));
  const QString LOutro = TDestinos::Salvar(Destino("Outro cliente", "localhost", "/dados/outro.fdb", true));

  TReproduzirView LView;
  LView.AbrirScript(LScript);
  LView.UsarDestino(TDestinos::Ler(LFile));
  EXPECT_EQ(LView.edtDestino->text(), "Suporte — cliente X");
  EXPECT_EQ(LView.lblBancoDestino->text(), "Banco de destino: localhost:" + LTarget.Path());
  {
    QMenu LMenu;
    LView.MenuDestinos(LMenu);
    QStringList LEntries;
    for (QAction* LAction : LMenu.actions())
      if (!LAction->isSeparator()) LEntries << LAction->text() + (LAction->isChecked() ? " *" : "");
    EXPECT_EQ(LEntries, (QStringList{"Outro cliente", "Suporte — cliente X *", "Editar \"Suporte — cliente X\"...",
                                     "Excluir \"Suporte — cliente X\"...", "Novo destino..."}));
  }

  // Edited: each wrong field named as the form calls it, tested again, renamed, saved in place.
  QStringList LResults;
  QString LSavedError;
  FDialogs->DestinoAnswer = [&](QWidget* aParent, TDestino* aDestino) {
    TDestinoView LForm(aParent, *aDestino);
    EXPECT_EQ(LForm.edtNome->text(), "Suporte — cliente X");
    EXPECT_EQ(LForm.edtBanco->text(), LTarget.Path());
    LForm.edtSenha->setText("errada");
    LForm.btnTestar->click();
    LResults << LForm.lblResultado->text();
    LForm.edtSenha->setText(ServerPassword());
    LForm.edtPorta->setValue(3099);
    LForm.btnTestar->click();
    LResults << LForm.lblResultado->text();
    LForm.edtPorta->setValue(3050);
    LForm.edtBanco->setText(LTarget.Path() + ".nenhum");
    LForm.btnTestar->click();
    LResults << LForm.lblResultado->text();
    LForm.edtBanco->setText(LTarget.Path());
    LForm.btnTestar->click();
    LResults << LForm.lblResultado->text();
    LForm.edtNome->setText("Outro cliente");
    LForm.btnSalvar->click();
    LSavedError = LForm.lblResultado->text();
    EXPECT_FALSE(LForm.Salvo());
    LForm.edtNome->setText("Suporte — cliente Y");
    LForm.btnSalvar->click();
    if (!LForm.Salvo()) return false;
    *aDestino = LForm.Destino();
    return true;
  };
  LView.EditarDestino();
  ASSERT_EQ(LResults.size(), 4);
  for (const QString& LResult : LResults) {
    EXPECT_FALSE(LResult.contains(QRegularExpression("UserName|Password|SERVER_NAME|CAMINHO|\\.ini")))
        << LResult.toStdString();
  }
  EXPECT_TRUE(LResults[0].contains("confira os campos Usuário e Senha.")) << LResults[0].toStdString();
  EXPECT_TRUE(LResults[1].contains("porta 3099: confira os campos Servidor e Porta,")) << LResults[1].toStdString();
  EXPECT_TRUE(LResults[2].contains("Confira o campo Banco:")) << LResults[2].toStdString();
  EXPECT_EQ(LResults[3], "Conexão estabelecida com " + LTarget.Path() + ".");
  EXPECT_EQ(LSavedError, "Ja existe um destino chamado Outro cliente: escolha outro Nome.");
  EXPECT_EQ(LView.edtDestino->text(), "Suporte — cliente Y");
  QStringList LNames;
  for (const TDestino& LDestino : TDestinos::Lista()) LNames << LDestino.Nome + "=" + QFileInfo(LDestino.Arquivo).fileName();
  EXPECT_EQ(LNames, (QStringList{"Outro cliente=outro-cliente.ini", "Suporte — cliente Y=suporte-cliente-x.ini"}));
  // The old name, free again, is a new entry: it does not take the renamed one's file.
  const QString LNovo = TDestinos::Salvar(Destino("Suporte — cliente X", "localhost", "/dados/novo.fdb", true));
  EXPECT_NE(LNovo, LFile);
  EXPECT_EQ(TDestinos::Ler(LFile).Nome, "Suporte — cliente Y");

  // Named in the confirmation and the log.
  FDialogs->Decline = true;
  LView.btnAplicar->click();
  ASSERT_EQ(FDialogs->Questions.size(), 1);
  EXPECT_TRUE(FDialogs->Questions[0].startsWith("Gravar o script em Suporte — cliente Y (localhost:" + LTarget.Path() + ")?"))
      << FDialogs->Questions[0].toStdString();
  LView.btnConferir->click();
  ASSERT_TRUE(WaitFor([&] { return !LView.Running(); }));
  const QString LLog = LView.mmoMensagens->toPlainText();
  EXPECT_TRUE(LLog.contains("Conferindo o script no destino Suporte — cliente Y (nada será gravado)...")) << LLog.toStdString();
  EXPECT_FALSE(LLog.contains(".ini")) << LLog.toStdString();
  EXPECT_EQ(TUserSettings::LastTarget(), LFile);

  // The main window's picker lists them by name, on the last one used; a pick is remembered.
  {
    TCorvaneView LMain;
    QStringList LItems;
    for (int LIndex = 0; LIndex < LMain.cbxDestino->count(); ++LIndex) LItems << LMain.cbxDestino->itemText(LIndex);
    EXPECT_EQ(LItems, (QStringList{"Outro cliente", "Suporte — cliente X", "Suporte — cliente Y"}));
    EXPECT_EQ(LMain.cbxDestino->currentText(), "Suporte — cliente Y");
    LMain.cbxDestino->setCurrentIndex(0);
    emit LMain.cbxDestino->activated(0);
    EXPECT_EQ(TUserSettings::LastTarget(), LOutro);
    TReproduzirView LOpened(&LMain);
    EXPECT_EQ(LOpened.edtDestino->text(), "Outro cliente");
  }

  // Deleted on confirmation only; the window falls back to the settings folder's target.
  LView.ExcluirDestino();
  ASSERT_EQ(FDialogs->Questions.size(), 2);
  EXPECT_TRUE(FDialogs->Questions[1].startsWith("Excluir o destino Suporte — cliente Y (localhost:" + LTarget.Path() + ")?"))
      << FDialogs->Questions[1].toStdString();
  EXPECT_TRUE(QFileInfo::exists(LFile));
  FDialogs->Decline = false;
  TUserSettings::SetLastTarget(LFile);
  LView.ExcluirDestino();
  EXPECT_FALSE(QFileInfo::exists(LFile));
  EXPECT_EQ(TUserSettings::LastTarget(), QString());
  EXPECT_NE(LView.edtDestino->text(), "Suporte — cliente Y");
  EXPECT_FALSE(LView.btnConferir->isEnabled());
  LNames.clear();
  for (const TDestino& LDestino : TDestinos::Lista()) LNames << LDestino.Nome;
  EXPECT_EQ(LNames, (QStringList{"Outro cliente", "Suporte — cliente X"}));
  EXPECT_TRUE(FDialogs->Errors.isEmpty()) << FDialogs->Errors.join("\n").toStdString();
}

// A password the server refuses does not stick: the window's own field, emptied, asks for it
// again, and the message names that field, never a settings file; a target that kept a
// password grown stale is asked the same way.
TEST_F(TDestinosTest, ARefusedPasswordIsAskedAgainInPlace) {
  const TTestDatabase LSource("senha-origem", NFSeSchema());
  const TTestDatabase LTarget("senha-suporte", NFSeSchema());
  WriteConfig(LSource.Path());
  const QString LScript = Script(LTarget);
  const QString LFile = TDestinos::Salvar(Destino("Suporte — cliente X", "localhost", LTarget.Path(), false));

  TReproduzirView LView;
  LView.AbrirScript(LScript);
  LView.UsarDestino(TDestinos::Ler(LFile));
  EXPECT_EQ(LView.lblSenha->text(), "Senha do destino:");
  EXPECT_TRUE(LView.edtSenha->isEnabled());
  FDialogs->PasswordAnswer = "errada";
  LView.btnConferir->click();
  ASSERT_TRUE(WaitFor([&] { return !LView.Running(); }));
  ASSERT_EQ(FDialogs->PasswordQuestions, QStringList{"Senha do destino Suporte — cliente X:"});
  QString LLog = LView.mmoMensagens->toPlainText();
  EXPECT_TRUE(LLog.contains("Usuario ou senha recusados pelo servidor do banco de destino (localhost, porta 3050): "
                            "confira a senha no campo Senha do destino. ("))
      << LLog.toStdString();
  EXPECT_FALSE(LLog.contains(".ini")) << LLog.toStdString();
  EXPECT_TRUE(LView.edtSenha->isEnabled());
  EXPECT_EQ(LView.edtSenha->text(), "");
  EXPECT_EQ(LView.lblTotais->text(), "Senha recusada: digite-a no campo Senha do destino e clique em Conferir.");
  EXPECT_TRUE(LView.btnConferir->isEnabled());

  // Typed in place: used at once, no question asked.
  LView.edtSenha->setText(ServerPassword());
  LView.btnConferir->click();
  ASSERT_TRUE(WaitFor([&] { return !LView.Running(); }));
  EXPECT_EQ(FDialogs->PasswordQuestions.size(), 1);
  EXPECT_TRUE(LView.lblTotais->text().startsWith("Resumo da previa: 0 seriam inseridos"))
      << LView.mmoMensagens->toPlainText().toStdString();

  // A kept password the server no longer takes: the field opens for it.
  TDestino LStale = TDestinos::Ler(LFile);
  LStale.Senha = "antiga";
  LStale.LembrarSenha = true;
  TDestinos::Salvar(LStale);
  LView.UsarDestino(TDestinos::Ler(LFile));
  EXPECT_FALSE(LView.edtSenha->isEnabled());
  LView.btnConferir->click();
  ASSERT_TRUE(WaitFor([&] { return !LView.Running(); }));
  LLog = LView.mmoMensagens->toPlainText();
  EXPECT_TRUE(LLog.contains("confira os campos Usuário e Senha do destino Suporte — cliente X (Destinos..., Editar)."))
      << LLog.toStdString();
  EXPECT_TRUE(LView.edtSenha->isEnabled());
  LView.edtSenha->setText(ServerPassword());
  LView.btnConferir->click();
  ASSERT_TRUE(WaitFor([&] { return !LView.Running(); }));
  EXPECT_TRUE(LView.lblTotais->text().startsWith("Resumo da previa: 0 seriam inseridos"))
      << LView.mmoMensagens->toPlainText().toStdString();
  EXPECT_EQ(FDialogs->PasswordQuestions.size(), 1);
  EXPECT_TRUE(FDialogs->Errors.isEmpty()) << FDialogs->Errors.join("\n").toStdString();
}

}  // namespace

int main(int argc, char** argv) { return RunUiTests(argc, argv); }
