/*
 * Turns replay states into words, filters the replay grid by state, and fills the detail pane for
 * the selected line. TextoDaSituacao and SituacoesDaReproducao give the filter's entries in
 * TSituacao order. TReproducaoFiltro reads the state and the divergence flag that the source model
 * returns for column 2. TReproducaoDetalhe::Mostrar rebuilds its table on every call. It uses the
 * target's own values carried in the line when Registro is 0, and otherwise the script record that
 * Registro points to.
 */
#include "Corvane.ReproducaoDetalhe.h"

#include <QHeaderView>
#include <QVBoxLayout>

namespace Corvane {

namespace {

// Background of a row whose value changes; a divergent row uses CDivergente instead, even when it
// also changed.
const QColor CAlterado(255, 236, 200);
const QColor CDivergente(255, 214, 214);

// Makes the text printable, then cuts it to 300 characters plus an ellipsis so a long value stays
// on one grid line; Item puts the uncut text in the tooltip.
QString OneLine(const QString& aText) {
  QString LText = PrintableText(aText);
  if (LText.size() > 300) LText = LText.left(300) + QStringLiteral("…");
  return LText;
}

// With aMissing set, the cell shows a grey dash and no tooltip. This marks a value that is not
// known, which is different from a known empty value (shown blank).
QTableWidgetItem* Item(const QString& aText, bool aMissing = false) {
  auto LItem = new QTableWidgetItem(aMissing ? QStringLiteral("—") : OneLine(aText));
  LItem->setToolTip(aMissing ? QString() : aText);
  if (aMissing) LItem->setForeground(QColor(128, 128, 128));
  return LItem;
}

}  // namespace

// siAlterado, siDivergente and siSomenteDestino get fixed words here. The others come from
// ReplayStateText with an empty column list, so no changed columns are named.
QString TextoDaSituacao(TSituacao aSituacao, bool aPrevia) {
  // The words of the replay's own lines, without the columns an "alterado em" names.
  switch (aSituacao) {
    case TSituacao::siNovo: return ReplayStateText(TReplayRowState::rsInserted, {}, aPrevia);
    case TSituacao::siAlterado: return aPrevia ? QStringLiteral("seria alterado") : QStringLiteral("alterado");
    case TSituacao::siInalterado: return ReplayStateText(TReplayRowState::rsUnchanged, {}, aPrevia);
    case TSituacao::siCompletadoAdiante: return ReplayStateText(TReplayRowState::rsCompletedLater, {}, aPrevia);
    case TSituacao::siDivergente: return QStringLiteral("divergente");
    case TSituacao::siSomenteDestino: return QStringLiteral("somente no destino");
  }
  // Reached only for a value outside the enumerators.
  return {};
}

// Relies on siNovo and siSomenteDestino being the first and last enumerators with none skipped.
// The six texts then match the combo entries 1 to 6, after "Todas".
QStringList SituacoesDaReproducao(bool aPrevia) {
  QStringList LTextos;
  for (int I = int(TSituacao::siNovo); I <= int(TSituacao::siSomenteDestino); ++I)
    LTextos << TextoDaSituacao(TSituacao(I), aPrevia);
  return LTextos;
}

// Never yields siDivergente or siSomenteDestino. Divergence is a separate flag on the line, and
// rows found only in the target are built apart from the records.
TSituacao SituacaoDoRegistro(TReplayRowState aState) {
  switch (aState) {
    case TReplayRowState::rsInserted: return TSituacao::siNovo;
    case TReplayRowState::rsChanged: return TSituacao::siAlterado;
    case TReplayRowState::rsUnchanged: return TSituacao::siInalterado;
    case TReplayRowState::rsCompletedLater: return TSituacao::siCompletadoAdiante;
  }
  // Reached only for a state outside the four listed.
  return TSituacao::siNovo;
}

// invalidateFilter makes the proxy run filterAcceptsRow again for every source row under the new
// state.
void TReproducaoFiltro::Filtrar(std::optional<TSituacao> aSituacao) {
  FSituacao = aSituacao;
  invalidateFilter();
}

// With no state chosen, every row passes. siDivergente tests the divergence flag, so a row of any
// state that was read back differently passes. Any other state must equal the stored enum value.
bool TReproducaoFiltro::filterAcceptsRow(int aSourceRow, const QModelIndex& aSourceParent) const {
  if (!FSituacao) return true;
  // Only column 2 answers Qt::UserRole and UserRole + 1 in the replay model, so the index must
  // point there.
  const QModelIndex LIndex = sourceModel()->index(aSourceRow, 2, aSourceParent);
  if (*FSituacao == TSituacao::siDivergente) return LIndex.data(Qt::UserRole + 1).toBool();
  return LIndex.data(Qt::UserRole).toInt() == int(*FSituacao);
}

TReproducaoDetalhe::TReproducaoDetalhe(QWidget* aParent) : QWidget(aParent) {
  setObjectName(QStringLiteral("pnlDetalhe"));
  auto LLayout = new QVBoxLayout(this);
  LLayout->setContentsMargins(0, 0, 0, 0);
  LLayout->setSpacing(4);
  lblDetalhe = new QLabel(this);
  lblDetalhe->setObjectName(QStringLiteral("lblDetalhe"));
  lblDetalhe->setTextFormat(Qt::PlainText);
  lblDetalhe->setWordWrap(true);
  lblDetalhe->setTextInteractionFlags(Qt::TextSelectableByMouse);
  LLayout->addWidget(lblDetalhe);
  grdDetalhe = new QTableWidget(0, 4, this);
  grdDetalhe->setObjectName(QStringLiteral("grdDetalhe"));
  grdDetalhe->setHorizontalHeaderLabels({QStringLiteral("Coluna"), QStringLiteral("No destino (antes)"),
                                         QStringLiteral("No script (depois)"), QStringLiteral("Observação")});
  grdDetalhe->setSelectionBehavior(QAbstractItemView::SelectRows);
  grdDetalhe->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdDetalhe->setWordWrap(false);
  grdDetalhe->verticalHeader()->hide();
  grdDetalhe->verticalHeader()->setDefaultSectionSize(22);
  grdDetalhe->setColumnWidth(0, 170);
  grdDetalhe->setColumnWidth(1, 250);
  grdDetalhe->setColumnWidth(2, 250);
  grdDetalhe->horizontalHeader()->setStretchLastSection(true);
  LLayout->addWidget(grdDetalhe, 1);
  // Starts with the prompt text and an empty table, as when nothing is selected.
  Mostrar(nullptr, nullptr);
}

// The row count is cleared first, so each return below leaves only what that case added.
void TReproducaoDetalhe::Mostrar(const TReproducaoLinha* aLinha, const TScriptModel* aScript) {
  grdDetalhe->setRowCount(0);
  if (!aLinha) {
    lblDetalhe->setText(QStringLiteral("Selecione uma linha para ver todas as colunas, antes e depois."));
    return;
  }
  // For example: "PEDIDO | ID=7 — registro 12, novo, divergente". The "registro" part appears only
  // for a script record (Registro > 0).
  QString LTitulo = aLinha->Tabela + QStringLiteral(" | ") + aLinha->Chave + QStringLiteral(" — ") +
                    (aLinha->Registro > 0 ? QStringLiteral("registro ") + QString::number(aLinha->Registro) +
                                                QStringLiteral(", ")
                                          : QString()) +
                    aLinha->Situacao + (aLinha->Divergente ? QStringLiteral(", divergente") : QString());
  // For a row only the target holds, Alteracoes carries "excluído" or "seria excluído" after a
  // mirror, so it is added to the title as well.
  if (!aLinha->Alteracoes.isEmpty() && aLinha->Registro == 0) LTitulo += QStringLiteral(" (") + aLinha->Alteracoes + u')';
  // Divergences of the whole row (not read back, met another record's row) have no column to sit in.
  for (const TReplayDivergence& LDivergence : aLinha->Divergencias)
    if (LDivergence.Column.isEmpty())
      LTitulo += QStringLiteral("\nDivergência: ") +
                 (LDivergence.Note.isEmpty() ? QStringLiteral("não encontrado ao ler de volta") : LDivergence.Note);

  // A target-only row shows the columns and values it carries. Valores.value(I) yields an empty
  // string when there are fewer values than columns.
  if (aLinha->Registro == 0) {
    // Only the target has it: its values, and what the script does to it.
    const QString LDepois = aLinha->Alteracoes;
    grdDetalhe->setRowCount(int(aLinha->Colunas.size()));
    for (int I = 0; I < int(aLinha->Colunas.size()); ++I) {
      grdDetalhe->setItem(I, 0, Item(aLinha->Colunas[I]));
      grdDetalhe->setItem(I, 1, Item(aLinha->Valores.value(I)));
      // Every column's "depois" is the same whole-row outcome, or a dash when the row was not
      // mirrored.
      grdDetalhe->setItem(I, 2, Item(LDepois, LDepois.isEmpty()));
      grdDetalhe->setItem(I, 3, Item(QString()));
    }
    // No columns means the values were not read for this row, so the title says why the table is
    // empty.
    if (aLinha->Colunas.isEmpty()) LTitulo += QStringLiteral("\nOs valores deste registro não foram lidos (lista longa).");
    lblDetalhe->setText(LTitulo);
    return;
  }
  // A Registro beyond Count means the script open now is not the one that was replayed, so no
  // record is looked up. Without this check, Row(Registro - 1) could index past the end.
  if (!aScript || aLinha->Registro > aScript->Count()) {
    lblDetalhe->setText(LTitulo + QStringLiteral("\nO script desta reprodução não está mais aberto."));
    return;
  }
  if (!aLinha->Motivo.isEmpty()) LTitulo += QStringLiteral("\nMotivo: ") + PrintableText(aLinha->Motivo);
  lblDetalhe->setText(LTitulo);
  // Registro counts from 1, while Row counts from 0.
  const TScriptRow LRow = aScript->Row(aLinha->Registro - 1);
  const bool LNovo = aLinha->Estado == TSituacao::siNovo;
  // The target's value is known where the row was compared: equal to the script's but where it changes.
  const bool LComparado = aLinha->Estado == TSituacao::siAlterado || aLinha->Estado == TSituacao::siInalterado;
  grdDetalhe->setRowCount(int(LRow.Values.size()));
  for (int I = 0; I < int(LRow.Values.size()); ++I) {
    const TScriptValue& LValue = LRow.Values[std::size_t(I)];
    const QString LDepois = LiteralText(LValue.Literal);
    QString LAntes = LDepois;
    QStringList LNotas;
    bool LAlterado = false, LDivergente = false;
    // Changes and divergences are matched to the script's column by name. A matching change
    // replaces "antes" with the target's old value.
    for (const TReplayColumnChange& LChange : aLinha->Mudancas)
      if (LChange.Column == LValue.Column) {
        LAntes = LChange.Old;
        LAlterado = true;
        LNotas << (aLinha->Previa ? QStringLiteral("seria alterado") : QStringLiteral("alterado"));
      }
    for (const TReplayDivergence& LDivergence : aLinha->Divergencias)
      if (LDivergence.Column == LValue.Column) {
        LDivergente = true;
        LNotas << QStringLiteral("divergente: lido de volta ") + LDivergence.Read;
      }
    // The key note is put first, ahead of any change or divergence notes.
    if (LValue.Key) LNotas.prepend(QStringLiteral("chave"));
    if (LValue.Masked) LNotas << QStringLiteral("mascarado");
    auto LName = Item(LValue.Column);
    // The dash marks a target value that is unknown because the row was not compared.
    auto LOld = Item(LAntes, LNovo || !LComparado);
    auto LNew = Item(LDepois);
    auto LNote = Item(LNotas.join(QStringLiteral(", ")));
    // All four cells of the row are highlighted and bold, so a changed or divergent column stands
    // out across the whole row.
    if (LAlterado || LDivergente)
      for (QTableWidgetItem* LCell : {LName, LOld, LNew, LNote}) {
        LCell->setBackground(LDivergente ? CDivergente : CAlterado);
        QFont LBold = LCell->font();
        LBold.setBold(true);
        LCell->setFont(LBold);
      }
    grdDetalhe->setItem(I, 0, LName);
    grdDetalhe->setItem(I, 1, LOld);
    grdDetalhe->setItem(I, 2, LNew);
    grdDetalhe->setItem(I, 3, LNote);
  }
}

}  // namespace Corvane
