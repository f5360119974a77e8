#include "Corvane.ReplayWriter.h"

#include "Corvane.Literals.h"

#include <QRegularExpression>
#include <algorithm>
#include <optional>

namespace Corvane::Replay {

namespace {

// Blocks kept prepared: a document of irregular shapes meets many signatures, and each
// prepared block holds memory on both sides until it is freed.
constexpr std::size_t CKeptBlocks = 24;
constexpr int CSlots = 16;                  // records one block writes at most
constexpr std::size_t CShapesPerBlock = 4;  // shapes one block can write
// A run of records of many shapes is written by a block of its own, its statements in the
// records' order: at most this many records, and values of at most this many bytes.
constexpr std::size_t CSequence = 64;
constexpr int CSequenceBytes = 32000;
constexpr int CSequences = 16;  // such blocks prepared in one run at most

// A BLOB value goes to the server by round trips of its own: a short one goes in the block's
// message as text (characters) or bytes, which the block makes a BLOB of.
constexpr int CShortChars = 256;
constexpr int CShortBytes = 1024;

// The set a short value of the column goes in; none where every value goes as a BLOB.
QString ShortSet(const TShape& aShape, std::size_t aColumn) {
  const QString& LForm = aShape.Forms[qsizetype(aColumn)];
  if (LForm == QLatin1String("W")) return QStringLiteral("UTF8");
  if (!LForm.startsWith(QLatin1String("261:"))) return {};
  const QStringList LParts = LForm.split(QLatin1Char(':'));
  const int LSubType = LParts.value(1).toInt(), LCharset = LParts.value(3).toInt();
  if (LSubType == 0) return QStringLiteral("OCTETS");
  return LSubType == 1 && LCharset != 0 && LCharset != 1 ? QStringLiteral("UTF8") : QString();
}

std::optional<TValue> ShortValue(const TShape& aShape, std::size_t aColumn, const TValue& aValue) {
  const QString LSet = ShortSet(aShape, aColumn);
  if (LSet.isEmpty() || aValue.IsNull()) return std::nullopt;
  if (LSet == QLatin1String("OCTETS")) {
    if (aValue.Kind() != TValueKind::vkBytes) return std::nullopt;
    const QByteArray LBytes = aValue.AsBytes();
    if (LBytes.isEmpty() || LBytes.size() > CShortBytes) return std::nullopt;
    return TValue::Bytes(LBytes);
  }
  if ((aValue.Kind() != TValueKind::vkText && aValue.Kind() != TValueKind::vkTextBlob) || aValue.IsUntranslated())
    return std::nullopt;
  const QString LText = aValue.AsText();
  if (LText.isEmpty() || LText.size() > CShortChars) return std::nullopt;
  return TValue::Text(LText);
}

// What a value of the column takes in the block's message, at most.
int Width(const TShape& aShape, std::size_t aColumn) {
  const int LShort = ShortSet(aShape, aColumn).isEmpty() ? 0 : std::max(CShortBytes, CShortChars * 4) + 6;
  if (aShape.Wide[aColumn]) return 12 + LShort;
  const int LLength = aShape.Lengths[aColumn];
  return (LLength > 0 ? LLength * 4 + 2 : 8) + 4 + LShort;
}

QString Variable(const TShape& aShape, int aColumn, int aParam) {
  const QString LTable = TSqlLiterals::QuoteName(aShape.Table);
  const QString LType = aShape.Wide[std::size_t(aColumn)]
                            ? QStringLiteral("BLOB SUB_TYPE TEXT CHARACTER SET UTF8")
                            : "TYPE OF COLUMN " + LTable + "." + TSqlLiterals::QuoteName(aShape.Columns[aColumn]);
  return "\"V$" + QString::number(aParam) + "\" " + LType + " = :P" + QString::number(aParam);
}

// A text value longer than its column: characters, or bytes where the column keeps bytes,
// without the trailing blanks the server drops without a word.
bool TooLong(const TValue& aValue, int aLength) {
  if (aLength <= 0 || aValue.IsNull()) return false;
  if (aValue.Kind() == TValueKind::vkBytes || aValue.IsUntranslated()) {
    QByteArray LBytes = aValue.AsBytes();
    while (LBytes.endsWith(' ') || (aValue.Kind() == TValueKind::vkBytes && LBytes.endsWith('\0'))) LBytes.chop(1);
    return LBytes.size() > aLength;
  }
  if (aValue.Kind() != TValueKind::vkText && aValue.Kind() != TValueKind::vkTextBlob) return false;
  QStringView LText(aValue.AsText());
  while (LText.endsWith(u' ')) LText.chop(1);
  return LText.toUcs4().size() > aLength;
}

}  // namespace

// The server's text made plain: the column a value does not fit, the unique key a row
// collides with, and the failures another transaction causes, said as such.
QString TRecordWriter::Explained(const QString& aMessage, const TPending& aRecord) {
  const TShape& LShape = FShapes[std::size_t(aRecord.Shape)];
  if (aMessage.contains(QLatin1String("string right truncation")))
    for (std::size_t I = 0; I < aRecord.Values.size(); ++I)
      if (TooLong(aRecord.Values[I], LShape.Lengths[I]))
        return "campo " + LShape.Table + "." + LShape.Columns[qsizetype(I)] + ": valor " + Shown(aRecord.Values[I]) +
               " nao cabe no campo do destino, de " + QString::number(LShape.Lengths[I]) + " caracteres (" + aMessage +
               ")";
  if (aMessage.contains(QLatin1String("lock conflict")) || aMessage.contains(QLatin1String("concurrent update")) ||
      aMessage.contains(QLatin1String("deadlock")))
    return "outra transacao mantem este registro bloqueado; tente de novo depois que ela terminar (" + aMessage + ")";
  static const QRegularExpression CConstraint(
      QStringLiteral("violation of PRIMARY or UNIQUE KEY constraint \"([^\"]+)\""));
  static const QRegularExpression CIndex(QStringLiteral("duplicate value .*in unique index \"([^\"]+)\""));
  QRegularExpressionMatch LMatch = CConstraint.match(aMessage);
  const bool LIndex = !LMatch.hasMatch();
  if (LIndex) LMatch = CIndex.match(aMessage);
  if (LMatch.hasMatch()) {
    try {
      return UniqueConflict(LMatch.captured(1), LIndex, aMessage, aRecord);
    } catch (const TCancelledError&) {
      throw;
    } catch (const TCorvaneError&) {
      // the server's own text, then
    }
  }
  return aMessage;
}

// A unique key the record's row collides with: the row of the target that holds its values
// when this transaction sees one; else another transaction wrote or holds it.
QString TRecordWriter::UniqueConflict(const QString& aKey, bool aIndex, const QString& aMessage,
                                      const TPending& aRecord) {
  const TShape& LShape = FShapes[std::size_t(aRecord.Shape)];
  QStringList LColumns;
  {
    TDbQuery LQuery(FConnection);
    LQuery.SetSQL(aIndex ? QStringLiteral("SELECT RDB$FIELD_NAME FROM RDB$INDEX_SEGMENTS WHERE RDB$INDEX_NAME = :N "
                                          "ORDER BY RDB$FIELD_POSITION")
                         : QStringLiteral("SELECT s.RDB$FIELD_NAME FROM RDB$RELATION_CONSTRAINTS c "
                                          "JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = c.RDB$INDEX_NAME "
                                          "WHERE c.RDB$CONSTRAINT_NAME = :N ORDER BY s.RDB$FIELD_POSITION"));
    LQuery.SetParam("N", TValue::Text(aKey));
    for (LQuery.Open(); !LQuery.Eof(); LQuery.Next()) LColumns << CatalogueName(LQuery.Field(0).Value());
  }
  const QString LNamed = "chave unica " + aKey + " de " + LShape.Table +
                         (LColumns.isEmpty() ? QString() : "(" + LColumns.join(QLatin1String(", ")) + ")");
  QStringList LMatching = LShape.Matching, LSorted = LColumns;
  LMatching.sort();
  LSorted.sort();
  // The record's own key: absent when the replay began, present now.
  if (LSorted == LMatching && !aRecord.Found)
    return "a chave nao existia no destino quando a reproducao comecou: outra transacao gravou ou mantem bloqueado um "
           "registro com ela (" + aMessage + ")";
  const QStringList LPrimary = FCatalogue.Table(LShape.Table).PrimaryKey();
  QStringList LWhere, LPairs;
  std::vector<TValue> LValues;
  for (const QString& LColumn : std::as_const(LColumns)) {
    const qsizetype LAt = LShape.Columns.indexOf(LColumn);
    // A column the script does not write (a default, a trigger's value): the key is named alone.
    if (LAt < 0 || LPrimary.isEmpty()) return LNamed + " repetida (" + aMessage + ")";
    LWhere << TSqlLiterals::QuoteName(LColumn) + " = :V" + QString::number(LValues.size());
    LValues.push_back(Carried(aRecord.Values[std::size_t(LAt)], LShape.Wide[std::size_t(LAt)]));
    LPairs << LColumn + "=" + Shown(aRecord.Values[std::size_t(LAt)]);
  }
  if (LColumns.isEmpty() || LPrimary.isEmpty()) return LNamed + " repetida (" + aMessage + ")";
  QStringList LNames;
  for (const QString& LColumn : LPrimary) LNames << TSqlLiterals::QuoteName(LColumn);
  TDbQuery LQuery(FConnection);
  LQuery.SetSQL("SELECT FIRST 1 " + LNames.join(QLatin1String(", ")) + " FROM " + TSqlLiterals::QuoteName(LShape.Table) +
                " WHERE " + LWhere.join(QLatin1String(" AND ")));
  for (std::size_t I = 0; I < LValues.size(); ++I) LQuery.SetParam(int(I), LValues[I]);
  LQuery.Open();
  if (LQuery.Eof())
    return "outra transacao gravou ou mantem bloqueado um registro com a " + LNamed + " " +
           LPairs.join(QLatin1String(", ")) + " (" + aMessage + ")";
  QStringList LKey;
  for (qsizetype I = 0; I < LPrimary.size(); ++I) LKey << LPrimary[I] + "=" + Shown(LQuery.Field(int(I)).Value());
  return LNamed + " repetida: o registro " + LShape.Table + " | " + LKey.join(QLatin1String(", ")) +
         " do destino ja tem " + LPairs.join(QLatin1String(", ")) + " (" + aMessage + ")";
}

void TRecordWriter::Release() {
  FSingles.clear();
  FBlocks.clear();
  FUses.clear();
}

// A block has a fixed number of slots, each able to write a record of any shape of a small
// set: a slot's selector says which statement runs. A block then serves every run of records
// drawn from its set, in any order and mix, so a document of irregular shapes needs few of them.
TRecordWriter::TBlock& TRecordWriter::Block(const std::vector<int>& aShapes, int aSlots) {
  QString LSignature = QString::number(aSlots) + QLatin1Char(':');
  for (const int LShape : aShapes) LSignature += QString::number(LShape) + QLatin1Char(',');
  auto LFound = FBlocks.find(LSignature);
  if (LFound != FBlocks.end()) {
    FUses.splice(FUses.end(), FUses, LFound->second.Use);
    return LFound->second;
  }
  if (FBlocks.size() >= CKeptBlocks) {
    FBlocks.erase(FUses.front());
    FUses.pop_front();
  }
  QString LParams, LBody;
  int LParam = 0;
  for (int LSlot = 0; LSlot < aSlots; ++LSlot) {
    const int LSelector = LParam++;
    LParams += (LSelector ? QLatin1String(", ") : QLatin1String("")) + "\"V$" + QString::number(LSelector) +
               "\" INTEGER = :P" + QString::number(LSelector);
    for (qsizetype LPosition = 0; LPosition < qsizetype(aShapes.size()); ++LPosition) {
      const TShape& LShape = FShapes[std::size_t(aShapes[std::size_t(LPosition)])];
      QStringList LNames, LValues, LKeys;
      for (qsizetype C = 0; C < LShape.Columns.size(); ++C) {
        LParams += ", " + Variable(LShape, int(C), LParam);
        LNames << TSqlLiterals::QuoteName(LShape.Columns[C]);
        LValues << ":\"V$" + QString::number(LParam) + "\"";
        ++LParam;
      }
      for (const QString& LKey : LShape.Matching) LKeys << TSqlLiterals::QuoteName(LKey);
      LBody += "IF (\"V$" + QString::number(LSelector) + "\" = " + QString::number(LPosition) +
               ") THEN UPDATE OR INSERT INTO " + TSqlLiterals::QuoteName(LShape.Table) + " (" +
               LNames.join(QLatin1String(", ")) + ") VALUES (" + LValues.join(QLatin1String(", ")) + ") MATCHING (" +
               LKeys.join(QLatin1String(", ")) + ");\n";
    }
  }
  // Selectable, with a row at its end: the server answers it as it answers a query, so that a
  // stop cancels it as it cancels a query (a cancel that meets a statement without a cursor
  // may leave the client waiting for an answer the server never sends). Still one round trip.
  TBlock LBlock;
  LBlock.Query = std::make_unique<TDbQuery>(FConnection);
  LBlock.Query->SetSQL("EXECUTE BLOCK (" + LParams + ") RETURNS (\"N$\" INTEGER) AS BEGIN\n" + LBody +
                       "\"N$\" = 0;\nSUSPEND;\nEND");
  LBlock.Use = FUses.insert(FUses.end(), LSignature);
  return FBlocks.emplace(LSignature, std::move(LBlock)).first->second;
}

// A block for exactly the shapes of aRecords[aStart, aEnd), in their order.
// A long script whose runs rarely repeat would prepare one for nearly every run, which costs
// the server more than the round trips it saves: only the first few are prepared (nullptr after).
TRecordWriter::TBlock* TRecordWriter::Sequence(const std::vector<TPending>& aRecords, std::size_t aStart,
                                               std::size_t aEnd) {
  QString LSignature = QStringLiteral("S:");
  for (std::size_t I = aStart; I < aEnd; ++I) LSignature += QString::number(aRecords[I].Shape) + QLatin1Char(',');
  auto LFound = FBlocks.find(LSignature);
  if (LFound != FBlocks.end()) {
    FUses.splice(FUses.end(), FUses, LFound->second.Use);
    return &LFound->second;
  }
  if (FSequences >= CSequences) return nullptr;
  ++FSequences;
  if (FBlocks.size() >= CKeptBlocks) {
    FBlocks.erase(FUses.front());
    FUses.pop_front();
  }
  QStringList LParams;
  QString LBody;
  int LParam = 0;
  for (std::size_t I = aStart; I < aEnd; ++I) {
    const TShape& LShape = FShapes[std::size_t(aRecords[I].Shape)];
    QStringList LNames, LValues, LKeys;
    for (qsizetype C = 0; C < LShape.Columns.size(); ++C) {
      LParams << Variable(LShape, int(C), LParam);
      const QString LSet = ShortSet(LShape, std::size_t(C));
      if (!LSet.isEmpty()) {
        const QString LNumber = QString::number(LParam);
        LParams << "\"W$" + LNumber + "\" VARCHAR(" +
                       QString::number(LSet == QLatin1String("OCTETS") ? CShortBytes : CShortChars) + ") CHARACTER SET " +
                       LSet + " = :W" + LNumber;
        LBody += "IF (\"W$" + LNumber + "\" IS NOT NULL) THEN \"V$" + LNumber + "\" = \"W$" + LNumber + "\";\n";
      }
      LNames << TSqlLiterals::QuoteName(LShape.Columns[C]);
      LValues << ":\"V$" + QString::number(LParam) + "\"";
      ++LParam;
    }
    for (const QString& LKey : LShape.Matching) LKeys << TSqlLiterals::QuoteName(LKey);
    LBody += "UPDATE OR INSERT INTO " + TSqlLiterals::QuoteName(LShape.Table) + " (" + LNames.join(QLatin1String(", ")) +
             ") VALUES (" + LValues.join(QLatin1String(", ")) + ") MATCHING (" + LKeys.join(QLatin1String(", ")) + ");\n";
  }
  // Selectable, as the blocks of Block.
  TBlock LBlock;
  LBlock.Query = std::make_unique<TDbQuery>(FConnection);
  LBlock.Query->SetSQL("EXECUTE BLOCK (" + LParams.join(QLatin1String(", ")) + ") RETURNS (\"N$\" INTEGER) AS BEGIN\n" +
                       LBody + "\"N$\" = 0;\nSUSPEND;\nEND");
  LBlock.Use = FUses.insert(FUses.end(), LSignature);
  return &FBlocks.emplace(LSignature, std::move(LBlock)).first->second;
}

// Whether aRecords[aStart, aEnd) goes by a block of its own order: records of more shapes than
// the blocks of Block take, even in runs of CSlots, within the size of one block.
bool TRecordWriter::Irregular(const std::vector<TPending>& aRecords, std::size_t aStart, std::size_t aEnd) const {
  if (aEnd - aStart > CSequence || aEnd - aStart < 2) return false;
  int LBytes = 0;
  for (std::size_t I = aStart; I < aEnd; ++I) {
    const TShape& LShape = FShapes[std::size_t(aRecords[I].Shape)];
    for (std::size_t C = 0; C < std::size_t(LShape.Columns.size()); ++C) LBytes += Width(LShape, C);
  }
  if (LBytes > CSequenceBytes) return false;
  for (std::size_t LRun = aStart; LRun < aEnd; LRun += std::size_t(CSlots)) {
    std::vector<int> LShapes;
    for (std::size_t I = LRun; I < std::min(aEnd, LRun + std::size_t(CSlots)); ++I)
      if (std::find(LShapes.begin(), LShapes.end(), aRecords[I].Shape) == LShapes.end())
        LShapes.push_back(aRecords[I].Shape);
    if (LShapes.size() > CShapesPerBlock) return true;
  }
  return false;
}

// Runs aBlock with the parameters aBind sets. A block the server refuses has written nothing
// (a statement is undone whole): false, with the server's message. One it never took (too
// large, say) is not tried again.
bool TRecordWriter::Run(TBlock& aBlock, QString& aError, const std::function<void(TDbQuery&)>& aBind) {
  try {
    aBind(*aBlock.Query);
    aBlock.Query->Open();
    aBlock.Query->Close();
    aBlock.Worked = true;
    return true;
  } catch (const TCancelledError&) {
    aBlock.Query->Close();
    throw;
  } catch (const TCorvaneError& E) {
    aBlock.Query->Close();
    if (!aBlock.Worked) aBlock.Usable = false;
    aError = E.Message();
    return false;
  }
}

// Consecutive records by one statement: the server runs them without a round trip each. A
// block that fails has changed nothing (a statement is undone whole); its records are then
// written in halves down to single records, so that a failing record is named as when
// written alone. A single record goes as a block of one slot too, and as a plain statement
// only where its block never worked (a table too wide for one, say).
void TRecordWriter::Write(const std::vector<TPending>& aRecords, std::size_t aStart, std::size_t aEnd) {
  std::vector<int> LShapes;
  for (std::size_t I = aStart; I < aEnd; ++I)
    if (std::find(LShapes.begin(), LShapes.end(), aRecords[I].Shape) == LShapes.end())
      LShapes.push_back(aRecords[I].Shape);
  std::sort(LShapes.begin(), LShapes.end());
  const std::size_t LMiddle = aStart + (aEnd - aStart) / 2;
  TBlock* LSequence = LShapes.size() > CShapesPerBlock && Irregular(aRecords, aStart, aEnd)
                          ? Sequence(aRecords, aStart, aEnd)
                          : nullptr;
  if (LSequence) {
    TBlock& LBlock = *LSequence;
    QString LError;
    if (LBlock.Usable && Run(LBlock, LError, [&](TDbQuery& aQuery) {
          int LParam = 0;
          for (std::size_t I = aStart; I < aEnd; ++I) {
            const TShape& LShape = FShapes[std::size_t(aRecords[I].Shape)];
            for (std::size_t C = 0; C < std::size_t(LShape.Columns.size()); ++C) {
              const TValue& LValue = aRecords[I].Values[C];
              if (ShortSet(LShape, C).isEmpty()) {
                aQuery.SetParam(LParam++, Carried(LValue, LShape.Wide[C]));
                continue;
              }
              const std::optional<TValue> LShort = ShortValue(LShape, C, LValue);
              aQuery.SetParam(LParam++, LShort ? TValue::Null(LShape.Types[C].Kind) : Carried(LValue, LShape.Wide[C]));
              aQuery.SetParam(LParam++, LShort ? *LShort : TValue::Null(TValueKind::vkText));
            }
          }
        }))
      return;
    // Nothing of it was written: its halves say which record fails.
    Write(aRecords, aStart, LMiddle);
    Write(aRecords, LMiddle, aEnd);
    return;
  }
  // Few shapes per block, so that its statements stay within what the server compiles at once.
  if (aEnd - aStart > std::size_t(CSlots) || LShapes.size() > CShapesPerBlock) {
    Write(aRecords, aStart, LMiddle);
    Write(aRecords, LMiddle, aEnd);
    return;
  }
  // Slots in powers of two: the halves of a block the server refused use smaller blocks.
  int LSlots = 1;
  while (std::size_t(LSlots) < aEnd - aStart) LSlots *= 2;
  TBlock& LBlock = Block(LShapes, LSlots);
  QString LError;
  if (LBlock.Usable && Run(LBlock, LError, [&](TDbQuery& aQuery) {
        int LParam = 0;
        for (int LSlot = 0; LSlot < LSlots; ++LSlot) {
          const std::size_t LRecord = aStart + std::size_t(LSlot);
          const bool LUsed = LRecord < aEnd;
          const int LPosition =
              LUsed ? int(std::find(LShapes.begin(), LShapes.end(), aRecords[LRecord].Shape) - LShapes.begin()) : -1;
          aQuery.SetParam(LParam++, LUsed ? TValue::Integer(LPosition) : TValue::Null(TValueKind::vkInteger));
          for (int P = 0; P < int(LShapes.size()); ++P) {
            const TShape& LShape = FShapes[std::size_t(LShapes[std::size_t(P)])];
            for (std::size_t C = 0; C < std::size_t(LShape.Columns.size()); ++C)
              aQuery.SetParam(LParam++, P == LPosition ? Carried(aRecords[LRecord].Values[C], LShape.Wide[C])
                                                       : TValue::Null(LShape.Types[C].Kind));
          }
        }
      }))
    return;
  // A single record whose block worked before fails on its own.
  if (LBlock.Worked && aEnd - aStart == 1) Fail(aRecords[aStart], LError, 1);
  if (aEnd - aStart == 1) {
    WriteOne(aRecords[aStart]);
    return;
  }
  Write(aRecords, aStart, LMiddle);
  Write(aRecords, LMiddle, aEnd);
}

// The plain statement, for a record whose block of one slot the server never took.
void TRecordWriter::WriteOne(const TPending& aRecord) {
  const TShape& LShape = FShapes[std::size_t(aRecord.Shape)];
  std::unique_ptr<TDbQuery>& LQuery = FSingles[aRecord.Shape];
  if (!LQuery) {
    QStringList LNames, LParams, LKeys;
    for (qsizetype I = 0; I < LShape.Columns.size(); ++I) {
      LNames << TSqlLiterals::QuoteName(LShape.Columns[I]);
      LParams << (LShape.Wide[std::size_t(I)]
                      ? "CAST(:P" + QString::number(I) + " AS BLOB SUB_TYPE TEXT CHARACTER SET UTF8)"
                      : ":P" + QString::number(I));
    }
    for (const QString& LKey : LShape.Matching) LKeys << TSqlLiterals::QuoteName(LKey);
    LQuery = std::make_unique<TDbQuery>(FConnection);
    LQuery->SetSQL("UPDATE OR INSERT INTO " + TSqlLiterals::QuoteName(LShape.Table) + " (" +
                   LNames.join(QLatin1String(", ")) + ") VALUES (" + LParams.join(QLatin1String(", ")) +
                   ") MATCHING (" + LKeys.join(QLatin1String(", ")) + ")");
  }
  try {
    for (std::size_t I = 0; I < aRecord.Values.size(); ++I)
      LQuery->SetParam(int(I), Carried(aRecord.Values[I], LShape.Wide[I]));
    LQuery->Open();
    LQuery->Close();
  } catch (const TCancelledError&) {
    LQuery->Close();
    throw;
  } catch (const TCorvaneError& aError) {
    LQuery->Close();
    Fail(aRecord, aError.Message(), 0);
  }
}

// The failure of a record written alone; aFirst: the number of its statement's first column
// parameter.
void TRecordWriter::Fail(const TPending& aRecord, const QString& aMessage, int aFirst) {
  const TShape& LShape = FShapes[std::size_t(aRecord.Shape)];
  // A value the column's parameter cannot take: its column, not the parameter, is named.
  static const QRegularExpression CParameter(QStringLiteral("parametro P(\\d+)"));
  const QRegularExpressionMatch LMatch = CParameter.match(aMessage);
  const int LColumn = LMatch.hasMatch() ? LMatch.captured(1).toInt() - aFirst : -1;
  if (LColumn >= 0 && LColumn < LShape.Columns.size())
    RecordFailure(aRecord, "campo " + LShape.Table + "." + LShape.Columns[LColumn] + ": valor " +
                               Shown(aRecord.Values[std::size_t(LColumn)]) + " nao cabe no campo do destino (" +
                               aMessage + ")");
  RecordFailure(aRecord, Explained(aMessage, aRecord));
}

}  // namespace Corvane::Replay
