#include "Corvane.ReplayMirror.h"

#include "Corvane.Literals.h"
#include "Corvane.ReplaySetLookup.h"
#include "Corvane.SqlText.h"

#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace Corvane::Replay {

namespace {

// A table row's RDB$DB_KEY is 8 bytes: kept as a number, a document's rows cost little.
quint64 Identity(const QByteArray& aDbKey) {
  quint64 LIdentity = 0;
  if (aDbKey.size() == qsizetype(sizeof LIdentity))
    std::memcpy(&LIdentity, aDbKey.constData(), sizeof LIdentity);
  else
    LIdentity = qHash(aDbKey);
  return LIdentity;
}

}  // namespace

TTargetOnlyRows::TTargetOnlyRows(TDbConnection& aConnection, TTargetCatalogue& aCatalogue,
                                 const QList<TReplayRelation>& aRelations, const QString& aRoot)
    : FConnection(aConnection), FCatalogue(aCatalogue) {
  // Depth from the root table, as the export reached each relation; relations it never
  // reaches are left out, as the export left them out.
  QHash<QString, int> LDepth{{aRoot, 0}};
  QList<TReplayRelation> LWaiting;
  for (const TReplayRelation& LGiven : aRelations) (LGiven.Reference ? FReferences : LWaiting).append(LGiven);
  for (bool LGrown = true; LGrown;) {
    LGrown = false;
    for (qsizetype I = 0; I < LWaiting.size();) {
      const auto LParent = LDepth.constFind(LWaiting[I].Parent);
      if (LParent == LDepth.constEnd()) {
        ++I;
        continue;
      }
      TRelation LRelation;
      LRelation.Given = LWaiting[I];
      LRelation.ForeignKeys = ParseNameList(LWaiting[I].ForeignKeys);
      LRelation.ParentKeys = ParseNameList(LWaiting[I].ParentKeys);
      LRelation.Depth = *LParent + 1;
      if (!LDepth.contains(LRelation.Given.Child)) LDepth.insert(LRelation.Given.Child, LRelation.Depth);
      if (LRelation.ForeignKeys.size() == LRelation.ParentKeys.size() && !LRelation.ForeignKeys.isEmpty())
        FRelations.push_back(std::move(LRelation));
      LWaiting.removeAt(I);
      LGrown = true;
    }
  }
  std::stable_sort(FRelations.begin(), FRelations.end(),
                   [](const TRelation& aLeft, const TRelation& aRight) { return aLeft.Depth < aRight.Depth; });
}

void TTargetOnlyRows::AddParent(const QString& aTable, const QStringList& aColumns,
                                const std::vector<TValue>& aValues, int aDepth) {
  for (TRelation& LRelation : FRelations) {
    if (LRelation.Given.Parent != aTable) continue;
    std::vector<TValue> LKey;
    for (const QString& LColumn : std::as_const(LRelation.ParentKeys)) {
      const qsizetype LAt = aColumns.indexOf(LColumn);
      // A NULL parent key reaches no row, as the export's equality found none.
      if (LAt < 0 || aValues[std::size_t(LAt)].IsNull()) break;
      LKey.push_back(aValues[std::size_t(LAt)]);
    }
    if (LKey.size() == std::size_t(LRelation.ParentKeys.size())) {
      LRelation.Parents.push_back(std::move(LKey));
      LRelation.ParentDepths.push_back(aDepth);
    }
  }
}

