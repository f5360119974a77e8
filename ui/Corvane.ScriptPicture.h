#pragma once
// A picture of a script drawn from the script alone: its tables as boxes with their record
// counts, in columns by how far the walk went from the document's root, and arrows for the
// foreign keys and relations the walk followed, each with how many records it brought.
#include "Corvane.ScriptModel.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QWidget>

namespace Corvane {

class TScriptPicture : public QWidget {
  Q_OBJECT
public:
  explicit TScriptPicture(QWidget* aParent = nullptr);

  void Clear();
  void Draw(const TScriptModel& aModel);

  // The boxes as placed, by table, and the arrows: for tests and for clicks.
  const QHash<QString, QRectF>& Boxes() const { return FBoxes; }
  const QList<TScriptLink>& Arrows() const { return FLinks; }

signals:
  // A box was clicked.
  void TableClicked(const QString& aTable);

protected:
  void paintEvent(QPaintEvent* aEvent) override;
  void mousePressEvent(QMouseEvent* aEvent) override;

private:
  QHash<QString, QRectF> FBoxes;
  QHash<QString, int> FCounts;
  QString FRoot;
  QList<TScriptLink> FLinks;
};

}  // namespace Corvane
