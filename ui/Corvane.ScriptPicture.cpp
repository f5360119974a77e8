/*
 * Draws the tables of a script model as boxes in columns, joined by curved arrows for its links,
 * and reports clicks on the boxes. Draw does all the layout work: it copies the links and root
 * table, places each table's rectangle in FBoxes and records the counts. paintEvent then only
 * reads those fields and draws in three passes: arrows, boxes, labels. mousePressEvent hit-tests
 * the same FBoxes. Clear empties every field, and Draw always starts with it, so one picture never
 * mixes two models.
 */
#include "Corvane.ScriptPicture.h"

#include "Corvane.Controls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <cmath>

namespace Corvane {

namespace {

// Sizes in pixels. One column takes CBoxWidth + CColumnGap = 350 across, and one row takes
// CBoxHeight + CRowGap = 70 down.
constexpr double CBoxWidth = 180, CBoxHeight = 46, CColumnGap = 170, CRowGap = 24, CMargin = 16;

// Fills a triangle whose point is at aTip and which faces away from aFrom. It is 9 pixels long and
// 9 wide, 4.5 on each side of the axis. When the two points are closer than 0.01 there is no
// usable direction, and dividing by the length would blow up, so nothing is drawn.
void DrawArrowHead(QPainter& aPainter, const QPointF& aTip, const QPointF& aFrom) {
  const QPointF LDirection = aTip - aFrom;
  const double LLength = std::hypot(LDirection.x(), LDirection.y());
  if (LLength < 0.01) return;
  const QPointF LUnit = LDirection / LLength;
  // The direction turned a quarter turn, so the two base corners sit on either side of the shaft.
  const QPointF LNormal(-LUnit.y(), LUnit.x());
  const QPointF LBase = aTip - LUnit * 9;
  aPainter.drawPolygon(QPolygonF({aTip, LBase + LNormal * 4.5, LBase - LNormal * 4.5}));
}

}  // namespace

// The window colour is white and the background is filled automatically, so any area the picture
// does not cover stays white.
TScriptPicture::TScriptPicture(QWidget* aParent) : QWidget(aParent) {
  setObjectName(QStringLiteral("pbxDesenho"));
  setAutoFillBackground(true);
  QPalette LPalette = palette();
  LPalette.setColor(QPalette::Window, Qt::white);
  setPalette(LPalette);
}

// Resetting the minimum size lets an enclosing scroll area shrink again. paintEvent draws nothing
// but the background while FBoxes is empty.
void TScriptPicture::Clear() {
  FBoxes.clear();
  FCounts.clear();
  FLinks.clear();
  FRoot.clear();
  setMinimumSize(0, 0);
  update();
}

// A breadth-first walk over the links gives each table a column. Within a column, rows go in the
// order the tables were reached. Every table gets exactly one box.
void TScriptPicture::Draw(const TScriptModel& aModel) {
  Clear();
  FLinks = aModel.Links();
  FRoot = aModel.Script().RootTable();
  // Columns by the walk's distance from the root; tables no link reaches start columns too.
  QHash<QString, int> LDepth;
  QList<QStringList> LColumns;
  QStringList LStarts;
  // The root starts first, so it and the tables it reaches fill column 0 and the ones after it.
  // Every table of the model follows, in model order, with duplicates dropped.
  if (!FRoot.isEmpty()) LStarts << FRoot;
  for (const QString& LTable : aModel.Tables())
    if (!LStarts.contains(LTable)) LStarts << LTable;
  // Each start that no earlier walk reached begins a new walk at level 0. Its levels are appended
  // to the columns that already exist. Example: root A links to B, and C is linked from nothing.
  // Then column 0 is [A, C] and column 1 is [B].
  for (const QString& LStart : std::as_const(LStarts)) {
    if (LDepth.contains(LStart)) continue;
    QStringList LLevel{LStart};
    LDepth.insert(LStart, 0);
    int LLevelIndex = 0;
    while (!LLevel.isEmpty()) {
      if (LColumns.size() <= LLevelIndex) LColumns.append(QStringList());
      LColumns[LLevelIndex] += LLevel;
      QStringList LNext;
      // A target is queued only the first time it is met. Cycles and targets shared by several
      // tables therefore end the walk instead of repeating it.
      for (const QString& LTable : std::as_const(LLevel))
        for (const TScriptLink& LLink : std::as_const(FLinks))
          if (LLink.From == LTable && !LDepth.contains(LLink.To)) {
            LDepth.insert(LLink.To, LLevelIndex + 1);
            LNext << LLink.To;
          }
      LLevel = LNext;
      ++LLevelIndex;
    }
  }
  // The extent of the picture: the far corner of the lowest and rightmost box, plus the margin and
  // some extra room.
  double LWidth = 0, LHeight = 0;
  for (qsizetype LColumn = 0; LColumn < LColumns.size(); ++LColumn)
    for (qsizetype LRow = 0; LRow < LColumns[LColumn].size(); ++LRow) {
      // Worked example: column 1, row 2 gives left = 16 + 350 = 366 and top = 16 + 2 × 70 = 156,
      // with size 180 × 46.
      const QRectF LBox(CMargin + double(LColumn) * (CBoxWidth + CColumnGap), CMargin + double(LRow) * (CBoxHeight + CRowGap),
                        CBoxWidth, CBoxHeight);
      FBoxes.insert(LColumns[LColumn][LRow], LBox);
      LWidth = std::max(LWidth, LBox.right() + CMargin + 40);
      LHeight = std::max(LHeight, LBox.bottom() + CMargin + 30);
    }
  // Counts come from the model's table list. A box whose table is missing from that list shows 0,
  // because a lookup that finds nothing returns 0.
  for (const QString& LTable : aModel.Tables()) FCounts.insert(LTable, aModel.TableCount(LTable));
  // The minimum size is what makes a resizing scroll area show scroll bars. The resize only ever
  // grows the widget to the new extent; it never shrinks it.
  setMinimumSize(int(LWidth), int(LHeight));
  resize(std::max(width(), int(LWidth)), std::max(height(), int(LHeight)));
  update();
}

// Labels are collected while the arrows are drawn and painted only after the boxes.
void TScriptPicture::paintEvent(QPaintEvent*) {
  QPainter LPainter(this);
  LPainter.setRenderHint(QPainter::Antialiasing);
  if (FBoxes.isEmpty()) return;
  const QFont LLabelFont = CorvaneFont(11);
  // Arrows first, so that boxes cover their ends.
  struct TLabel {
    // Where the label goes. EndsAt marks a backward arrow's label, whose right edge is placed at
    // this point.
    QPointF At;  // its centre, or with EndsAt its right end
    QString Text;
    QColor Color;
    bool EndsAt = false;
  };
  QList<TLabel> LLabels;
  // How many arrows have already been drawn into each target box.
  QHash<QString, int> LIncoming;
  for (const TScriptLink& LLink : std::as_const(FLinks)) {
    // Links whose ends have no box are not drawn.
    if (!FBoxes.contains(LLink.From) || !FBoxes.contains(LLink.To)) continue;
    const QRectF LFrom = FBoxes.value(LLink.From), LTo = FBoxes.value(LLink.To);
    const QColor LColor = LLink.Relation ? clTitleBlue : QColor(110, 110, 110);
    LPainter.setPen(QPen(LColor, LLink.Relation ? 2.0 : 1.3, LLink.Relation ? Qt::SolidLine : Qt::DashLine));
    LPainter.setBrush(Qt::NoBrush);
    // Several arrows into one box come in at different heights.
    const int LNth = LIncoming[LLink.To]++;
    // The entry height wraps inside a 26-pixel band starting 10 below the box top. The nth arrow
    // enters at 10 + (9n mod 26): n = 0 enters at 10, n = 1 at 19, n = 2 at 28, and n = 3 at 11.
    const double LInY = LTo.top() + 10 + std::fmod(LNth * 9.0, CBoxHeight - 20);
    QPainterPath LPath;
    QPointF LStart, LEnd, LControl1, LControl2;
    // A link from a table to itself loops from near the box's top right corner out to the right
    // and comes back into the right side.
    if (LLink.From == LLink.To) {
      LStart = QPointF(LFrom.right() - 30, LFrom.top());
      LEnd = QPointF(LFrom.right(), LFrom.top() + 14);
      LControl1 = LStart + QPointF(0, -34);
      LControl2 = LEnd + QPointF(40, 0);
    } else if (LTo.left() > LFrom.right()) {
      LStart = QPointF(LFrom.right(), LFrom.center().y());
      LEnd = QPointF(LTo.left(), LInY);
      const double LBend = (LEnd.x() - LStart.x()) / 2;
      LControl1 = LStart + QPointF(LBend, 0);
      LControl2 = LEnd - QPointF(LBend, 0);
    } else {
      // Back to an earlier column (a table met before): around the left side.
      LStart = QPointF(LFrom.left(), LFrom.center().y() + 8);
      // This branch also takes targets in the same column, not only earlier ones.
      LEnd = QPointF(LTo.left(), LInY);
      // Both control points lie 70 pixels left of the ends, so the curve swings out to the left of
      // the boxes. The start is 8 below the centre, away from where forward arrows leave.
      LControl1 = LStart - QPointF(70, 0);
      LControl2 = LEnd - QPointF(70, 0);
    }
    LPath.moveTo(LStart);
    LPath.cubicTo(LControl1, LControl2, LEnd);
    LPainter.drawPath(LPath);
    LPainter.setPen(QPen(LColor, 1));
    LPainter.setBrush(LColor);
    // The head is aimed from a point at 97% of the path, so it follows the curve's last direction
    // rather than a straight chord.
    DrawArrowHead(LPainter, LEnd, LPath.pointAtPercent(0.97));
    // The label reads "filhos" for a relation or the foreign key's name otherwise, followed by the
    // record count in brackets.
    const QString LText = (LLink.Relation ? QStringLiteral("filhos") : LLink.ForeignKey) + QStringLiteral(" (") +
                          QString::number(LLink.Records) + u')';
    // Between the columns: a forward arrow's middle, a backward one's end.
    if (LLink.From == LLink.To || LTo.left() > LFrom.right())
      LLabels.append({LPath.pointAtPercent(LLink.From == LLink.To ? 0.3 : 0.5), LText, LColor, false});
    else
      LLabels.append({LEnd - QPointF(12, 10), LText, LColor, true});
  }
  for (auto LBox = FBoxes.cbegin(); LBox != FBoxes.cend(); ++LBox) {
    // The root box gets a thicker blue border and a darker fill.
    const bool LRoot = LBox.key() == FRoot;
    LPainter.setPen(QPen(LRoot ? clTitleBlue : QColor(120, 150, 175), LRoot ? 2.5 : 1.2));
    LPainter.setBrush(LRoot ? QColor(214, 232, 245) : QColor(240, 245, 250));
    LPainter.drawRoundedRect(LBox.value(), 5, 5);
    LPainter.setPen(Qt::black);
    LPainter.setFont(CorvaneFont(12, true));
    // The name is elided in the middle to fit the box less 6 pixels of padding on each side. The
    // record count, singular or plural, goes on the line below.
    const QRectF LInner = LBox.value().adjusted(6, 3, -6, -3);
    LPainter.drawText(QRectF(LInner.left(), LInner.top(), LInner.width(), 20), Qt::AlignLeft | Qt::AlignVCenter,
                      LPainter.fontMetrics().elidedText(LBox.key(), Qt::ElideMiddle, int(LInner.width())));
    LPainter.setFont(CorvaneFont(11));
    const int LCount = FCounts.value(LBox.key());
    LPainter.drawText(QRectF(LInner.left(), LInner.top() + 20, LInner.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
                      QString::number(LCount) + (LCount == 1 ? QStringLiteral(" registro") : QStringLiteral(" registros")));
  }
  // Labels last, on a white ground, so that they stay readable over lines.
  LPainter.setFont(LLabelFont);
  // The rectangles of the labels drawn so far, which later labels must avoid.
  QList<QRectF> LPlaced;
  for (const TLabel& LLabel : std::as_const(LLabels)) {
    // The label is cut to 158 pixels, the column gap less 12, so it fits between two columns.
    const QString LText = LPainter.fontMetrics().elidedText(LLabel.Text, Qt::ElideMiddle, int(CColumnGap) - 12);
    QRectF LRect = LPainter.fontMetrics().boundingRect(LText);
    LRect.adjust(-3, -1, 3, 1);
    LRect.moveCenter(LLabel.At);
    // A backward arrow's label ends where its arrow ends, just left of the target box.
    if (LLabel.EndsAt) LRect.moveRight(LLabel.At.x());
    // A label that would cover another or a box moves to the nearest free height, below or
    // above, by whole label heights: many arrows fan out of one box into one gap.
    const auto LFree = [&](const QRectF& aRect) {
      for (const QRectF& LOther : std::as_const(LPlaced))
        if (LOther.intersects(aRect)) return false;
      for (const QRectF& LBox : std::as_const(FBoxes))
        if (LBox.intersects(aRect)) return false;
      return true;
    };
    const QRectF LWanted = LRect;
    // Tries offsets of +1, −1, +2, −2 and so on, each step one label height plus 1. Down comes
    // first, because y grows downward. After 199 tries the last rectangle tried is kept even if it
    // still overlaps something.
    for (int LStep = 1; LStep < 200 && !LFree(LRect); ++LStep) {
      const int LOffset = (LStep + 1) / 2 * (LStep % 2 ? 1 : -1);
      LRect = LWanted.translated(0, LOffset * (LWanted.height() + 1));
      // When the shift would cross the widget's top, the mirrored shift below is used instead.
      if (LRect.top() < 0) LRect = LWanted.translated(0, -LOffset * (LWanted.height() + 1));
    }
    LPlaced.append(LRect);
    LPainter.setPen(Qt::NoPen);
    // Nearly opaque white (alpha 230), so the lines underneath show only faintly.
    LPainter.setBrush(QColor(255, 255, 255, 230));
    LPainter.drawRect(LRect);
    // The text is a darker shade of its arrow's colour.
    LPainter.setPen(LLabel.Color.darker(120));
    LPainter.drawText(LRect, Qt::AlignCenter, LText);
  }
}

// The first box that contains the click reports its table. A click outside every box goes to the
// base class.
void TScriptPicture::mousePressEvent(QMouseEvent* aEvent) {
  for (auto LBox = FBoxes.cbegin(); LBox != FBoxes.cend(); ++LBox)
    if (LBox.value().contains(aEvent->position())) {
      emit TableClicked(LBox.key());
      return;
    }
  QWidget::mousePressEvent(aEvent);
}

}  // namespace Corvane
