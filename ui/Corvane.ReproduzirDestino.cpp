// The replay window's target: the named support databases of "Destinos..." (used, edited,
// renamed, tested again from their form, deleted), and the password typed in place for a
// target that keeps none or that the server refused.
#include "Corvane.Connection.h"
#include "Corvane.Dialogs.h"
#include "Corvane.ReproduzirView.h"
#include "Corvane.SettingsFolder.h"
#include "Corvane.UserSettings.h"

#include <QDir>
#include <QFileInfo>

namespace Corvane {

namespace {

const QString CCampoSenha = QStringLiteral("Senha do destino");

}  // namespace

QString TReproduzirView::NomeDestino() const {
  return !FNomeDestino.isEmpty() ? FNomeDestino : QDir::toNativeSeparators(FArquivoDestino);
}

void TReproduzirView::btnDestinosClick() {
  QMenu LMenu(this);
  MenuDestinos(LMenu);
  LMenu.exec(btnDestinos->mapToGlobal(QPoint(0, btnDestinos->height())));
}

void TReproduzirView::MenuDestinos(QMenu& aMenu) {
  for (const TDestino& LDestino : TDestinos::Lista()) {
    QAction* LAction = aMenu.addAction(LDestino.Nome);
    LAction->setCheckable(true);
    LAction->setChecked(LDestino.Arquivo == FArquivoDestino);
    connect(LAction, &QAction::triggered, this, [this, LDestino] { RunGuarded(this, [&] { UsarDestino(LDestino); }); });
  }
  if (!aMenu.isEmpty()) aMenu.addSeparator();
  if (!FNomeDestino.isEmpty()) {
    connect(aMenu.addAction("Editar \"" + FNomeDestino + "\"..."), &QAction::triggered, this,
            [this] { RunGuarded(this, [this] { EditarDestino(); }); });
    connect(aMenu.addAction("Excluir \"" + FNomeDestino + "\"..."), &QAction::triggered, this,
            [this] { RunGuarded(this, [this] { ExcluirDestino(); }); });
  }
  connect(aMenu.addAction(QStringLiteral("Novo destino...")), &QAction::triggered, this,
          [this] { RunGuarded(this, [this] { NovoDestino(); }); });
}

void TReproduzirView::EditarDestino() {
  if (FRunning || FNomeDestino.isEmpty()) return;
  TDestino LDestino = TDestinos::Ler(FArquivoDestino);
  // A password typed here already serves as the form's, to be tested or kept.
  if (LDestino.Senha.isEmpty()) LDestino.Senha = edtSenha->text();
  if (!TDialogs::Current().EditarDestino(this, &LDestino)) return;
  const QString LSenha = edtSenha->text();
  UsarDestino(LDestino);
  if (!FTargetParameters.isEmpty() && FPedirSenha) edtSenha->setText(!LDestino.Senha.isEmpty() ? LDestino.Senha : LSenha);
  Log("Destino " + FNomeDestino + " salvo.");
}

void TReproduzirView::ExcluirDestino() {
  if (FRunning || FNomeDestino.isEmpty()) return;
  const TDestino LDestino = TDestinos::Ler(FArquivoDestino);
  if (!TDialogs::Current().Confirm(this,
                                   QStringLiteral("Excluir o destino ") + LDestino.Nome + QStringLiteral(" (") +
                                       DatabaseShown(LDestino.Parametros()) +
                                       QStringLiteral(")?\n\nSó a configuração é apagada; o banco não é tocado."),
                                   QStringLiteral("Excluir")))
    return;
  TDestinos::Excluir(LDestino);
  Log("Destino " + LDestino.Nome + " excluido.");
  // Back to the settings folder's own target, as a window opened without a choice.
  AbrirDestino(TSettingsFolder::File(QStringLiteral("destino.ini")));
}

void TReproduzirView::MostrarDestino() {
  const bool LPede = !FTargetParameters.isEmpty() && (FPedirSenha || FSenhaRecusada);
  edtSenha->setEnabled(LPede && !FRunning);
  lblSenha->setEnabled(LPede);
  if (!LPede) edtSenha->clear();
  edtSenha->setPlaceholderText(LPede                      ? QStringLiteral("não guardada: digite-a aqui")
                               : FTargetParameters.isEmpty() ? QString()
                                                             : QStringLiteral("guardada com o destino"));
}

std::optional<TConnectionPlace> TReproduzirView::LugarDoDestino() const {
  const bool LCampo = FPedirSenha || FSenhaRecusada;
  if (!LCampo && FNomeDestino.isEmpty()) return std::nullopt;  // the settings file says it all
  TConnectionPlace LPlace{QStringLiteral("destino"), QString()};
  // A named target is mended in its form; a settings file of its own, in the file.
  const QString LOnde = FNomeDestino.isEmpty() ? " em " + QDir::toNativeSeparators(FArquivoDestino)
                                               : " do destino " + FNomeDestino + " (Destinos..., Editar)";
  if (!FNomeDestino.isEmpty()) {
    LPlace.Server = "os campos Servidor e Porta" + LOnde;
    LPlace.Database = "o campo Banco" + LOnde;
    LPlace.Charset = "o campo Conjunto de caracteres" + LOnde;
    LPlace.Login = "os campos Usuário e Senha" + LOnde;
  } else {
    LPlace.Server += LOnde;
    LPlace.Database += LOnde;
    LPlace.Charset += LOnde;
  }
  if (LCampo) LPlace.Login = "a senha no campo " + CCampoSenha;
  return LPlace;
}

bool TReproduzirView::ParametrosComSenha(QString* aParameters) {
  *aParameters = FTargetParameters;
  if (!(FPedirSenha || FSenhaRecusada)) return true;
  if (edtSenha->text().isEmpty()) {
    QString LSenha;
    if (!TDialogs::Current().Senha(this, CCampoSenha + u' ' + NomeDestino() + u':', &LSenha)) return false;
    edtSenha->setText(LSenha);
  }
  TDbConnection LParameters;
  LParameters.SetParams(FTargetParameters);
  LParameters.SetParam(QStringLiteral("Password"), edtSenha->text());
  *aParameters = LParameters.ParamsText();
  // Without its password the target could not be asked which database it is: now it can.
  QString LSource;
  try {
    LSource = TSliceConnection::ParametersOf(TSliceConnection::ConfigFile());
  } catch (...) {
    return true;  // without source settings there is nothing to mistake the target for
  }
  if (!SameDatabase(LSource, *aParameters)) return true;
  lblBancoDestino->setText(QStringLiteral("O destino é o próprio banco de origem (") + DatabaseShown(*aParameters) +
                           QStringLiteral("): escolha a configuração de um banco de suporte."));
  lblBancoDestino->setStyleSheet(QStringLiteral("color: #aa0000"));
  lblBancoDestino->setToolTip(lblBancoDestino->text());
  FTargetParameters.clear();
  UpdateControls();
  return false;
}

void TReproduzirView::SenhaRecusada() {
  // Asked again in place: the field, emptied and marked, waits for the next Conferir.
  FSenhaRecusada = true;
  FLastPreview.clear();
  UpdateControls();
  edtSenha->clear();
  edtSenha->setStyleSheet(QStringLiteral("border: 1px solid #aa0000"));
  edtSenha->setFocus();
  lblTotais->setText(QStringLiteral("Senha recusada: digite-a no campo ") + CCampoSenha + QStringLiteral(" e clique em Conferir."));
  lblTotais->setStyleSheet(QStringLiteral("color: #aa0000"));
  lblTotais->show();
}

}  // namespace Corvane
