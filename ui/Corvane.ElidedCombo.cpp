/*
 * A combo box that paints its closed text elided in the chosen mode, leaving the list and tooltip
 * with the full text.
 */
#include "Corvane.ElidedCombo.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace Corvane {

// The frame and arrow are drawn first and the label afterwards, with text elided to the edit field
// minus the icon and a 2-px margin: a 160-px field with a 16-px icon leaves 160-20-2 = 138 px.
void TElidedCombo::paintEvent(QPaintEvent*) {
  QStylePainter LPainter(this);
  QStyleOptionComboBox LOption;
  initStyleOption(&LOption);
  LPainter.drawComplexControl(QStyle::CC_ComboBox, LOption);
  const QRect LText = style()->subControlRect(QStyle::CC_ComboBox, &LOption, QStyle::SC_ComboBoxEditField, this);
  const int LIcon = LOption.currentIcon.isNull() ? 0 : LOption.iconSize.width() + 4;
  LOption.currentText = fontMetrics().elidedText(LOption.currentText, FElide, LText.width() - LIcon - 2);
  LPainter.drawControl(QStyle::CE_ComboBoxLabel, LOption);
}

}  // namespace Corvane
