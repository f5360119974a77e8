#include "Corvane.SeletorDestino.h"

#include "Corvane.Destinos.h"
#include "Corvane.UserSettings.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileInfo>

namespace Corvane {

TSeletorDestino::TSeletorDestino(QWidget* aParent) : TElidedCombo(aParent, Qt::ElideMiddle) {
  setObjectName(QStringLiteral("cbxDestino"));
  setFocusPolicy(Qt::NoFocus);
  setToolTip(QStringLiteral("Destino da reprodução"));
  setAccessibleName(QStringLiteral("Destino da reprodução"));
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(12);
  connect(this, &QComboBox::activated, this, [this] {
    if (!Arquivo().isEmpty()) TUserSettings::SetLastTarget(Arquivo());
  });
  // A long name cut in the box is read whole in its tip.
  connect(this, &QComboBox::currentIndexChanged, this,
          [this] { setToolTip(QStringLiteral("Destino da reprodução: ") + currentText()); });
  Recarregar();
}

void TSeletorDestino::Recarregar() {
  const QSignalBlocker LQuiet(this);
  clear();
  const QString LUltimo = TUserSettings::LastTarget();
  for (const TDestino& LDestino : TDestinos::Lista()) addItem(LDestino.Nome, LDestino.Arquivo);
  // A settings file of its own has no name: its file name stands for it.
  if (!LUltimo.isEmpty() && findData(QFileInfo(LUltimo).absoluteFilePath()) < 0)
    addItem(QFileInfo(LUltimo).fileName(), QFileInfo(LUltimo).absoluteFilePath());
  int LWidest = 0;
  for (int LIndex = 0; LIndex < count(); ++LIndex) {
    setItemData(LIndex, itemText(LIndex), Qt::ToolTipRole);
    LWidest = qMax(LWidest, fontMetrics().horizontalAdvance(itemText(LIndex)));
  }
  view()->setMinimumWidth(LWidest + 40);  // the list shows every name whole
  if (count() == 0) {
    addItem(QStringLiteral("nenhum destino salvo"));
    setEnabled(false);
    return;
  }
  setEnabled(true);
  const int LAtual = findData(QFileInfo(LUltimo).absoluteFilePath());
  setCurrentIndex(LAtual >= 0 ? LAtual : 0);
  setToolTip(QStringLiteral("Destino da reprodução: ") + currentText());
  // Shown is chosen: the window opens on what the picker says.
  if (LAtual < 0) TUserSettings::SetLastTarget(Arquivo());
}

QString TSeletorDestino::Arquivo() const { return currentData().toString(); }

}  // namespace Corvane
