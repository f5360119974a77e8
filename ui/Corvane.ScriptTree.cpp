/*
 * Provides the item models of the script viewer. TScriptTreeModel builds a tree from batches of
 * nodes, each naming its record and the record that brought it (its bringer; negative for the top
 * level). FNodes, indexed by record, holds each node's parent, row and children, and every model
 * index carries its record number as the internal id. Texts come from FTexts while reading and
 * from the shared script model once SetModel is called. TRecordListModel is a flat list of hits
 * that shows each record's description and, optionally, the matching column's value.
 */
#include "Corvane.ScriptTree.h"

#include "Corvane.Values.h"

#include <QBrush>
#include <QHash>
#include <QColor>
#include <QFont>

namespace Corvane {

// Maps a reason to its caption, with the foreign key name for referenced and completion records.
// rkOther, and any value the switch does not name, gives "outro motivo".
QString ReasonCaption(TReasonKind aKind, const QString& aForeignKey) {
  switch (aKind) {
    case TReasonKind::rkRoot: return QStringLiteral("registro principal");
    case TReasonKind::rkReferenced: return QStringLiteral("referenciado pela FK ") + aForeignKey;
    case TReasonKind::rkChild: return QStringLiteral("filho (relação do documento)");
    case TReasonKind::rkCompletion: return QStringLiteral("completa a referência adiada (FK ") + aForeignKey + u')';
    case TReasonKind::rkOther: break;
  }
  return QStringLiteral("outro motivo");
}

// Everything is cleared inside a model reset, so views drop all their indexes at once.
void TScriptTreeModel::Clear() {
  beginResetModel();
  FNodes.clear();
  FTop.clear();
  FTexts.clear();
  FModel.reset();
  FPlaced = 0;
  endResetModel();
}

void TScriptTreeModel::Append(std::vector<TScriptNode>&& aNodes) {
  // One insertion per parent and batch: an expanded row that gets its rows one run at a time
  // costs the view a layout each. Parents go in the order they first appear, which puts a row
  // in before the rows under it (it is placed before them).
  std::size_t LSize = FNodes.size();
  // The vector grows to the highest record number plus one. Example: with size 5 and a batch
  // holding records 3 and 9, it becomes 10. Records not placed yet keep Parent -2.
  for (const TScriptNode& LNode : aNodes) LSize = std::max(LSize, std::size_t(LNode.Record) + 1);
  FNodes.resize(LSize);  // before any reference into it is taken
  // Texts are kept only while no complete model has been given.
  if (!FModel) FTexts.resize(LSize);
  // Maps each bringer to its group, and groups keep the order in which their bringers first
  // appear. Example: bringers [-1, 0, 0, 2] give groups {0}, {1, 2}, {3}.
  QHash<int, std::size_t> LGroupOf;
  std::vector<std::vector<std::size_t>> LGroups;
  for (std::size_t I = 0; I < aNodes.size(); ++I) {
    const auto LFound = LGroupOf.constFind(aNodes[I].Bringer);
    if (LFound == LGroupOf.constEnd()) {
      LGroupOf.insert(aNodes[I].Bringer, LGroups.size());
      LGroups.push_back({I});
    } else {
      LGroups[*LFound].push_back(I);
    }
  }
  for (const std::vector<std::size_t>& LGroup : LGroups) {
    const int LParent = aNodes[LGroup.front()].Bringer;
    // The reference stays valid because FNodes was resized before and is not resized again here. A
    // non-negative bringer must already be placed, so IndexOf can find it.
    std::vector<int>& LSiblings = LParent < 0 ? FTop : FNodes[std::size_t(LParent)].Children;
    const int LFirst = int(LSiblings.size());
    // New rows go at the end of the sibling list. A parent with 4 children that receives a group
    // of 3 announces rows 4 to 6.
    beginInsertRows(LParent < 0 ? QModelIndex() : IndexOf(LParent), LFirst, LFirst + int(LGroup.size()) - 1);
    for (const std::size_t I : LGroup) {
      TScriptNode& LNode = aNodes[I];
      const std::size_t LRecord = std::size_t(LNode.Record);
      // Parent and Row are what IndexOf and parent() read back to rebuild an index.
      FNodes[LRecord].Parent = LParent;
      FNodes[LRecord].Row = int(LSiblings.size());
      LSiblings.push_back(LNode.Record);
      // The texts are moved out of the batch, which is used up by this call.
      if (!FModel) FTexts[LRecord] = TText{std::move(LNode.Description), LNode.Kind, std::move(LNode.ForeignKey)};
      ++FPlaced;
    }
    endInsertRows();
  }
}

// The complete model replaces the texts kept so far, and the top-level rows are reported changed
// so views fetch their texts again.
void TScriptTreeModel::SetModel(const TScriptModelPtr& aModel) {
  FModel = aModel;
  // The model knows every text: the copies made while reading are let go.
  std::vector<TText>().swap(FTexts);
  if (!FNodes.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// The internal id is the record number; an invalid index gives -1.
int TScriptTreeModel::RecordOf(const QModelIndex& aIndex) const {
  return aIndex.isValid() ? int(aIndex.internalId()) : -1;
}

// An out-of-range or unplaced record has no index. A placed one is given in column 0 at its row.
QModelIndex TScriptTreeModel::IndexOf(int aRecord) const {
  if (aRecord < 0 || std::size_t(aRecord) >= FNodes.size() || FNodes[std::size_t(aRecord)].Parent == -2) return {};
  return createIndex(FNodes[std::size_t(aRecord)].Row, 0, quintptr(aRecord));
}

// Only columns 0 and 1 exist. The parent's record picks its Children, or FTop at the top level,
// and the new index carries the record number found at that row.
QModelIndex TScriptTreeModel::index(int aRow, int aColumn, const QModelIndex& aParent) const {
  if (aRow < 0 || aColumn < 0 || aColumn >= 2) return {};
  const std::vector<int>& LRows = aParent.isValid() ? FNodes[std::size_t(aParent.internalId())].Children : FTop;
  if (std::size_t(aRow) >= LRows.size()) return {};
  return createIndex(aRow, aColumn, quintptr(LRows[std::size_t(aRow)]));
}

// A top-level record (Parent -1) has the invisible root as its parent. Any other record's parent
// is given in column 0, at the parent's own row.
QModelIndex TScriptTreeModel::parent(const QModelIndex& aIndex) const {
  if (!aIndex.isValid()) return {};
  const int LParent = FNodes[std::size_t(aIndex.internalId())].Parent;
  return LParent < 0 ? QModelIndex() : createIndex(FNodes[std::size_t(LParent)].Row, 0, quintptr(LParent));
}

// Only column 0 has children, so cells of the reason column never expand.
int TScriptTreeModel::rowCount(const QModelIndex& aParent) const {
  if (!aParent.isValid()) return int(FTop.size());
  if (aParent.column() != 0) return 0;
  return int(FNodes[std::size_t(aParent.internalId())].Children.size());
}

int TScriptTreeModel::columnCount(const QModelIndex&) const { return 2; }

// Column 0 shows the description and column 1 the reason caption. With the model, the tooltip
// numbers the record from 1 and adds the reason's summary; while reading it is the description
// alone.
QVariant TScriptTreeModel::data(const QModelIndex& aIndex, int aRole) const {
  if (!aIndex.isValid()) return {};
  const int LRecord = int(aIndex.internalId());
  TReasonKind LKind;
  if (aRole == Qt::DisplayRole || aRole == Qt::ToolTipRole) {
    QString LDescription, LForeignKey;
    if (FModel) {
      LDescription = FModel->Description(LRecord);
      LKind = FModel->ReasonKind(LRecord);
      // The foreign key is looked up only for the reason column or a tooltip.
      if (aIndex.column() == 1 || aRole == Qt::ToolTipRole) LForeignKey = FModel->Reason(LRecord).ForeignKey;
    } else {
      const TText& LText = FTexts[std::size_t(LRecord)];
      LDescription = LText.Description;
      LKind = LText.Kind;
      LForeignKey = LText.ForeignKey;
    }
    if (aRole == Qt::ToolTipRole)
      return FModel ? QStringLiteral("Registro ") + QString::number(LRecord + 1) + QStringLiteral(": ") + LDescription +
                          u'\n' + FModel->Reason(LRecord).Summary()
                    : LDescription;
    return aIndex.column() == 0 ? LDescription : ReasonCaption(LKind, LForeignKey);
  }
  // For the other roles, a record outside FTexts counts as rkOther.
  LKind = FModel ? FModel->ReasonKind(LRecord)
                 : (std::size_t(LRecord) < FTexts.size() ? FTexts[std::size_t(LRecord)].Kind : TReasonKind::rkOther);
  // The root's rows are bold in both columns.
  if (aRole == Qt::FontRole && LKind == TReasonKind::rkRoot) {
    QFont LFont;
    LFont.setBold(true);
    return LFont;
  }
  // Only the reason column is coloured, by kind; other kinds keep the view's default colour.
  if (aRole == Qt::ForegroundRole && aIndex.column() == 1) {
    switch (LKind) {
      case TReasonKind::rkChild: return QBrush(QColor(21, 115, 178));
      case TReasonKind::rkReferenced: return QBrush(QColor(90, 90, 90));
      case TReasonKind::rkCompletion: return QBrush(QColor(160, 90, 0));
      default: break;
    }
  }
  return {};
}

// Section 0 names the record column, and any other section reads "Motivo".
QVariant TScriptTreeModel::headerData(int aSection, Qt::Orientation aOrientation, int aRole) const {
  if (aOrientation != Qt::Horizontal || aRole != Qt::DisplayRole) return {};
  return aSection == 0 ? QStringLiteral("Registro (tabela | chave)") : QStringLiteral("Motivo");
}

// The whole list is replaced inside a model reset. A null model makes every row show nothing.
void TRecordListModel::Fill(const TScriptModelPtr& aModel, std::vector<TScriptHit> aItems, bool aShowColumn) {
  beginResetModel();
  FModel = aModel;
  FItems = std::move(aItems);
  FShowColumn = aShowColumn;
  endResetModel();
}

int TRecordListModel::rowCount(const QModelIndex& aParent) const { return aParent.isValid() ? 0 : int(FItems.size()); }

// Records are numbered from 1. A hit whose Column is negative becomes a huge size_t and fails the
// bounds check, so no value is added to it.
QVariant TRecordListModel::data(const QModelIndex& aIndex, int aRole) const {
  if (!aIndex.isValid() || !FModel || (aRole != Qt::DisplayRole && aRole != Qt::ToolTipRole)) return {};
  const TScriptHit& LItem = FItems[std::size_t(aIndex.row())];
  QString LText = QStringLiteral("Registro ") + QString::number(LItem.Record + 1) + QStringLiteral(": ") +
                  FModel->Description(LItem.Record);
  if (FShowColumn) {
    // The matching value, on one line and cut short.
    const TScriptRow LRow = FModel->Row(LItem.Record);
    if (std::size_t(LItem.Column) < LRow.Values.size()) {
      const TScriptValue& LValue = LRow.Values[std::size_t(LItem.Column)];
      QString LShown = PrintableText(LiteralText(LValue.Literal));
      // The matched value is cut to 120 characters plus an ellipsis.
      if (LShown.size() > 120) LShown = LShown.left(120) + QStringLiteral("…");
      LText += QStringLiteral("  —  ") + LValue.Column + QStringLiteral(" = ") + LShown;
    }
  }
  return LText;
}

}  // namespace Corvane
