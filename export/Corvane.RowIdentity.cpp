#include "Corvane.Exporter.h"

#include "Corvane.Catalogue.h"
#include "Corvane.Errors.h"
#include "Corvane.Literals.h"

// Row identities: how the walk knows a row it has met, from its table and key values alone.
namespace Corvane {

namespace {

// Fixed-width pieces of an identity, written as raw UTF-16 units: never parsed, only compared.
void AppendBits(TSliceExporter::TIdentityText& aOut, std::uint64_t aBits) {
  const char16_t LUnits[4] = {char16_t(aBits), char16_t(aBits >> 16), char16_t(aBits >> 32), char16_t(aBits >> 48)};
  aOut.append(LUnits, 4);
}

// A length: one unit below 0x8000, else two with the high bit of the first set.
void AppendSize(TSliceExporter::TIdentityText& aOut, qsizetype aSize) {
  if (aSize < 0x8000) {
    aOut.append(char16_t(aSize));
    return;
  }
  aOut.append(char16_t(0x8000 | ((aSize >> 16) & 0x7FFF)));
  aOut.append(char16_t(aSize & 0xFFFF));
}

void AppendText(TSliceExporter::TIdentityText& aOut, const QString& aText) {
  aOut.append(reinterpret_cast<const char16_t*>(aText.utf16()), aText.size());
}

QString IdentityString(const TSliceExporter::TIdentityText& aText) {
  return QString(reinterpret_cast<const QChar*>(aText.constData()), aText.size());
}

}  // namespace

// An identity is the table name and each key value in a short exact form, every piece of
// fixed width or preceded by its length, so that equal identities mean the same row. Equal
// numbers are one form whatever their scale; a value whose literal cannot be written
// fails here as its literal would, so that a row fails where it always has.
void TSliceExporter::AppendIdentityPart(TIdentityText& aIdentity, const TValue& aValue, const QString& aColumn) const {
  if (aValue.IsNull()) {
    aIdentity.append(u'n');
    return;
  }
  switch (aValue.Kind()) {
    case TValueKind::vkInteger:
      aIdentity.append(u'i');
      AppendBits(aIdentity, std::uint64_t(aValue.AsInteger()));
      return;
    case TValueKind::vkDecimal: {
      TDecimal LDecimal = aValue.AsDecimal();
      while (LDecimal.Scale > 0 && LDecimal.Unscaled % 10 == 0) {
        LDecimal.Unscaled /= 10;
        --LDecimal.Scale;
      }
      if (LDecimal.Scale > 0) {
        aIdentity.append(u'd');
        aIdentity.append(char16_t(LDecimal.Scale));
      } else {
        aIdentity.append(u'i');
      }
      AppendBits(aIdentity, std::uint64_t(LDecimal.Unscaled));
      return;
    }
    case TValueKind::vkFloat: {
      const double LValue = aValue.AsFloat() + 0.0;  // -0 and 0 are one key
      if (!std::isfinite(LValue)) break;
      std::uint64_t LBits;
      std::memcpy(&LBits, &LValue, sizeof LBits);
      aIdentity.append(u'f');
      AppendBits(aIdentity, LBits);
      return;
    }
    case TValueKind::vkDate:
    case TValueKind::vkTime:
    case TValueKind::vkTimestamp: {
      const TTimestamp LStamp = aValue.Kind() == TValueKind::vkDate   ? TTimestamp{aValue.AsDate(), TTime{}}
                                : aValue.Kind() == TValueKind::vkTime ? TTimestamp{TDate{}, aValue.AsTime()}
                                                                      : aValue.AsTimestamp();
      aIdentity.append(char16_t(u'a' + int(aValue.Kind())));
      for (const int LPart : {LStamp.Date.Year, LStamp.Date.Month, LStamp.Date.Day, LStamp.Time.Hour,
                              LStamp.Time.Minute, LStamp.Time.Second, LStamp.Time.Millisecond, LStamp.Time.Tenths})
        AppendBits(aIdentity, std::uint64_t(std::int64_t(LPart)));
      return;
    }
    case TValueKind::vkText: {
      if (aValue.IsUntranslated()) {  // its bytes: two byte strings may read as one text
        const QByteArray& LBytes = aValue.AsBytes();
        aIdentity.append(u'r');
        AppendSize(aIdentity, LBytes.size());
        for (const char LByte : LBytes) aIdentity.append(char16_t(static_cast<unsigned char>(LByte)));
        return;
      }
      const QString& LText = aValue.AsText();
      for (const QChar LChar : LText)
        if (LChar.unicode() >= 0x80) {
          FScratch.clear();
          FKeyLiterals->AppendLiteral(FScratch, aValue, aColumn);  // fails for text the set cannot hold
          break;
        }
      aIdentity.append(u'x');
      AppendSize(aIdentity, LText.size());
      AppendText(aIdentity, LText);
      return;
    }
    default:
      break;
  }
  // Everything else, and whatever must fail, as its literal.
  FScratch.clear();
  FKeyLiterals->AppendLiteral(FScratch, aValue, aColumn);
  aIdentity.append(u'l');
  AppendSize(aIdentity, FScratch.size());
  AppendText(aIdentity, FScratch);
}

// The table as its number in the run: an identity is all that stays of a row, so it is short.
void TSliceExporter::AppendIdentityTable(TIdentityText& aIdentity, const QString& aTable) const {
  auto LFound = FTableNumbers.constFind(aTable);
  if (LFound == FTableNumbers.constEnd()) LFound = FTableNumbers.insert(aTable, FTableNumbers.size());
  AppendSize(aIdentity, *LFound);
}

QString TSliceExporter::RowIdentity(const QString& aTable, const QStringList& aKey, const TDbRow& aRow) const {
  // A row read ahead had its identity worked out then; a row belongs to one table only.
  const QString& LKnown = aRow.Tag(CTagIdentity);
  if (!LKnown.isNull()) return LKnown;
  TIdentityText LText;
  AppendIdentityTable(LText, aTable);
  for (const QString& LColumn : aKey) AppendIdentityPart(LText, aRow.FieldByName(LColumn).Value(), LColumn);
  const QString LIdentity = IdentityString(LText);
  if (FCatalogue->Caching()) aRow.SetTag(CTagIdentity, LIdentity);
  return LIdentity;
}

// lines back out; the walk stops there.
// The identity of the row a foreign key points to, known without reading it when the key
// names the parent's whole primary key; empty otherwise.
QString TSliceExporter::ParentIdentity(const TForeignKey& aForeignKey, int aIndex, const TDbRow& aRow) {
  if (aForeignKey.PrimaryKeyFields.isEmpty()) return {};
  // Worked out once per row and key, empty when there is none.
  const QString& LKnown = aRow.Tag(CTagParents + aIndex);
  if (!LKnown.isNull()) return LKnown;
  QString LIdentity = QStringLiteral("");
  try {
    const QStringList LKey = FCatalogue->PrimaryKey(aForeignKey.ParentTable);
    if (LKey.size() != aForeignKey.PrimaryKeyFields.size()) return {};  // only part of the key: the parent is read
    TIdentityText LText;
    AppendIdentityTable(LText, aForeignKey.ParentTable);
    bool LHasNull = false;
    for (qsizetype I = 0; I < LKey.size() && !LHasNull; ++I) {
      const TDbField& LField = aRow.FieldByName(aForeignKey.PrimaryKeyFields[I]);
      LHasNull = LField.IsNull();
      if (!LHasNull) AppendIdentityPart(LText, LField.Value(), LKey[I]);
    }
    if (!LHasNull) LIdentity = IdentityString(LText);
  } catch (...) {
    // the walk itself meets and reports whatever failed here
  }
  aRow.SetTag(CTagParents + aIndex, LIdentity);
  return LIdentity;
}
}  // namespace Corvane
