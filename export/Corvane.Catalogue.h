#pragma once
// What the exporter reads from the database during one run: the structure of tables from
// Firebird's system tables (primary keys, writable columns, foreign keys) and the rows that
// a walk looks up. Inside the run's read-only snapshot neither can change, so with the run
// cache on, structure is read once per run, every query text is prepared once, and rows
// may be read ahead in batches; with it off, every call asks the server again.
#include "Corvane.Database.h"

#include <QHash>
#include <array>
#include <exception>
#include <QList>
#include <QString>
#include <QStringList>
#include <map>
#include <unordered_map>
#include <memory>
#include <vector>

namespace Corvane {

struct TForeignKeyLink {
  QString ChildField;   // column of the referencing table
  QString ParentField;  // column of the referenced table at the same key position
};

struct TForeignKey {
  QString Name;
  QString ParentTable;
  QList<TForeignKeyLink> Links;  // in key position order
  // With the run cache: the referencing columns in the order of the parent's primary key,
  // when the key references exactly that primary key; empty otherwise.
  QStringList PrimaryKeyFields;
  // A reference the schema does not declare, given with the run: its Name is its text. A row
  // it points to that does not exist is a warning, not a failure.
  bool Reference = false;
};

// A link between rows that the application keeps and the schema does not declare: rows of
// Table whose Columns equal ParentColumns (in the same order) of a ParentTable row. The walk
// follows it as a foreign key of Table.
struct TDeclaredReference {
  QString Table;
  QString ParentTable;
  QStringList Columns;
  QStringList ParentColumns;
  QString Name;  // CHILD:PARENT:CHILD_COLUMNS:PARENT_COLUMNS, for comments and messages
};

// The rows of aTable whose Columns equal a tuple of values, narrowed by Filter:
// "SELECT <columns of Table> FROM Table WHERE C0 = :<Prefix>0 AND ... [AND (Filter)]".
struct TLookup {
  QString Table;
  QStringList Columns;
  QString Filter;
  QString Prefix;  // P for foreign keys, R for configured relations
};

// The lookups of one shape that the walk will make, read ahead together: aTuples are their
// values; FromTable and FromColumns name where a relation's values come from (the parent's
// columns), which decides whether its rows may be read as one set.
struct TAheadRequest {
  TLookup Lookup;
  QList<QList<TValue>> Tuples;
  bool FirstOnly = false;
  QString FromTable;
  QStringList FromColumns;
};

struct TRowBatch;

class TSliceCatalogue {
public:
  // A query of the run, closed and handed back to the catalogue when the lease ends.
  class TLease {
  public:
    TLease(TSliceCatalogue& aCatalogue, std::unique_ptr<TDbQuery> aQuery)
        : FCatalogue(&aCatalogue), FQuery(std::move(aQuery)) {}
    TLease(TLease&& aOther) noexcept = default;
    TLease& operator=(TLease&&) = delete;
    ~TLease();
    TDbQuery& operator*() const { return *FQuery; }
    TDbQuery* operator->() const { return FQuery.get(); }

  private:
    TSliceCatalogue* FCatalogue;
    std::unique_ptr<TDbQuery> FQuery;
  };

  explicit TSliceCatalogue(TDbConnection& aConnection) : FConnection(aConnection) {}

  // Starts a run with empty caches; EndRun frees every statement (before the rollback).
  // With aSkipArrays, array columns are left out of Columns instead of failing.
  void BeginRun(bool aCaching, bool aSkipArrays = false);
  void EndRun() noexcept;
  // With the run cache: the tables the run will need besides those it asks about first (the
  // document's relations). They are read together with the first table asked about and, with
  // aParents, so is every table their foreign keys lead to, level by level.
  void Expect(const QStringList& aTables, bool aParents);
  // The run's references, added to the foreign keys of their tables after the declared ones,
  // in the order given. Their parent tables are best Expected, so that no level is read late.
  void References(const QList<TDeclaredReference>& aReferences) { FReferences = aReferences; }
  // The columns of aTable that a row of it holds (not computed), in position order; empty for a
  // table the catalogue does not hold.
  QStringList ColumnNames(const QString& aTable);
  // The columns of each active unique index of aTable (primary key, unique constraints, unique
  // indexes alone), the primary key's first; one query.
  QList<QStringList> UniqueKeys(const QString& aTable);

