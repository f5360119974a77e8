#pragma once
// The check of the target before a replay writes anything: every table the script writes
// keeps rows, every column exists and takes values, every MATCHING list is a key of the
// target, and every required column is filled. All problems are named at once.
#include "Corvane.ReplayRecords.h"

#include <QHash>
#include <map>
#include <memory>

namespace Corvane::Replay {

struct TTargetColumn {
  TColumnType Type;
  bool Supported = true;
  bool Computed = false;
  bool Required = false;  // NOT NULL without a default value
  bool Wide = false;
  int Length = 0;  // characters a CHAR or VARCHAR holds (bytes in NONE and OCTETS); 0 for other types
  QString Form;    // type, subtype, scale, character set and length: columns of one form read alike
};

// What the catalogue of the target says of one table.
struct TTargetTable {
  bool Exists = false;
  int RelationType = 0;  // RDB$RELATION_TYPE: 0 keeps rows; views, external and temporary tables do not
  QStringList Order;     // columns in their order
  QHash<QString, TTargetColumn> Columns;
  QList<QStringList> UniqueKeys;  // the primary key first
  bool FillsOnInsert = false;     // a BEFORE INSERT trigger may give values of its own
  bool MaybeAutonomous = false;   // an active trigger's source names AUTONOMOUS
  QStringList PrimaryKey() const { return UniqueKeys.isEmpty() ? QStringList() : UniqueKeys.first(); }
};

class TTargetCatalogue {
public:
  explicit TTargetCatalogue(TDbConnection& aConnection) : FConnection(aConnection) {}
  // Reads the tables not read yet set-wise, a few queries for all of them, within the
  // replay's transaction.
  void Load(const QStringList& aTables);
  // Read once per table (with Load, or alone when asked first); the reference stays valid.
  const TTargetTable& Table(const QString& aTable);

private:
  TDbConnection& FConnection;
  std::map<QString, TTargetTable> FTables;
  std::unique_ptr<TDbQuery> FQuery;  // prepared once per run
};

// A column of the script the target lacks, left out with --skip-missing-columns.
struct TDroppedColumn {
  QString Table;
  QString Column;
};

// Gives each shape its target types (and leaves out the columns the target lacks when
// aSkipMissing); fails naming every problem when the target cannot take the script, those
// found elsewhere (aProblems) along with its own.
QList<TDroppedColumn> Preflight(TTargetCatalogue& aCatalogue, std::vector<TShape>& aShapes, const QStringList& aTables,
                                bool aSkipMissing, const QStringList& aProblems = {});

// The active triggers of aTables that write in autonomous transactions (IN AUTONOMOUS
// TRANSACTION), committed whatever becomes of the replay's own: "TRIGGER (TABLE)".
QStringList AutonomousTriggers(TDbConnection& aConnection, TTargetCatalogue& aCatalogue, const QStringList& aTables);

}  // namespace Corvane::Replay
