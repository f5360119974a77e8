#pragma once
// The form of one support database: host, port, database file (a file dialog for a local
// one), user, password with "Lembrar senha", character set, and "Testar conexão" before saving.
// The same form asks for the source database on a first run: no name, the password always
// kept, saved as the program's config.ini.
#include "Corvane.Destinos.h"
#include "Corvane.WindowFrame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace Corvane {

class TDestinoView : public TFramedView {
  Q_OBJECT
public:
  enum class TModo { dmDestino, dmOrigem };
  TDestinoView(QWidget* aOwner, const TDestino& aDestino, TModo aModo = TModo::dmDestino);

  TDestino Destino() const;  // as the fields give it
  bool Salvo() const { return FSalvo; }

  void btnBancoClick();
  void btnTestarClick();
  void btnSalvarClick();

  QLineEdit* edtNome;
  QLineEdit* edtServidor;
  QSpinBox* edtPorta;
  QLineEdit* edtBanco;
  QPushButton* btnBanco;
  QLineEdit* edtUsuario;
  QLineEdit* edtSenha;
  QCheckBox* chkLembrarSenha;
  QComboBox* cbxConjunto;
  QPushButton* btnTestar;
  QPushButton* btnSalvar;
  TLabel* lblResultado;
  TLabel* lblArquivo;  // the origin's form: where it is saved

private:
  bool DestinoEOrigem();

  TModo FModo;
  QString FArquivo;  // of the entry being edited; empty for a new one (the origin: config.ini)
  bool FSalvo = false;
};

}  // namespace Corvane