QList<TReplayUnwalked> TTargetOnlyRows::Unwalkable() {
  QList<TReplayUnwalked> LUnwalkable;
  // The server reads the filters as the search will, all in one query first (FIRST 0 reads no
  // row); only when it refuses one does each say alone whether it is the one.
  bool LFiltersTaken = false;
  {
    QStringList LChecks;
    for (const TRelation& LRelation : FRelations)
      if (!LRelation.Given.Filter.trimmed().isEmpty())
        LChecks << "SELECT FIRST 0 1 FROM " + TSqlLiterals::QuoteName(LRelation.Given.Child) + " WHERE (" +
                       LRelation.Given.Filter + ")";
    if (LChecks.size() > 1) {
      try {
        TDbQuery LQuery(FConnection);
        LQuery.SetSQL("SELECT 1 FROM RDB$DATABASE WHERE EXISTS (" + LChecks.join(QLatin1String(") OR EXISTS (")) + ")");
        LQuery.Open();
        LQuery.Close();
        LFiltersTaken = true;
      } catch (const TCancelledError&) {
        throw;
      } catch (const TCorvaneError&) {
      }
    }
  }
  for (auto LRelation = FRelations.begin(); LRelation != FRelations.end();) {
    const TReplayRelation& LGiven = LRelation->Given;
    const TTargetTable& LParent = FCatalogue.Table(LGiven.Parent);
    const TTargetTable& LChild = FCatalogue.Table(LGiven.Child);
    // A table the target lacks holds no rows to find.
    QString LReason;
    if (LParent.Exists && LChild.Exists) {
      for (const QString& LColumn : std::as_const(LRelation->ParentKeys))
        if (LReason.isEmpty() && !LParent.Columns.contains(LColumn))
          LReason = "campo " + LGiven.Parent + "." + LColumn + " inexistente no destino";
      for (const QString& LColumn : std::as_const(LRelation->ForeignKeys))
        if (LReason.isEmpty() && !LChild.Columns.contains(LColumn))
          LReason = "campo " + LGiven.Child + "." + LColumn + " inexistente no destino";
      if (LReason.isEmpty() && !LGiven.Filter.trimmed().isEmpty() && !LFiltersTaken) {
        // The server reads the filter as the search will: FIRST 0 reads no row.
        try {
          TDbQuery LQuery(FConnection);
          LQuery.SetSQL("SELECT FIRST 0 1 FROM " + TSqlLiterals::QuoteName(LGiven.Child) + " WHERE (" + LGiven.Filter +
                        ")");
          LQuery.Open();
          LQuery.Close();
        } catch (const TCancelledError&) {
          throw;
        } catch (const TCorvaneError& aError) {
          static const QRegularExpression CUnknown(QStringLiteral("Column unknown ([^ ]+)"));
          const QRegularExpressionMatch LMatch = CUnknown.match(aError.Message());
          LReason = LMatch.hasMatch() ? "campo " + LGiven.Child + "." + LMatch.captured(1).section(u'.', -1).remove(u'"') +
                                            " inexistente no destino, usado no filtro " + LGiven.Filter
                                      : "filtro " + LGiven.Filter + " recusado pelo destino: " + aError.Message();
        }
      }
    }
    if (LReason.isEmpty()) {
      ++LRelation;
      continue;
    }
    LUnwalkable.append(TReplayUnwalked{LGiven.Parent, LGiven.Child, LReason});
    LRelation = FRelations.erase(LRelation);
  }
  return LUnwalkable;
}

QStringList TTargetOnlyRows::Children() const {
  QStringList LTables;
  for (const TRelation& LRelation : FRelations)
    if (!LTables.contains(LRelation.Given.Child)) LTables << LRelation.Given.Child;
  return LTables;
}

void TTargetOnlyRows::Written(const QString& aTable, const QByteArray& aDbKey, const QStringList& aColumns,
                              const std::vector<TValue>& aValues, bool aWalked) {
  // Every table: a row the script wrote may reference a row to delete.
  FWritten[aTable].insert(Identity(aDbKey));
  if (aWalked) AddParent(aTable, aColumns, aValues, -1);
}

