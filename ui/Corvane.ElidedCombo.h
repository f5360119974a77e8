#pragma once
// A combo box whose closed text is shortened with "..." when it is wider than the box, instead of
// being cut at the edge (at its end, or in its middle where the end tells items apart); the
// whole text is in the list and the tip.
#include <QComboBox>

namespace Corvane {

class TElidedCombo : public QComboBox {
  Q_OBJECT
public:
  explicit TElidedCombo(QWidget* aParent = nullptr, Qt::TextElideMode aElide = Qt::ElideRight)
      : QComboBox(aParent), FElide(aElide) {}

protected:
  void paintEvent(QPaintEvent* aEvent) override;

private:
  Qt::TextElideMode FElide;
};

}  // namespace Corvane
