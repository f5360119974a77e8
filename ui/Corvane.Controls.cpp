/*
 * Provides the window font with a chain of fallback families, a few small controls and a custom
 * layout. TPanel, TLabel and TImage each hold a TClickReporter that sees the press and the release
 * and tells them when a left click has completed inside them. TDigitsEdit sends typing, pasting,
 * dropping, middle-button insertion and setText through insert and Fitting, so the maxLength rule
 * is applied in one place. TAlignLayout keeps one entry per child. On each setGeometry it lays out
 * the aligned strips kind by kind, then places the anchored children from their design rectangles.
 */
#include "Corvane.Controls.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <memory>

namespace Corvane {

namespace {

// Sans-serif families close to "Segoe UI" in width, most similar first.
QStringList SansFamilies(const QString& aPreferred) {
  // The caller's family comes first, so CorvaneSemilightFont can put the semilight face ahead of
  // the same fallback list.
  return {aPreferred,         QStringLiteral("Segoe UI"),         QStringLiteral("Selawik"),
          QStringLiteral("Open Sans"), QStringLiteral("Noto Sans"), QStringLiteral("Liberation Sans"),
          QStringLiteral("Arimo"),     QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans"),
          QStringLiteral("Sans Serif")};
}

}  // namespace

QFont CorvaneFont(int aPixelSize, bool aBold) {
  QFont LFont;
  LFont.setFamilies(SansFamilies(QStringLiteral("Segoe UI")));
  // The style hint lets Qt fall back to its own sans-serif when none of the listed families is
  // installed.
  LFont.setStyleHint(QFont::SansSerif);
  LFont.setPixelSize(aPixelSize);
  LFont.setBold(aBold);
  return LFont;
}

QFont CorvaneSemilightFont(int aPixelSize) {
  QFont LFont = CorvaneFont(aPixelSize);
  // Only the family list changes. The semilight face becomes the first choice, while size and
  // weight come from CorvaneFont, and the plain families still follow as fallbacks.
  LFont.setFamilies(SansFamilies(QStringLiteral("Segoe UI Semilight")));
  return LFont;
}

void TClickReporter::Press(QWidget* aSelf, QMouseEvent* aEvent) {
  // The press is remembered only when it is the left button and lands inside the widget. Any other
  // press clears the flag, so a left press followed by a right press no longer completes a click.
  FLeftDown = aEvent->button() == Qt::LeftButton && aSelf->rect().contains(aEvent->position().toPoint());
  aEvent->accept();
}

bool TClickReporter::Release(QWidget* aSelf, QMouseEvent* aEvent) {
  aEvent->accept();
  // A release of another button, or one with no left press before it, is not a click. A left press
  // dragged out and released outside still clears the flag here and returns false.
  if (aEvent->button() != Qt::LeftButton || !FLeftDown) return false;
  FLeftDown = false;
  return aSelf->rect().contains(aEvent->position().toPoint());
}

TPanel::TPanel(const QString& aName, QWidget* aParent, const QColor& aColor) : QWidget(aParent) {
  setObjectName(aName);
  setAutoFillBackground(true);
  SetColor(aColor);
}

void TPanel::SetColor(const QColor& aColor) {
  QPalette LPalette = palette();
  LPalette.setColor(QPalette::Window, aColor);
  setPalette(LPalette);
}

void TPanel::SetCaption(const QString& aCaption) {
  FCaption = aCaption;
  update();
}

void TPanel::mousePressEvent(QMouseEvent* aEvent) {
  FClick.Press(this, aEvent);
  // MouseDown is emitted for every button, inside or not, after the reporter has noted the press.
  emit MouseDown(aEvent);
}

void TPanel::mouseReleaseEvent(QMouseEvent* aEvent) {
  if (FClick.Release(this, aEvent)) emit Clicked();
}

void TPanel::paintEvent(QPaintEvent* aEvent) {
  QWidget::paintEvent(aEvent);
  // An empty caption adds nothing to the base painting, so a panel used only as a coloured area
  // draws no text.
  if (FCaption.isEmpty()) return;
  QPainter LPainter(this);
  LPainter.setFont(font());
  LPainter.setPen(palette().color(QPalette::WindowText));
  LPainter.drawText(rect(), Qt::AlignCenter, FCaption);
}

TLabel::TLabel(const QString& aName, const QString& aText, QWidget* aParent) : QLabel(aText, aParent) {
  setObjectName(aName);
}

void TLabel::mousePressEvent(QMouseEvent* aEvent) {
  FClick.Press(this, aEvent);
  emit MouseDown(aEvent);
}

void TLabel::mouseReleaseEvent(QMouseEvent* aEvent) {
  if (FClick.Release(this, aEvent)) emit Clicked();
}

TImage::TImage(const QString& aName, const QPixmap& aPicture, QWidget* aParent)
    : QWidget(aParent), FPicture(aPicture) {
  setObjectName(aName);
}

// TImage emits no MouseDown, only Clicked.
void TImage::mousePressEvent(QMouseEvent* aEvent) { FClick.Press(this, aEvent); }

void TImage::mouseReleaseEvent(QMouseEvent* aEvent) {
  if (FClick.Release(this, aEvent)) emit Clicked();
}

void TImage::paintEvent(QPaintEvent*) {
  QPainter LPainter(this);
  LPainter.setRenderHint(QPainter::SmoothPixmapTransform);
  // A disabled image is drawn at half opacity. The pixmap is scaled with smooth filtering to the
  // whole rectangle, without keeping its aspect ratio.
  if (!isEnabled()) LPainter.setOpacity(0.5);
  LPainter.drawPixmap(rect(), FPicture);
}

QString TrimWhiteSpace(const QString& aText) {
  // A character is blank when its code is 32 or below (space and every C0 control character) or
  // when Qt classes it as white space, such as a no-break space. Example: " \t123\n" becomes
  // "123", and a text made only of blanks becomes empty because the two indices meet.
  const auto LIsBlank = [](QChar aChar) { return aChar.unicode() <= 32 || aChar.isSpace(); };
  qsizetype LStart = 0, LEnd = aText.size();
  while (LStart < LEnd && LIsBlank(aText.at(LStart))) ++LStart;
  while (LEnd > LStart && LIsBlank(aText.at(LEnd - 1))) --LEnd;
  return aText.mid(LStart, LEnd - LStart);
}

TDigitsEdit::TDigitsEdit(const QString& aName, QWidget* aParent) : QLineEdit(aParent) { setObjectName(aName); }

std::optional<QString> TDigitsEdit::Fitting(const QString& aText) const {
  // The text is returned untouched when it already fits, and trimmed only when needed. Example:
  // with maxLength 5, " 12345 " (7 characters) trims to "12345" and fits, while "123456" trims to
  // itself, is still 6 long and gives nothing.
  if (aText.size() <= maxLength()) return aText;
  QString LTrimmed = TrimWhiteSpace(aText);
  if (LTrimmed.size() <= maxLength()) return LTrimmed;
  return std::nullopt;
}

void TDigitsEdit::insert(const QString& aText) {
  // Builds the text the edit would hold after the insertion, with the selection (or nothing, at
  // the cursor) replaced, so the length is judged before anything changes.
  QString LCandidate = text();
  const qsizetype LAt = hasSelectedText() ? selectionStart() : cursorPosition();
  LCandidate.replace(LAt, selectedText().size(), aText);
  if (LCandidate.size() <= maxLength()) {
    QLineEdit::insert(aText);
  } else if (const auto LFitting = Fitting(LCandidate)) {
    // Through insert, not setText, so that undo and the edited signal work as for typing.
    selectAll();
    // Because everything was selected first, this insert replaces the whole content with the
    // fitted candidate instead of adding to it.
    QLineEdit::insert(*LFitting);
  }
  // Otherwise refused: the text stays as it was.
}

void TDigitsEdit::paste() {
  // The clipboard is read as plain text; a read-only edit ignores the paste.
  if (!isReadOnly()) insert(QGuiApplication::clipboard()->text());
}

void TDigitsEdit::setText(const QString& aText) {
  // A value too long even without its blanks leaves the current text in place instead of being cut
  // at the limit.
  if (const auto LFitting = Fitting(aText)) QLineEdit::setText(*LFitting);
}

void TDigitsEdit::keyPressEvent(QKeyEvent* aEvent) {
  // Paste is caught before anything else, so the key shortcut goes through the same length rule as
  // the menu and the middle button.
  if (aEvent->matches(QKeySequence::Paste)) {
    paste();
    aEvent->accept();
    return;
  }
  const QString LText = aEvent->text();
  // Keys held with Control, Meta or Alt are shortcuts and go to QLineEdit untouched, so copy, undo
  // and the like still work.
  const bool LShortcut = aEvent->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
  // Only printable text is handled here. Backspace, the arrows and the other editing keys give
  // empty or control text and fall through to the base class.
  if (!LShortcut && !LText.isEmpty() && LText.at(0).isPrint()) {
    if (FDigitsOnly) {
      for (const QChar LChar : LText) {
        // With DigitsOnly on, a single non-digit character rejects the whole key text. With it
        // off, any printable text is inserted.
        if (LChar < u'0' || LChar > u'9') {
          aEvent->accept();  // swallowed: only digits can be typed
          return;
        }
      }
    }
    // In a read-only edit the printable key is left to QLineEdit.
    if (!isReadOnly()) {
      insert(LText);
      aEvent->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(aEvent);
}

void TDigitsEdit::contextMenuEvent(QContextMenuEvent* aEvent) {
  // createStandardContextMenu hands over a new menu, so it is held here and deleted when exec
  // returns.
  std::unique_ptr<QMenu> LMenu(createStandardContextMenu());
  // The standard Paste action is moved from QLineEdit's paste, which cuts at the limit, to this
  // class's paste. When no action carries that object name, the menu keeps its standard behaviour.
  if (QAction* LPaste = LMenu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
    // Every earlier connection of triggered is dropped first, so the base paste does not run as
    // well.
    disconnect(LPaste, &QAction::triggered, nullptr, nullptr);
    connect(LPaste, &QAction::triggered, this, &TDigitsEdit::paste);
  }
  LMenu->exec(aEvent->globalPos());
}

void TDigitsEdit::dropEvent(QDropEvent* aEvent) {
  // Drops that are not text, and any drop on a read-only edit, keep QLineEdit's handling.
  if (isReadOnly() || !aEvent->mimeData()->hasText()) {
    QLineEdit::dropEvent(aEvent);
    return;
  }
  // The caret moves to the drop point before inserting, so insert builds its candidate where the
  // text lands. Moving the cursor also clears any selection, so nothing selected is replaced.
  setCursorPosition(cursorPositionAt(aEvent->position().toPoint()));
  insert(aEvent->mimeData()->text());
  aEvent->acceptProposedAction();
}

void TDigitsEdit::mouseReleaseEvent(QMouseEvent* aEvent) {
  QClipboard* LClipboard = QGuiApplication::clipboard();
  // Inserts the primary selection on platforms that have one; elsewhere, and for other buttons,
  // the release goes to QLineEdit.
  if (aEvent->button() == Qt::MiddleButton && LClipboard->supportsSelection() && !isReadOnly()) {
    setCursorPosition(cursorPositionAt(aEvent->position().toPoint()));
    insert(LClipboard->text(QClipboard::Selection));
    aEvent->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(aEvent);
}

TAlignLayout::TAlignLayout(QWidget* aParent) : QLayout(aParent) {
  // No layout margins or spacing: every gap comes from the margins given per entry.
  setContentsMargins(0, 0, 0, 0);
  setSpacing(0);
}

TAlignLayout::~TAlignLayout() {
  // The layout owns the item of every entry, both the QWidgetItems it made and the items handed to
  // addItem. takeAt gives up ownership by removing the entry.
  for (const TEntry& LEntry : FEntries) delete LEntry.Item;
}

void TAlignLayout::AddAligned(QWidget* aWidget, TAlign aAlign, int aSize, const QMargins& aMargins) {
  // addChildWidget makes the widget a child of the layout's parent widget before its item is made.
  addChildWidget(aWidget);
  TEntry LEntry;
  LEntry.Item = new QWidgetItem(aWidget);
  LEntry.Align = aAlign;
  LEntry.Size = aSize;
  LEntry.Margins = aMargins;
  FEntries.append(LEntry);
  invalidate();
}

void TAlignLayout::AddAnchored(QWidget* aWidget, const QRect& aDesignRect, int aAnchors, const QSize& aDesignParent) {
  addChildWidget(aWidget);
  TEntry LEntry;
  LEntry.Item = new QWidgetItem(aWidget);
  LEntry.Anchored = true;
  LEntry.DesignRect = aDesignRect;
  LEntry.Anchors = aAnchors;
  LEntry.DesignParent = aDesignParent;
  FEntries.append(LEntry);
  // The design rectangle is applied at once, so the widget has its design place before the first
  // layout pass.
  aWidget->setGeometry(aDesignRect);
  invalidate();
}

void TAlignLayout::addItem(QLayoutItem* aItem) {
  TEntry LEntry;
  LEntry.Item = aItem;
  // An item added through QLayout's own addItem keeps the entry defaults: aligned as client, with
  // no size and no margins.
  FEntries.append(LEntry);
}

QLayoutItem* TAlignLayout::itemAt(int aIndex) const {
  // Indices out of range give null, which is how Qt walks the items until the end.
  return aIndex >= 0 && aIndex < FEntries.size() ? FEntries.at(aIndex).Item : nullptr;
}

QLayoutItem* TAlignLayout::takeAt(int aIndex) {
  if (aIndex < 0 || aIndex >= FEntries.size()) return nullptr;
  // Removes the entry and hands its item to the caller, who then owns it; its alignment settings
  // are lost.
  return FEntries.takeAt(aIndex).Item;
}

int TAlignLayout::count() const { return FEntries.size(); }

QSize TAlignLayout::sizeHint() const {
  // The windows size themselves; the layout only follows.
  return parentWidget() ? parentWidget()->size() : QSize();
}

// No minimum, so the layout never stops the window from shrinking; anchored widgets are then held
// at zero size rather than a negative one.
QSize TAlignLayout::minimumSize() const { return {0, 0}; }

void TAlignLayout::setGeometry(const QRect& aRect) {
  QLayout::setGeometry(aRect);
  // LFree is the area no strip has taken yet. Each strip cuts its cell off one side of it, and the
  // client item gets what remains.
  QRect LFree = aRect;
  // Strips first, in the order of their kinds, then the client item, as in the form designer.
  for (const TAlign LKind : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient}) {
    for (const TEntry& LEntry : FEntries) {
      // Within one kind, entries are placed in the order they were added, so the first top strip
      // added is the uppermost.
      if (LEntry.Anchored || LEntry.Align != LKind) continue;
      // A strip hidden on purpose takes no room (the export's progress bar, say).
      const QWidget* LWidget = LEntry.Item->widget();
      // ExplicitShowHide together with Hidden means hide() was called on the widget itself. A
      // widget that is hidden only because its window is not shown yet still takes its room.
      if (LKind != TAlign::alClient && LWidget->testAttribute(Qt::WA_WState_ExplicitShowHide) &&
          LWidget->testAttribute(Qt::WA_WState_Hidden))
        continue;
      // The cell includes the margins, which come off again at the end, so Size is the widget's
      // own thickness.
      const QMargins& LM = LEntry.Margins;
      QRect LCell;
      switch (LKind) {
        case TAlign::alTop:
          // Example: with the free area starting at row 0, Size 30 and margins of 4 at the top and
          // 2 at the bottom, the cell covers rows 0 to 35, the free area then starts at row 36,
          // and the widget gets rows 4 to 33.
          LCell = QRect(LFree.left(), LFree.top(), LFree.width(), LEntry.Size + LM.top() + LM.bottom());
          LFree.setTop(LCell.bottom() + 1);
          break;
        case TAlign::alBottom:
          // Bottom and right cells are measured back from one past the free edge, because QRect's
          // bottom and right are inclusive.
          LCell = QRect(LFree.left(), LFree.bottom() + 1 - LEntry.Size - LM.top() - LM.bottom(), LFree.width(),
                        LEntry.Size + LM.top() + LM.bottom());
          LFree.setBottom(LCell.top() - 1);
          break;
        case TAlign::alLeft:
          LCell = QRect(LFree.left(), LFree.top(), LEntry.Size + LM.left() + LM.right(), LFree.height());
          LFree.setLeft(LCell.right() + 1);
          break;
        case TAlign::alRight:
          LCell = QRect(LFree.right() + 1 - LEntry.Size - LM.left() - LM.right(), LFree.top(),
                        LEntry.Size + LM.left() + LM.right(), LFree.height());
          LFree.setRight(LCell.left() - 1);
          break;
        case TAlign::alClient:
          // The client takes the free area as it stands after every strip. It does not shrink
          // LFree, so several client items would all get the same area.
          LCell = LFree;
          break;
      }
      LEntry.Item->widget()->setGeometry(LCell.marginsRemoved(LM));
    }
  }
  // Anchored widgets are placed after the strips and against the whole layout rectangle, not the
  // free area, so strips never push them.
  for (const TEntry& LEntry : FEntries) {
    if (!LEntry.Anchored) continue;
    const QRect& D = LEntry.DesignRect;
    // Right and bottom anchors keep constant the gaps between the widget and the right and bottom
    // edges of the design parent.
    const int LRightGap = LEntry.DesignParent.width() - (D.x() + D.width());
    const int LBottomGap = LEntry.DesignParent.height() - (D.y() + D.height());
    int LLeft = D.x(), LWidth = D.width(), LTop = D.y(), LHeight = D.height();
    // Left and right anchors together stretch the width; a right anchor alone moves the widget and
    // keeps its width; otherwise the design x holds. Example: design parent 400 wide, rect at x
    // 300 and 80 wide (right gap 20), right anchor only, layout 600 wide: left becomes 600 - 20 -
    // 80 = 500.
    if ((LEntry.Anchors & akRight) && (LEntry.Anchors & akLeft))
      LWidth = aRect.width() - LRightGap - LLeft;
    else if (LEntry.Anchors & akRight)
      LLeft = aRect.width() - LRightGap - LWidth;
    // The same rule applies vertically, with top and bottom.
    if ((LEntry.Anchors & akBottom) && (LEntry.Anchors & akTop))
      LHeight = aRect.height() - LBottomGap - LTop;
    else if (LEntry.Anchors & akBottom)
      LTop = aRect.height() - LBottomGap - LHeight;
    // Positions are relative to the layout rectangle's origin, and qMax stops a stretched size
    // from going negative when the window is smaller than its design.
    LEntry.Item->widget()->setGeometry(aRect.x() + LLeft, aRect.y() + LTop, qMax(0, LWidth), qMax(0, LHeight));
  }
}

QPushButton* NewButton(const QString& aName, const QString& aCaption, QWidget* aParent) {
  auto LButton = new QPushButton(aCaption, aParent);
  LButton->setObjectName(aName);
  // Clicking such a button leaves keyboard focus where it was, so an edit being typed in keeps it.
  LButton->setFocusPolicy(Qt::NoFocus);
  LButton->setAutoDefault(false);
  return LButton;
}

}  // namespace Corvane