QList<TReplayTargetRow> TTargetOnlyRows::Find() {
  QList<TReplayTargetRow> LRows;
  QHash<QString, QSet<QByteArray>> LSeen;
  // Rounds until no relation has parents left to look from: the rows a round finds are
  // parents in the next one, however deep the export went (a table related to itself, a
  // chain of relations back to an earlier table). A row is found once, so a cycle ends.
  for (bool LPending = true; LPending;) {
    // Relations of one depth go together, one query for all of them, as long as none of them
    // starts from the rows another of them finds.
    for (std::size_t LFirst = 0; LFirst < FRelations.size();) {
      std::size_t LEnd = LFirst + 1;
      for (; LEnd < FRelations.size() && FRelations[LEnd].Depth == FRelations[LFirst].Depth; ++LEnd) {
        bool LDepends = false;
        for (std::size_t I = LFirst; I < LEnd; ++I)
          LDepends = LDepends || FRelations[I].Given.Child == FRelations[LEnd].Given.Parent;
        if (LDepends) break;
      }
      // Each relation as a shape: its child's key columns and the foreign keys it is found by.
      std::vector<TShape> LShapes;
      std::vector<std::size_t> LOf;  // the relation of each shape
      std::vector<qsizetype> LNamed;
      std::vector<std::vector<std::vector<TValue>>> LParents;
      std::vector<std::vector<int>> LDepths;  // of each shape's parents
      for (std::size_t R = LFirst; R < LEnd; ++R) {
        TRelation& LRelation = FRelations[R];
        const QString& LChild = LRelation.Given.Child;
        const TTargetTable& LTable = FCatalogue.Table(LChild);
        if (!LTable.Exists) LRelation.Parents.clear();  // a table the target lacks holds no rows
        if (LRelation.Parents.empty()) continue;
        // The row's key names it; the columns later relations start from come with it.
        QStringList LSelect = LTable.PrimaryKey().isEmpty() ? LRelation.ForeignKeys : LTable.PrimaryKey();
        LNamed.push_back(LSelect.size());
        for (const TRelation& LLater : FRelations)
          if (LLater.Given.Parent == LChild)
            for (const QString& LColumn : LLater.ParentKeys)
              if (!LSelect.contains(LColumn)) LSelect << LColumn;
        TShape LShape;
        LShape.Table = LChild;
        LShape.Columns = LSelect;
        LShape.Matching = LRelation.ForeignKeys;
        LShape.Filter = LRelation.Given.Filter;
        LShape.Related = true;
        const std::size_t LWidth = std::size_t(std::max(LSelect.size(), LRelation.ForeignKeys.size()));
        LShape.Wide.assign(LWidth, false);
        for (const QString& LColumn : std::as_const(LSelect)) {
          const TTargetColumn LTarget = LTable.Columns.value(LColumn);
          LShape.Types.push_back(LTarget.Type);
          LShape.Lengths.push_back(LTarget.Length);
          LShape.Forms << LTarget.Form;
        }
        for (qsizetype J = 0; J < LRelation.ForeignKeys.size(); ++J) LShape.KeyColumns.push_back(int(J));
        LShapes.push_back(std::move(LShape));
        LOf.push_back(R);
        LParents.push_back(std::move(LRelation.Parents));
        LDepths.push_back(std::move(LRelation.ParentDepths));
        LRelation.Parents.clear();
        LRelation.ParentDepths.clear();
      }
      std::vector<TSetLookup::TAsk> LAsks;
      std::vector<std::size_t> LAskShape, LAskParent;
      for (std::size_t S = 0; S < LShapes.size(); ++S)
        for (std::size_t P = 0; P < LParents[S].size(); ++P) {
          LAsks.push_back(TSetLookup::TAsk{int(S), &LParents[S][P]});
          LAskShape.push_back(S);
          LAskParent.push_back(P);
        }
      std::vector<std::vector<TRowLookup::TRow>> LMet(LShapes.size());
      bool LFound = LAsks.empty();
      if (!LFound) {
        TSetLookup LLookup(FConnection, LShapes);
        LFound = LLookup.Find(LAsks, [&](TRowLookup::TRow&& aRow) {
          const std::size_t LAsk = std::size_t(aRow.Key);
          aRow.Key = int(LAskParent[LAsk]);  // from here on: the parent within its shape
          LMet[LAskShape[LAsk]].push_back(std::move(aRow));
        });
      }
      for (std::size_t S = 0; S < LShapes.size(); ++S) {
        const TRelation& LRelation = FRelations[LOf[S]];
        const QString& LChild = LRelation.Given.Child;
        const QStringList& LSelect = LShapes[S].Columns;
        const QSet<quint64>& LWritten = FWritten[LChild];
        QSet<QByteArray>& LKnown = LSeen[LChild];
        struct TNew {
          QByteArray DbKey;
          std::vector<TValue> Values;
          int Depth = 0;
        };
        std::vector<TNew> LNew;
        auto LTake = [&](TRowLookup::TRow&& aRow) {
          if (LWritten.contains(Identity(aRow.DbKey)) || LKnown.contains(aRow.DbKey)) return;
          LKnown.insert(aRow.DbKey);
          // A row under a row the script wrote is as deep as its relation; under a row found
          // here, one deeper than that row.
          const int LParentDepth = LDepths[S][std::size_t(aRow.Key)];
          LNew.push_back(TNew{aRow.DbKey, std::move(aRow.Values), LParentDepth < 0 ? LRelation.Depth : LParentDepth + 1});
        };
        if (LFound) {
          for (TRowLookup::TRow& LRow : LMet[S]) LTake(std::move(LRow));
        } else {
          // The server refused the query: the relation alone says why.
          const std::vector<std::vector<TValue>>& LKeys = LParents[S];
          TRowLookup LLookup(FConnection, LChild, LRelation.ForeignKeys, LSelect, {}, LRelation.Given.Filter, true);
          try {
            LLookup.Find(
                int(LKeys.size()),
                [&](int aKey, int aColumn) -> const TValue& { return LKeys[std::size_t(aKey)][std::size_t(aColumn)]; },
                LTake);
          } catch (const TCorvaneError& aError) {
            throw TCorvaneError("Relacao " + LRelation.Given.Parent + " -> " + LChild +
                                " nao pode ser percorrida no destino, nada foi gravado: " + aError.Message());
          }
        }
        for (TNew& LRow : LNew) {
          QStringList LPairs;
          for (qsizetype I = 0; I < LNamed[S]; ++I) LPairs << LSelect[I] + "=" + Shown(LRow.Values[std::size_t(I)]);
          const QString LDescription = LChild + " | " + LPairs.join(QLatin1String(", "));
          FFound.push_back(TFound{LChild, LDescription, LRow.DbKey, LRow.Depth});
          LRows.append(TReplayTargetRow{LChild, LDescription, {}, {}});
          AddParent(LChild, LSelect, LRow.Values, LRow.Depth);
        }
      }
      LFirst = LEnd;
    }
    LPending = std::any_of(FRelations.begin(), FRelations.end(),
                           [](const TRelation& aRelation) { return !aRelation.Parents.empty(); });
  }
  return LRows;
}

