#pragma once
// What the replay grid holds for each row, the filter by state, and the pane that shows the
// selected row whole: every column, the target's value beside the script's, what changes marked.
#include "Corvane.Controls.h"
#include "Corvane.Replayer.h"
#include "Corvane.ScriptModel.h"

#include <QSortFilterProxyModel>
#include <QTableWidget>
#include <QWidget>
#include <optional>

namespace Corvane {

// The states of the grid's lines, in the order the filter offers them; siDivergente takes the rows
// read back other than written, whatever their state.
enum class TSituacao { siNovo, siAlterado, siInalterado, siCompletadoAdiante, siDivergente, siSomenteDestino };

// One line of the table: a record of the script or a row only the target holds.
struct TReproducaoLinha {
  QString Tabela;
  QString Chave;
  TSituacao Estado = TSituacao::siNovo;
  QString Situacao;  // Estado in words: "novo" after a replay, "seria inserido" after a preview
  bool Previa = false;  // found by a preview: nothing of it was written
  QString Alteracoes;
  QString Motivo;  // why the record came into the script, from its comment lines
  int Registro = 0;  // the record of the script, from 1; 0 for a row only the target holds
  bool Divergente = false;  // read back other than written
  QList<TReplayColumnChange> Mudancas;  // alterado: the columns whose value changes
  QList<TReplayDivergence> Divergencias;
  QStringList Colunas, Valores;  // somente no destino: the row as the target holds it
};

// The states the filter offers, after "Todas as situações", in the order of TSituacao and in the
// words of a replay, or of a preview (aPrevia: "seria inserido", "seria alterado").
QStringList SituacoesDaReproducao(bool aPrevia = false);
QString TextoDaSituacao(TSituacao aSituacao, bool aPrevia);
// The grid's state of a record the replay reported.
TSituacao SituacaoDoRegistro(TReplayRowState aState);

// The rows of one state (the column's role Qt::UserRole holds the state, and UserRole + 1
// whether the row diverged); none shows them all.
class TReproducaoFiltro : public QSortFilterProxyModel {
  Q_OBJECT
public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  void Filtrar(std::optional<TSituacao> aSituacao);

protected:
  bool filterAcceptsRow(int aSourceRow, const QModelIndex& aSourceParent) const override;

private:
  std::optional<TSituacao> FSituacao;
};

class TReproducaoDetalhe : public QWidget {
  Q_OBJECT
public:
  explicit TReproducaoDetalhe(QWidget* aParent);
  // aLinha null: nothing selected. aScript: the script the row came from, when it is still the one open.
  void Mostrar(const TReproducaoLinha* aLinha, const TScriptModel* aScript);

  QLabel* lblDetalhe;
  QTableWidget* grdDetalhe;  // Coluna, No destino (antes), No script (depois), Observação
};

}  // namespace Corvane