  // What a lookup selects of a table: its columns and, with the run cache, the contents of
  // its short BLOBs after them (see TDbQuery::SetInlineBlobs).
  struct TSelectList {
    QString Text;
    int Columns = 0;
    int Inline = 0;
    QStringList Names;  // of the columns, as the server names them
    qint64 Bytes = 0;   // of a row as the server may describe it, contents included
  };
  TSelectList SelectList(const QString& aTable);

  // A query for aSQL, not opened; its parameters keep no values from an earlier use.
  TLease Query(const QString& aSQL);
  TLease Query(const QString& aSQL, const TSelectList& aSelect);

  // Key columns in key order; fails for a table without primary key.
  QStringList PrimaryKey(const QString& aTable);
  // The quoted list of non-computed columns in position order; fails for array columns
  // and for a table the catalogue does not hold.
  QString Columns(const QString& aTable);
  // Foreign keys of aTable, ordered by constraint name.
  QList<TForeignKey> ForeignKeys(const QString& aTable);
  // Whether every referencing column of the key may hold NULL (not declared NOT NULL, by
  // itself or by its domain, and not part of the primary key).
  bool Nullable(const QString& aTable, const TForeignKey& aForeignKey);
  // The array columns that Columns left out of aTable during this run, in position order.
  QStringList SkippedArrays(const QString& aTable) const { return FSkippedArrays.value(aTable); }

  // The rows of a lookup (only the first when aFirstOnly): taken from what was read ahead,
  // else by one query, left open for the batch to fetch from. Errors of building and
  // opening the query are raised.
  TRowBatch Lookup(const TLookup& aLookup, const QList<TValue>& aValues, bool aFirstOnly);
  // Reads the rows of many lookups, of one table or of many, and keeps them for Lookup: as a
  // rule with one query for all (Corvane.ReadAhead.cpp). Tuples already kept are skipped, and
  // so are lookups of many rows, which Lookup streams. Never fails: a lookup that cannot be
  // read ahead is simply looked up on its own later. Returns, per request, the rows read;
  // aLong, when given, says per request whether it was left to stream.
  QList<QList<TDbRow>> ReadAhead(const QList<TAheadRequest>& aRequests, QList<bool>* aLong = nullptr) noexcept;
  bool Caching() const { return FCaching; }

private:
  friend class TLease;
  // What the system tables say of one table (Corvane.CatalogueStructure.cpp).
  struct TColumnInfo {
    QString Name;
    QString CharacterSet;
    bool Array = false;
    bool Computed = false;
    qint64 Type = 0;
    qint64 SubType = 0;
    qint64 Length = 0;
    qint64 Scale = 0;
    qint64 CharacterSetId = 0;
    qint64 Collation = 0;
    qint64 Characters = 0;  // of a text column
  };
  struct TTableInfo {
    QList<TColumnInfo> Columns;  // not computed, in position order
    QStringList PrimaryKey;
    QList<TForeignKey> ForeignKeys;
    QStringList NotNull;         // declared NOT NULL, by the column or its domain
  };
  // Reads aTables (set-wise) into aInto, with aParents also some levels of the tables their
  // foreign keys lead to that aInto does not hold yet; returns the tables read. A table the
  // catalogue does not hold gets an empty entry.
  QStringList ReadStructure(const QStringList& aTables, QHash<QString, TTableInfo>& aInto, bool aParents);
  // The structure of aTable: with the run cache read once, with the tables expected and
  // those they lead to; without it, asked again.
  TTableInfo Structure(const QString& aTable);
  void Return(std::unique_ptr<TDbQuery> aQuery) noexcept;
  // "C0 = :<Prefix>0 AND ... [AND (Filter)]": the condition of a lone lookup.
  static QString Condition(const TLookup& aLookup, const QString& aPrefix);
  // Whether rows of aTable found by aColumns equal to values of aFromTable's aFromColumns are
  // exactly those whose own values are the same (Corvane.ReadAhead.cpp).
  bool ComparesExactly(const QString& aFromTable, const QStringList& aFromColumns, const QString& aTable,
                       const QStringList& aColumns);
  // Whether lookups of aTable by aColumns can be read ahead keyed: each column of a kind a
  // parameter cast to it compares as the column does.
  bool Keyable(const QString& aTable, const QStringList& aColumns);
  // Whether the keys of lookups of aLookup.Table by aLookup.Columns, aTuples, can travel
  // packed (see TPackedKey), found by an index; if so, by column, the type, scale, set and
  // characters they are packed for.
  bool Packable(const TLookup& aLookup, const QList<QList<TValue>>& aTuples, QList<std::array<int, 4>>& aTypes);
  // Bytes a value of aTable's aColumn may take as a parameter.
  qint64 ParamBytes(const QString& aTable, const QString& aColumn);
  // The key of a lookup's rows among those read ahead: its shape, then its values.
  QString LookupKey(const TLookup& aLookup, const QList<TValue>& aValues) const;
  static QString ValuesKey(const QString& aShape, const QList<TValue>& aValues, bool aLoose = false);
  // "B<branch>_<column>": the parameter names of read-ahead queries, made once.
  const QString& BranchParam(qsizetype aBranch, qsizetype aColumn);