void TTargetOnlyRows::ReadValues(QList<TReplayTargetRow>& aRows, int aMost) {
  std::map<QString, std::unique_ptr<TDbQuery>> LQueries;  // one statement per table
  const qsizetype LCount = std::min<qsizetype>({aRows.size(), qsizetype(FFound.size()), qsizetype(aMost)});
  for (qsizetype I = 0; I < LCount; ++I) {
    const TFound& LFound = FFound[std::size_t(I)];
    std::unique_ptr<TDbQuery>& LQuery = LQueries[LFound.Table];
    if (!LQuery) {
      LQuery = std::make_unique<TDbQuery>(FConnection);
      LQuery->SetSQL("SELECT * FROM " + TSqlLiterals::QuoteName(LFound.Table) + " WHERE RDB$DB_KEY = :K");
    }
    LQuery->SetParam(0, TValue::Bytes(LFound.DbKey));
    LQuery->Open();
    if (!LQuery->Eof()) {
      const TDbRow LRow = LQuery->CurrentRow();
      TReplayTargetRow& LTarget = aRows[I];
      for (int C = 0; C < LRow.FieldCount(); ++C) {
        LTarget.Columns << LRow.Field(C).Name();
        LTarget.Values << Shown(LRow.Field(C).Value());
      }
    }
    LQuery->Close();
  }
}

