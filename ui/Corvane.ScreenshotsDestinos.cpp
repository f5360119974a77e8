// The pictures of the support databases kept by name (corvane-screenshots): the replay window
// on a named target, its "Destinos..." menu, a password refused and asked again in place (then
// accepted, and the question before writing that names the target), the
// target's form opened to mend it, and the main window's picker beside "Reproduzir". The
// entries are written to settings of the pictures' own folder, never the user's.
#include "Corvane.Connection.h"
#include "Corvane.DestinoView.h"
#include "Corvane.Dialogs.h"
#include "Corvane.MainForm.h"
#include "Corvane.ReproduzirView.h"
#include "Corvane.SeletorDestino.h"
#include "Corvane.UserSettings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <cstdio>

namespace Corvane {

namespace {

bool Picture(QWidget& aWindow, const QString& aFile) {
  const bool LOk = aWindow.grab().save(aFile, "PNG");
  std::printf("%s %s\n", LOk ? "wrote" : "could not write", qPrintable(aFile));
  return LOk;
}

}  // namespace

bool DestinoPictures(TCorvaneView& aMain, const QString& aFolder, const QString& aTarget, const QString& aScript) {
  bool LOk = true;
  TUserSettings::SetFile(aFolder + "/destinos-usuario.ini");
  QFile::remove(TUserSettings::File());
  QDir(TDestinos::Pasta()).removeRecursively();
  try {
    TDestino LDestino = TDestinos::Ler(QFileInfo(aTarget).absoluteFilePath());
    const QString LSenha = LDestino.Senha;
    LDestino.Arquivo.clear();
    LDestino.Nome = QStringLiteral("Suporte — Distribuidora São João (homologação)");
    LDestino.LembrarSenha = false;
    const QString LFile = TDestinos::Salvar(LDestino);
    TDestino LOutro = LDestino;
    LOutro.Nome = QStringLiteral("Outro cliente");
    LOutro.Banco = QStringLiteral("/dados/outro.fdb");
    TDestinos::Salvar(LOutro);
    TUserSettings::SetLastTarget(LFile);

    TReproduzirView LView(&aMain);
    LView.show();
    LView.AbrirScript(aScript);
    LView.UsarDestino(TDestinos::Ler(LFile));
    QCoreApplication::processEvents();
    LOk &= Picture(LView, aFolder + "/corvane-reproduzir-10-destino-nomeado.png");
    {
      QMenu LMenu(&LView);
      LView.MenuDestinos(LMenu);
      LMenu.popup(LView.btnDestinos->mapToGlobal(QPoint(0, LView.btnDestinos->height())));
      QCoreApplication::processEvents();
      LOk &= Picture(LMenu, aFolder + "/corvane-reproduzir-11-menu-destinos.png");
      LMenu.close();
    }
    // A wrong password typed in place: refused, the field asks again.
    LView.edtSenha->setText(QStringLiteral("errada"));
    LView.btnConferir->click();
    const QDeadlineTimer LLimit(60000);
    while (LView.Running() && !LLimit.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    LOk &= Picture(LView, aFolder + "/corvane-reproduzir-12-senha-recusada.png");
    // Typed again, right: the preview runs, and the question before writing names the target.
    LView.edtSenha->setText(LSenha);
    LView.btnConferir->click();
    while (LView.Running() && !LLimit.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    LOk &= Picture(LView, aFolder + "/corvane-reproduzir-13-senha-aceita.png");
    LView.btnAplicar->click();  // the dialogs picture the question and go on
    while (LView.Running() && !LLimit.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    LView.close();

    // The form opened on the entry to mend it: a wrong database path, then the right one.
    TDestinoView LForm(&aMain, TDestinos::Ler(LFile));
    LForm.show();
    LForm.edtBanco->setText(LDestino.Banco + QStringLiteral(".antigo"));
    LForm.edtSenha->setText(LSenha);
    LForm.btnTestar->click();
    LOk &= Picture(LForm, aFolder + "/corvane-destino-3-editar-erro.png");
    LForm.edtBanco->setText(LDestino.Banco);
    LForm.edtNome->setText(QStringLiteral("Suporte — Distribuidora São João"));
    LForm.btnTestar->click();
    LOk &= Picture(LForm, aFolder + "/corvane-destino-4-editar-conectado.png");
    LForm.close();

    aMain.cbxDestino->Recarregar();
    QCoreApplication::processEvents();
    LOk &= Picture(aMain, aFolder + "/corvane-main-destino.png");
  } catch (...) {
    std::fprintf(stderr, "erro: %s\n", qPrintable(CurrentErrorMessage()));
    LOk = false;
  }
  TUserSettings::SetFile(QString());
  return LOk;
}

}  // namespace Corvane
