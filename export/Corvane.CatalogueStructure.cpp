// The structure of the tables a run needs (columns, primary keys, foreign keys, NOT NULL
// flags), read from Firebird's system tables set-wise: one query answers all four for up
// to CSetSize tables at once. With the run cache, the first table asked about is read with
// the tables the run expects (the document's relations) and then, level by level, with
// every table their foreign keys lead to: a few queries per run, however large the schema.
#include "Corvane.Catalogue.h"

#include "Corvane.Literals.h"

#include <QSet>
#include <algorithm>

namespace Corvane {

namespace {

// Tables per query; the text, with its fixed parameters, is prepared once. The server's work
// in preparing it grows with them.
constexpr int CSetSize = 16;
// Levels of foreign keys one query follows: most schemas are no deeper, and each level adds to
// the server's work in preparing it.
constexpr int CLevels = 5;

// The set's parameters, :T0 .. :T15, unused ones NULL.
QString SetList() {
  QString LList;
  for (int I = 0; I < CSetSize; ++I) LList += (I > 0 ? QLatin1String(", :T") : QLatin1String(":T")) + QString::number(I);
  return LList;
}

// One row per column ('C'), primary key segment ('P') and foreign key segment ('F') of the
// tables of the set and, with aParents, of the tables their foreign keys lead to: CLevels
// levels in one query. In the order the walk reads them: by
// table, then columns by position, the key by segment, foreign keys by constraint name and
// segment. Names are stored padded with blanks; only the padding goes (a leading blank
// belongs to a quoted identifier).
//   1 K  2 T(able)  3 N1: column | key column | constraint  4 N2: character set | parent table
//   5 N3: referencing column  6 N4: referenced column  7 position  8 dimensions  9 type
//   10 subtype  11 length  12 not null  13 computed  14 the constraint's stored name
//   15 scale  16 character set  17 collation  18 length in characters
QString BuildStructureSql(bool aParents) {
  const QString LSet = QStringLiteral("SELECT RDB$RELATION_NAME AS N FROM RDB$RELATIONS WHERE RDB$RELATION_NAME IN (") +
                       SetList() + QStringLiteral(")");
  // Outer joins hold the server to the order written: from the level's few tables to their
  // constraints by index. An inner join lets it scan every constraint of the schema instead,
  // once per level and per use, which made each table of a large schema cost every run.
  const auto LParentsOf = [](const QString& aLevel) {
    return QStringLiteral("SELECT DISTINCT p.RDB$RELATION_NAME AS N FROM ") + aLevel +
           QStringLiteral(" w LEFT JOIN RDB$RELATION_CONSTRAINTS c ON c.RDB$RELATION_NAME = w.N AND "
                          "c.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY' "
                          "LEFT JOIN RDB$REF_CONSTRAINTS k ON k.RDB$CONSTRAINT_NAME = c.RDB$CONSTRAINT_NAME "
                          "LEFT JOIN RDB$RELATION_CONSTRAINTS p ON p.RDB$CONSTRAINT_NAME = k.RDB$CONST_NAME_UQ "
                          "WHERE p.RDB$RELATION_NAME IS NOT NULL");
  };
  QString LTables = QStringLiteral("WITH W1 AS (") + LSet + QStringLiteral(")");
  QString LAll = QStringLiteral("SELECT N FROM W1");
  for (int I = 2; aParents && I <= CLevels; ++I) {
    const QString LLevel = QLatin1Char('W') + QString::number(I);
    LTables += QStringLiteral(", ") + LLevel + QStringLiteral(" AS (") + LParentsOf(QLatin1Char('W') + QString::number(I - 1)) +
               QLatin1Char(')');
    LAll += QStringLiteral(" UNION SELECT N FROM ") + LLevel;
  }
  LTables += QStringLiteral(", W AS (") + LAll + QStringLiteral(") ");
  // The tables are named once, each row of the three kinds found through its table by index:
  // the server works the levels out once rather than once per kind. The outer join holds it to
  // that order (X.R, the stored name, lets it search each kind by index).
  return LTables +
         QStringLiteral(
             "SELECT X.K, X.T, X.N1, X.N2, X.N3, X.N4, X.I1, X.I2, X.I3, X.I4, X.I5, X.I6, X.I7, X.S, X.I8, X.I9, "
             "X.I10, X.I11 FROM W LEFT JOIN ("
             "SELECT CAST('C' AS CHAR(1)) AS K, r.RDB$RELATION_NAME AS R, TRIM(TRAILING FROM r.RDB$RELATION_NAME) AS T, "
             "TRIM(TRAILING FROM r.RDB$FIELD_NAME) AS N1, (SELECT TRIM(TRAILING FROM s.RDB$CHARACTER_SET_NAME) "
             "FROM RDB$CHARACTER_SETS s WHERE s.RDB$CHARACTER_SET_ID = f.RDB$CHARACTER_SET_ID) AS N2, "
             "CAST(NULL AS VARCHAR(31) CHARACTER SET UNICODE_FSS) AS N3, "
             "CAST(NULL AS VARCHAR(31) CHARACTER SET UNICODE_FSS) AS N4, r.RDB$FIELD_POSITION AS I1, "
             "f.RDB$DIMENSIONS AS I2, f.RDB$FIELD_TYPE AS I3, f.RDB$FIELD_SUB_TYPE AS I4, f.RDB$FIELD_LENGTH AS I5, "
             "IIF(r.RDB$NULL_FLAG = 1 OR f.RDB$NULL_FLAG = 1, 1, 0) AS I6, "
             "IIF(f.RDB$COMPUTED_BLR IS NULL, 0, 1) AS I7, CAST(NULL AS CHAR(31) CHARACTER SET UNICODE_FSS) AS S, "
             "f.RDB$FIELD_SCALE AS I8, f.RDB$CHARACTER_SET_ID AS I9, COALESCE(r.RDB$COLLATION_ID, f.RDB$COLLATION_ID) "
             "AS I10, f.RDB$CHARACTER_LENGTH AS I11 "
             "FROM RDB$RELATION_FIELDS r JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = r.RDB$FIELD_SOURCE "
             "UNION ALL "
             "SELECT 'P', c.RDB$RELATION_NAME, TRIM(TRAILING FROM c.RDB$RELATION_NAME), TRIM(TRAILING FROM s.RDB$FIELD_NAME), "
             "NULL, NULL, NULL, s.RDB$FIELD_POSITION, NULL, NULL, NULL, NULL, 0, 0, NULL, NULL, NULL, NULL, NULL "
             "FROM RDB$RELATION_CONSTRAINTS c JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = c.RDB$INDEX_NAME "
             "WHERE c.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
             "UNION ALL "
             "SELECT 'F', c.RDB$RELATION_NAME, TRIM(TRAILING FROM c.RDB$RELATION_NAME), "
             "TRIM(TRAILING FROM c.RDB$CONSTRAINT_NAME), TRIM(TRAILING FROM p.RDB$RELATION_NAME), "
             "TRIM(TRAILING FROM s.RDB$FIELD_NAME), TRIM(TRAILING FROM ps.RDB$FIELD_NAME), s.RDB$FIELD_POSITION, NULL, "
             "NULL, NULL, NULL, 0, 0, c.RDB$CONSTRAINT_NAME, NULL, NULL, NULL, NULL "
             "FROM RDB$RELATION_CONSTRAINTS c "
             "JOIN RDB$REF_CONSTRAINTS r ON r.RDB$CONSTRAINT_NAME = c.RDB$CONSTRAINT_NAME "
             "JOIN RDB$RELATION_CONSTRAINTS p ON p.RDB$CONSTRAINT_NAME = r.RDB$CONST_NAME_UQ "
             "JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = c.RDB$INDEX_NAME "
             "JOIN RDB$INDEX_SEGMENTS ps ON ps.RDB$INDEX_NAME = p.RDB$INDEX_NAME AND "
             "ps.RDB$FIELD_POSITION = s.RDB$FIELD_POSITION"
             ") X ON X.R = W.N WHERE X.K IS NOT NULL "
             "ORDER BY 2, 1, 14, 7");
}

const QString& StructureSql(bool aParents) {
  static const QString LAlone = BuildStructureSql(false);
  static const QString LWithParents = BuildStructureSql(true);
  return aParents ? LWithParents : LAlone;
}

constexpr int CBlobType = 261;
constexpr int CInlineBytes = 8192;  // of the contents sent along with one row, as the server describes them
constexpr int CInlineMost = 2048;   // characters or bytes of one BLOB sent along with its row
// A row the server describes larger than this gets no contents along: with them, its message
// could pass the server's limit of 64 KB.
constexpr qint64 CInlineRowBytes = 40000;

// Firebird 3 names hold at most 31 bytes (UTF-8), later ones 63 characters; the catalogue
// holds no longer one, and the server would refuse it as a parameter ("string right
// truncation") instead of finding nothing. The limit is asked for only past 31 bytes.
bool CatalogueCanHold(const QString& aName, TDbConnection& aConnection) {
  const qsizetype LBytes = aName.size() > 252 ? 253 : aName.toUtf8().size();
  return LBytes <= 31 || (LBytes <= 252 && aName.size() <= 63 && LBytes <= aConnection.LongestName());
}

// The name as the catalogue stores it: blanks at the end are padding.
QString Stored(const QString& aName) {
  qsizetype LEnd = aName.size();
  while (LEnd > 0 && aName[LEnd - 1] == QLatin1Char(' ')) --LEnd;
  return aName.left(LEnd);
}

qint64 IntegerOr(const TDbField& aField, qint64 aDefault) {
  return aField.IsNull() ? aDefault : aField.Value().AsInteger();
}

}  // namespace

void TSliceCatalogue::Expect(const QStringList& aTables, bool aParents) {
  FExpected = aTables;
  FParents = aParents;
}

QStringList TSliceCatalogue::ReadStructure(const QStringList& aTables, QHash<QString, TTableInfo>& aInto, bool aParents) {
  QStringList LAsked, LRead;
  QSet<QString> LFresh;  // the tables this reading fills
  for (const QString& LTable : aTables) {
    aInto.insert(Stored(LTable), TTableInfo());  // a table the catalogue does not hold has nothing
    LFresh.insert(Stored(LTable));
    LRead.append(Stored(LTable));
    if (CatalogueCanHold(LTable, FConnection)) LAsked.append(LTable);
  }
  for (qsizetype LFirst = 0; LFirst < LAsked.size(); LFirst += CSetSize) {
    TLease LQuery = Query(StructureSql(aParents));
    for (int I = 0; I < CSetSize; ++I) {
      const qsizetype LAt = LFirst + I;
      LQuery->SetParam(I, LAt < LAsked.size() ? TValue::Text(LAsked[LAt]) : TValue::Null(TValueKind::vkText));
    }
    LQuery->Open();
    for (; !LQuery->Eof(); LQuery->Next()) {
      const QString LTable = LQuery->Field(1).TextForm();
      if (!LFresh.contains(LTable)) {
        if (aInto.contains(LTable)) continue;  // read before
        aInto.insert(LTable, TTableInfo());    // one the foreign keys lead to
        LFresh.insert(LTable);
        LRead.append(LTable);
      }
      TTableInfo& LInfo = aInto[LTable];
      const QString LKind = LQuery->Field(0).TextForm();
      const QString LName = LQuery->Field(2).TextForm();
      if (LKind == QLatin1String("C")) {
        TColumnInfo LColumn;
        LColumn.Name = LName;
        LColumn.CharacterSet = LQuery->Field(3).TextForm();
        LColumn.Array = !LQuery->Field(7).IsNull();
        LColumn.Type = IntegerOr(LQuery->Field(8), 0);
        LColumn.SubType = IntegerOr(LQuery->Field(9), 0);
        LColumn.Length = IntegerOr(LQuery->Field(10), 8);
        LColumn.Computed = IntegerOr(LQuery->Field(12), 0) != 0;
        LColumn.Scale = IntegerOr(LQuery->Field(14), 0);
        LColumn.CharacterSetId = IntegerOr(LQuery->Field(15), 0);
        LColumn.Collation = IntegerOr(LQuery->Field(16), 0);
        LColumn.Characters = IntegerOr(LQuery->Field(17), 0);
        if (IntegerOr(LQuery->Field(11), 0) != 0) LInfo.NotNull.append(LName);
        if (!LColumn.Computed) LInfo.Columns.append(LColumn);
      } else if (LKind == QLatin1String("P")) {
        LInfo.PrimaryKey.append(LName);
      } else {
        QList<TForeignKey>& LKeys = LInfo.ForeignKeys;
        // Consecutive rows of one constraint form one foreign key.
        if (LKeys.isEmpty() || LKeys.last().Name != LName)
          LKeys.append(TForeignKey{LName, LQuery->Field(3).TextForm(), {}, {}});
        LKeys.last().Links.append(TForeignKeyLink{LQuery->Field(4).TextForm(), LQuery->Field(5).TextForm()});
      }
    }
  }
  // The references of the run join the declared keys of their tables, after them: the walk and
  // the reading ahead take them as they take any foreign key.
  for (const TDeclaredReference& LReference : std::as_const(FReferences)) {
    const QString LTable = Stored(LReference.Table);
    if (!LFresh.contains(LTable)) continue;
    TForeignKey LKey{LReference.Name, LReference.ParentTable, {}, {}};
    LKey.Reference = true;
    for (qsizetype I = 0; I < LReference.Columns.size() && I < LReference.ParentColumns.size(); ++I)
      LKey.Links.append(TForeignKeyLink{LReference.Columns[I], LReference.ParentColumns[I]});
    aInto[LTable].ForeignKeys.append(LKey);
  }
  return LRead;
}

TSliceCatalogue::TTableInfo TSliceCatalogue::Structure(const QString& aTable) {
  if (!FCaching) {
    QHash<QString, TTableInfo> LOne;
    ReadStructure({aTable}, LOne, false);
    return LOne.value(Stored(aTable));
  }
  auto LFound = FTables.constFind(Stored(aTable));
  if (LFound != FTables.constEnd()) return *LFound;
  // The table with those the run expects, then the tables their foreign keys lead to: one
  // query per CLevels levels (and per CSetSize tables).
  QStringList LLevel{aTable};
  for (const QString& LExpected : std::exchange(FExpected, {}))
    if (!LLevel.contains(LExpected) && !FTables.contains(Stored(LExpected))) LLevel.append(LExpected);
  while (!LLevel.isEmpty()) {
    const QStringList LRead = ReadStructure(LLevel, FTables, FParents);
    if (!FParents) break;
    QStringList LNext;
    for (const QString& LTable : LRead)
      for (const TForeignKey& LKey : std::as_const(FTables[LTable].ForeignKeys))
        if (!FTables.contains(LKey.ParentTable) && !LNext.contains(LKey.ParentTable)) LNext.append(LKey.ParentTable);
    LLevel = LNext;
  }
  return FTables.value(Stored(aTable));
}

QStringList TSliceCatalogue::ColumnNames(const QString& aTable) {
  QStringList LNames;
  for (const TColumnInfo& LColumn : Structure(aTable).Columns) LNames.append(LColumn.Name);
  return LNames;
}

QList<QStringList> TSliceCatalogue::UniqueKeys(const QString& aTable) {
  QList<QStringList> LKeys;
  TLease LQuery = Query(QStringLiteral(
      "SELECT TRIM(TRAILING FROM I.RDB$INDEX_NAME), TRIM(TRAILING FROM S.RDB$FIELD_NAME), "
      "(SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS C WHERE C.RDB$INDEX_NAME = I.RDB$INDEX_NAME AND "
      "C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY') "
      "FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
      "WHERE I.RDB$RELATION_NAME = :T AND I.RDB$UNIQUE_FLAG = 1 AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0 "
      "AND I.RDB$EXPRESSION_BLR IS NULL ORDER BY 3 DESC, 1, S.RDB$FIELD_POSITION"));
  LQuery->SetParam(QStringLiteral("T"), TValue::Text(aTable));
  QString LIndex;
  for (LQuery->Open(); !LQuery->Eof(); LQuery->Next()) {
    if (LKeys.isEmpty() || LQuery->Field(0).TextForm() != LIndex) {
      LIndex = LQuery->Field(0).TextForm();
      LKeys.append(QStringList());
    }
    LKeys.last() << LQuery->Field(1).TextForm();
  }
  return LKeys;
}

QStringList TSliceCatalogue::PrimaryKey(const QString& aTable) {
  if (FCaching) {
    const auto LFound = FPrimaryKeys.constFind(aTable);
    if (LFound != FPrimaryKeys.constEnd()) return *LFound;
  }
  const QStringList LResult = Structure(aTable).PrimaryKey;
  if (LResult.isEmpty()) throw TCorvaneError("Tabela sem chave primaria: " + aTable);
  if (FCaching) FPrimaryKeys.insert(aTable, LResult);
  return LResult;
}

QString TSliceCatalogue::Columns(const QString& aTable) {
  if (FCaching) {
    const auto LFound = FColumns.constFind(aTable);
    if (LFound != FColumns.constEnd()) return *LFound;
  }
  QString LResult;
  TSelectList LSelect;
  // Each BLOB column: its quoted name, whether binary, and the set its contents come along in,
  // empty for one that never comes along. Names are joined as they are, never through a
  // format string, which would take a "%1" in a name for its own.
  struct TBlob {
    QString Name;
    bool Binary;
    QString Set;
  };
  QList<TBlob> LBlobs;
  qint64 LRowBytes = 0;
  const TTableInfo LInfo = Structure(aTable);
  // What the connection's set makes of a text of aCharacters (aBytes in its own set).
  const qint64 LPerCharacter = FCharacterBytes;
  const auto LTextBytes = [LPerCharacter](qint64 aCharacters, qint64 aBytes) {
    return (LPerCharacter > 0 && aCharacters > 0 ? aCharacters * LPerCharacter : aBytes) + 2;
  };
  for (const TColumnInfo& LColumn : LInfo.Columns) {
    const QString& LName = LColumn.Name;
    const bool LBlob = LColumn.Type == CBlobType;
    // Text may be described in the connection's set at four bytes a character: counted so.
    LRowBytes += (LColumn.Type == 14 || LColumn.Type == 37 ? 4 * LColumn.Length : LColumn.Length) + 8;
    if (LColumn.Array) {
      if (!FSkipArrays) throw TCorvaneError("Campo ARRAY ainda nao suportado: " + aTable + "." + LName);
      // Firebird has no literal for an array: the column stays out of the statements.
      QStringList& LSkipped = FSkippedArrays[aTable];
      if (!LSkipped.contains(LName)) LSkipped.append(LName);
      continue;
    }
    if (!LResult.isEmpty()) LResult += QLatin1String(", ");
    LResult += TSqlLiterals::QuoteName(LName);
    ++LSelect.Columns;
    LSelect.Names.append(LName);
    LSelect.Bytes += (LColumn.Type == 14 || LColumn.Type == 37 ? LTextBytes(LColumn.Characters, LColumn.Length)
                                                                : LColumn.Length) + 2;
    if (LBlob) {
      // Binary and text BLOBs come along with their row when short: the text in its own
      // set, which the server then delivers as it delivers the BLOB; others by themselves.
      const QString LSet = LColumn.SubType == 0 ? QStringLiteral("OCTETS") : LColumn.CharacterSet;
      LBlobs.append(TBlob{TSqlLiterals::QuoteName(LName), LColumn.SubType == 0,
                          LColumn.SubType == 0 || LColumn.SubType == 1 ? LSet : QString()});
    }
  }
  if (LResult.isEmpty()) throw TCorvaneError("Tabela inexistente ou sem campos gravaveis: " + aTable);
  if (FCaching) {
    FColumns.insert(aTable, LResult);
    LSelect.Text = LResult;
    if (!LBlobs.isEmpty() && LRowBytes <= CInlineRowBytes) {
      const QString LMost = QString::number(qMin(CInlineMost, CInlineBytes / 4 / int(LBlobs.size())));
      for (const TBlob& LInline : std::as_const(LBlobs)) {
        if (LInline.Set.isEmpty()) {
          LSelect.Text += QLatin1String(", CAST(NULL AS VARCHAR(1) CHARACTER SET OCTETS)");
          continue;
        }
        LSelect.Text += QLatin1String(", IIF(") +
                        (LInline.Binary ? QLatin1String("OCTET_LENGTH(") : QLatin1String("CHAR_LENGTH(")) + LInline.Name +
                        QLatin1String(") <= ") + LMost + QLatin1String(", CAST(") + LInline.Name +
                        QLatin1String(" AS VARCHAR(") + LMost + QLatin1String(") CHARACTER SET ") + LInline.Set +
                        QLatin1String("), NULL)");
        LSelect.Bytes += (LInline.Binary ? LMost.toLongLong() + 2 : LTextBytes(LMost.toLongLong(), 4 * LMost.toLongLong())) + 2;
      }
      LSelect.Inline = int(LBlobs.size());
    }
    FSelectLists.insert(aTable, LSelect);
  }
  return LResult;
}

TSliceCatalogue::TSelectList TSliceCatalogue::SelectList(const QString& aTable) {
  if (!FCaching) {
    TSelectList LSelect;
    LSelect.Text = Columns(aTable);
    return LSelect;
  }
  Columns(aTable);
  return FSelectLists.value(aTable);
}

QList<TForeignKey> TSliceCatalogue::ForeignKeys(const QString& aTable) {
  if (FCaching) {
    const auto LFound = FForeignKeys.constFind(aTable);
    if (LFound != FForeignKeys.constEnd()) return *LFound;
  }
  QList<TForeignKey> LResult = Structure(aTable).ForeignKeys;
  if (FCaching) {
    for (TForeignKey& LForeignKey : LResult) {
      // A key that references a unique key made of some of the primary key's columns pairs
      // with only those: its parent is found through them and known by the row's own key.
      qsizetype LKeySize = -1;
      try {
        const QStringList LKey = PrimaryKey(LForeignKey.ParentTable);
        LKeySize = LKey.size();
        for (const QString& LColumn : LKey) {
          for (const TForeignKeyLink& LLink : std::as_const(LForeignKey.Links))
            if (LLink.ParentField == LColumn) LForeignKey.PrimaryKeyFields.append(LLink.ChildField);
        }
      } catch (...) {
        // the walk meets and reports a parent without key
      }
      if (LForeignKey.PrimaryKeyFields.size() != LKeySize || LKeySize != LForeignKey.Links.size())
        LForeignKey.PrimaryKeyFields.clear();
    }
    FForeignKeys.insert(aTable, LResult);
  }
  return LResult;
}

bool TSliceCatalogue::Nullable(const QString& aTable, const TForeignKey& aForeignKey) {
  QStringList LNotNull;
  if (FCaching && FNotNull.contains(aTable)) {
    LNotNull = FNotNull.value(aTable);
  } else {
    LNotNull = PrimaryKey(aTable) + Structure(aTable).NotNull;
    if (FCaching) FNotNull.insert(aTable, LNotNull);
  }
  return std::none_of(aForeignKey.Links.begin(), aForeignKey.Links.end(),
                      [&LNotNull](const TForeignKeyLink& aLink) { return LNotNull.contains(aLink.ChildField); });
}

}  // namespace Corvane