// The row outside the document that a failed delete met, named by its key when the
// server's message names the foreign key; else the server's message.
QString TTargetOnlyRows::Referencing(const QString& aMessage, const TFound& aRow) {
  static const QRegularExpression CForeignKey(
      QStringLiteral("FOREIGN KEY constraint \"([^\"]+)\" on table \"([^\"]+)\""));
  const QRegularExpressionMatch LMatch = CForeignKey.match(aMessage);
  if (!LMatch.hasMatch()) return aMessage;
  try {
    TDbQuery LQuery(FConnection);
    LQuery.SetSQL(
        QStringLiteral("SELECT s.RDB$FIELD_NAME, rs.RDB$FIELD_NAME FROM RDB$RELATION_CONSTRAINTS c "
                       "JOIN RDB$REF_CONSTRAINTS r ON r.RDB$CONSTRAINT_NAME = c.RDB$CONSTRAINT_NAME "
                       "JOIN RDB$RELATION_CONSTRAINTS u ON u.RDB$CONSTRAINT_NAME = r.RDB$CONST_NAME_UQ "
                       "JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = c.RDB$INDEX_NAME "
                       "JOIN RDB$INDEX_SEGMENTS rs ON rs.RDB$INDEX_NAME = u.RDB$INDEX_NAME AND rs.RDB$FIELD_POSITION = "
                       "s.RDB$FIELD_POSITION "
                       "WHERE c.RDB$CONSTRAINT_NAME = :C ORDER BY s.RDB$FIELD_POSITION"));
    LQuery.SetParam("C", TValue::Text(LMatch.captured(1)));
    QStringList LJoin;
    for (LQuery.Open(); !LQuery.Eof(); LQuery.Next())
      LJoin << "c." + TSqlLiterals::QuoteName(CatalogueName(LQuery.Field(0).Value())) + " = p." +
                   TSqlLiterals::QuoteName(CatalogueName(LQuery.Field(1).Value()));
    LQuery.Close();
    const QString LTable = LMatch.captured(2);
    QStringList LKey = FCatalogue.Table(LTable).PrimaryKey();
    if (LJoin.isEmpty() || LKey.isEmpty()) return aMessage;
    QStringList LNames;
    for (const QString& LColumn : LKey) LNames << "c." + TSqlLiterals::QuoteName(LColumn);
    LQuery.SetSQL("SELECT FIRST 1 " + LNames.join(QLatin1String(", ")) + " FROM " + TSqlLiterals::QuoteName(LTable) +
                  " c JOIN " + TSqlLiterals::QuoteName(aRow.Table) + " p ON " + LJoin.join(QLatin1String(" AND ")) +
                  " WHERE p.RDB$DB_KEY = :K");
    LQuery.SetParam("K", TValue::Bytes(aRow.DbKey));
    LQuery.Open();
    if (LQuery.Eof()) return aMessage;
    QStringList LPairs;
    for (qsizetype I = 0; I < LKey.size(); ++I) LPairs << LKey[I] + "=" + Shown(LQuery.Field(int(I)).Value());
    LQuery.Close();
    return LTable + " | " + LPairs.join(QLatin1String(", ")) + ", fora do documento, ainda o referencia (" +
           LMatch.captured(1) + ")";
  } catch (const TCorvaneError&) {
    return aMessage;
  }
}

