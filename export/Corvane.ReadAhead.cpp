// Reading ahead: the rows a level of the walk is about to look up, of one table or of many,
// read with as few queries as the server allows, and kept for the lookups that follow.
//
// One query gathers lookups of several tables: UNION ALL of one branch per lookup, each
// table in columns of its own (NULL in the others), the branch's number first. A branch
// reads either the rows of one tuple of values, with the very condition of a lone lookup,
// or those of a set of tuples at once ("C IN (...)"), whose rows are then told apart by
// their own values. The latter is exact only where equal values are equal as stored: a
// parent found by its own key, or a relation whose columns compare as they are (same kind, a
// set's default collation). Other sets (a case- or accent-insensitive collation, a number of
// another scale) are keyed: the tuples are a list of positions joined to the table, each
// value cast to its column, so that each row comes with the position of the tuple that met
// it, as the server compares them. Sets come in a few sizes, so that the windows of a long
// relation reuse one prepared text.
#include "Corvane.Catalogue.h"

#include "Corvane.Literals.h"
#include "Corvane.PackedKeys.h"

#include <QSet>
#include <array>
#include <deque>

namespace Corvane {

namespace {

constexpr int CBranches = 128;         // branches of one query (Firebird allows 255 contexts)
constexpr int CKeyedCost = 4;          // a keyed branch takes the contexts of about four others
constexpr int CPositions = 256;        // the first column of a keyed branch's rows: branch + CPositions * tuple
constexpr int CSetTuples = 128;        // tuples of one branch that reads a set
constexpr int CLongBranches = 8;       // branches of a query for the sets of one long lookup
constexpr qsizetype CMaxSql = 60000;   // characters of a query, below the 64 KB limit
constexpr qint64 CMaxParams = 48000;   // bytes of a query's parameters, below the 64 KB of a message
constexpr qint64 CMaxWidth = 48000;    // bytes of one row of a query, likewise
constexpr qsizetype CMaxRows = 4096;   // rows one query may hold
constexpr qsizetype CLongRows = 512;   // rows of one tuple beyond which its relation is left to stream
// What one fetch of the client library brings at most: about a thousand rows, or a megabyte
// of rows as the server describes them.
constexpr qsizetype CFetchRows = 1000;
constexpr qint64 CFetchBytes = 1 << 20;

// The round trips that rows of a width take to come, one at least.
qint64 Fetches(qint64 aRows, qint64 aWidth) {
  return qMax<qint64>(1, qMax((aRows + CFetchRows - 1) / CFetchRows, (aRows * aWidth + CFetchBytes - 1) / CFetchBytes));
}

// Sets of tuples are padded (with NULL, which equals nothing) to a power of two.
qsizetype SizeClass(qsizetype aCount) {
  qsizetype LSize = 1;
  while (LSize < aCount && LSize < CSetTuples) LSize *= 2;
  return LSize;
}

// One request, ready to be read: its distinct tuples not kept yet and their keys.
struct TPlan {
  int Request = 0;
  TSliceCatalogue::TSelectList Select;
  QString Shape;
  QList<QList<TValue>> Tuples;
  QStringList Keys;
  bool SetWise = false;
  bool Keyed = false;     // a set whose rows say which tuple met them
  // Keyed, its keys packed (see TPackedKey): by column, its type, scale, set and characters.
  bool Packed = false;
  QList<std::array<int, 4>> PackTypes;
  qint64 TupleBytes = 0;  // of one tuple's parameters
  qsizetype ConditionChars = 0;
};

struct TBranch {
  int Plan = 0;
  qsizetype First = 0;  // tuples First .. First + Count - 1 of its plan
  qsizetype Count = 1;
  bool SetWise = false;
  qsizetype Size = 1;   // the tuples its text holds, those beyond Count NULL
};

using TStatement = QList<TBranch>;

// "S<branch>_<index>": the parameters of sets, made once.
const QString& ParamName(QList<QStringList>& aNames, qsizetype aBranch, qsizetype aIndex) {
  while (aNames.size() <= aBranch) aNames.append(QStringList());
  QStringList& LNames = aNames[aBranch];
  while (LNames.size() <= aIndex)
    LNames.append(QLatin1Char('S') + QString::number(aBranch) + QLatin1Char('_') + QString::number(LNames.size()));
  return LNames[aIndex];
}

// Whether a text of the tuple ends in a blank, which comparisons in Firebird ignore.
bool EndsInBlank(const QList<TValue>& aTuple) {
  for (const TValue& LValue : aTuple) {
    if (LValue.IsNull() || (LValue.Kind() != TValueKind::vkText && LValue.Kind() != TValueKind::vkTextBlob)) continue;
    if (LValue.IsUntranslated() ? LValue.AsBytes().endsWith(' ') : LValue.AsText().endsWith(QLatin1Char(' ')))
      return true;
  }
  return false;
}

bool IsInteger(qint64 aType) { return aType == 7 || aType == 8 || aType == 16; }
bool IsText(qint64 aType) { return aType == 14 || aType == 37; }

TPackedKey PackedKey(const std::array<int, 4>& aType, qsizetype aSlots) {
  return TPackedKey(aType[0], aType[1], aType[2], aType[3], int(aSlots));
}

// The list of positions keyed branches join: one short recursive list for the whole query.
const QString CPositionList = QStringLiteral(
    "WITH RECURSIVE \"K$\" AS (SELECT 0 AS \"K$I\" FROM RDB$DATABASE UNION ALL SELECT \"K$I\" + 1 FROM \"K$\" "
    "WHERE \"K$I\" < 127) ");

}  // namespace

bool TSliceCatalogue::ComparesExactly(const QString& aFromTable, const QStringList& aFromColumns,
                                      const QString& aTable, const QStringList& aColumns) {
  if (aColumns.isEmpty() || aFromColumns.size() != aColumns.size()) return false;
  const TTableInfo LFrom = Structure(aFromTable);
  const TTableInfo LTo = Structure(aTable);
  const auto LFind = [](const TTableInfo& aInfo, const QString& aName) -> const TColumnInfo* {
    for (const TColumnInfo& LColumn : aInfo.Columns)
      if (LColumn.Name == aName) return &LColumn;
    return nullptr;
  };
  for (qsizetype I = 0; I < aColumns.size(); ++I) {
    const TColumnInfo* LSource = LFind(LFrom, aFromColumns[I]);
    const TColumnInfo* LColumn = LFind(LTo, aColumns[I]);
    if (!LSource || !LColumn) return false;
    bool LSame = false;
    if (IsInteger(LSource->Type) && IsInteger(LColumn->Type))
      LSame = LSource->Scale == LColumn->Scale;  // exact numbers of one scale read alike
    else if (IsText(LSource->Type) && IsText(LColumn->Type))
      // One set, and the column compares by its default collation: bytes, blanks at the end aside.
      LSame = LSource->CharacterSetId == LColumn->CharacterSetId && LColumn->CharacterSetId >= 2 &&
              LColumn->Collation == 0;
    else
      LSame = LSource->Type == LColumn->Type && (LColumn->Type == 12 || LColumn->Type == 13 || LColumn->Type == 35 ||
                                                 LColumn->Type == 23);  // dates, times, timestamps, booleans
    if (!LSame) return false;
  }
  return true;
}

bool TSliceCatalogue::Keyable(const QString& aTable, const QStringList& aColumns) {
  if (aColumns.isEmpty()) return false;
  const TTableInfo LInfo = Structure(aTable);
  for (const QString& LName : aColumns) {
    bool LFound = false;
    for (const TColumnInfo& LColumn : LInfo.Columns)
      if (LColumn.Name == LName) {
        // Numbers, texts, dates, times and booleans: a value cast to the column compares as
        // the column's own; BLOBs and arrays are left to lookups of their own.
        const qint64 LType = LColumn.Type;
        LFound = !LColumn.Array && (IsInteger(LType) || IsText(LType) || LType == 10 || LType == 27 || LType == 12 ||
                                    LType == 13 || LType == 35 || LType == 23);
      }
    if (!LFound) return false;
  }
  return true;
}

bool TSliceCatalogue::Packable(const TLookup& aLookup, const QList<QList<TValue>>& aTuples,
                               QList<std::array<int, 4>>& aTypes) {
  const TTableInfo LInfo = Structure(aLookup.Table);
  // Each position is looked up on its own: by an index, a primary or foreign key's first column.
  bool LIndexed = false;
  for (const QString& LName : aLookup.Columns) {
    LIndexed = LIndexed || (!LInfo.PrimaryKey.isEmpty() && LInfo.PrimaryKey.first() == LName);
    for (const TForeignKey& LKey : LInfo.ForeignKeys)
      LIndexed = LIndexed || (!LKey.Reference && !LKey.Links.isEmpty() && LKey.Links.first().ChildField == LName);
  }
  if (!LIndexed) return false;
  QList<std::array<int, 4>> LTypes;
  for (const QString& LName : aLookup.Columns) {
    const TColumnInfo* LColumn = nullptr;
    for (const TColumnInfo& LCandidate : LInfo.Columns)
      if (LCandidate.Name == LName) LColumn = &LCandidate;
    if (!LColumn || LColumn->Array) return false;
    LTypes.append({int(LColumn->Type), int(LColumn->Scale), int(LColumn->CharacterSetId), int(LColumn->Characters)});
    // Sets hold up to CSetTuples tuples.
    if (!PackedKey(LTypes.last(), CSetTuples).Packs()) return false;
  }
  for (const QList<TValue>& LTuple : aTuples)
    for (qsizetype C = 0; C < LTuple.size() && C < LTypes.size(); ++C)
      if (!PackedKey(LTypes[C], CSetTuples).Packs(LTuple[C])) return false;
  aTypes = LTypes;
  return true;
}

qint64 TSliceCatalogue::ParamBytes(const QString& aTable, const QString& aColumn) {
  // The value, its length and its NULL flag, aligned.
  for (const TColumnInfo& LColumn : Structure(aTable).Columns)
    if (LColumn.Name == aColumn)
      return IsText(LColumn.Type)
                 ? (FCharacterBytes > 0 && LColumn.Characters > 0 ? LColumn.Characters * FCharacterBytes : LColumn.Length) + 8
                 : 12;
  return 64;
}

QList<QList<TDbRow>> TSliceCatalogue::ReadAhead(const QList<TAheadRequest>& aRequests, QList<bool>* aLong) noexcept {
  QList<QList<TDbRow>> LResult(aRequests.size());
  if (aLong) *aLong = QList<bool>(aRequests.size(), false);
  if (!FCaching) return LResult;
  try {
    QList<TPlan> LPlans;
    for (int R = 0; R < int(aRequests.size()); ++R) {
      const TAheadRequest& LRequest = aRequests[R];
      try {
        TPlan LPlan;
        LPlan.Request = R;
        LPlan.Shape = LookupKey(LRequest.Lookup, {});
        QSet<QString> LSeen;
        bool LBlankEnd = false;
        for (const QList<TValue>& LTuple : LRequest.Tuples) {
          QString LKey = ValuesKey(LPlan.Shape, LTuple);
          if (FAhead.contains(LKey) || FRecent.contains(LKey) || LSeen.contains(LKey)) continue;
          LSeen.insert(LKey);
          LPlan.Tuples.append(LTuple);
          LPlan.Keys.append(std::move(LKey));
          LBlankEnd = LBlankEnd || EndsInBlank(LTuple);
        }
        if (LPlan.Tuples.isEmpty()) continue;
        // Two tuples that differ only in blanks at the end find the same rows: a set could not
        // tell whose they are. Without such a blank the tuples' keys, distinct, are their own.
        bool LCollide = false;
        if (LBlankEnd) {
          QSet<QString> LLoose;
          for (const QList<TValue>& LTuple : std::as_const(LPlan.Tuples)) {
            const QString LLooseKey = ValuesKey(LPlan.Shape, LTuple, true);
            LCollide = LCollide || LLoose.contains(LLooseKey);
            LLoose.insert(LLooseKey);
          }
        }
        LPlan.Select = SelectList(LRequest.Lookup.Table);
        // A request that does not say where its values come from is taken as exact, as before.
        const bool LExact = LRequest.FromTable.isEmpty() ||
                            ComparesExactly(LRequest.FromTable, LRequest.FromColumns, LRequest.Lookup.Table,
                                            LRequest.Lookup.Columns);
        LPlan.SetWise = LRequest.FirstOnly || (!LCollide && LExact);
        // Tuples whose rows their own values cannot tell apart: keyed, where the columns can be.
        if ((!LExact || LCollide) && Keyable(LRequest.Lookup.Table, LRequest.Lookup.Columns)) {
          LPlan.SetWise = true;
          LPlan.Keyed = true;
        }
        if (LPlan.SetWise && Packable(LRequest.Lookup, LPlan.Tuples, LPlan.PackTypes)) {
          LPlan.Keyed = true;
          LPlan.Packed = true;
        }
        for (const QString& LColumn : LRequest.Lookup.Columns) {
          LPlan.TupleBytes += ParamBytes(LRequest.Lookup.Table, LColumn);
          if (LPlan.Packed) continue;  // a condition of its own, whatever the tuples (see LAddOwn)
          LPlan.ConditionChars += TSqlLiterals::QuoteName(LColumn).size() + 16;
          if (LPlan.Keyed)
            LPlan.ConditionChars += TSqlLiterals::QuoteName(LRequest.Lookup.Table).size() + 40;
        }
        LPlans.append(LPlan);
      } catch (...) {
        // this request is looked up on its own later
      }
    }

    // Statements: branches in the order of the requests, as many as the server's limits allow.
    std::deque<TStatement> LQueue;
    const auto LPack = [&](const TStatement& aBranches) {
      TStatement LCurrent;
      QStringList LTables;
      qint64 LWidth = 0, LBytes = 4, LParams = 0, LOwn = 0, LRows = 0, LCost = 0;
      for (const TBranch& LBranch : aBranches) {
        const TPlan& LPlan = LPlans[LBranch.Plan];
        const qint64 LAddCost = LPlan.Keyed ? CKeyedCost : 1;
        const QString& LTable = aRequests[LPlan.Request].Lookup.Table;
        const qsizetype LSize = LBranch.Size;
        const bool LNew = !LTables.contains(LTable);
        const qint64 LAddWidth = LNew ? LPlan.Select.Columns + LPlan.Select.Inline : 0;
        const qint64 LAddBytes = LNew ? LPlan.Select.Bytes : 0;
        const qint64 LAddOwn = LPlan.Select.Text.size() + LTable.size() + 40 + LSize * LPlan.ConditionChars +
                               aRequests[LPlan.Request].Lookup.Filter.size() +
                               (LPlan.Keyed ? CPositionList.size() + 100 : 0) +
                               (LPlan.Packed ? 400 * aRequests[LPlan.Request].Lookup.Columns.size() : 0);
        const auto LText = [&](qsizetype aBranches, qint64 aWidth, qint64 aOwn) { return aOwn + aBranches * 6 * aWidth; };
        // Each table adds its columns to every row of the query: many rows of wide tables
        // come in fewer fetches apart than together.
        const qint64 LAddRows = LBranch.Count;
        const bool LWider = LNew && !LCurrent.isEmpty() &&
                            Fetches(LRows + LAddRows, LBytes + LAddBytes) >
                                Fetches(LRows, LBytes) + Fetches(LAddRows, LPlan.Select.Bytes + 4);
        if (!LCurrent.isEmpty() &&
            (LWider || LCost + LAddCost > CBranches || LBytes + LAddBytes > CMaxWidth ||
             LParams + LSize * LPlan.TupleBytes > CMaxParams ||
             LText(LCurrent.size() + 1, LWidth + LAddWidth, LOwn + LAddOwn) > CMaxSql)) {
          LQueue.push_back(LCurrent);
          LCurrent.clear();
          LTables.clear();
          LWidth = LParams = LOwn = LRows = LCost = 0;
          LBytes = 4;
        }
        LRows += LAddRows;
        LCost += LAddCost;
        if (!LTables.contains(LTable)) {
          LTables.append(LTable);
          LWidth += LPlan.Select.Columns + LPlan.Select.Inline;
          LBytes += LPlan.Select.Bytes;
        }
        LParams += LSize * LPlan.TupleBytes;
        LOwn += LAddOwn;
        LCurrent.append(LBranch);
      }
      if (!LCurrent.isEmpty()) LQueue.push_back(LCurrent);
    };
    {
      TStatement LAll;
      for (int P = 0; P < int(LPlans.size()); ++P) {
        const TPlan& LPlan = LPlans[P];
        const qsizetype LTuples = LPlan.Tuples.size();
        if (!LPlan.SetWise) {
          for (qsizetype LFirst = 0; LFirst < LTuples; ++LFirst) LAll.append(TBranch{P, LFirst, 1, false, 1});
          continue;
        }
        // A set whose parameters would not fit a query goes in smaller sets.
        qsizetype LMost = CSetTuples;
        while (LMost > 1 && LMost * LPlan.TupleBytes > CMaxParams) LMost /= 2;
        if (LTuples <= LMost) {
          LAll.append(TBranch{P, 0, LTuples, true, SizeClass(LTuples)});
          continue;
        }
        // A long lookup (the windows of a long relation) gets queries of its own, of a few
        // fixed shapes, prepared once: branches of LMost tuples, padded with empty ones.
        qsizetype LBranches = CLongBranches;
        while (LBranches > 1 && LBranches * LMost * LPlan.TupleBytes > CMaxParams) LBranches /= 2;
        for (qsizetype LFirst = 0; LFirst < LTuples;) {
          const qsizetype LNeeded = (LTuples - LFirst + LMost - 1) / LMost;
          qsizetype LShape = 1;
          while (LShape < LNeeded && LShape < LBranches) LShape *= 2;
          TStatement LOwn;
          for (qsizetype B = 0; B < LShape; ++B) {
            const qsizetype LCount = qMin(LMost, LTuples - LFirst);
            LOwn.append(TBranch{P, LFirst, LCount, true, LMost});
            LFirst += LCount;
          }
          LPack(LOwn);
        }
      }
      LPack(LAll);
    }

    while (!LQueue.empty()) {
      const TStatement LStatement = LQueue.front();
      LQueue.pop_front();
      try {
        // The tables' columns, in the order the branches first name them.
        QStringList LTables;
        QList<int> LFirsts;
        int LWidth = 1;
        QString LComposition;
        for (const TBranch& LBranch : LStatement) {
          const TPlan& LPlan = LPlans[LBranch.Plan];
          const QString& LTable = aRequests[LPlan.Request].Lookup.Table;
          if (!LTables.contains(LTable)) {
            LTables.append(LTable);
            LFirsts.append(LWidth);
            LWidth += LPlan.Select.Columns + LPlan.Select.Inline;
          }
          LComposition += LPlan.Shape + QChar(0x1D) +
                          (LPlan.Packed ? QStringLiteral("p") : LPlan.Keyed ? QStringLiteral("k") : QString()) +
                          (LBranch.SetWise ? QString::number(LBranch.Size) : QStringLiteral("=")) + QChar(0x1C);
        }
        QList<int> LSegments;  // of each branch
        QList<TSelectList> LSelects;
        for (const QString& LTable : std::as_const(LTables))
          for (const TPlan& LPlan : std::as_const(LPlans))
            if (aRequests[LPlan.Request].Lookup.Table == LTable) {
              LSelects.append(LPlan.Select);
              break;
            }
        for (const TBranch& LBranch : LStatement)
          LSegments.append(int(LTables.indexOf(aRequests[LPlans[LBranch.Plan].Request].Lookup.Table)));
        QString& LSql = FTexts[LComposition];
        if (LSql.isEmpty()) {
          for (const TBranch& LBranch : LStatement)
            if (LPlans[LBranch.Plan].Keyed) {
              LSql = CPositionList;
              break;
            }
          for (qsizetype B = 0; B < LStatement.size(); ++B) {
            const TBranch& LBranch = LStatement[B];
            const TLookup& LLookup = aRequests[LPlans[LBranch.Plan].Request].Lookup;
            const bool LKeyed = LPlans[LBranch.Plan].Keyed;
            if (B > 0) LSql += QLatin1String(" UNION ALL ");
            LSql += QLatin1String("SELECT ") + QString::number(B);
            if (LKeyed) LSql += QLatin1String(" + ") + QString::number(CPositions) + QLatin1String(" * \"K$\".\"K$I\"");
            for (qsizetype S = 0; S < LTables.size(); ++S) {
              if (S == LSegments[B]) {
                LSql += QLatin1String(", ") + LSelects[S].Text;
                continue;
              }
              for (int I = 0; I < LSelects[S].Columns + LSelects[S].Inline; ++I) LSql += QLatin1String(", NULL");
            }
            const qsizetype LSize = LBranch.Size;
            const qsizetype LColumns = LLookup.Columns.size();
            if (LKeyed) {
              // Each position takes its tuple's values, each cast to its column as a lone
              // lookup's parameter is, and meets the rows the server finds equal to them.
              const QString LTable = TSqlLiterals::QuoteName(LLookup.Table);
              LSql += QLatin1String(" FROM \"K$\" JOIN ") + LTable + QLatin1String(" ON ");
              const TPlan& LPlan = LPlans[LBranch.Plan];
              for (qsizetype C = 0; C < LColumns; ++C) {
                const QString LColumn = LTable + QLatin1Char('.') + TSqlLiterals::QuoteName(LLookup.Columns[C]);
                if (LPlan.Packed) {
                  const QString LName = QString::number(B) + QLatin1Char('_') + QString::number(C);
                  LSql += (C > 0 ? QLatin1String(" AND ") : QLatin1String("")) + LColumn + QLatin1String(" = ") +
                          PackedKey(LPlan.PackTypes[C], LSize)
                              .Expression(QStringLiteral("\"K$\".\"K$I\""), ":N" + QString::number(B), "P" + LName,
                                          "L" + LName, LColumn);
                  continue;
                }
                LSql += (C > 0 ? QLatin1String(" AND ") : QLatin1String("")) + LColumn +
                        QLatin1String(" = DECODE(\"K$\".\"K$I\"");
                for (qsizetype I = 0; I < LSize; ++I)
                  LSql += QLatin1String(", ") + QString::number(I) + QLatin1String(", CAST(:") +
                          ParamName(FSetParams, B, I * LColumns + C) + QLatin1String(" AS TYPE OF COLUMN ") + LColumn +
                          QLatin1Char(')');
                LSql += QLatin1Char(')');
              }
              LSql += QLatin1String(" WHERE \"K$\".\"K$I\" < ") + QString::number(LSize);
              if (!LLookup.Filter.isEmpty()) LSql += QLatin1String(" AND (") + LLookup.Filter + QLatin1Char(')');
              continue;
            }
            LSql += QLatin1String(" FROM ") + TSqlLiterals::QuoteName(LLookup.Table) + QLatin1String(" WHERE ");
            if (!LBranch.SetWise) {
              LSql += Condition(LLookup, QLatin1Char('B') + QString::number(B) + QLatin1Char('_'));
              continue;
            }
            LSql += QLatin1Char('(');
            if (LColumns == 1) {
              LSql += TSqlLiterals::QuoteName(LLookup.Columns.first()) + QLatin1String(" IN (");
              for (qsizetype I = 0; I < LSize; ++I)
                LSql += (I > 0 ? QLatin1String(", :") : QLatin1String(":")) + ParamName(FSetParams, B, I);
              LSql += QLatin1Char(')');
            } else {
              for (qsizetype I = 0; I < LSize; ++I) {
                LSql += I > 0 ? QLatin1String(" OR (") : QLatin1String("(");
                for (qsizetype C = 0; C < LColumns; ++C)
                  LSql += (C > 0 ? QLatin1String(" AND ") : QLatin1String("")) + TSqlLiterals::QuoteName(LLookup.Columns[C]) +
                          QLatin1String(" = :") + ParamName(FSetParams, B, I * LColumns + C);
                LSql += QLatin1Char(')');
              }
            }
            LSql += QLatin1Char(')');
            if (!LLookup.Filter.isEmpty()) LSql += QLatin1String(" AND (") + LLookup.Filter + QLatin1Char(')');
          }
        }
        // A query of one table leaves the contents of its BLOBs undecoded until a row takes them.
        TSelectList LOne;
        if (LSelects.size() == 1) {
          LOne.Columns = 1 + LSelects.first().Columns;
          LOne.Inline = LSelects.first().Inline;
        }
        TLease LQuery = Query(LSql, LOne);
        LQuery->SetSegmented(true);  // each row is one table's, taken once
        for (qsizetype B = 0; B < LStatement.size(); ++B) {
          const TBranch& LBranch = LStatement[B];
          const TPlan& LPlan = LPlans[LBranch.Plan];
          const qsizetype LColumns = aRequests[LPlan.Request].Lookup.Columns.size();
          if (!LBranch.SetWise) {
            const QList<TValue>& LTuple = LPlan.Tuples[LBranch.First];
            for (qsizetype C = 0; C < LTuple.size(); ++C) LQuery->SetParam(BranchParam(B, C), LTuple[C]);
            continue;
          }
          if (LPlan.Packed) {
            LQuery->SetParam(QLatin1Char('N') + QString::number(B), TValue::Integer(LBranch.Count));
            for (qsizetype C = 0; C < LColumns; ++C) {
              const TPackedKey LPacked = PackedKey(LPlan.PackTypes[C], LBranch.Size);
              QByteArray LKeys, LLengths;
              for (qsizetype I = 0; I < LBranch.Count; ++I) LPacked.Append(LPlan.Tuples[LBranch.First + I][C], LKeys, LLengths);
              const QString LName = QString::number(B) + QLatin1Char('_') + QString::number(C);
              LQuery->SetParam(QLatin1Char('P') + LName, TValue::Bytes(LKeys));
              if (LPacked.Text()) LQuery->SetParam(QLatin1Char('L') + LName, TValue::Bytes(LLengths));
            }
            continue;
          }
          const qsizetype LSize = LBranch.Size;
          for (qsizetype I = 0; I < LSize; ++I)
            for (qsizetype C = 0; C < LColumns; ++C)
              LQuery->SetParam(ParamName(FSetParams, B, I * LColumns + C),
                               I < LBranch.Count ? LPlan.Tuples[LBranch.First + I][C] : TValue::Null());
        }
        LQuery->Open();
        if (LQuery->FieldCount() != LWidth) throw TCorvaneError(QStringLiteral("read-ahead width"));

        // The branches come one after the other. Past CMaxRows rows, or many rows of one
        // branch, the reading stops: the branches complete by then are kept, the others are
        // read again, the one that stopped it in smaller sets, and a lookup of many rows on
        // its own is left to stream.
        QList<QList<TDbRow>> LRows(LStatement.size());        // a branch of one tuple
        QList<QHash<QString, QList<TDbRow>>> LSets(LStatement.size());  // a set, by values
        QList<bool> LForeign(LStatement.size(), false);  // a set met a row of values it did not ask for
        QList<QSet<QString>> LAsked(LStatement.size());
        qsizetype LRead = 0, LComplete = LStatement.size(), LLast = 0, LBranchRows = 0;
        bool LInOrder = true;
        for (; !LQuery->Eof(); LQuery->Next()) {
          const qint64 LFirst = LQuery->Field(0).Value().AsInteger();
          const qint64 LBranchNumber = LFirst % CPositions, LPosition = LFirst / CPositions;
          if (LFirst < 0 || LBranchNumber >= LStatement.size()) continue;
          const qsizetype B = qsizetype(LBranchNumber);
          const TBranch& LBranch = LStatement[B];
          const TPlan& LPlan = LPlans[LBranch.Plan];
          const TAheadRequest& LRequest = aRequests[LPlan.Request];
          if (LPosition >= (LPlan.Keyed ? LBranch.Count : 1)) continue;
          if (!LBranch.SetWise && LRequest.FirstOnly && !LRows[B].isEmpty()) continue;
          LInOrder = LInOrder && B >= LLast;
          LBranchRows = B == LLast ? LBranchRows + 1 : 1;
          LLast = qMax(LLast, B);
          // A tuple with many rows is a long relation, which the walk streams.
          const qsizetype LMost = qMin(CMaxRows, qMax<qsizetype>(CLongRows, 8 * LBranch.Count));
          if (++LRead > CMaxRows || LBranchRows > LMost) {
            LComplete = LInOrder ? B : 0;  // out of order, no branch is known complete
            break;
          }
          const TSelectList& LSelect = LSelects[LSegments[B]];
          const TDbRow LRow =
              LQuery->CurrentRow(LFirsts[LSegments[B]], LSelect.Columns, LSelect.Inline, LSelect.Names);
          if (!LBranch.SetWise) {
            LRows[B].append(LRow);
            continue;
          }
          if (LPlan.Keyed) {
            // The row belongs to the tuple of its position, whatever values it has.
            QList<TDbRow>& LFound = LSets[B][LPlan.Keys[LBranch.First + qsizetype(LPosition)]];
            if (!LRequest.FirstOnly || LFound.isEmpty()) LFound.append(LRow);
            continue;
          }
          QList<TValue> LValues;
          for (const QString& LColumn : LRequest.Lookup.Columns) LValues.append(LRow.FieldByName(LColumn).Value());
          const QString LKey = ValuesKey(LPlan.Shape, LValues);
          QList<TDbRow>& LFound = LSets[B][LKey];
          if (LRequest.FirstOnly) {
            if (LFound.isEmpty()) LFound.append(LRow);
            continue;
          }
          if (LAsked[B].isEmpty())
            for (qsizetype I = LBranch.First; I < LBranch.First + LBranch.Count; ++I) LAsked[B].insert(LPlan.Keys[I]);
          if (!LAsked[B].contains(LKey)) LForeign[B] = true;
          LFound.append(LRow);
        }
        for (qsizetype B = 0; B < LComplete; ++B) {
          const TBranch& LBranch = LStatement[B];
          const TPlan& LPlan = LPlans[LBranch.Plan];
          QList<TDbRow>& LOut = LResult[LPlan.Request];
          if (!LBranch.SetWise) {
            // A parent that was not found is looked up again on its own, which reports it.
            if (aRequests[LPlan.Request].FirstOnly && LRows[B].isEmpty()) continue;
            LOut += LRows[B];
            FAhead.insert(LPlan.Keys[LBranch.First], LRows[B]);
          } else if (LPlan.Keyed) {
            // Each tuple its rows; a parent met by several tuples goes on once.
            QSet<QString> LGiven;
            for (qsizetype I = LBranch.First; I < LBranch.First + LBranch.Count; ++I) {
              const QList<TDbRow> LFound = LSets[B].value(LPlan.Keys[I]);
              // A parent that was not found is looked up again on its own, which reports it.
              if (aRequests[LPlan.Request].FirstOnly && LFound.isEmpty()) continue;
              FAhead.insert(LPlan.Keys[I], LFound);
              if (!aRequests[LPlan.Request].FirstOnly) {
                LOut += LFound;
                continue;
              }
              QList<TValue> LValues;
              for (const QString& LColumn : aRequests[LPlan.Request].Lookup.Columns)
                LValues.append(LFound.first().FieldByName(LColumn).Value());
              if (!LGiven.contains(ValuesKey(LPlan.Shape, LValues))) {
                LGiven.insert(ValuesKey(LPlan.Shape, LValues));
                LOut += LFound;
              }
            }
          } else if (aRequests[LPlan.Request].FirstOnly) {
            // Parents by their own values: one the lookup asks for by other values is looked up.
            for (auto LSet = LSets[B].cbegin(); LSet != LSets[B].cend(); ++LSet) {
              if (FAhead.contains(LSet.key())) continue;
              LOut += LSet.value();
              FAhead.insert(LSet.key(), LSet.value());
            }
          } else if (!LForeign[B]) {
            for (qsizetype I = LBranch.First; I < LBranch.First + LBranch.Count; ++I) {
              const QList<TDbRow> LFound = LSets[B].value(LPlan.Keys[I]);
              LOut += LFound;
              FAhead.insert(LPlan.Keys[I], LFound);
            }
          }
        }
        if (LComplete < LStatement.size()) {
          TStatement LAgain;
          const TBranch& LStopped = LStatement[LComplete];
          if (!LStopped.SetWise || LStopped.Count == 1) {
            if (aLong) (*aLong)[LPlans[LStopped.Plan].Request] = true;  // left to stream
          } else {
            const qsizetype LHalf = LStopped.Count / 2;
            LAgain.append(TBranch{LStopped.Plan, LStopped.First, LHalf, true, SizeClass(LHalf)});
            LAgain.append(TBranch{LStopped.Plan, LStopped.First + LHalf, LStopped.Count - LHalf, true,
                                  SizeClass(LStopped.Count - LHalf)});
          }
          LAgain += LStatement.mid(LComplete + 1);
          LPack(LAgain);
        }
      } catch (...) {
        // these lookups are looked up on their own later
      }
    }
  } catch (...) {
    // Reading ahead only saves time; whatever failed here fails again, in its place, later.
  }
  return LResult;
}

}  // namespace Corvane
