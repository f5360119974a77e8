/*
 * Finds the target rows that asks of many shapes meet, with few queries. Find groups the asks by
 * shape, cuts each shape's asks into branches of at most 64 keys, and decides for each key column
 * whether its keys travel packed. It then fills queries with branches up to a branch count and a
 * byte budget. Query builds, or takes from a cache of 16 kept by last use, one UNION ALL statement
 * per set of branches, in which columns of one form share a field of the row. Find binds each
 * query's parameters in the order Query writes them, maps each row back to its ask by its branch
 * and slot fields, and gives the rows to the caller only once every query has run.
 */
#include "Corvane.ReplaySetLookup.h"

#include "Corvane.Literals.h"
#include "Corvane.PackedKeys.h"

#include <algorithm>

namespace Corvane::Replay {

namespace {

// A branch takes the smallest of these that holds its asks, so only four slot counts enter the
// signatures and prepared statements are met again.
constexpr int CSlots[] = {1, 4, 16, 64};  // keys one branch looks up; the last is the most
// Must equal the last of CSlots: the recursive counter runs 0 to 63, and Find cuts a shape's asks
// into branches of this many.
constexpr int CMostSlots = 64;
// What one query may hold: the server allows 256 contexts in a statement (a branch takes
// five), and messages of some tens of kilobytes.
constexpr int CBranches = 40;
// Bounds two estimates of one query: the width of its rows (TSlots::Bytes) and the bytes of its
// keys (KeyWidth times slots).
constexpr int CBytes = 32000;
// Statements kept prepared; the least recently used is freed first.
constexpr std::size_t CKeptQueries = 16;

// What a value of the column takes in a message, at most.
int ColumnWidth(const TShape& aShape, std::size_t aColumn) {
  // A key column the rows are not read with (a foreign key, say): its width is not known here.
  if (aColumn >= aShape.Lengths.size() || aColumn >= aShape.Wide.size()) return 128;
  // Wide text counts 8, the same as a column without a length, such as an INTEGER.
  if (aShape.Wide[aColumn]) return 8;
  const int LLength = aShape.Lengths[aColumn];
  // Four bytes per character plus two: a VARCHAR(10) counts 42.
  return LLength > 0 ? LLength * 4 + 2 : 8;
}

// Columns of one form share a column of the query's rows: a shape takes, of each form, as
// many as it has columns of it, so that a row is about as wide as the widest shape.
struct TSlots {
  // Like Query's slots, a form gets as many fields as the one shape that has most columns of it.
  std::map<QString, int> Count;  // by form, the most one shape needs
  std::map<QString, int> Width;
  // The row width if aShape joined the query, without changing anything. For example, with Count
  // {X: 2} at width 42, a shape with one X and one Y of width 8 gives 2 × 42 + 1 × 8 = 92.
  int Bytes(const TShape& aShape) const {
    std::map<QString, int> LCount = Count;
    std::map<QString, int> LOwn;
    for (qsizetype C = 0; C < aShape.Columns.size(); ++C) ++LOwn[aShape.Forms[C]];
    int LBytes = 0;
    std::map<QString, int> LWidth = Width;
    // A form's width is the one given by the shape's last column of that form.
    for (qsizetype C = 0; C < aShape.Columns.size(); ++C) LWidth[aShape.Forms[C]] = ColumnWidth(aShape, std::size_t(C));
    for (const auto& [LForm, LNumber] : LOwn) LCount[LForm] = std::max(LCount[LForm], LNumber);
    for (const auto& [LForm, LNumber] : LCount) LBytes += LNumber * LWidth[LForm];
    return LBytes;
  }
  // Takes the shape in: raises each form's count to what the shape needs and records its widths.
  void Add(const TShape& aShape) {
    std::map<QString, int> LOwn;
    for (qsizetype C = 0; C < aShape.Columns.size(); ++C) {
      ++LOwn[aShape.Forms[C]];
      Width[aShape.Forms[C]] = ColumnWidth(aShape, std::size_t(C));
    }
    for (const auto& [LForm, LNumber] : LOwn) Count[LForm] = std::max(Count[LForm], LNumber);
  }
};

// The keys of a column that may travel packed (see TPackedKey), from its form.
TPackedKey PackedKey(const TShape& aShape, std::size_t aColumn, int aSlots) {
  // Wide columns and columns outside the shape get a TPackedKey built from zeros, as does a form
  // that does not split into five parts.
  if (aColumn >= std::size_t(aShape.Forms.size()) || aColumn >= aShape.Wide.size() || aShape.Wide[aColumn])
    return TPackedKey(0, 0, 0, 0, aSlots);
  // type:subtype:scale:charset:length
  const QStringList LParts = aShape.Forms[qsizetype(aColumn)].split(QLatin1Char(':'));
  if (LParts.size() != 5) return TPackedKey(0, 0, 0, 0, aSlots);
  return TPackedKey(LParts[0].toInt(), LParts[2].toInt(), LParts[3].toInt(), LParts[4].toInt(), aSlots);
}

// Four bytes plus the width of each MATCHING column. For example, one INTEGER key gives 12, and in
// a branch of 64 slots that is 768 bytes.
int KeyWidth(const TShape& aShape) {
  int LWidth = 4;
  for (const int LColumn : aShape.KeyColumns) LWidth += ColumnWidth(aShape, std::size_t(LColumn));
  return LWidth;
}

}  // namespace

// Both go together: each query's Use points into FUses.
void TSetLookup::Release() {
  FQueries.clear();
  FUses.clear();
}

TSetLookup::TQuery& TSetLookup::Query(const std::vector<TBranch>& aBranches) {
  QString LSignature;
  for (const TBranch& LBranch : aBranches)
  {
    // For each branch, its shape, its slots and a p or d per key column, such as "2:16pd,". Each
    // of these changes the text or the parameters of the statement.
    LSignature += QString::number(LBranch.Shape) + QLatin1Char(':') + QString::number(LBranch.Slots);
    for (const bool LPacked : LBranch.Packed) LSignature += LPacked ? QLatin1Char('p') : QLatin1Char('d');
    LSignature += QLatin1Char(',');
  }
  auto LFound = FQueries.find(LSignature);
  if (LFound != FQueries.end()) {
    // Moved to the end: used most recently.
    FUses.splice(FUses.end(), FUses, LFound->second.Use);
    return LFound->second;
  }
  // Erased by its signature, the front of FUses.
  if (FQueries.size() >= CKeptQueries) {
    FQueries.erase(FUses.front());
    FUses.pop_front();
  }
  // Each shape's columns once, in the order the branches name the shapes.
  std::vector<int> LShapes;
  for (const TBranch& LBranch : aBranches)
    if (std::find(LShapes.begin(), LShapes.end(), LBranch.Shape) == LShapes.end()) LShapes.push_back(LBranch.Shape);
  // The row's columns: each of a form, taken by at most one column of each shape.
  struct TSlot {
    QString Form;
    int Shape = 0;  // the first shape that takes it, whose column gives its type
    qsizetype Column = 0;
  };
  std::vector<TSlot> LSlots;
  // Field numbers start at 3, since fields 0, 1 and 2 are the branch number, the slot and the
  // DB_KEY.
  std::map<int, std::vector<int>> LFields;  // by shape: each column's field in a row
  for (const int LShape : LShapes) {
    const TShape& LColumns = FShapes[std::size_t(LShape)];
    std::vector<int>& LOwn = LFields[LShape];
    for (qsizetype C = 0; C < LColumns.Columns.size(); ++C) {
      std::size_t LAt = 0;
      // The first field of this form that this shape has not yet taken. For example, shape A with
      // two columns of form X takes fields 3 and 4, and a later shape B with one X shares field 3.
      while (LAt < LSlots.size() &&
             (LSlots[LAt].Form != LColumns.Forms[C] || std::find(LOwn.begin(), LOwn.end(), int(LAt) + 3) != LOwn.end()))
        ++LAt;
      if (LAt == LSlots.size()) LSlots.push_back(TSlot{LColumns.Forms[C], LShape, C});
      LOwn.push_back(int(LAt) + 3);
    }
  }
  // BLOBs come along with their row when short (see TDbQuery::SetInlineBlobs): the contents
  // in the set the server would deliver the BLOB in, after the row's columns.
  std::vector<std::size_t> LBlobs;
  for (std::size_t I = 0; I < LSlots.size(); ++I)
    if (LSlots[I].Form == QLatin1String("W") || LSlots[I].Form.startsWith(QLatin1String("261:"))) LBlobs.push_back(I);
  // The most characters or bytes one BLOB brings along, sharing 8192/4 among the BLOB fields and
  // capped at 2048: one BLOB field gives 2048, three give 682.
  const QString LMost = QString::number(LBlobs.empty() ? 0 : std::min(2048, 8192 / 4 / int(LBlobs.size())));
  // The character set a BLOB form's contents come in; empty where its contents never come along.
  auto LSetOf = [](const QString& aForm) {
    if (aForm == QLatin1String("W")) return QStringLiteral("UTF8");
    const QStringList LParts = aForm.split(QLatin1Char(':'));
    const int LSubType = LParts.value(1).toInt(), LCharset = LParts.value(3).toInt();
    if (LSubType == 0) return QStringLiteral("OCTETS");
    if (LSubType != 1) return QString();
    return LCharset == 0 ? QStringLiteral("NONE") : LCharset == 1 ? QStringLiteral("OCTETS") : QStringLiteral("UTF8");
  };
  auto LContent = [&](const TShape& aShape, qsizetype aColumn, const QString& aSet) {
    const QString LName = TSqlLiterals::QuoteName(aShape.Table) + "." + TSqlLiterals::QuoteName(aShape.Columns[aColumn]);
    // With no set, the contents never come along, and the BLOB is only read by itself.
    if (aSet.isEmpty()) return QStringLiteral("CAST(NULL AS VARCHAR(1) CHARACTER SET OCTETS)");
    // Length in bytes for OCTETS and in characters otherwise; a longer BLOB gives NULL here.
    return "IIF(" + QString(aSet == QLatin1String("OCTETS") ? "OCTET_LENGTH(" : "CHAR_LENGTH(") + LName + ") <= " + LMost +
           ", CAST(" + LName + " AS VARCHAR(" + LMost + ") CHARACTER SET " + aSet + "), NULL)";
  };
  auto LRead = [&](const TShape& aShape, qsizetype aColumn) {
    const QString LName = TSqlLiterals::QuoteName(aShape.Table) + "." + TSqlLiterals::QuoteName(aShape.Columns[aColumn]);
    // Wide text is read as UTF8 text BLOB; Find undoes this with Carried.
    return aShape.Wide[std::size_t(aColumn)] ? "CAST(" + LName + " AS BLOB SUB_TYPE TEXT CHARACTER SET UTF8)" : LName;
  };
  auto LNull = [&](const TShape& aShape, qsizetype aColumn) {
    return aShape.Wide[std::size_t(aColumn)]
               ? QStringLiteral("CAST(NULL AS BLOB SUB_TYPE TEXT CHARACTER SET UTF8)")
               : "CAST(NULL AS TYPE OF COLUMN " + TSqlLiterals::QuoteName(aShape.Table) + "." +
                     TSqlLiterals::QuoteName(aShape.Columns[aColumn]) + ")";
  };
  // The keys' positions come from one short recursive list; each branch's keys are chosen
  // from it by position, so that a branch costs the server few contexts.
  QString LText = QStringLiteral(
      "WITH RECURSIVE \"N$\" AS (SELECT 0 AS \"I\" FROM RDB$DATABASE UNION ALL SELECT \"I\" + 1 FROM \"N$\" WHERE \"I\" < ") +
      QString::number(CMostSlots - 1) + QStringLiteral(") ");
  QStringList LCaptions;
  for (std::size_t B = 0; B < aBranches.size(); ++B) {
    const TBranch& LBranch = aBranches[B];
    const TShape& LShape = FShapes[std::size_t(LBranch.Shape)];
    const QString LTable = TSqlLiterals::QuoteName(LShape.Table);
    // Only the first SELECT names the branch and slot fields, and its fields for columns of other
    // shapes are typed NULLs; later branches give plain NULL.
    QStringList LNames{QString::number(B) + (B ? QString() : QStringLiteral(" AS \"B$\"")),
                       B ? QStringLiteral("\"N$\".\"I\"") : QStringLiteral("\"N$\".\"I\" AS \"K$I\""),
                       LTable + ".RDB$DB_KEY"};
    std::vector<QString> LColumns(LSlots.size());
    for (std::size_t I = 0; I < LSlots.size(); ++I)
      LColumns[I] = B ? QStringLiteral("NULL") : LNull(FShapes[std::size_t(LSlots[I].Shape)], LSlots[I].Column);
    const std::vector<int>& LOwn = LFields[LBranch.Shape];
    // The branch's own columns overwrite the NULLs at their fields.
    for (qsizetype C = 0; C < LShape.Columns.size(); ++C) LColumns[std::size_t(LOwn[std::size_t(C)] - 3)] = LRead(LShape, C);
    for (const QString& LColumn : LColumns) LNames << LColumn;
    // One content field for each BLOB field, in LBlobs' order, after all shared fields, as
    // SetInlineBlobs below expects.
    for (const std::size_t LSlot : LBlobs) {
      const QString LSet = LSetOf(LSlots[LSlot].Form);
      const auto LMine = std::find(LOwn.begin(), LOwn.end(), int(LSlot) + 3);
      if (LMine != LOwn.end())
        LNames << LContent(LShape, qsizetype(LMine - LOwn.begin()), LSet);
      else if (B)
        LNames << QStringLiteral("NULL");
      else
        LNames << (LSet.isEmpty() ? QStringLiteral("CAST(NULL AS VARCHAR(1) CHARACTER SET OCTETS)")
                                  : "CAST(NULL AS VARCHAR(" + LMost + ") CHARACTER SET " + LSet + ")");
    }
    QStringList LJoin;
    for (qsizetype J = 0; J < LShape.Matching.size(); ++J) {
      const QString LColumn = LTable + "." + TSqlLiterals::QuoteName(LShape.Matching[J]);
      // Related rows compare with =, so a NULL key meets no row; otherwise NULL meets NULL, as
      // MATCHING does.
      const QString LCompare = LShape.Related ? QStringLiteral(" = ") : QStringLiteral(" IS NOT DISTINCT FROM ");
      if (LBranch.Packed[std::size_t(J)]) {
        const TPackedKey LPacked = PackedKey(LShape, std::size_t(LShape.KeyColumns[std::size_t(J)]), LBranch.Slots);
        const QString LName = QString::number(B) + "_" + QString::number(J);
        LCaptions << "P" + LName << LShape.Table + "." + LShape.Matching[J];
        // The lengths travel only for text keys, as a second parameter.
        if (LPacked.Text()) LCaptions << "L" + LName << LShape.Table + "." + LShape.Matching[J];
        // Positions past the slots give NULL, as DECODE does.
        LJoin << LColumn + LCompare +
                     LPacked.Expression(QStringLiteral("\"N$\".\"I\""), QString::number(LBranch.Slots), "P" + LName,
                                        "L" + LName, LColumn);
        continue;
      }
      QStringList LKeys;
      for (int I = 0; I < LBranch.Slots; ++I) {
        const QString LParam = "Q" + QString::number(B) + "_" + QString::number(I) + "_" + QString::number(J);
        LCaptions << LParam << LShape.Table + "." + LShape.Matching[J];
        // Cast to the column's own type, so that the server compares the key as the column holds
        // it.
        const QString LCast = "CAST(:" + LParam + " AS TYPE OF COLUMN " + LColumn + ")";
        // DECODE pairs each slot's position with its key: "0, key0, 1, key1, …".
        LKeys << (LBranch.Slots == 1 ? LCast : QString::number(I) + ", " + LCast);
      }
      LJoin << LColumn + LCompare +
                   (LBranch.Slots == 1 ? LKeys.first() : "DECODE(\"N$\".\"I\", " + LKeys.join(QLatin1String(", ")) + ")");
    }
    // :C limits the counter to the branch's number of asks, so slots left over give no row. Find
    // binds by position: for each branch, the keys of its MATCHING columns in order, then :C.
    LText += (B ? QStringLiteral(" UNION ALL SELECT ") : QStringLiteral("SELECT ")) + LNames.join(QLatin1String(", ")) +
             " FROM \"N$\" JOIN " + LTable + " ON " + LJoin.join(QLatin1String(" AND ")) + " WHERE \"N$\".\"I\" < :C" +
             QString::number(B) + (LShape.Filter.trimmed().isEmpty() ? QString() : " AND (" + LShape.Filter + ")");
  }
  TQuery LQuery;
  LQuery.Query = std::make_unique<TDbQuery>(FConnection);
  LQuery.Query->SetSQL(LText);
  LQuery.Query->SetDeferBlobs(true);
  // Related rows only: their parents' values bind as the export's lookups do.
  LQuery.Query->SetLookup(std::all_of(aBranches.begin(), aBranches.end(),
                                      [&](const TBranch& aBranch) { return FShapes[std::size_t(aBranch.Shape)].Related; }));
  // The content fields begin right after the shared fields.
  LQuery.Query->SetInlineBlobs(int(LSlots.size()) + 3, int(LBlobs.size()));
  // LCaptions holds pairs: a parameter and the column a message names for it.
  for (qsizetype I = 0; I + 1 < LCaptions.size(); I += 2) LQuery.Query->SetParamCaption(LCaptions[I], LCaptions[I + 1]);
  // Indexed later by field 0 of a row, the branch's position in this query.
  for (const TBranch& LBranch : aBranches) LQuery.Fields.push_back(LFields[LBranch.Shape]);
  LQuery.Use = FUses.insert(FUses.end(), LSignature);
  return FQueries.emplace(LSignature, std::move(LQuery)).first->second;
}

bool TSetLookup::Find(const std::vector<TAsk>& aAsks, const std::function<void(TRowLookup::TRow&&)>& aRow) {
  // A std::map, so shapes come in ascending order, and each shape's asks in their given order.
  std::map<int, std::vector<int>> LByShape;
  for (std::size_t I = 0; I < aAsks.size(); ++I) LByShape[aAsks[I].Shape].push_back(int(I));
  // Branches of a few sizes, packed into queries within the server's limits.
  std::vector<std::vector<TBranch>> LQueries(1);
  TSlots LSlots;
  int LKeyBytes = 0;
  for (const auto& [LShape, LAsks] : LByShape) {
    const TShape& LColumns = FShapes[std::size_t(LShape)];
    // 70 asks of one shape make a branch of 64 with 64 slots and a branch of 6 with 16 slots.
    for (std::size_t LStart = 0; LStart < LAsks.size(); LStart += CMostSlots) {
      TBranch LBranch;
      LBranch.Shape = LShape;
      LBranch.Asks.assign(LAsks.begin() + std::ptrdiff_t(LStart),
                          LAsks.begin() + std::ptrdiff_t(std::min(LAsks.size(), LStart + CMostSlots)));
      for (const int LSize : CSlots)
        if (LSize >= int(LBranch.Asks.size())) {
          LBranch.Slots = LSize;
          break;
        }
      for (const int LColumn : LColumns.KeyColumns) {
        const TPackedKey LPacked = PackedKey(LColumns, std::size_t(LColumn), LBranch.Slots);
        // Packed only if every ask's value of the column can be packed.
        LBranch.Packed.push_back(std::all_of(LBranch.Asks.begin(), LBranch.Asks.end(), [&](int aAsk) {
          return LPacked.Packs((*aAsks[std::size_t(aAsk)].Values)[std::size_t(LColumn)]);
        }));
      }
      const int LKeys = KeyWidth(LColumns) * LBranch.Slots;
      // A new query starts only when the current one has a branch. A single branch over the budget
      // therefore still goes, alone. Forty branches at five contexts stay below the server's 256.
      if (!LQueries.back().empty() && (int(LQueries.back().size()) >= CBranches || LSlots.Bytes(LColumns) > CBytes ||
                                       LKeyBytes + LKeys > CBytes)) {
        LQueries.emplace_back();
        // The budget starts again for the new query, and its first branch is added to it below.
        LSlots = TSlots();
        LKeyBytes = 0;
      }
      LSlots.Add(LColumns);
      LKeyBytes += LKeys;
      LQueries.back().push_back(std::move(LBranch));
    }
  }
  std::vector<TRowLookup::TRow> LRows;
  std::unique_ptr<TDbBlobReader> LReader;
  for (const std::vector<TBranch>& LBranches : LQueries) {
    if (LBranches.empty()) continue;
    TQuery& LQuery = Query(LBranches);
    TDbQuery& LStatement = *LQuery.Query;
    try {
      int LParam = 0;
      for (const TBranch& LBranch : LBranches) {
        const TShape& LShape = FShapes[std::size_t(LBranch.Shape)];
        for (std::size_t J = 0; J < LShape.KeyColumns.size(); ++J) {
          const std::size_t LColumn = std::size_t(LShape.KeyColumns[J]);
          if (LBranch.Packed[J]) {
            const TPackedKey LPacked = PackedKey(LShape, LColumn, LBranch.Slots);
            QByteArray LKeys, LLengths;
            for (int I = 0; I < LBranch.Slots; ++I)
              // Slots beyond the asks repeat the last one, as the other form does.
              LPacked.Append(
                  (*aAsks[std::size_t(LBranch.Asks[std::min(std::size_t(I), LBranch.Asks.size() - 1)])].Values)[LColumn],
                  LKeys, LLengths);
            // Same order as Query writes them: the packed keys, then their lengths for text.
            LStatement.SetParam(LParam++, TValue::Bytes(LKeys));
            if (LPacked.Text()) LStatement.SetParam(LParam++, TValue::Bytes(LLengths));
            continue;
          }
          for (int I = 0; I < LBranch.Slots; ++I) {
            // Slots beyond the asks repeat the last one; their rows are left out.
            const TAsk& LAsk = aAsks[std::size_t(LBranch.Asks[std::min(std::size_t(I), LBranch.Asks.size() - 1)])];
            LStatement.SetParam(LParam++, Carried((*LAsk.Values)[LColumn], LShape.Wide[LColumn]));
          }
        }
        // :C, the branch's real number of asks.
        LStatement.SetParam(LParam++, TValue::Integer(qint64(LBranch.Asks.size())));
      }
      for (LStatement.Open(); !LStatement.Eof(); LStatement.Next()) {
        const std::size_t LBranchAt = std::size_t(LStatement.Field(0).Value().AsInteger());
        const std::size_t LSlot = std::size_t(LStatement.Field(1).Value().AsInteger());
        // Rows of slots beyond the branch's asks, or of an unknown branch, are dropped.
        if (LBranchAt >= LBranches.size() || LSlot >= LBranches[LBranchAt].Asks.size()) continue;
        const TBranch& LBranch = LBranches[LBranchAt];
        const TShape& LShape = FShapes[std::size_t(LBranch.Shape)];
        TRowLookup::TRow LRow;
        // TRow::Key is the ask's position in aAsks.
        LRow.Key = LBranch.Asks[LSlot];
        LRow.DbKey = LStatement.Field(2).Value().AsBytes();
        const std::vector<int>& LFields = LQuery.Fields[LBranchAt];
        // Long BLOBs are read by themselves.
        const TDbRow LRead = LStatement.CurrentRow();
        if (LRead.HasDeferredBlobs()) {
          // One reader, made when first needed and shared by every query of this call.
          if (!LReader) LReader = std::make_unique<TDbBlobReader>(FConnection);
          LReader->Load(LRead);
        }
        LRow.Values.reserve(std::size_t(LShape.Columns.size()));
        for (qsizetype C = 0; C < LShape.Columns.size(); ++C)
          LRow.Values.push_back(Carried(LRead.Field(LFields[std::size_t(C)]).Value(), LShape.Wide[std::size_t(C)]));
        LRows.push_back(std::move(LRow));
      }
      LStatement.Close();
    } catch (const TCancelledError&) {
      LStatement.Close();
      throw;
    } catch (const TCorvaneError&) {
      LStatement.Close();
      return false;
    }
  }
  // Rows are given only after every query has run, in the order of the queries and of the server's
  // rows.
  for (TRowLookup::TRow& LRow : LRows) aRow(std::move(LRow));
  return true;
}

}  // namespace Corvane::Replay