// Every row that references a row to delete, through any foreign key of the target whatever
// it does on delete, must be one of the rows to delete: a CASCADE, SET NULL or SET DEFAULT key
// would otherwise delete or change it along with them (a row outside the document, or one
// the script has just written), and a restricting key would refuse. Set-wise: one query for
// the keys, then one per key and batch of rows to delete. Gives the order of the tables to
// delete from.
QHash<QString, int> TTargetOnlyRows::CheckReferences() {
  QHash<QString, std::vector<const TFound*>> LByTable;
  QHash<QString, QSet<quint64>> LDeleting;
  QStringList LTables;
  for (const TFound& LRow : FFound) {
    if (!LByTable.contains(LRow.Table)) LTables << LRow.Table;
    LByTable[LRow.Table].push_back(&LRow);
    LDeleting[LRow.Table].insert(Identity(LRow.DbKey));
  }
  if (LTables.isEmpty()) return {};
  struct TKey {
    QString Name, Parent, Child;
    QStringList Columns, ParentColumns;
  };
  std::vector<TKey> LKeys;
  {
    QStringList LNames;
    for (qsizetype I = 0; I < LTables.size(); ++I) LNames << ":T" + QString::number(I);
    TDbQuery LQuery(FConnection);
    LQuery.SetSQL(
        "SELECT c.RDB$CONSTRAINT_NAME, u.RDB$RELATION_NAME, c.RDB$RELATION_NAME, s.RDB$FIELD_NAME, rs.RDB$FIELD_NAME "
        "FROM RDB$RELATION_CONSTRAINTS c "
        "JOIN RDB$REF_CONSTRAINTS r ON r.RDB$CONSTRAINT_NAME = c.RDB$CONSTRAINT_NAME "
        "JOIN RDB$RELATION_CONSTRAINTS u ON u.RDB$CONSTRAINT_NAME = r.RDB$CONST_NAME_UQ "
        "JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = c.RDB$INDEX_NAME "
        "JOIN RDB$INDEX_SEGMENTS rs ON rs.RDB$INDEX_NAME = u.RDB$INDEX_NAME AND rs.RDB$FIELD_POSITION = "
        "s.RDB$FIELD_POSITION "
        "WHERE u.RDB$RELATION_NAME IN (" + LNames.join(QLatin1String(", ")) +
        ") ORDER BY c.RDB$CONSTRAINT_NAME, s.RDB$FIELD_POSITION");
    for (qsizetype I = 0; I < LTables.size(); ++I) LQuery.SetParam(int(I), TValue::Text(LTables[I]));
    for (LQuery.Open(); !LQuery.Eof(); LQuery.Next()) {
      const QString LName = CatalogueName(LQuery.Field(0).Value());
      if (LKeys.empty() || LKeys.back().Name != LName)
        LKeys.push_back(TKey{LName, CatalogueName(LQuery.Field(1).Value()), CatalogueName(LQuery.Field(2).Value()), {}, {}});
      LKeys.back().Columns << CatalogueName(LQuery.Field(3).Value());
      LKeys.back().ParentColumns << CatalogueName(LQuery.Field(4).Value());
    }
  }
  // The document's references link rows as foreign keys do: a row outside the document that
  // points to a row to delete keeps it, or the support database would hold a broken link.
  for (const TReplayRelation& LReference : std::as_const(FReferences))
    if (LByTable.contains(LReference.Parent))
      LKeys.push_back(TKey{"referencia " + LReference.Child + ":" + LReference.Parent + ":" +
                               ParseNameList(LReference.ForeignKeys).join(u',') + ":" +
                               ParseNameList(LReference.ParentKeys).join(u','),
                           LReference.Parent, LReference.Child, ParseNameList(LReference.ForeignKeys),
                           ParseNameList(LReference.ParentKeys)});
  for (const TKey& LKey : LKeys) {
    const std::vector<const TFound*>& LRows = LByTable[LKey.Parent];
    const QStringList LPrimary = FCatalogue.Table(LKey.Child).PrimaryKey();
    const QStringList LNamed = LPrimary.isEmpty() ? LKey.Columns : LPrimary;
    QStringList LSelect{QStringLiteral("\"K$\".\"K$I\""), QStringLiteral("c.RDB$DB_KEY")}, LJoin;
    for (const QString& LColumn : LNamed) LSelect << "c." + TSqlLiterals::QuoteName(LColumn);
    for (qsizetype I = 0; I < LKey.Columns.size(); ++I)
      LJoin << "c." + TSqlLiterals::QuoteName(LKey.Columns[I]) + " = p." + TSqlLiterals::QuoteName(LKey.ParentColumns[I]);
    std::map<int, std::unique_ptr<TDbQuery>> LQueries;
    for (std::size_t LStart = 0; LStart < LRows.size();) {
      int LBatch = 1;
      for (const int LSize : {64, 16, 4, 1})
        if (std::size_t(LSize) <= LRows.size() - LStart) {
          LBatch = LSize;
          break;
        }
      std::unique_ptr<TDbQuery>& LQuery = LQueries[LBatch];
      if (!LQuery) {
        // The rows to delete by their identity, a direct access each; the referencing rows
        // through the index of the foreign key.
        QString LIdentities;
        for (int I = 0; I < LBatch; ++I)
          LIdentities += (I ? " UNION ALL SELECT " : "SELECT ") + QString::number(I) +
                         (I ? QString() : QStringLiteral(" AS \"K$I\"")) + ", CAST(:K" + QString::number(I) +
                         " AS CHAR(8) CHARACTER SET OCTETS)" + (I ? QString() : QStringLiteral(" AS \"K$\"")) +
                         " FROM RDB$DATABASE";
        LQuery = std::make_unique<TDbQuery>(FConnection);
        LQuery->SetSQL("SELECT " + LSelect.join(QLatin1String(", ")) + " FROM (" + LIdentities + ") \"K$\" JOIN " +
                       TSqlLiterals::QuoteName(LKey.Parent) + " p ON p.RDB$DB_KEY = \"K$\".\"K$\" JOIN " +
                       TSqlLiterals::QuoteName(LKey.Child) + " c ON " + LJoin.join(QLatin1String(" AND ")));
      }
      for (int I = 0; I < LBatch; ++I) LQuery->SetParam(I, TValue::Bytes(LRows[LStart + std::size_t(I)]->DbKey));
      for (LQuery->Open(); !LQuery->Eof(); LQuery->Next()) {
        const quint64 LIdentity = Identity(LQuery->Field(1).Value().AsBytes());
        if (LDeleting.value(LKey.Child).contains(LIdentity)) continue;
        const TFound& LReferenced = *LRows[LStart + std::size_t(LQuery->Field(0).Value().AsInteger())];
        QStringList LPairs;
        for (qsizetype I = 0; I < LNamed.size(); ++I)
          LPairs << LNamed[I] + "=" + Shown(LQuery->Field(int(I) + 2).Value());
        const bool LWritten = FWritten.value(LKey.Child).contains(LIdentity);
        throw TCorvaneError("Espelhamento recusado, nada foi gravado: o registro somente no destino " +
                            LReferenced.Description + " nao pode ser excluido: " + LKey.Child + " | " +
                            LPairs.join(QLatin1String(", ")) +
                            (LWritten ? QStringLiteral(", gravado pelo script, o referencia (")
                                      : QStringLiteral(", fora do documento, ainda o referencia (")) +
                            LKey.Name + ").");
      }
      LQuery->Close();
      LStart += std::size_t(LBatch);
    }
  }
  // The tables in the order their rows can go: one whose rows reference another's first
  // (foreign keys of a cycle, and a table's own, are left to the passes of Delete).
  QHash<QString, int> LOrder;
  for (bool LPlaced = true; LPlaced && LOrder.size() < LTables.size();) {
    LPlaced = false;
    for (const QString& LTable : std::as_const(LTables)) {
      if (LOrder.contains(LTable)) continue;
      bool LReferenced = false;
      for (const TKey& LKey : LKeys)
        LReferenced = LReferenced || (LKey.Parent == LTable && LKey.Child != LTable &&
                                      LByTable.contains(LKey.Child) && !LOrder.contains(LKey.Child));
      if (LReferenced) continue;
      LOrder.insert(LTable, int(LOrder.size()));
      LPlaced = true;
    }
  }
  for (const QString& LTable : std::as_const(LTables))
    if (!LOrder.contains(LTable)) LOrder.insert(LTable, int(LOrder.size()));
  return LOrder;
}

