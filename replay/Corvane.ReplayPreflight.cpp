/*
 * Reads the target's Firebird catalogue for the tables a replay writes and checks it against the
 * script before anything is written. Load sends one prepared UNION query per batch of up to 64
 * table names and turns its rows into TTargetTable entries cached in TTargetCatalogue; Table reads
 * a single table when nothing loaded it first. Preflight walks the tables and shapes through that
 * cache, rebuilds each shape's column lists in target terms, drops missing columns when asked, and
 * throws once with every problem found. AutonomousTriggers reads trigger sources only when the
 * cached 'A' flag says some table may need it.
 */
#include "Corvane.ReplayPreflight.h"

#include <QRegularExpression>
#include <QSet>

namespace Corvane::Replay {

namespace {

// Firebird's type codes in RDB$FIELDS.RDB$FIELD_TYPE.
enum : int {
  ftSmallint = 7, ftInteger = 8, ftQuad = 9, ftFloat = 10, ftDFloat = 11, ftDate = 12, ftTime = 13, ftChar = 14,
  ftBigint = 16, ftBoolean = 23, ftDecFloat16 = 24, ftDecFloat34 = 25, ftInt128 = 26, ftTimeTz = 28,
  ftTimestampTz = 29, ftDouble = 27, ftTimestamp = 35, ftVarchar = 37, ftCString = 40, ftBlob = 261
};
constexpr int CCharsetNone = 0;
constexpr int CCharsetOctets = 1;
// A UTF8 connection describes a text parameter in up to 4 bytes per character, at most 32765
// bytes: longer text of a narrower set travels as BLOB text.
constexpr int CLongestCarried = 8191;

// Maps a catalogue type to the value kind the replay binds. Integer storage with a negative scale
// becomes a decimal with a positive Scale: an INTEGER of scale -2 gives vkDecimal with Scale 2.
// Any code not listed leaves Supported false.
TTargetColumn TargetColumn(int aType, int aSubType, int aScale, int aCharset) {
  TTargetColumn LColumn;
  TColumnType& LType = LColumn.Type;
  switch (aType) {
    case ftSmallint:
    case ftInteger:
    case ftBigint:
    case ftQuad:
      LType.Kind = aScale < 0 ? TValueKind::vkDecimal : TValueKind::vkInteger;
      LType.Scale = -aScale;
      break;
    case ftFloat: LType = {TValueKind::vkFloat, 0, false, true}; break;
    case ftDouble:
    case ftDFloat: LType.Kind = TValueKind::vkFloat; break;
    case ftDate: LType.Kind = TValueKind::vkDate; break;
    case ftTime: LType.Kind = TValueKind::vkTime; break;
    case ftTimestamp: LType.Kind = TValueKind::vkTimestamp; break;
    case ftChar:
    case ftVarchar:
    case ftCString:
      // Only CHAR outside OCTETS is Fixed, which SameValue uses to ignore trailing pad spaces.
      // OCTETS text becomes bytes, and NONE marks the column Untranslated.
      LType.Kind = aCharset == CCharsetOctets ? TValueKind::vkBytes : TValueKind::vkText;
      LType.Fixed = aType == ftChar && aCharset != CCharsetOctets;
      LType.Untranslated = aCharset == CCharsetNone;
      break;
    case ftBlob:
      // Only subtype 1, Firebird's text BLOB, is text; any other subtype is read as bytes.
      LType.Kind = aSubType == 1 ? TValueKind::vkTextBlob : TValueKind::vkBytes;
      LType.Untranslated = aSubType == 1 && aCharset == CCharsetNone;
      break;
    case ftBoolean: LType.Kind = TValueKind::vkBoolean; break;
    // Carried as the server's exact text (Corvane.DatabaseInternal.h).
    case ftDecFloat16:
    case ftDecFloat34:
    case ftInt128: LType = {TValueKind::vkText, 0, false, false, false, true}; break;
    case ftTimeTz:
    case ftTimestampTz: LType.Kind = TValueKind::vkText; break;
    default: LColumn.Supported = false; break;
  }
  return LColumn;
}

// Gives the "TABLE(A, B)" form that the problem messages use.
QString Listed(const QString& aTable, const QStringList& aColumns) {
  return aTable + "(" + aColumns.join(QLatin1String(", ")) + ")";
}

// Tables per query: its text, with the unused names NULL, is prepared once per run.
constexpr int CSetSize = 64;

// One row per table ('R'), column ('C', by position), segment of a unique key ('U', the
// primary key first, then by index name and position) and table with BEFORE INSERT
// triggers ('G') of the set, and its triggers that may write in autonomous transactions ('A'):
// what the checks need, in one query.
// The sorting columns 12 to 14 keep each kind's order within a table.
//   1 kind  2 table  3 name  4 type: relation type | field type | 0 primary, 1 other | triggers
//   5 subtype  6 scale  7 character set  8 computed  9 dimensions  10 required  11 length
QString CatalogueSql() {
  // Builds ":T0, :T1, ... :T63", so the text never changes and one prepare serves every batch.
  // Load binds NULL to unused slots, and IN never matches NULL.
  QString LSet;
  for (int I = 0; I < CSetSize; ++I) LSet += (I ? QLatin1String(", :T") : QLatin1String(":T")) + QString::number(I);
  // Column 10 of a 'C' row is 1 only when the column or its domain is NOT NULL, neither has a
  // default, and the column is no identity. 'U' keeps only active unique indices without
  // expressions, and column 12 is 0 for the primary key so it sorts first.
  return QStringLiteral(
             "WITH W AS (SELECT RDB$RELATION_NAME AS N, "
             "COALESCE(RDB$RELATION_TYPE, IIF(RDB$VIEW_BLR IS NULL, 0, 1)) AS RT "
             "FROM RDB$RELATIONS WHERE RDB$RELATION_NAME IN (") +
         LSet +
         QStringLiteral(
             ")) "
             "SELECT 'R' AS K, W.N AS T, W.N AS NM, W.RT AS A, 0 AS B, 0 AS C, 0 AS D, 0 AS E, "
             "0 AS F, 0 AS G, 0 AS H, 0 AS O1, W.N AS O2, 0 AS O3 FROM W "
             "UNION ALL "
             "SELECT 'C', W.N, r.RDB$FIELD_NAME, f.RDB$FIELD_TYPE, COALESCE(f.RDB$FIELD_SUB_TYPE, 0), "
             "COALESCE(f.RDB$FIELD_SCALE, 0), COALESCE(f.RDB$CHARACTER_SET_ID, 0), "
             "IIF(f.RDB$COMPUTED_BLR IS NULL, 0, 1), IIF(f.RDB$DIMENSIONS IS NULL, 0, 1), "
             "IIF(COALESCE(r.RDB$NULL_FLAG, f.RDB$NULL_FLAG, 0) = 1 AND r.RDB$DEFAULT_VALUE IS NULL AND "
             "f.RDB$DEFAULT_VALUE IS NULL AND r.RDB$IDENTITY_TYPE IS NULL, 1, 0), "
             "COALESCE(f.RDB$CHARACTER_LENGTH, 0), 0, W.N, r.RDB$FIELD_POSITION "
             "FROM W JOIN RDB$RELATION_FIELDS r ON r.RDB$RELATION_NAME = W.N "
             "JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = r.RDB$FIELD_SOURCE "
             "UNION ALL "
             "SELECT 'U', W.N, s.RDB$FIELD_NAME, IIF(c.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY', 0, 1), 0, 0, 0, 0, 0, 0, 0, "
             "IIF(c.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY', 0, 1), i.RDB$INDEX_NAME, s.RDB$FIELD_POSITION "
             "FROM W JOIN RDB$INDICES i ON i.RDB$RELATION_NAME = W.N "
             "JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
             "LEFT JOIN RDB$RELATION_CONSTRAINTS c ON c.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
             "WHERE i.RDB$UNIQUE_FLAG = 1 AND COALESCE(i.RDB$INDEX_INACTIVE, 0) = 0 AND i.RDB$EXPRESSION_BLR IS NULL "
             "UNION ALL "
             // Trigger types: odd is BEFORE; 3 and 5 are BEFORE UPDATE and BEFORE DELETE alone.
             "SELECT 'G', W.N, W.N, COUNT(*), 0, 0, 0, 0, 0, 0, 0, 0, W.N, 0 "
             "FROM W JOIN RDB$TRIGGERS t ON t.RDB$RELATION_NAME = W.N "
             "WHERE COALESCE(t.RDB$TRIGGER_INACTIVE, 0) = 0 AND MOD(t.RDB$TRIGGER_TYPE, 2) = 1 "
             "AND t.RDB$TRIGGER_TYPE NOT IN (3, 5) GROUP BY W.N "
             "UNION ALL "
             "SELECT 'A', W.N, t.RDB$TRIGGER_NAME, 0, 0, 0, 0, 0, 0, 0, 0, 0, W.N, 0 "
             "FROM W JOIN RDB$TRIGGERS t ON t.RDB$RELATION_NAME = W.N "
             "WHERE COALESCE(t.RDB$TRIGGER_INACTIVE, 0) = 0 AND COALESCE(t.RDB$SYSTEM_FLAG, 0) = 0 "
             "AND t.RDB$TRIGGER_SOURCE CONTAINING 'AUTONOMOUS' "
             "ORDER BY 2, 1, 12, 13, 14");
}

}  // namespace

void TTargetCatalogue::Load(const QStringList& aTables) {
  QStringList LWanted;
  for (const QString& LName : aTables) {
    // Names already cached, or repeated in aTables, are asked once at most.
    if (FTables.count(LName) || LWanted.contains(LName)) continue;
    // Longer names cannot exist in the catalogue; asking would only fail with a truncation.
    const qsizetype LBytes = LName.toUtf8().size();
    // A name over 31 bytes is cached as missing without a query when it has more than 63
    // characters or more bytes than LongestName allows. For example, a 40-byte name is never asked
    // when LongestName returns 31.
    if (LBytes > 31 && (LName.size() > 63 || LBytes > FConnection.LongestName()))
      FTables.emplace(LName, TTargetTable{});
    else
      LWanted << LName;
  }
  // For 130 wanted names this makes three queries, of 64, 64 and 2 names.
  for (qsizetype LStart = 0; LStart < LWanted.size(); LStart += CSetSize) {
    const QStringList LSet = LWanted.mid(LStart, CSetSize);
    // The query is prepared on the first batch of the first Load that needs it, then kept for
    // later calls.
    if (!FQuery) {
      FQuery = std::make_unique<TDbQuery>(FConnection);
      FQuery->SetSQL(CatalogueSql());
    }
    TDbQuery& LQuery = *FQuery;
    for (int I = 0; I < CSetSize; ++I)
      LQuery.SetParam(I, I < LSet.size() ? TValue::Text(LSet[I]) : TValue::Null(TValueKind::vkText));
    // Every asked name gets an entry. A table with no catalogue rows is therefore still cached,
    // with Exists false, and Table's second find cannot fail.
    std::map<QString, TTargetTable> LRead;
    for (const QString& LName : LSet) LRead.emplace(LName, TTargetTable{});
    QString LIndex;
    TTargetTable* LLast = nullptr;
    for (LQuery.Open(); !LQuery.Eof(); LQuery.Next()) {
      // Catalogue names come back padded. CatalogueName trims them before matching, and a row
      // whose name is not in this batch is skipped.
      const auto LFound = LRead.find(CatalogueName(LQuery.Field(1).Value()));
      if (LFound == LRead.end()) continue;
      TTargetTable& LTable = LFound->second;
      const QString LKind = LQuery.Field(0).Value().AsText();
      auto LInt = [&](int aField) { return int(LQuery.Field(aField).Value().AsInteger()); };
      if (LKind == QLatin1String("R")) {
        LTable.Exists = true;
        LTable.RelationType = LInt(3);
      } else if (LKind == QLatin1String("C")) {
        const int LCharset = LInt(6);
        const int LType = LInt(3);
        TTargetColumn LColumn = TargetColumn(LType, LInt(4), LInt(5), LCharset);
        LColumn.Computed = LInt(7) != 0;
        // Array columns are marked unsupported.
        if (LInt(8) != 0) LColumn.Supported = false;
        LColumn.Required = LInt(9) != 0 && !LColumn.Computed;
        // Wide means text in a real character set longer than CLongestCarried characters, which
        // Carried sends as BLOB text. A UTF8 VARCHAR(10000) is wide, since 10000 > 8191.
        LColumn.Wide = LColumn.Type.Kind == TValueKind::vkText && LCharset != CCharsetNone &&
                       LCharset != CCharsetOctets && LInt(10) > CLongestCarried;
        if (LType == ftChar || LType == ftVarchar || LType == ftCString) LColumn.Length = LInt(10);
        // Wide columns all share "W". Others spell their catalogue fields, so a VARCHAR(20) with
        // subtype 0, scale 0 and character set 4 gives "37:0:0:4:20".
        LColumn.Form = LColumn.Wide ? QStringLiteral("W")
                                    : QString::number(LType) + ':' + QString::number(LInt(4)) + ':' +
                                          QString::number(LInt(5)) + ':' + QString::number(LCharset) + ':' +
                                          QString::number(LInt(10));
        const QString LName = CatalogueName(LQuery.Field(2).Value());
        LTable.Order << LName;
        LTable.Columns.insert(LName, LColumn);
      } else if (LKind == QLatin1String("U")) {
        // Primary and unique keys, and unique indices on plain columns: what identifies a row.
        const QString LName = CatalogueName(LQuery.Field(12).Value());
        // A new key starts when the index name changes, the table changes, or the table has no key
        // yet. Rows are sorted by table, kind, primary first, index name and position, so each
        // index's segments arrive together.
        if (LName != LIndex || LLast != &LTable || LTable.UniqueKeys.isEmpty()) LTable.UniqueKeys.append(QStringList());
        LIndex = LName;
        LLast = &LTable;
        LTable.UniqueKeys.last() << CatalogueName(LQuery.Field(2).Value());
      } else if (LKind == QLatin1String("G")) {
        // Counts active BEFORE triggers, leaving out those that are BEFORE UPDATE or BEFORE DELETE
        // only.
        LTable.FillsOnInsert = LInt(3) > 0;
      } else if (LKind == QLatin1String("A")) {
        LTable.MaybeAutonomous = true;
      }
    }
    LQuery.Close();
    // None of these names is cached yet, so emplace adds each one. std::map nodes never move,
    // which keeps references from Table valid across later Loads.
    for (auto& [LName, LTable] : LRead) FTables.emplace(LName, std::move(LTable));
  }
}

const TTargetTable& TTargetCatalogue::Table(const QString& aTable) {
  auto LFound = FTables.find(aTable);
  if (LFound == FTables.end()) {
    // A table asked before any Load is read alone, in a batch of one.
    Load(QStringList{aTable});
    LFound = FTables.find(aTable);
  }
  return LFound->second;
}

QList<TDroppedColumn> Preflight(TTargetCatalogue& aCatalogue, std::vector<TShape>& aShapes, const QStringList& aTables,
                                bool aSkipMissing, const QStringList& aProblems) {
  QStringList LProblems;
  QSet<QString> LSeen;
  // Drops repeated messages but keeps the order in which problems were first met.
  auto LProblem = [&](const QString& aProblem) {
    if (LSeen.contains(aProblem)) return;
    LSeen.insert(aProblem);
    LProblems << aProblem;
  };
  for (const QString& LName : aTables) {
    const TTargetTable& LTable = aCatalogue.Table(LName);
    // A table that exists but has no columns is reported as missing too.
    if (!LTable.Exists || LTable.Columns.isEmpty())
      LProblem("tabela " + LName + " inexistente");
    else if (LTable.RelationType == 1)
      LProblem("tabela " + LName + " e uma view no destino, nao guarda registros");
    else if (LTable.RelationType == 4 || LTable.RelationType == 5)
      LProblem("tabela " + LName + " e temporaria (GLOBAL TEMPORARY) no destino, nao guarda registros");
    else if (LTable.RelationType != 0)
      LProblem("tabela " + LName + " nao e uma tabela comum no destino (tipo " + QString::number(LTable.RelationType) +
               "), nao guarda registros");
  }
  QList<TDroppedColumn> LDropped;
  QSet<QString> LDroppedSeen;
  for (TShape& LShape : aShapes) {
    const TTargetTable& LTable = aCatalogue.Table(LShape.Table);
    // Tables already reported are skipped, so their columns add no further problems.
    if (!LTable.Exists || LTable.Columns.isEmpty() || LTable.RelationType != 0) continue;
    // The script's columns are copied because Columns and Qualified are rebuilt in target terms.
    // Sources keeps each kept column's index in the script row: script columns A, B, C with B
    // missing and skipped give Columns A, C, Sources 0, 2 and Dropped 1.
    const QStringList LScriptColumns = LShape.Columns;
    LShape.Columns.clear();
    LShape.Qualified.clear();
    for (qsizetype I = 0; I < LScriptColumns.size(); ++I) {
      const QString& LName = LScriptColumns[I];
      const auto LFound = LTable.Columns.constFind(LName);
      if (LFound == LTable.Columns.constEnd()) {
        // A MATCHING column is never dropped, so a missing one stays a problem even with
        // aSkipMissing.
        if (aSkipMissing && !LShape.Matching.contains(LName)) {
          LShape.Dropped.push_back(int(I));
          if (!LDroppedSeen.contains(LShape.Table + QChar(0) + LName)) {
            LDroppedSeen.insert(LShape.Table + QChar(0) + LName);
            LDropped.append(TDroppedColumn{LShape.Table, LName});
          }
          continue;
        }
        LProblem("campo " + LShape.Table + "." + LName + " inexistente");
      } else if (LFound->Computed) {
        LProblem("campo " + LShape.Table + "." + LName + " calculado, nao gravavel");
      } else if (!LFound->Supported) {
        LProblem("campo " + LShape.Table + "." + LName + " de tipo nao suportado");
      }
      // A reported column is still appended, with an empty type, so the shape's parallel lists
      // keep one length. The throw at the end stops the run.
      const bool LKnown = LFound != LTable.Columns.constEnd();
      LShape.Columns << LName;
      LShape.Qualified << LShape.Table + "." + LName;
      LShape.Sources.push_back(int(I));
      LShape.Types.push_back(LKnown ? LFound->Type : TColumnType{});
      LShape.Wide.push_back(LKnown && LFound->Wide);
      LShape.Lengths.push_back(LKnown ? LFound->Length : 0);
      LShape.Forms << (LKnown ? LFound->Form : QString());
    }
    LShape.KeyColumns.clear();
    for (const QString& LColumn : std::as_const(LShape.Matching))
      LShape.KeyColumns.push_back(int(LShape.Columns.indexOf(LColumn)));
    // MATCHING must find at most one row, or one statement overwrites several.
    bool LUnique = false;
    // MATCHING passes when it contains every column of some unique key, so a superset counts: key
    // (ID) accepts MATCHING (ID, NAME). A table with no unique key always fails.
    for (const QStringList& LKey : LTable.UniqueKeys) {
      bool LCovered = true;
      for (const QString& LColumn : LKey) LCovered = LCovered && LShape.Matching.contains(LColumn);
      LUnique = LUnique || LCovered;
    }
    if (!LUnique)
      LProblem("chave MATCHING " + Listed(LShape.Table, LShape.Matching) +
               " nao e chave primaria nem unica no destino" +
               (LTable.UniqueKeys.isEmpty() ? QString()
                                            : " (chave primaria: " + Listed(LShape.Table, LTable.PrimaryKey()) + ")"));
    // Required columns are reported only when no BEFORE INSERT trigger could fill them.
    if (!LTable.FillsOnInsert)
      for (const QString& LColumn : LTable.Order)
        if (LTable.Columns.value(LColumn).Required && !LShape.Columns.contains(LColumn))
          LProblem("campo " + LShape.Table + "." + LColumn + " obrigatorio no destino (NOT NULL, sem valor padrao) "
                   "e ausente do script");
  }
  // Problems from elsewhere come after this function's own and are not deduplicated against them.
  LProblems += aProblems;
  // The throw comes before any write. The dropped columns are returned only when no problem was
  // found.
  if (!LProblems.isEmpty())
    throw TCorvaneError("Destino incompativel com o script, nada foi executado: " + LProblems.join(QLatin1String("; ")) +
                        ".");
  return LDropped;
}

QStringList AutonomousTriggers(TDbConnection& aConnection, TTargetCatalogue& aCatalogue, const QStringList& aTables) {
  // The catalogue knows the tables whose triggers may hold such blocks; usually none.
  bool LAny = false;
  // Table may load a table that is not cached yet; a catalogue already loaded costs no query.
  for (const QString& LTable : aTables) LAny = LAny || aCatalogue.Table(LTable).MaybeAutonomous;
  if (!LAny) return {};
  // Few triggers of a database have such blocks: all of them at once, narrowed here.
  static const QRegularExpression CAutonomous(QStringLiteral("\\bIN\\s+AUTONOMOUS\\s+TRANSACTION\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
  QStringList LTriggers;
  TDbQuery LQuery(aConnection);
  LQuery.SetSQL(QStringLiteral(
      "SELECT RDB$TRIGGER_NAME, RDB$RELATION_NAME, RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS "
      "WHERE RDB$RELATION_NAME IS NOT NULL AND COALESCE(RDB$TRIGGER_INACTIVE, 0) = 0 "
      "AND COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$TRIGGER_SOURCE CONTAINING 'AUTONOMOUS' "
      "ORDER BY RDB$RELATION_NAME, RDB$TRIGGER_NAME"));
  for (LQuery.Open(); !LQuery.Eof(); LQuery.Next()) {
    const QString LTable = CatalogueName(LQuery.Field(1).Value());
    // Triggers of tables outside aTables are ignored, matched by trimmed name.
    if (aTables.contains(LTable) && LQuery.Field(2).Value().AsText().contains(CAutonomous))
      LTriggers << CatalogueName(LQuery.Field(0).Value()) + " (" + LTable + ")";
  }
  return LTriggers;
}

}  // namespace Corvane::Replay
