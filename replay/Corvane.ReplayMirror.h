#pragma once
// The rows of the document's relations that only the target holds: reached from the parent
// rows the script wrote (and from such rows found before them), minus the rows the script
// wrote, compared by the rows' own identity in the target. With the mirror they are deleted,
// rows that reference others first, and only when no other row references them.
#include "Corvane.ReplayLookup.h"
#include "Corvane.ReplayPreflight.h"
#include "Corvane.Replayer.h"

#include <QHash>
#include <QSet>
#include <map>
#include <memory>

namespace Corvane::Replay {

class TTargetOnlyRows {
public:
  TTargetOnlyRows(TDbConnection& aConnection, TTargetCatalogue& aCatalogue, const QList<TReplayRelation>& aRelations,
                  const QString& aRoot);
  // The relations the target cannot walk (a column it lacks, a filter it refuses), left out
  // of the search. Before anything is written.
  QList<TReplayUnwalked> Unwalkable();
  // The tables rows may be deleted from: the children of the relations.
  QStringList Children() const;
  // A row the script wrote, as read back: its identity, and, when the document's walk
  // reached it (aWalked), its values for the relations it is parent of.
  void Written(const QString& aTable, const QByteArray& aDbKey, const QStringList& aColumns,
               const std::vector<TValue>& aValues, bool aWalked);
  // The rows only the target holds, in the order found.
  QList<TReplayTargetRow> Find();
  // Every column of the first aMost rows of aRows (what Find returned), read by their identity.
  void ReadValues(QList<TReplayTargetRow>& aRows, int aMost);
  // Deletes what Find found, deepest relation first; fails, before deleting any, naming a
  // row that references one of them and is not itself to be deleted, whatever its foreign
  // key does on delete (a cascade or SET NULL would touch rows outside the document).
  void Delete();

private:
  struct TRelation {
    TReplayRelation Given;
    QStringList ForeignKeys, ParentKeys;
    int Depth = 0;
    std::vector<std::vector<TValue>> Parents;  // parent key values to look from
    std::vector<int> ParentDepths;             // of each: the parent row's depth, -1 for a row the script wrote
  };
  struct TFound {
    QString Table;
    QString Description;
    QByteArray DbKey;
    int Depth = 0;
  };
  void AddParent(const QString& aTable, const QStringList& aColumns, const std::vector<TValue>& aValues, int aDepth);
  QHash<QString, int> CheckReferences();
  TDbQuery& Deleting(const QString& aTable, int aRows);
  void DeleteRows(const std::vector<const TFound*>& aRows, std::size_t aStart, std::size_t aEnd, int aSize,
                  std::vector<const TFound*>& aRefused, QString& aError);
  QString Referencing(const QString& aMessage, const TFound& aRow);

  TDbConnection& FConnection;
  TTargetCatalogue& FCatalogue;
  std::vector<TRelation> FRelations;  // by depth
  QList<TReplayRelation> FReferences;  // the document's references, checked as foreign keys
  QHash<QString, QSet<quint64>> FWritten;  // identities of the rows written, by table
  std::vector<TFound> FFound;
  std::map<QString, std::unique_ptr<TDbQuery>> FDeletes;  // by table and number of rows
};

}  // namespace Corvane::Replay
