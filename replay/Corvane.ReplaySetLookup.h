#pragma once
// The target rows that records of many shapes meet, found by one query for all of them: a
// branch per shape, each finding its keys as the server compares them (see TRowLookup), the
// rows of all branches side by side, each shape in columns of its own.
#include "Corvane.ReplayLookup.h"

#include <list>
#include <map>
#include <memory>

namespace Corvane::Replay {

class TSetLookup {
public:
  // A record to find: its shape and its values (in the shape's columns).
  struct TAsk {
    int Shape = 0;
    const std::vector<TValue>* Values = nullptr;
  };
  TSetLookup(TDbConnection& aConnection, const std::vector<TShape>& aShapes)
      : FConnection(aConnection), FShapes(aShapes) {}
  // Every row each ask meets (TRow::Key: the ask's position), in the order the server gives
  // them; false, with no row given, when the server refused a query (a key its column cannot
  // take, say): the caller then looks up shape by shape to name the record.
  bool Find(const std::vector<TAsk>& aAsks, const std::function<void(TRowLookup::TRow&&)>& aRow);
  void Release();

private:
  struct TBranch {
    int Shape = 0;
    int Slots = 0;
    std::vector<int> Asks;  // positions in the asks, at most Slots
    std::vector<bool> Packed;  // by key column: its keys travel packed (see TPackedKey)
  };
  struct TQuery {
    std::unique_ptr<TDbQuery> Query;
    std::vector<std::vector<int>> Fields;  // by branch: the field of each of its shape's columns
    std::list<QString>::iterator Use;
  };
  TQuery& Query(const std::vector<TBranch>& aBranches);

  TDbConnection& FConnection;
  const std::vector<TShape>& FShapes;
  std::map<QString, TQuery> FQueries;  // by their branches' shapes and slots
  std::list<QString> FUses;            // least recently used first
};

}  // namespace Corvane::Replay
