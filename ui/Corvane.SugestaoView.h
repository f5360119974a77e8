#pragma once
// The rules of masking suggested for the documents of the desktop: the proposal as the file
// would be written, each rule after its reason, side by side with what it changes in the
// current rules, and the choice to save it where the analyst says or to leave things as they are.
#include "Corvane.WindowFrame.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace Corvane {

class TSugestaoView : public TFramedView {
  Q_OBJECT
public:
  // aTexto: the rules file proposed; aArquivo: where saving puts it; aResumo: one line on what
  // was read and found.
  // aComparacao: what the proposal adds, removes and changes in the current rules.
  TSugestaoView(QWidget* aOwner, const QString& aTexto, const QString& aArquivo, const QString& aResumo,
                const QString& aComparacao = QString());

  bool Aceito() const { return FAceito; }
  void btnSalvarClick();
  void btnDescartarClick();

  TLabel* lblResumo;
  QPlainTextEdit* mmoRegras;
  QPlainTextEdit* mmoComparacao;
  QPushButton* btnSalvar;
  QPushButton* btnDescartar;

private:
  bool FAceito = false;
};

}  // namespace Corvane
