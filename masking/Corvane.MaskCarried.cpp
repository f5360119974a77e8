// Masking of the types Firebird 4 added, which travel as the server's own text of them: INT128
// and NUMERIC/DECIMAL of 19 to 38 digits, DECFLOAT, TIMESTAMP WITH TIME ZONE. The masked text is
// one the server reads back into the same type, with the scale, the exponent or the zone kept.
#include "Corvane.Masking.h"

#include <QCryptographicHash>

namespace Corvane::Masking {

namespace {

// A number as sign, coefficient digits (no leading zeros, "0" for zero) and exponent.
struct TDigits {
  bool Negative = false;
  QString Coefficient;
  int Exponent = 0;
};

// The server's text of an exact number ("-12.3400", "1.5E+3", "-0E+12"); false for the
// special values of DECFLOAT (Infinity, NaN, sNaN) and anything else.
bool ParseNumber(const QString& aText, TDigits& aDigits) {
  const QString LText = aText.trimmed();
  qsizetype LAt = 0;
  aDigits.Negative = LText.startsWith(u'-');
  if (LText.startsWith(u'-') || LText.startsWith(u'+')) ++LAt;
  QString LDigits;
  int LFraction = -1;
  for (; LAt < LText.size(); ++LAt) {
    const QChar LChar = LText[LAt];
    if (LChar.isDigit() && LChar.unicode() < 128)
      LDigits += LChar;
    else if (LChar == u'.' && LFraction < 0)
      LFraction = 0;
    else
      break;
    if (LFraction >= 0 && LChar != u'.') ++LFraction;
  }
  if (LDigits.isEmpty()) return false;
  int LExponent = 0;
  if (LAt < LText.size()) {
    if (LText[LAt] != u'E' && LText[LAt] != u'e') return false;
    bool LOk = false;
    LExponent = LText.mid(LAt + 1).toInt(&LOk);
    if (!LOk) return false;
  }
  qsizetype LLead = 0;
  while (LLead + 1 < LDigits.size() && LDigits[LLead] == u'0') ++LLead;
  aDigits.Coefficient = LDigits.mid(LLead);
  aDigits.Exponent = LExponent - (LFraction > 0 ? LFraction : 0);
  return true;
}

QByteArray NextSeed(const QByteArray& aSeed) { return QCryptographicHash::hash(aSeed, QCryptographicHash::Sha512); }

// aCount other digits drawn from aSeed: no leading zero but for a single digit, never aReal, and
// at most aHighest when it is as long (INT128's largest magnitude).
QString DrawnDigits(const QString& aReal, QByteArray aSeed, const QString& aHighest) {
  const qsizetype LCount = aReal.size();
  QString LResult;
  for (int LTry = 0; LTry < 16; ++LTry, aSeed = NextSeed(aSeed)) {
    LResult.clear();
    QByteArray LBytes = aSeed;
    while (LBytes.size() < LCount) LBytes += QCryptographicHash::hash(LBytes, QCryptographicHash::Sha512);
    for (qsizetype I = 0; I < LCount; ++I) {
      const int LByte = quint8(LBytes[I]);
      LResult += QChar(u'0' + (I == 0 && LCount > 1 ? 1 + LByte % 9 : LByte % 10));
    }
    // Past the largest value: its first digit, then digits below its second.
    if (LCount == aHighest.size() && LResult > aHighest) {
      LResult[0] = aHighest[0];
      LResult[1] = QChar(u'0' + (LResult[1].unicode() - u'0') % qMax(1, aHighest[1].unicode() - u'0'));
    }
    if (LResult != aReal) break;
  }
  return LResult;
}

// The plain text of sign, digits and scale, every fraction digit written ("-12.3400").
QString PlainText(bool aNegative, QString aDigits, int aScale) {
  if (aScale > 0) {
    if (aDigits.size() <= aScale) aDigits = QString(aScale - aDigits.size() + 1, u'0') + aDigits;
    aDigits.insert(aDigits.size() - aScale, u'.');
  } else if (aScale < 0) {
    aDigits += QString(-aScale, u'0');
  }
  return aNegative ? u'-' + aDigits : aDigits;
}

// DECFLOAT as the server writes it (the scientific form of IEEE 754): plain while the exponent
// is not positive and the number not too small, else one digit, the point and the exponent.
QString DecFloatText(bool aNegative, const QString& aDigits, int aExponent) {
  const int LAdjusted = aExponent + int(aDigits.size()) - 1;
  QString LText;
  if (aExponent <= 0 && LAdjusted >= -6) {
    LText = PlainText(false, aDigits, -aExponent);
  } else {
    LText = aDigits.left(1);
    if (aDigits.size() > 1) LText += u'.' + aDigits.mid(1);
    LText += (LAdjusted < 0 ? QStringLiteral("E-") : QStringLiteral("E+")) + QString::number(qAbs(LAdjusted));
  }
  return aNegative ? u'-' + LText : LText;
}

}  // namespace

TValue MaskedCarriedNumber(const TValue& aValue, const QByteArray& aKey, std::int64_t aMax, bool aDecFloat) {
  TDigits LReal;
  if (!ParseNumber(aValue.AsText(), LReal)) return aValue;  // Infinity, NaN, sNaN: no digits to mask
  TDigits LMasked = LReal;
  // Within 64 bits, as a BIGINT or NUMERIC(18) value masks: one value masks alike wherever keys
  // and relations carry it.
  if (LReal.Exponent <= 0 && LReal.Exponent >= -18 && LReal.Coefficient.size() <= 18) {
    const std::int64_t LUnscaled = (LReal.Negative ? -1 : 1) * LReal.Coefficient.toLongLong();
    const TValue LNumber = LReal.Exponent < 0 ? TValue::Decimal(LUnscaled, -LReal.Exponent) : TValue::Integer(LUnscaled);
    const TValue LResult = MaskedNumber(LNumber, Seed(aKey, TMaskKind::mkNumero, LNumber.TextForm()), aMax);
    const std::int64_t LDrawn = LResult.Kind() == TValueKind::vkDecimal ? LResult.AsDecimal().Unscaled : LResult.AsInteger();
    LMasked.Coefficient = QString::number(LDrawn < 0 ? -LDrawn : LDrawn);
  } else {
    static const QString CInt128Highest = QStringLiteral("170141183460469231731687303715884105727");
    LMasked.Coefficient = DrawnDigits(LReal.Coefficient, Seed(aKey, TMaskKind::mkNumero, aValue.AsText().trimmed()),
                                      aDecFloat ? QString() : CInt128Highest);
  }
  const QString LText = aDecFloat ? DecFloatText(LMasked.Negative, LMasked.Coefficient, LMasked.Exponent)
                                  : PlainText(LMasked.Negative, LMasked.Coefficient, -LMasked.Exponent);
  return TValue::Text(LText);
}

TValue MaskedZonedDate(const TValue& aValue, const QByteArray& aKey) {
  // "yyyy-mm-dd hh:nn:ss.zzzz ZONE": the day changes, the time of day and the zone stay.
  const QString& LText = aValue.AsText();
  TValue LDay;
  if (!ValueFromText(LText.left(10), TValueKind::vkDate, LDay) || !LDay.IsAssigned()) return aValue;
  const QString LSource = LText.left(10);
  QString LMasked;
  AppendIsoDate(LMasked, MaskedDate(LDay, Seed(aKey, TMaskKind::mkData, LSource)).AsDate());
  return TValue::Text(LMasked + LText.mid(10));
}

}  // namespace Corvane::Masking
