#pragma once
// The refusal of a masked export that found personal data outside its rules: each column with
// what was found in it, and what the analyst may do: have rules suggested, write the script all
// the same (named without "_mascarado", its header saying the masking is partial), or close.
#include "Corvane.Dialogs.h"
#include "Corvane.WindowFrame.h"

#include <QPushButton>
#include <QTableWidget>

namespace Corvane {

class TForaDasRegrasView : public TFramedView {
  Q_OBJECT
public:
  // aAchados: "TABELA.COLUNA: 1 CPF, 2 nome", one column a line; aRegras: the rules file.
  TForaDasRegrasView(QWidget* aOwner, const QStringList& aAchados, const QString& aRegras);

  TForaDasRegras Escolha() const { return FEscolha; }

  TLabel* lblResumo;
  QTableWidget* grdAchados;
  QPushButton* btnSugerirRegras;
  QPushButton* btnGerarMesmoAssim;
  QPushButton* btnFechar;

private:
  void Escolher(TForaDasRegras aEscolha);
  TForaDasRegras FEscolha = TForaDasRegras::frFechar;
};

}  // namespace Corvane
