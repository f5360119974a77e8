/*
 * Builds the masking catalog from the system tables in three queries: the user tables' columns,
 * then the key columns, then the foreign-key pairs. The first query fills Columns and records each
 * column's position in FPlaces. The later two queries turn the table and column names they return
 * into positions through Place, so they depend on FPlaces already being filled. ReadRows runs
 * every query and gives back all of its rows at once.
 */
#include "Corvane.MaskCatalog.h"

namespace Corvane::Masking {

// Opens the query, copies every field of every row in SELECT order, and returns the rows. LRow[n]
// is always the nth selected expression.
QList<QList<TValue>> ReadRows(TDbConnection& aConnection, const QString& aSQL) {
  TDbQuery LQuery(aConnection);
  LQuery.SetSQL(aSQL);
  QList<QList<TValue>> LRows;
  for (LQuery.Open(); !LQuery.Eof(); LQuery.Next()) {
    QList<TValue> LRow;
    for (int I = 0; I < LQuery.FieldCount(); ++I) LRow << LQuery.Field(I).Value();
    LRows << LRow;
  }
  return LRows;
}

// Null becomes empty text or 0. Text is trimmed so that padded names from the system tables match
// the keys stored in FPlaces.
QString TextOf(const TValue& aValue) { return aValue.IsNull() ? QString() : aValue.TextForm().trimmed(); }
int IntOf(const TValue& aValue) { return aValue.IsNull() ? 0 : int(aValue.AsInteger()); }

TCatalog TCatalog::Read(TDbConnection& aConnection) {
  TCatalog LCatalog;
  QList<TCatalogColumn>& LColumns = LCatalog.Columns;
  QHash<QString, int>& LPlaces = LCatalog.FPlaces;
  // With what each column can hold and how its collation compares.
  for (const auto& LRow : ReadRows(
           aConnection,
           QStringLiteral(
               "SELECT RF.RDB$RELATION_NAME, RF.RDB$FIELD_NAME, F.RDB$FIELD_TYPE, F.RDB$FIELD_SUB_TYPE, "
               "F.RDB$CHARACTER_LENGTH, F.RDB$FIELD_LENGTH, F.RDB$CHARACTER_SET_ID, "
               "COALESCE(RF.RDB$NULL_FLAG, F.RDB$NULL_FLAG, 0), F.RDB$COMPUTED_BLR IS NOT NULL, "
               "COALESCE(CO.RDB$COLLATION_ATTRIBUTES, 0), COALESCE(F.RDB$FIELD_SCALE, 0), "
               "COALESCE(F.RDB$FIELD_PRECISION, 0) "
               "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
               "JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME "
               "LEFT JOIN RDB$COLLATIONS CO ON CO.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID "
               "AND CO.RDB$COLLATION_ID = COALESCE(RF.RDB$COLLATION_ID, F.RDB$COLLATION_ID, 0) "
               "WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 AND R.RDB$VIEW_BLR IS NULL "
               "ORDER BY RF.RDB$RELATION_NAME, RF.RDB$FIELD_POSITION"))) {
    TCatalogColumn LColumn;
    LColumn.Table = TextOf(LRow[0]);
    LColumn.Name = TextOf(LRow[1]);
    LColumn.Type = IntOf(LRow[2]);
    LColumn.SubType = IntOf(LRow[3]);
    // Falls back to the byte length when the character length is null or zero. For example, a
    // column with no RDB$CHARACTER_LENGTH but a field length of 8 gets Chars 8.
    LColumn.Chars = IntOf(LRow[4]) > 0 ? IntOf(LRow[4]) : IntOf(LRow[5]);
    LColumn.Bytes = IntOf(LRow[5]);
    LColumn.Charset = IntOf(LRow[6]);
    LColumn.NotNull = IntOf(LRow[7]) != 0;
    LColumn.Computed = IntOf(LRow[8]) != 0;
    LColumn.Collation = IntOf(LRow[9]);
    LColumn.Scale = IntOf(LRow[10]);
    LColumn.Precision = IntOf(LRow[11]);
    // The NUL separator stops two name pairs from producing the same key, as "AB"+"C" and "A"+"BC"
    // would with plain concatenation. If a pair repeats, the later position replaces the earlier
    // one.
    LPlaces.insert(LColumn.Table + QChar(0) + LColumn.Name, int(LColumns.size()));
    LColumns << LColumn;
  }
  // Gives -1 for any table or column that the first query did not read, such as an index on a view
  // or a system table.
  const auto LPlace = [&](const QString& aTable, const QString& aColumn) { return LCatalog.Place(aTable, aColumn); };
  // Columns of primary, unique and foreign keys, and of unique indexes without a constraint:
  // two real values merged into one would break any of them.
  for (const auto& LRow : ReadRows(aConnection, QStringLiteral(
           "SELECT I.RDB$RELATION_NAME, S.RDB$FIELD_NAME FROM RDB$INDICES I "
           "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
           "WHERE (I.RDB$UNIQUE_FLAG = 1 OR I.RDB$FOREIGN_KEY IS NOT NULL) AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0")))
    LCatalog.KeyColumns.insert(LPlace(TextOf(LRow[0]), TextOf(LRow[1])));
  // The pairs of columns that link rows.
  for (const auto& LRow : ReadRows(
           aConnection,
           QStringLiteral("SELECT C.RDB$RELATION_NAME, S.RDB$FIELD_NAME, P.RDB$RELATION_NAME, PS.RDB$FIELD_NAME "
                          "FROM RDB$RELATION_CONSTRAINTS C "
                          "JOIN RDB$REF_CONSTRAINTS R ON R.RDB$CONSTRAINT_NAME = C.RDB$CONSTRAINT_NAME "
                          "JOIN RDB$RELATION_CONSTRAINTS P ON P.RDB$CONSTRAINT_NAME = R.RDB$CONST_NAME_UQ "
                          "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = C.RDB$INDEX_NAME "
                          "JOIN RDB$INDEX_SEGMENTS PS ON PS.RDB$INDEX_NAME = P.RDB$INDEX_NAME "
                          "AND PS.RDB$FIELD_POSITION = S.RDB$FIELD_POSITION "
                          "WHERE C.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY' "
                          "ORDER BY C.RDB$CONSTRAINT_NAME, S.RDB$FIELD_POSITION")))
    LCatalog.ForeignKeys.append({LPlace(TextOf(LRow[0]), TextOf(LRow[1])), LPlace(TextOf(LRow[2]), TextOf(LRow[3]))});
  // The index query can return segments that resolved to -1. Removing that value leaves only real
  // positions in KeyColumns.
  LCatalog.KeyColumns.remove(-1);
  return LCatalog;
}

}  // namespace Corvane::Masking
