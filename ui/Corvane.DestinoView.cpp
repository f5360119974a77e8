#include "Corvane.DestinoView.h"

#include "Corvane.Dialogs.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>

namespace Corvane {

TDestinoView::TDestinoView(QWidget* aOwner, const TDestino& aDestino)
    : TFramedView(QStringLiteral("DestinoView"), aOwner), FArquivo(aDestino.Arquivo) {
  SetPosition(TPosition::poOwnerFormCenter);
  resize(560, 420);
  lblTitulo->setText(QStringLiteral("Destino de suporte"));
  auto LForm = new QFormLayout(pnlPrincipal);
  LForm->setContentsMargins(16, 14, 16, 12);
  const auto LEdit = [this](const QString& aName, const QString& aText) {
    auto LResult = new QLineEdit(aText, pnlPrincipal);
    LResult->setObjectName(aName);
    return LResult;
  };
  edtNome = LEdit(QStringLiteral("edtNome"), aDestino.Nome);
  edtNome->setPlaceholderText(QStringLiteral("Suporte — cliente X"));
  LForm->addRow(QStringLiteral("Nome:"), edtNome);
  edtServidor = LEdit(QStringLiteral("edtServidor"), aDestino.Servidor);
  LForm->addRow(QStringLiteral("Servidor:"), edtServidor);
  edtPorta = new QSpinBox(pnlPrincipal);
  edtPorta->setObjectName(QStringLiteral("edtPorta"));
  edtPorta->setRange(1, 65535);
  edtPorta->setValue(aDestino.Porta > 0 ? aDestino.Porta : 3050);
  LForm->addRow(QStringLiteral("Porta:"), edtPorta);
  edtBanco = LEdit(QStringLiteral("edtBanco"), aDestino.Banco);
  edtBanco->setPlaceholderText(QStringLiteral("caminho do banco no servidor"));
  btnBanco = new QPushButton(QStringLiteral("..."), pnlPrincipal);
  btnBanco->setObjectName(QStringLiteral("btnBanco"));
  btnBanco->setToolTip(QStringLiteral("Escolher o arquivo de um banco deste computador"));
  btnBanco->setFixedWidth(32);
  auto LBancoRow = new QHBoxLayout;
  LBancoRow->addWidget(edtBanco);
  LBancoRow->addWidget(btnBanco);
  LForm->addRow(QStringLiteral("Banco:"), LBancoRow);
  edtUsuario = LEdit(QStringLiteral("edtUsuario"), aDestino.Usuario);
  LForm->addRow(QStringLiteral("Usuário:"), edtUsuario);
  edtSenha = LEdit(QStringLiteral("edtSenha"), aDestino.Senha);
  edtSenha->setEchoMode(QLineEdit::Password);
  LForm->addRow(QStringLiteral("Senha:"), edtSenha);
  chkLembrarSenha = new QCheckBox(QStringLiteral("Lembrar senha (num arquivo que só você pode ler)"), pnlPrincipal);
  chkLembrarSenha->setObjectName(QStringLiteral("chkLembrarSenha"));
  chkLembrarSenha->setChecked(aDestino.LembrarSenha);
  LForm->addRow(QString(), chkLembrarSenha);
  cbxConjunto = new QComboBox(pnlPrincipal);
  cbxConjunto->setObjectName(QStringLiteral("cbxConjunto"));
  cbxConjunto->addItems({QStringLiteral("WIN1252"), QStringLiteral("UTF8"), QStringLiteral("ISO8859_1"), QStringLiteral("ASCII")});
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

  const auto LBind = [this](QPushButton* aButton, void (TDestinoView::*aHandler)()) {
    connect(aButton, &QPushButton::clicked, this, [this, aHandler]() { RunGuarded(this, [&]() { (this->*aHandler)(); }); });
  };
  LBind(btnBanco, &TDestinoView::btnBancoClick);
  LBind(btnTestar, &TDestinoView::btnTestarClick);
  LBind(btnSalvar, &TDestinoView::btnSalvarClick);
}

TDestino TDestinoView::Destino() const {
  TDestino LDestino;
  LDestino.Nome = edtNome->text().trimmed();
  LDestino.Servidor = edtServidor->text().trimmed();
  LDestino.Porta = edtPorta->value();
  LDestino.Banco = edtBanco->text().trimmed();
  LDestino.Usuario = edtUsuario->text().trimmed();
  LDestino.Senha = edtSenha->text();
  LDestino.LembrarSenha = chkLembrarSenha->isChecked();
  LDestino.Conjunto = cbxConjunto->currentText();
  LDestino.Arquivo = FArquivo;
  return LDestino;
}

void TDestinoView::btnBancoClick() {
  TOpenFileRequest LRequest;
  LRequest.Title = QStringLiteral("Escolher o banco de destino");
  LRequest.Filter = QStringLiteral("Banco Firebird (*.fdb *.gdb);;Todos os arquivos (*)");
  LRequest.Directory = QFileInfo(edtBanco->text()).absolutePath();
  QString LFileName;
  if (!TDialogs::Current().OpenFile(this, LRequest, &LFileName)) return;
  // A file of this computer is reached through the local server.
  edtBanco->setText(QFileInfo(LFileName).absoluteFilePath());
  edtServidor->setText(QStringLiteral("localhost"));
}

void TDestinoView::btnTestarClick() {
  lblResultado->setStyleSheet(QString());
  lblResultado->setText(QStringLiteral("Conectando..."));
  lblResultado->repaint();
  try {
    TDestinos::Testar(Destino());
    lblResultado->setStyleSheet(QStringLiteral("color: #006e00"));
    lblResultado->setText(QStringLiteral("Conexão estabelecida com ") + edtBanco->text() + QStringLiteral("."));
  } catch (...) {
    lblResultado->setStyleSheet(QStringLiteral("color: #aa0000"));
    lblResultado->setText(CurrentErrorMessage());
  }
}

void TDestinoView::btnSalvarClick() {
  try {
    FArquivo = TDestinos::Salvar(Destino());
  } catch (...) {
    lblResultado->setStyleSheet(QStringLiteral("color: #aa0000"));
    lblResultado->setText(CurrentErrorMessage());
    return;
  }
  FSalvo = true;
  close();
}

}  // namespace Corvane