// Rows of one table deleted by one statement, a few sizes prepared once per table. The
// statement is a selectable block: the server answers it as it answers a query, so a stop
// cancels it as it cancels a query (a cancel that meets a statement without a cursor may
// leave the client waiting for an answer the server never sends).
TDbQuery& TTargetOnlyRows::Deleting(const QString& aTable, int aRows) {
  std::unique_ptr<TDbQuery>& LQuery = FDeletes[aTable + QChar(0) + QString::number(aRows)];
  if (LQuery) return *LQuery;
  QStringList LParams;
  QString LBody;
  for (int I = 0; I < aRows; ++I) {
    const QString LName = "\"K$" + QString::number(I) + "\"";
    LParams << LName + " CHAR(8) CHARACTER SET OCTETS = :K" + QString::number(I);
    LBody += "DELETE FROM " + TSqlLiterals::QuoteName(aTable) + " WHERE RDB$DB_KEY = :" + LName +
             "; \"N$\" = \"N$\" + ROW_COUNT;\n";
  }
  LQuery = std::make_unique<TDbQuery>(FConnection);
  LQuery->SetSQL("EXECUTE BLOCK (" + LParams.join(QLatin1String(", ")) + ") RETURNS (\"N$\" INTEGER) AS BEGIN\n" +
                 "\"N$\" = 0;\n" + LBody + "SUSPEND;\nEND");
  return *LQuery;
}

