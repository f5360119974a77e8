#pragma once
// The item models of the script viewer: the document as a tree (each row under the row that
// brought it), filled as the script is read, and plain lists of records (the rows of one
// table, the matches of a search). Texts come from the script model once it is complete;
// while the script is read, from the nodes as they arrive.
#include "Corvane.ScriptModel.h"

#include <QAbstractItemModel>
#include <QAbstractListModel>
#include <memory>
#include <vector>

namespace Corvane {

using TScriptModelPtr = std::shared_ptr<const TScriptModel>;

// The short reason a tree shows beside a row.
QString ReasonCaption(TReasonKind aKind, const QString& aForeignKey);

class TScriptTreeModel : public QAbstractItemModel {
  Q_OBJECT
public:
  using QAbstractItemModel::QAbstractItemModel;

  void Clear();
  // Nodes whose bringers are placed already (TScriptModel::Read's batches).
  void Append(std::vector<TScriptNode>&& aNodes);
  // The whole model: texts are read from it from now on.
  void SetModel(const TScriptModelPtr& aModel);

  int Placed() const { return FPlaced; }
  int RecordOf(const QModelIndex& aIndex) const;
  QModelIndex IndexOf(int aRecord) const;

  QModelIndex index(int aRow, int aColumn, const QModelIndex& aParent = {}) const override;
  QModelIndex parent(const QModelIndex& aIndex) const override;
  int rowCount(const QModelIndex& aParent = {}) const override;
  int columnCount(const QModelIndex& aParent = {}) const override;
  QVariant data(const QModelIndex& aIndex, int aRole = Qt::DisplayRole) const override;
  QVariant headerData(int aSection, Qt::Orientation aOrientation, int aRole = Qt::DisplayRole) const override;

private:
  struct TNode {
    int Parent = -2;  // -2: not placed yet, -1: at the top
    int Row = 0;
    std::vector<int> Children;
  };
  // What a node shows before the model is complete.
  struct TText {
    QString Description;
    TReasonKind Kind = TReasonKind::rkOther;
    QString ForeignKey;
  };
  std::vector<TNode> FNodes;
  std::vector<int> FTop;
  std::vector<TText> FTexts;
  TScriptModelPtr FModel;
  int FPlaced = 0;
};

// Records in a list, each with an optional column (a search's match).
class TRecordListModel : public QAbstractListModel {
  Q_OBJECT
public:
  using QAbstractListModel::QAbstractListModel;
  void Fill(const TScriptModelPtr& aModel, std::vector<TScriptHit> aItems, bool aShowColumn);
  const TScriptHit& Item(int aRow) const { return FItems[std::size_t(aRow)]; }
  int rowCount(const QModelIndex& aParent = {}) const override;
  QVariant data(const QModelIndex& aIndex, int aRole = Qt::DisplayRole) const override;

private:
  TScriptModelPtr FModel;
  std::vector<TScriptHit> FItems;
  bool FShowColumn = false;
};

}  // namespace Corvane