  TDbConnection& FConnection;
  bool FCaching = false;
  // By text, hashed: read-ahead texts run to tens of kilobytes and share long beginnings.
  struct TTextHash {
    std::size_t operator()(const QString& aText) const noexcept { return qHash(aText); }
  };
  std::unordered_map<QString, std::vector<std::unique_ptr<TDbQuery>>, TTextHash> FIdle;
  QHash<QString, QStringList> FPrimaryKeys;
  QHash<QString, QString> FColumns;
  QHash<QString, TSelectList> FSelectLists;
  QHash<QString, QList<TForeignKey>> FForeignKeys;
  QHash<QString, QStringList> FNotNull;
  QHash<QString, TTableInfo> FTables;  // read this run, by stored name
  QStringList FExpected;
  QList<TDeclaredReference> FReferences;
  bool FParents = true;
  bool FSkipArrays = false;
  qint64 FCharacterBytes = 1;
  QHash<QString, QStringList> FSkippedArrays;  // kept for the whole run, also without the cache
  QHash<QString, QList<TDbRow>> FAhead;  // rows read ahead, by lookup and values; taken once
  static constexpr qsizetype CRecent = 256;     // lookups taken lately that stay at hand
  static constexpr qsizetype CRecentRows = 16;  // rows of one of them, at most
  QHash<QString, QList<TDbRow>> FRecent;
  QStringList FRecentOrder;  // oldest first
  QHash<QString, QString> FTexts;  // read-ahead query texts, by what they read
  QList<QStringList> FBranchParams;
  QList<QStringList> FSetParams;
};

// Rows found by a lookup, in the order the server delivered them. A lookup keeps its query
// open and hands its rows out as the walk asks for them, so that no relation, however long,
// is held whole. A failure while fetching is kept, so that the rows read before it are still
// walked first.
struct TRowBatch {
  QList<TDbRow> Rows;
  std::exception_ptr Error;
  std::unique_ptr<TSliceCatalogue::TLease> Cursor;  // while rows may still come
  // Fetches until Rows holds aCount rows, or the query ends or fails.
  void Fill(qsizetype aCount);
};

}  // namespace Corvane
