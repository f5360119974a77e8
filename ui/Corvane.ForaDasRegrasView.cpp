/*
 * Builds the panel shown when a masked export is refused: a summary naming the rules file, a
 * two-column table of the findings, and three buttons. Each button records its choice in FEscolha
 * and closes the window; the caller reads Escolha() after ShowModal returns. Closing the window
 * any other way leaves the default frFechar, so nothing is written unless a button asked for it.
 */
#include "Corvane.ForaDasRegrasView.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

namespace Corvane {

TForaDasRegrasView::TForaDasRegrasView(QWidget* aOwner, const QStringList& aAchados, const QString& aRegras)
    : TFramedView(QStringLiteral("ForaDasRegrasView"), aOwner) {
  SetPosition(TPosition::poOwnerFormCenter);
  resize(820, 460);
  lblTitulo->setText(QStringLiteral("Dados pessoais fora das regras de mascaramento"));
  auto LLayout = new QVBoxLayout(pnlPrincipal);
  LLayout->setContentsMargins(14, 12, 14, 12);
  // Only the rules file's name appears in the summary, not its folder.
  lblResumo = new TLabel(
      QStringLiteral("lblResumo"),
      QStringLiteral("Nenhum script foi gravado: a exportação mascarada achou dados pessoais em colunas que as regras de ") +
          QFileInfo(aRegras).fileName() +
          QStringLiteral(" não mascaram. Inclua essas colunas nas regras (Sugerir regras... propõe cada uma com o "
                         "motivo) e exporte de novo, ou grave o script assim mesmo: ele não terá \"_mascarado\" no "
                         "nome e o cabeçalho dirá que o mascaramento é parcial."),
      pnlPrincipal);
  lblResumo->setWordWrap(true);
  LLayout->addWidget(lblResumo);
  // The row count is fixed here from the findings, one row per line of aAchados, and filled in the
  // loop below.
  grdAchados = new QTableWidget(int(aAchados.size()), 2, pnlPrincipal);
  grdAchados->setObjectName(QStringLiteral("grdAchados"));
  grdAchados->setHorizontalHeaderLabels({QStringLiteral("Coluna"), QStringLiteral("Encontrado")});
  grdAchados->verticalHeader()->hide();
  grdAchados->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdAchados->setSelectionBehavior(QAbstractItemView::SelectRows);
  grdAchados->horizontalHeader()->setStretchLastSection(true);
  for (int I = 0; I < aAchados.size(); ++I) {
    const QString& LAchado = aAchados[I];
    // Split at the first ": ": "CLIENTE.CPF: 1 CPF, 2 nome" gives "CLIENTE.CPF" and "1 CPF, 2
    // nome". A line without ": " is put whole in the first column with an empty second one.
    const qsizetype LColon = LAchado.indexOf(QStringLiteral(": "));
    grdAchados->setItem(I, 0, new QTableWidgetItem(LColon < 0 ? LAchado : LAchado.left(LColon)));
    auto LItem = new QTableWidgetItem(LColon < 0 ? QString() : LAchado.mid(LColon + 2));
    LItem->setToolTip(LItem->text());  // a long list, whole
    grdAchados->setItem(I, 1, LItem);
  }
  // Sized after filling, so the first column fits its longest name and the stretched last column
  // takes the rest.
  grdAchados->resizeColumnToContents(0);
  LLayout->addWidget(grdAchados, 1);
  btnFechar = new QPushButton(QStringLiteral("Fechar"), pnlPrincipal);
  btnFechar->setObjectName(QStringLiteral("btnFechar"));
  btnGerarMesmoAssim = new QPushButton(QStringLiteral("Gerar mesmo assim"), pnlPrincipal);
  btnGerarMesmoAssim->setObjectName(QStringLiteral("btnGerarMesmoAssim"));
  btnSugerirRegras = new QPushButton(QStringLiteral("Sugerir regras..."), pnlPrincipal);
  btnSugerirRegras->setObjectName(QStringLiteral("btnSugerirRegras"));
  // The stretch keeps "Gerar mesmo assim" apart on the left, away from Fechar and Sugerir regras
  // on the right.
  auto LButtons = new QHBoxLayout;
  LButtons->addWidget(btnGerarMesmoAssim);
  LButtons->addStretch();
  LButtons->addWidget(btnFechar);
  LButtons->addWidget(btnSugerirRegras);
  LLayout->addLayout(LButtons);
  connect(btnSugerirRegras, &QPushButton::clicked, this, [this]() { Escolher(TForaDasRegras::frSugerirRegras); });
  connect(btnGerarMesmoAssim, &QPushButton::clicked, this, [this]() { Escolher(TForaDasRegras::frGerarMesmoAssim); });
  connect(btnFechar, &QPushButton::clicked, this, [this]() { Escolher(TForaDasRegras::frFechar); });
}

// The choice is stored before close(), so Escolha() already holds it when ShowModal returns.
void TForaDasRegrasView::Escolher(TForaDasRegras aEscolha) {
  FEscolha = aEscolha;
  close();
}

}  // namespace Corvane
