/*
 * Shows the recent scripts in a list filled from the user's settings, with two buttons that emit
 * Abrir or Reproduzir with the selected line's absolute path. Atualizar rebuilds the list and
 * selects its first line. Selecionado reads the path stored on the current item. Both buttons
 * follow the list's current row and are enabled only while a row is selected.
 */
#include "Corvane.RecentesPanel.h"

#include "Corvane.UserSettings.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace Corvane {

TRecentesPanel::TRecentesPanel(QWidget* aParent) : TPanel(QStringLiteral("pnlRecentes"), aParent, QColor(246, 249, 252)) {
  lblRecentes = new TLabel(QStringLiteral("lblRecentes"), QStringLiteral("Scripts recentes"), this);
  lblRecentes->setFont(CorvaneFont(13, true));
  lstRecentes = new QListWidget(this);
  lstRecentes->setObjectName(QStringLiteral("lstRecentes"));
  lstRecentes->setFont(CorvaneFont(13));
  lstRecentes->setFrameShape(QFrame::NoFrame);
  lstRecentes->setUniformItemSizes(true);
  lstRecentes->setTextElideMode(Qt::ElideMiddle);
  btnAbrirRecente = new QPushButton(QStringLiteral("Abrir"), this);
  btnAbrirRecente->setObjectName(QStringLiteral("btnAbrirRecente"));
  btnAbrirRecente->setToolTip(QStringLiteral("Abre o script escolhido no visualizador"));
  btnAbrirRecente->setFocusPolicy(Qt::NoFocus);
  btnReproduzirRecente = new QPushButton(QStringLiteral("Reproduzir"), this);
  btnReproduzirRecente->setObjectName(QStringLiteral("btnReproduzirRecente"));
  btnReproduzirRecente->setToolTip(QStringLiteral("Abre a reprodução com o script escolhido"));
  btnReproduzirRecente->setFocusPolicy(Qt::NoFocus);

  // Title and buttons on the right, the list filling the rest.
  auto LLayout = new TAlignLayout(this);
  auto LRight = new QWidget(this);
  auto LRightLayout = new TAlignLayout(LRight);
  LRightLayout->AddAligned(lblRecentes, TAlign::alTop, 22, QMargins(0, 4, 0, 0));
  LRightLayout->AddAligned(btnAbrirRecente, TAlign::alTop, 28, QMargins(0, 2, 0, 2));
  LRightLayout->AddAligned(btnReproduzirRecente, TAlign::alTop, 28, QMargins(0, 2, 0, 2));
  LLayout->AddAligned(LRight, TAlign::alRight, 120, QMargins(6, 2, 6, 2));
  LLayout->AddAligned(lstRecentes, TAlign::alClient, 0, QMargins(4, 4, 0, 4));

  // All three connections pass through this lambda with a pointer to one of the two signals, so
  // each applies the same check: when Selecionado returns empty (no current line), nothing is
  // emitted.
  const auto LChosen = [this](void (TRecentesPanel::*aSignal)(const QString&)) {
    const QString LFile = Selecionado();
    if (!LFile.isEmpty()) emit(this->*aSignal)(LFile);
  };
  connect(btnAbrirRecente, &QPushButton::clicked, this, [LChosen]() { LChosen(&TRecentesPanel::Abrir); });
  connect(btnReproduzirRecente, &QPushButton::clicked, this, [LChosen]() { LChosen(&TRecentesPanel::Reproduzir); });
  // itemActivated (a double-click or Enter on a line) opens the script in the viewer, the same as
  // the Abrir button.
  connect(lstRecentes, &QListWidget::itemActivated, this, [LChosen]() { LChosen(&TRecentesPanel::Abrir); });
  connect(lstRecentes, &QListWidget::currentRowChanged, this, [this](int aRow) {
    btnAbrirRecente->setEnabled(aRow >= 0);
    btnReproduzirRecente->setEnabled(aRow >= 0);
  });
  Atualizar();
}

// Rebuilds the list from TUserSettings::RecentScripts in the order that call returns it. Each
// line's text combines the file name, its modification time and its folder, and the absolute path
// is kept apart under Qt::UserRole.
void TRecentesPanel::Atualizar() {
  lstRecentes->clear();
  for (const QString& LFile : TUserSettings::RecentScripts()) {
    const QFileInfo LInfo(LFile);
    // The name first, as it was proposed (document and number); then when and where.
    auto LItem = new QListWidgetItem(LInfo.fileName() + QStringLiteral("   ") +
                                         LInfo.lastModified().toString(QStringLiteral("dd/MM/yyyy HH:mm")) +
                                         QStringLiteral("   ") + QDir::toNativeSeparators(LInfo.absolutePath()),
                                     lstRecentes);
    // The signals read this role, not the display text, so a change to how a line reads does not
    // change which file is opened.
    LItem->setData(Qt::UserRole, LInfo.absoluteFilePath());
    LItem->setToolTip(QDir::toNativeSeparators(LInfo.absoluteFilePath()));
  }
  // The most recent chosen: the script just written, opened or replayed.
  if (lstRecentes->count() > 0) lstRecentes->setCurrentRow(0);
  // After clear() on a list that stays empty, currentRowChanged may not fire, so the buttons are
  // set here directly: both are disabled when there are no lines.
  btnAbrirRecente->setEnabled(lstRecentes->currentRow() >= 0);
  btnReproduzirRecente->setEnabled(lstRecentes->currentRow() >= 0);
}

QString TRecentesPanel::Selecionado() const {
  const QListWidgetItem* LItem = lstRecentes->currentItem();
  // With no current item this returns an empty string, which LChosen treats as nothing chosen.
  return LItem ? LItem->data(Qt::UserRole).toString() : QString();
}

}  // namespace Corvane
