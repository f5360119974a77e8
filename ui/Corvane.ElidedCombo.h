#pragma once
// A combo box whose closed text ends in "..." when it is wider than the box, instead of being
// cut at the edge; the whole text is in the list and the tip.
#include <QComboBox>

namespace Corvane {

class TElidedCombo : public QComboBox {
  Q_OBJECT
public:
  using QComboBox::QComboBox;

protected:
  void paintEvent(QPaintEvent* aEvent) override;
};

}  // namespace Corvane
