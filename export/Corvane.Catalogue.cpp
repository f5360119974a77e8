#include "Corvane.Catalogue.h"

#include "Corvane.Literals.h"

#include <QSet>
#include <algorithm>

namespace Corvane {

TSliceCatalogue::TLease::~TLease() {
  if (FQuery) FCatalogue->Return(std::move(FQuery));
}

void TSliceCatalogue::BeginRun(bool aCaching, bool aSkipArrays) {
  EndRun();
  FCaching = aCaching;
  FSkipArrays = aSkipArrays;
  FSkippedArrays.clear();
  // The bytes the server gives a character of text in the connection's set (0: the column's own).
  const QString LSet = FConnection.Param(QStringLiteral("CharacterSet")).trimmed().toUpper();
  // Only a guide to how many rows a fetch brings: sets of one byte a character, or else four.
  const bool LSingleByte = LSet.startsWith(QLatin1String("WIN")) || LSet.startsWith(QLatin1String("ISO8859")) ||
                           LSet.startsWith(QLatin1String("DOS")) || LSet.startsWith(QLatin1String("KOI8")) ||
                           LSet == QLatin1String("ASCII") || LSet == QLatin1String("CYRL") ||
                           LSet == QLatin1String("TIS620") || LSet == QLatin1String("OCTETS");
  FCharacterBytes = LSet.isEmpty() || LSet == QLatin1String("NONE") ? 0 : LSingleByte ? 1 : 4;
}

void TSliceCatalogue::EndRun() noexcept {
  FAhead.clear();
  FTexts.clear();
  FRecent.clear();
  FRecentOrder.clear();
  FIdle.clear();
  FPrimaryKeys.clear();
  FColumns.clear();
  FSelectLists.clear();
  FForeignKeys.clear();
  FNotNull.clear();
  FTables.clear();
  FExpected.clear();
  FReferences.clear();
  FParents = true;
}

TSliceCatalogue::TLease TSliceCatalogue::Query(const QString& aSQL) { return Query(aSQL, TSelectList()); }

TSliceCatalogue::TLease TSliceCatalogue::Query(const QString& aSQL, const TSelectList& aSelect) {
  auto LIdle = FIdle.find(aSQL);
  if (LIdle != FIdle.end() && !LIdle->second.empty()) {
    std::unique_ptr<TDbQuery> LQuery = std::move(LIdle->second.back());
    LIdle->second.pop_back();
    return TLease(*this, std::move(LQuery));
  }
  auto LQuery = std::make_unique<TDbQuery>(FConnection);
  LQuery->SetSQL(aSQL);
  // A run that caches hands its rows to a writer on another thread, which reads their BLOBs.
  LQuery->SetDeferBlobs(FCaching);
  // Rows are found by equality only: a key value of another numeric type (a DOUBLE column
  // referencing an INTEGER key) finds what the server's own comparison would.
  LQuery->SetLookup(true);
  LQuery->SetInlineBlobs(aSelect.Columns, aSelect.Inline);
  return TLease(*this, std::move(LQuery));
}

void TSliceCatalogue::Return(std::unique_ptr<TDbQuery> aQuery) noexcept {
  try {
    aQuery->Close();
    if (FCaching) FIdle[aQuery->SQL()].push_back(std::move(aQuery));
  } catch (...) {
    // A query that cannot be closed is dropped; its owner frees the statement.
  }
}

QString TSliceCatalogue::Condition(const TLookup& aLookup, const QString& aPrefix) {
  QString LCondition;
  for (qsizetype I = 0; I < aLookup.Columns.size(); ++I) {
    if (I > 0) LCondition += QLatin1String(" AND ");
    LCondition += TSqlLiterals::QuoteName(aLookup.Columns[I]) + QLatin1String(" = :") + aPrefix + QString::number(I);
  }
  if (!aLookup.Filter.isEmpty()) LCondition += QLatin1String(" AND (") + aLookup.Filter + QLatin1Char(')');
  return LCondition;
}

namespace {

// aLoose: texts without the blanks at their end, which comparisons in Firebird ignore.
void AppendValueKey(QString& aKey, const TValue& aValue, bool aLoose) {
  aKey += QChar(0x1E);
  if (aValue.IsNull()) {
    aKey += QLatin1Char('n');
    return;
  }
  aKey += QChar(u'a' + int(aValue.Kind()));
  // Only compared, never read: integers as their four raw units, texts after their length.
  const auto LAppendBits = [&aKey](std::uint64_t aBits) {
    const char16_t LUnits[4] = {char16_t(aBits), char16_t(aBits >> 16), char16_t(aBits >> 32), char16_t(aBits >> 48)};
    aKey.append(reinterpret_cast<const QChar*>(LUnits), 4);
  };
  switch (aValue.Kind()) {
    case TValueKind::vkInteger:
      LAppendBits(std::uint64_t(aValue.AsInteger()));
      return;
    case TValueKind::vkText:
    case TValueKind::vkTextBlob: {
      if (aValue.IsUntranslated()) {  // its bytes, which two texts of one reading differ in
        QByteArray LBytes = aValue.AsBytes();
        while (aLoose && LBytes.endsWith(' ')) LBytes.chop(1);
        aKey += QLatin1Char('r');
        LAppendBits(std::uint64_t(LBytes.size()));
        for (const char LByte : LBytes) aKey += QChar(char16_t(static_cast<unsigned char>(LByte)));
        return;
      }
      const QString& LText = aValue.AsText();
      qsizetype LSize = LText.size();
      while (aLoose && LSize > 0 && LText[LSize - 1] == QLatin1Char(' ')) --LSize;
      LAppendBits(std::uint64_t(LSize));
      aKey += QStringView(LText).left(LSize);
      return;
    }
    default: {
      const QString LText = aValue.TextForm();
      LAppendBits(std::uint64_t(LText.size()));
      aKey += LText;
    }
  }
}

}  // namespace

const QString& TSliceCatalogue::BranchParam(qsizetype aBranch, qsizetype aColumn) {
  while (FBranchParams.size() <= aBranch) FBranchParams.append(QStringList());
  QStringList& LNames = FBranchParams[aBranch];
  while (LNames.size() <= aColumn)
    LNames.append(QLatin1Char('B') + QString::number(aBranch) + QLatin1Char('_') + QString::number(LNames.size()));
  return LNames[aColumn];
}

QString TSliceCatalogue::LookupKey(const TLookup& aLookup, const QList<TValue>& aValues) const {
  QString LKey;
  LKey.reserve(aLookup.Table.size() + aLookup.Filter.size() + 64);
  LKey += aLookup.Table;
  LKey += QChar(0x1F);
  for (const QString& LColumn : aLookup.Columns) {
    LKey += LColumn;
    LKey += QChar(0x1F);
  }
  LKey += aLookup.Filter;
  LKey += QChar(0x1F);
  LKey += aLookup.Prefix;
  return aValues.isEmpty() ? LKey : ValuesKey(LKey, aValues);
}

QString TSliceCatalogue::ValuesKey(const QString& aShape, const QList<TValue>& aValues, bool aLoose) {
  QString LKey;
  LKey.reserve(aShape.size() + 16 * aValues.size());
  LKey += aShape;
  for (const TValue& LValue : aValues) AppendValueKey(LKey, LValue, aLoose);
  return LKey;
}

TRowBatch TSliceCatalogue::Lookup(const TLookup& aLookup, const QList<TValue>& aValues, bool aFirstOnly) {
  TRowBatch LBatch;
  if (FCaching && (!FAhead.isEmpty() || !FRecent.isEmpty())) {
    const QString LKey = LookupKey(aLookup, aValues);
    auto LFound = FAhead.find(LKey);
    if (LFound != FAhead.end()) {
      LBatch.Rows = std::move(*LFound);
      FAhead.erase(LFound);
      // A few rows stay at hand: rows of many parents that lead to the same rows (a payment
      // referred to by every line of a return) find them again without a query.
      if (LBatch.Rows.size() <= CRecentRows) {
        if (FRecentOrder.size() >= CRecent) FRecent.remove(FRecentOrder.takeFirst());
        FRecent.insert(LKey, LBatch.Rows);
        FRecentOrder.append(LKey);
      }
      return LBatch;
    }
    const auto LRecent = FRecent.constFind(LKey);
    if (LRecent != FRecent.constEnd()) {
      LBatch.Rows = *LRecent;
      return LBatch;
    }
  }
  const TSelectList LSelect = SelectList(aLookup.Table);
  LBatch.Cursor = std::make_unique<TLease>(Query("SELECT " + LSelect.Text + " FROM " +
                                                 TSqlLiterals::QuoteName(aLookup.Table) + " WHERE " +
                                                 Condition(aLookup, aLookup.Prefix), LSelect));
  TDbQuery& LQuery = **LBatch.Cursor;
  for (qsizetype I = 0; I < aValues.size(); ++I) {
    LQuery.SetParam(aLookup.Prefix + QString::number(I), aValues[I]);
    LQuery.SetParamCaption(aLookup.Prefix + QString::number(I), aLookup.Table + u'.' + aLookup.Columns[I]);
  }
  LQuery.Open();
  if (aFirstOnly) {
    LBatch.Fill(1);
    LBatch.Cursor.reset();
  }
  return LBatch;
}

void TRowBatch::Fill(qsizetype aCount) {
  if (!Cursor) return;
  try {
    TDbQuery& LQuery = **Cursor;
    while (Rows.size() < aCount && !LQuery.Eof()) {
      Rows.append(LQuery.CurrentRow());
      LQuery.Next();
    }
    if (LQuery.Eof()) Cursor.reset();
  } catch (...) {
    Error = std::current_exception();
    Cursor.reset();
  }
}

}  // namespace Corvane
