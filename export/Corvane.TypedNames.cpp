/*
 * Resolves table and column names as a person types them. A quoted name is taken literally.
 * Otherwise the exact form is used when it exists, then the upper-cased form, and failing both the
 * typed text. Column lists are cached per table name in FColumns, where an empty list records a
 * table that was not found. Preload fills that cache for many names in one query. Table uses the
 * cache only when both forms of a name were already read, and otherwise queries RDB$RELATIONS.
 * Every query goes through Rows, which turns a lookup error into an empty result.
 */
#include "Corvane.TypedNames.h"

#include "Corvane.Errors.h"
#include "Corvane.Exporter.h"

namespace Corvane {

namespace {

// A name in double quotes: the name inside, as written (two quotes for one).
bool Quoted(const QString& aTyped, QString* aName) {
  // Requiring at least three characters rejects a lone quote and an empty quoted name. For
  // example, "a""b" yields a"b.
  if (aTyped.size() < 3 || !aTyped.startsWith(u'"') || !aTyped.endsWith(u'"')) return false;
  *aName = aTyped.mid(1, aTyped.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
  return true;
}

QString Pick(const QString& aTyped, const QStringList& aNames) {
  QString LQuoted;
  if (Quoted(aTyped, &LQuoted)) return LQuoted;
  // An exact match wins over the upper-cased form. For example, with names {"cliente", "CLIENTE"},
  // typing cliente keeps cliente.
  if (aNames.contains(aTyped)) return aTyped;
  const QString LUpper = aTyped.toUpper();
  return aNames.contains(LUpper) ? LUpper : aTyped;
}

}  // namespace

QString TTypedNames::Table(const QString& aTyped) {
  const QString LTyped = aTyped.trimmed();
  QString LQuoted;
  if (Quoted(LTyped, &LQuoted)) return LQuoted;
  const QString LUpper = LTyped.toUpper();
  // Both forms being cached means both were read before. An empty list marks a form that is not a
  // table, and the filter below drops it.
  if (FColumns.contains(LTyped) && FColumns.contains(LUpper)) {  // both read before
    QStringList LTables;
    for (const QString& LName : {LTyped, LUpper})
      if (!FColumns.value(LName).isEmpty()) LTables << LName;
    return Pick(LTyped, LTables);
  }
  // The exact and upper-cased forms are asked for together, so one query decides between them.
  return Pick(LTyped, Names(QStringLiteral("SELECT TRIM(TRAILING FROM RDB$RELATION_NAME) FROM RDB$RELATIONS "
                                           "WHERE RDB$RELATION_NAME = :P0 OR RDB$RELATION_NAME = :P1"),
                            {LTyped, LTyped.toUpper()}));
}

const QStringList& TTypedNames::Columns(const QString& aTable) {
  const auto LKnown = FColumns.constFind(aTable);
  if (LKnown != FColumns.constEnd()) return *LKnown;
  // Even an empty result is cached, so a missing table is not queried again.
  return *FColumns.insert(aTable, Names(QStringLiteral("SELECT TRIM(TRAILING FROM RDB$FIELD_NAME) "
                                                       "FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = :P0"),
                                        {aTable}));
}

void TTypedNames::Preload(const QStringList& aTables) {
  QStringList LNames;
  for (const QString& LTable : aTables) {
    const QString LTyped = LTable.trimmed();
    QString LQuoted;
    QStringList LForms;
    if (Quoted(LTyped, &LQuoted))
      LForms << LQuoted;
    else
      LForms << LTyped << LTyped.toUpper();
    for (const QString& LName : std::as_const(LForms))
      if (!LName.isEmpty() && !FColumns.contains(LName) && !LNames.contains(LName)) LNames << LName;
  }
  if (LNames.isEmpty()) return;
  QString LSql = QStringLiteral("SELECT TRIM(TRAILING FROM RDB$RELATION_NAME), TRIM(TRAILING FROM RDB$FIELD_NAME) "
                                "FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME IN (");
  // One parameter per name, matching the binding in Rows. For example, three names give IN (:P0,
  // :P1, :P2).
  for (qsizetype I = 0; I < LNames.size(); ++I) LSql += (I > 0 ? ", :P" : ":P") + QString::number(I);
  const QList<QStringList> LRows = Rows(LSql + u')', LNames);
  if (LRows.isEmpty()) return;  // nothing found, or the lookup failed: each name is looked up alone
  // Every name asked for gets an entry first, so a name with no rows is recorded as not a table.
  for (const QString& LName : LNames) FColumns.insert(LName, {});
  for (const QStringList& LRow : LRows) FColumns[LRow[0]] << LRow[1];
}

QString TTypedNames::Column(const QString& aTable, const QString& aTyped) { return Pick(aTyped.trimmed(), Columns(aTable)); }

QString TTypedNames::ColumnList(const QString& aTable, const QString& aList) {
  if (aList.contains(QLatin1Char('"'))) return aList;
  const QStringList LTyped = ParseNameList(aList);
  QStringList LNames;
  for (const QString& LName : LTyped) LNames << Column(aTable, LName);
  // When every name resolves to itself, the list is returned exactly as typed, spacing included.
  return LNames == LTyped ? aList : LNames.join(QLatin1String(", "));
}

QStringList TTypedNames::Names(const QString& aSql, const QStringList& aParams) {
  QStringList LNames;
  for (const QStringList& LRow : Rows(aSql, aParams)) LNames << LRow[0];
  return LNames;
}

QList<QStringList> TTypedNames::Rows(const QString& aSql, const QStringList& aParams) {
  QList<QStringList> LRows;
  // A transaction is opened only when none is active. The caller's own transaction is left alone.
  const bool LOwn = !FConnection.InTransaction();
  try {
    if (LOwn) FConnection.StartTransaction();
    TDbQuery LQuery(FConnection);
    LQuery.SetSQL(aSql);
    for (qsizetype I = 0; I < aParams.size(); ++I) LQuery.SetParam("P" + QString::number(I), TValue::Text(aParams[I]));
    for (LQuery.Open(); !LQuery.Eof(); LQuery.Next()) {
      QStringList LRow;
      for (int I = 0; I < LQuery.FieldCount(); ++I) LRow << LQuery.Field(I).Value().AsText();
      LRows << LRow;
    }
  } catch (const TCorvaneError&) {
    // names that cannot be looked up stay as typed
  }
  // The rollback runs whether the query succeeded or threw. A failure of the rollback itself is
  // ignored.
  if (LOwn && FConnection.InTransaction()) {
    try {
      FConnection.Rollback();
    } catch (const TCorvaneError&) {
    }
  }
  return LRows;
}

}  // namespace Corvane
