#pragma once
// The rules of masking suggested for the documents of the desktop: the proposal as the file
// would be written, each rule after its reason, and the choice to save it as mascaramento.ini
// or to leave the file as it is.
#include "Corvane.WindowFrame.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace Corvane {

class TSugestaoView : public TFramedView {
  Q_OBJECT
public:
  // aTexto: the rules file proposed; aArquivo: where saving puts it; aResumo: one line on what
  // was read and found.
  TSugestaoView(QWidget* aOwner, const QString& aTexto, const QString& aArquivo, const QString& aResumo);

  bool Aceito() const { return FAceito; }
  void btnSalvarClick();
  void btnDescartarClick();

  TLabel* lblResumo;
  QPlainTextEdit* mmoRegras;
  QPushButton* btnSalvar;
  QPushButton* btnDescartar;

private:
  bool FAceito = false;
};

}  // namespace Corvane