// Deletes aRows (of one table) by statements of at most 64 rows; a statement that fails has
// deleted nothing, and its rows are tried in smaller statements down to one: the rows that
// fail alone go to aRefused, the first failure's message to aError.
void TTargetOnlyRows::DeleteRows(const std::vector<const TFound*>& aRows, std::size_t aStart, std::size_t aEnd,
                                 int aSize, std::vector<const TFound*>& aRefused, QString& aError) {
  for (std::size_t LAt = aStart; LAt < aEnd;) {
    int LSize = aSize;
    while (std::size_t(LSize) > aEnd - LAt) LSize /= 4;
    TDbQuery& LQuery = Deleting(aRows[LAt]->Table, LSize);
    try {
      for (int I = 0; I < LSize; ++I) LQuery.SetParam(I, TValue::Bytes(aRows[LAt + std::size_t(I)]->DbKey));
      LQuery.Open();
      LQuery.Close();
    } catch (const TCancelledError&) {
      throw;
    } catch (const TCorvaneError& aFailure) {
      LQuery.Close();
      if (LSize == 1) {
        if (aRefused.empty()) aError = aFailure.Message();
        aRefused.push_back(aRows[LAt]);
      } else {
        DeleteRows(aRows, LAt, LAt + std::size_t(LSize), LSize / 4, aRefused, aError);
      }
    }
    LAt += std::size_t(LSize);
  }
}

void TTargetOnlyRows::Delete() {
  const QHash<QString, int> LOrder = CheckReferences();
  std::vector<const TFound*> LPending;
  for (const TFound& LRow : FFound) LPending.push_back(&LRow);
  // Rows that reference others first: tables in the order of the foreign keys among them,
  // then the deepest relations first; a row another row still references (its own table's
  // key) waits for a later pass.
  std::stable_sort(LPending.begin(), LPending.end(), [&](const TFound* aLeft, const TFound* aRight) {
    const int LLeft = LOrder.value(aLeft->Table), LRight = LOrder.value(aRight->Table);
    return LLeft != LRight ? LLeft < LRight : aLeft->Depth > aRight->Depth;
  });
  while (!LPending.empty()) {
    std::vector<const TFound*> LRefused;
    QString LFirstError;
    for (std::size_t LStart = 0; LStart < LPending.size();) {
      std::size_t LEnd = LStart + 1;
      while (LEnd < LPending.size() && LPending[LEnd]->Table == LPending[LStart]->Table) ++LEnd;
      DeleteRows(LPending, LStart, LEnd, 64, LRefused, LFirstError);
      LStart = LEnd;
    }
    if (LRefused.size() == LPending.size())
      throw TCorvaneError("Espelhamento recusado, nada foi gravado: o registro somente no destino " +
                          LRefused.front()->Description +
                          " nao pode ser excluido: " + Referencing(LFirstError, *LRefused.front()) + ".");
    LPending = std::move(LRefused);
  }
  FDeletes.clear();
}

}  // namespace Corvane::Replay
