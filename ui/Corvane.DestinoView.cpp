/*
 * Builds the form for one database entry in a QFormLayout and turns the fields back into a
 * TDestino through Destino(). The mode sets both the wording and the behaviour. In origin mode the
 * name and remember-password rows are hidden, the file defaults to the source configuration file,
 * and saving goes through TDestinos::SalvarOrigem. In target mode saving goes through
 * TDestinos::Salvar, whose returned path is kept in FArquivo, and both testing and saving first
 * reject a target that is the same database as the configured source. Salvo tells the caller
 * whether saving succeeded before the window closed.
 */
#include "Corvane.DestinoView.h"

#include "Corvane.Connection.h"
#include "Corvane.Dialogs.h"
#include "Corvane.ReplayTask.h"

#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>

namespace Corvane {

TDestinoView::TDestinoView(QWidget* aOwner, const TDestino& aDestino, TModo aModo)
    : TFramedView(QStringLiteral("DestinoView"), aOwner), FModo(aModo), FArquivo(aDestino.Arquivo) {
  const bool LOrigem = aModo == TModo::dmOrigem;
  // A new origin has no file yet, so it gets the path of the source configuration file, which the
  // explanation below then shows.
  if (LOrigem && FArquivo.isEmpty()) FArquivo = TSliceConnection::ConfigFile();
  // Centred on the owner window when there is one, otherwise on the screen.
  SetPosition(aOwner != nullptr ? TPosition::poOwnerFormCenter : TPosition::poScreenCenter);
  // The origin form is 20 pixels taller to make room for its explanation text.
  resize(560, LOrigem ? 440 : 420);
  lblTitulo->setText(LOrigem ? QStringLiteral("Origem: banco do cliente") : QStringLiteral("Destino de suporte"));
  auto LForm = new QFormLayout(pnlPrincipal);
  LForm->setContentsMargins(16, 14, 16, 12);
  lblArquivo = new TLabel(QStringLiteral("lblArquivo"), QString(), pnlPrincipal);
  lblArquivo->setWordWrap(true);
  if (LOrigem) {
    lblArquivo->setText(QStringLiteral("O banco de onde os documentos são exportados. A configuração será gravada em ") +
                        QDir::toNativeSeparators(FArquivo) + QStringLiteral(", que só você pode ler."));
    LForm->addRow(lblArquivo);
  } else {
    // In target mode the label is hidden and never added to the form.
    lblArquivo->hide();
  }
  const auto LEdit = [this](const QString& aName, const QString& aText) {
    auto LResult = new QLineEdit(aText, pnlPrincipal);
    LResult->setObjectName(aName);
    return LResult;
  };
  edtNome = LEdit(QStringLiteral("edtNome"), aDestino.Nome);
  edtNome->setPlaceholderText(QStringLiteral("Suporte — cliente X"));
  LForm->addRow(QStringLiteral("Nome:"), edtNome);
  // The name row stays in the form, only hidden, so edtNome still exists and Destino() still reads
  // it.
  if (LOrigem) LForm->setRowVisible(edtNome, false);
  edtServidor = LEdit(QStringLiteral("edtServidor"), aDestino.Servidor);
  LForm->addRow(QStringLiteral("Servidor:"), edtServidor);
  edtPorta = new QSpinBox(pnlPrincipal);
  edtPorta->setObjectName(QStringLiteral("edtPorta"));
  edtPorta->setRange(1, 65535);
  // An entry with no port (zero or less) shows 3050; the spin box could not show zero anyway,
  // since its range starts at 1.
  edtPorta->setValue(aDestino.Porta > 0 ? aDestino.Porta : 3050);
  LForm->addRow(QStringLiteral("Porta:"), edtPorta);
  edtBanco = LEdit(QStringLiteral("edtBanco"), aDestino.Banco);
  edtBanco->setPlaceholderText(QStringLiteral("caminho do banco no servidor"));
  btnBanco = new QPushButton(QStringLiteral("..."), pnlPrincipal);
  btnBanco->setObjectName(QStringLiteral("btnBanco"));
  btnBanco->setToolTip(QStringLiteral("Escolher o arquivo de um banco deste computador"));
  btnBanco->setFixedWidth(32);
  // The browse button shares the form row with the database path.
  auto LBancoRow = new QHBoxLayout;
  LBancoRow->addWidget(edtBanco);
  LBancoRow->addWidget(btnBanco);
  LForm->addRow(QStringLiteral("Banco:"), LBancoRow);
  edtUsuario = LEdit(QStringLiteral("edtUsuario"), aDestino.Usuario);
  LForm->addRow(QStringLiteral("Usuário:"), edtUsuario);
  edtSenha = LEdit(QStringLiteral("edtSenha"), aDestino.Senha);
  // Echo mode only hides the characters; Destino() reads the password untrimmed, exactly as typed.
  edtSenha->setEchoMode(QLineEdit::Password);
  LForm->addRow(QStringLiteral("Senha:"), edtSenha);
  chkLembrarSenha = new QCheckBox(QStringLiteral("Lembrar senha (num arquivo que só você pode ler)"), pnlPrincipal);
  chkLembrarSenha->setObjectName(QStringLiteral("chkLembrarSenha"));
  chkLembrarSenha->setChecked(aDestino.LembrarSenha);
  LForm->addRow(QString(), chkLembrarSenha);
  // The source is read without asking: its password is always kept.
  if (LOrigem) LForm->setRowVisible(chkLembrarSenha, false);
  cbxConjunto = new QComboBox(pnlPrincipal);
  cbxConjunto->setObjectName(QStringLiteral("cbxConjunto"));
  cbxConjunto->addItems({QStringLiteral("WIN1252"), QStringLiteral("UTF8"), QStringLiteral("ISO8859_1"), QStringLiteral("ASCII")});
  // setCurrentText selects only a listed set; a value not among the four leaves the first item,
  // WIN1252, selected.
  cbxConjunto->setCurrentText(aDestino.Conjunto);
  LForm->addRow(QStringLiteral("Conjunto de caracteres:"), cbxConjunto);
  lblResultado = new TLabel(QStringLiteral("lblResultado"), QString(), pnlPrincipal);
  lblResultado->setWordWrap(true);
  lblResultado->setMinimumHeight(64);  // a refused connection explains itself in a few lines
  LForm->addRow(lblResultado);
  btnTestar = new QPushButton(QStringLiteral("Testar conexão"), pnlPrincipal);
  btnTestar->setObjectName(QStringLiteral("btnTestar"));
  btnSalvar = new QPushButton(QStringLiteral("Salvar"), pnlPrincipal);
  btnSalvar->setObjectName(QStringLiteral("btnSalvar"));
  auto LButtons = new QHBoxLayout;
  LButtons->addWidget(btnTestar);
  LButtons->addStretch();
  LButtons->addWidget(btnSalvar);
  LForm->addRow(LButtons);

  // A pointer to the member handler lets one lambda bind all three buttons, each handler running
  // inside RunGuarded with this window.
  const auto LBind = [this](QPushButton* aButton, void (TDestinoView::*aHandler)()) {
    connect(aButton, &QPushButton::clicked, this, [this, aHandler]() { RunGuarded(this, [&]() { (this->*aHandler)(); }); });
  };
  LBind(btnBanco, &TDestinoView::btnBancoClick);
  LBind(btnTestar, &TDestinoView::btnTestarClick);
  LBind(btnSalvar, &TDestinoView::btnSalvarClick);
}

TDestino TDestinoView::Destino() const {
  TDestino LDestino;
  // Every field but the password is trimmed, because blanks may belong to a password.
  LDestino.Nome = edtNome->text().trimmed();
  LDestino.Servidor = edtServidor->text().trimmed();
  LDestino.Porta = edtPorta->value();
  LDestino.Banco = edtBanco->text().trimmed();
  LDestino.Usuario = edtUsuario->text().trimmed();
  LDestino.Senha = edtSenha->text();
  // An origin always keeps its password, whatever the hidden check box holds.
  LDestino.LembrarSenha = FModo == TModo::dmOrigem || chkLembrarSenha->isChecked();
  LDestino.Conjunto = cbxConjunto->currentText();
  // FArquivo travels with the entry, so saving can tell an edited entry from a new one.
  LDestino.Arquivo = FArquivo;
  return LDestino;
}

void TDestinoView::btnBancoClick() {
  TOpenFileRequest LRequest;
  LRequest.Title = FModo == TModo::dmOrigem ? QStringLiteral("Escolher o banco de origem")
                                            : QStringLiteral("Escolher o banco de destino");
  LRequest.Filter = QStringLiteral("Banco Firebird (*.fdb *.gdb);;Todos os arquivos (*)");
  // The dialog opens in the folder of the current path; QFileInfo resolves a relative or empty
  // path against the working directory.
  LRequest.Directory = QFileInfo(edtBanco->text()).absolutePath();
  QString LFileName;
  // A cancelled dialog changes nothing.
  if (!TDialogs::Current().OpenFile(this, LRequest, &LFileName)) return;
  // A file of this computer is reached through the local server.
  edtBanco->setText(QFileInfo(LFileName).absoluteFilePath());
  edtServidor->setText(QStringLiteral("localhost"));
}

void TDestinoView::btnTestarClick() {
  // The colour is cleared and a progress text set before connecting. repaint draws it at once,
  // because Testar does not return to the event loop until the attempt ends.
  lblResultado->setStyleSheet(QString());
  lblResultado->setText(QStringLiteral("Conectando..."));
  lblResultado->repaint();
  try {
    // The place word, origem or destino, goes to Testar, which builds from it the TConnectionPlace
    // its error messages use.
    TDestinos::Testar(Destino(), FModo == TModo::dmOrigem ? QStringLiteral("origem") : QStringLiteral("destino"));
    // A connection that works is still refused when it reaches the source database; DestinoEOrigem
    // has then written its own message, so no success is shown.
    if (FModo != TModo::dmOrigem && DestinoEOrigem()) return;
    lblResultado->setStyleSheet(QStringLiteral("color: #006e00"));
    lblResultado->setText(QStringLiteral("Conexão estabelecida com ") + edtBanco->text() + QStringLiteral("."));
  } catch (...) {
    lblResultado->setStyleSheet(QStringLiteral("color: #aa0000"));
    // Any exception, of whatever type, is shown as red text under the fields.
    lblResultado->setText(CurrentErrorMessage());
  }
}

// A support target must not be the source, however the form names it: said beside the
// buttons, true when so.
bool TDestinoView::DestinoEOrigem() {
  QString LSource;
  try {
    LSource = TSliceConnection::ParametersOf(TSliceConnection::ConfigFile());
  } catch (...) {
    return false;  // without source settings there is nothing to mistake the target for
  }
  // Both sides are compared as connection parameter text, the target's built by
  // TDestino::Parametros from the current fields.
  const QString LTarget = Destino().Parametros();
  if (!SameDatabase(LSource, LTarget)) return false;
  lblResultado->setStyleSheet(QStringLiteral("color: #aa0000"));
  lblResultado->setText(QStringLiteral("O destino é o próprio banco de origem (") + DatabaseShown(LTarget) +
                        QStringLiteral("): escolha a configuração de um banco de suporte."));
  return true;
}

void TDestinoView::btnSalvarClick() {
  // The source check runs before anything is written, so a target that points at the source never
  // gets a file.
  if (FModo != TModo::dmOrigem && DestinoEOrigem()) return;
  try {
    // The origin is written to the path fixed in the constructor; a target's path is chosen by
    // Salvar and kept in FArquivo.
    if (FModo == TModo::dmOrigem)
      TDestinos::SalvarOrigem(Destino(), FArquivo);
    else
      FArquivo = TDestinos::Salvar(Destino());
  } catch (...) {
    lblResultado->setStyleSheet(QStringLiteral("color: #aa0000"));
    lblResultado->setText(CurrentErrorMessage());
    // After a failure the window stays open showing the message, and Salvo stays false.
    return;
  }
  // FSalvo is set only after a successful write, and the window closes right after, so the caller
  // can read Salvo once it is gone.
  FSalvo = true;
  close();
}

}  // namespace Corvane
