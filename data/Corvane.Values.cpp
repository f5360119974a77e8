/*
 * Builds, prints, compares and parses TValue, a tagged value that is unassigned, null of a kind,
 * or assigned with one payload chosen by its kind. Every assigned factory goes through Null and
 * then Assigned, so state and kind are set before a payload member is written. TextForm turns a
 * value into display text with the exact-decimal and ISO helpers that AppendIsoDate and
 * AppendIsoTime also expose. ValueFromText trims its input and runs a parser per kind that accepts
 * the forms ValueTextForm describes. Equality compares state, kind and payload exactly, and values
 * of different kinds are never equal.
 */
#include "Corvane.Values.h"

#include "Corvane.Errors.h"

#include <QDate>
#include <QRegularExpression>

#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Corvane {

// Each enumerator returns inside the switch, so vkUnknown comes back only for a number outside the
// declared enumerators.
QString ValueKindName(TValueKind aKind) {
  switch (aKind) {
    case TValueKind::vkInteger: return QStringLiteral("vkInteger");
    case TValueKind::vkDecimal: return QStringLiteral("vkDecimal");
    case TValueKind::vkFloat: return QStringLiteral("vkFloat");
    case TValueKind::vkDate: return QStringLiteral("vkDate");
    case TValueKind::vkTime: return QStringLiteral("vkTime");
    case TValueKind::vkTimestamp: return QStringLiteral("vkTimestamp");
    case TValueKind::vkText: return QStringLiteral("vkText");
    case TValueKind::vkTextBlob: return QStringLiteral("vkTextBlob");
    case TValueKind::vkBytes: return QStringLiteral("vkBytes");
    case TValueKind::vkBoolean: return QStringLiteral("vkBoolean");
  }
  return QStringLiteral("vkUnknown");
}

QString ValueKindCaption(TValueKind aKind) {
  switch (aKind) {
    case TValueKind::vkInteger: return QStringLiteral("inteiro");
    case TValueKind::vkDecimal: return QStringLiteral("decimal");
    case TValueKind::vkFloat: return QStringLiteral("ponto flutuante");
    case TValueKind::vkDate: return QStringLiteral("data");
    case TValueKind::vkTime: return QStringLiteral("hora");
    case TValueKind::vkTimestamp: return QStringLiteral("data e hora");
    case TValueKind::vkText: return QStringLiteral("texto");
    case TValueKind::vkTextBlob: return QStringLiteral("texto longo");
    case TValueKind::vkBytes: return QStringLiteral("bytes");
    case TValueKind::vkBoolean: return QStringLiteral("logico");
  }
  return QStringLiteral("desconhecido");
}

// The kind is kept on a null so that the item's type can still be asked for; the payload stays the
// zero written by the union's constructor.
TValue TValue::Null(TValueKind aKind) {
  TValue LValue;
  LValue.FState = TState::sNull;
  LValue.FKind = aKind;
  return LValue;
}

// Every assigned factory starts here, so the state and kind are already set when the caller writes
// its payload member.
TValue TValue::Assigned(TValueKind aKind) {
  TValue LValue = Null(aKind);
  LValue.FState = TState::sAssigned;
  return LValue;
}

TValue TValue::Integer(std::int64_t aValue) {
  TValue LValue = Assigned(TValueKind::vkInteger);
  LValue.FPayload.Integer = aValue;
  return LValue;
}

TValue TValue::Decimal(std::int64_t aUnscaled, int aScale) {
  // Scale 0 is tolerated (an integer written as a decimal); beyond 18 digits an int64 cannot
  // hold a meaningful fraction and the text form would be wrong.
  if (aScale < 0 || aScale > 18) throw TArgumentError("Escala decimal invalida: " + QString::number(aScale));
  TValue LValue = Assigned(TValueKind::vkDecimal);
  LValue.FPayload.Integer = aUnscaled;
  // The scale lives outside the union, so a decimal is the pair FPayload.Integer and FScale: 12.50
  // is stored as 1250 with scale 2.
  LValue.FScale = aScale;
  return LValue;
}

TValue TValue::Float(double aValue) {
  TValue LValue = Assigned(TValueKind::vkFloat);
  LValue.FPayload.Float = aValue;
  return LValue;
}

TValue TValue::SingleFloat(float aValue) {
  // Widening a float to double is exact, so AsFloat returns the same number, and only FSingle
  // records where it came from.
  TValue LValue = Float(double(aValue));
  LValue.FSingle = true;
  return LValue;
}

TValue TValue::Date(const TDate& aValue) {
  TValue LValue = Assigned(TValueKind::vkDate);
  // The whole stamp is written before the date part, so the unused time part holds TTime's
  // defaults rather than the bits of the zeroed integer member.
  LValue.FPayload.Stamp = TTimestamp{};
  LValue.FPayload.Stamp.Date = aValue;
  return LValue;
}

TValue TValue::Time(const TTime& aValue) {
  TValue LValue = Assigned(TValueKind::vkTime);
  // As for a date: the unused date part is TDate's default.
  LValue.FPayload.Stamp = TTimestamp{};
  LValue.FPayload.Stamp.Time = aValue;
  return LValue;
}

TValue TValue::Timestamp(const TTimestamp& aValue) {
  TValue LValue = Assigned(TValueKind::vkTimestamp);
  LValue.FPayload.Stamp = aValue;
  return LValue;
}

TValue TValue::Text(const QString& aValue) {
  TValue LValue = Assigned(TValueKind::vkText);
  LValue.FText = aValue;
  return LValue;
}

TValue TValue::TextBlob(const QString& aValue) {
  TValue LValue = Assigned(TValueKind::vkTextBlob);
  LValue.FText = aValue;
  return LValue;
}

TValue TValue::Bytes(const QByteArray& aValue) {
  TValue LValue = Assigned(TValueKind::vkBytes);
  LValue.FBytes = aValue;
  return LValue;
}

TValue TValue::UntranslatedText(TValueKind aKind, const QByteArray& aBytes, const QString& aText) {
  // Only the two text kinds may carry raw bytes; any other kind throws TArgumentError before a
  // value is built.
  if (aKind != TValueKind::vkText && aKind != TValueKind::vkTextBlob)
    throw TArgumentError(QStringLiteral("Texto sem traducao exige vkText ou vkTextBlob."));
  TValue LValue = Assigned(aKind);
  LValue.FText = aText;
  LValue.FBytes = aBytes;
  LValue.FUntranslated = true;
  return LValue;
}

TValue TValue::Boolean(bool aValue) {
  TValue LValue = Assigned(TValueKind::vkBoolean);
  // Stored as 1 or 0 in the integer member, which AsBoolean, TextForm and operator== read.
  LValue.FPayload.Integer = aValue ? 1 : 0;
  return LValue;
}

namespace {

// Writes the digits right to left into a fixed buffer, then pads with zeros to aWidth digits. The
// sign goes before the padding and does not count toward the width, so 5 at width 4 gives 0005 and
// -5 gives -0005.
void AppendPadded(QString& aOut, int aValue, int aWidth) {
  // The magnitude as unsigned: negating the smallest int overflows.
  unsigned LMagnitude = static_cast<unsigned>(aValue);
  if (aValue < 0) {
    aOut += QLatin1Char('-');
    LMagnitude = 0u - LMagnitude;
  }
  // Sixteen places hold the ten digits of the largest 32-bit unsigned magnitude with room for
  // padding; the LAt bound stops a larger width from running past the start of the buffer.
  char LBuffer[16];
  char* LEnd = LBuffer + sizeof LBuffer;
  char* LAt = LEnd;
  do {
    *--LAt = char('0' + LMagnitude % 10);
    LMagnitude /= 10;
  } while (LMagnitude != 0 && LAt > LBuffer);
  while (LEnd - LAt < aWidth && LAt > LBuffer) *--LAt = '0';
  aOut += QLatin1StringView(LAt, LEnd - LAt);
}


// Splits the digits aScale places from the right, first padding with leading zeros so that at
// least one integer digit remains, then drops trailing fraction zeros. For example, -1250 at scale
// 2 gives 1250, splits into 12 and 50, trims to 12.5 and prints -12.5. 5 at scale 3 pads to 0005
// and prints 0.005.
QString DecimalTextForm(std::int64_t aUnscaled, int aScale) {
  // Work on the unsigned magnitude so that INT64_MIN needs no special case.
  const bool LNegative = aUnscaled < 0;
  const std::uint64_t LMagnitude = LNegative ? std::uint64_t(0) - std::uint64_t(aUnscaled) : std::uint64_t(aUnscaled);
  QString LDigits = QString::number(LMagnitude);
  if (aScale > 0) {
    if (LDigits.size() <= aScale) LDigits = QString(aScale - LDigits.size() + 1, QLatin1Char('0')) + LDigits;
    QString LFraction = LDigits.right(aScale);
    LDigits.chop(aScale);
    int LEnd = LFraction.size();
    while (LEnd > 0 && LFraction[LEnd - 1] == QLatin1Char('0')) --LEnd;
    LFraction.truncate(LEnd);
    if (!LFraction.isEmpty()) LDigits += QLatin1Char('.') + LFraction;
  }
  // A zero magnitude gets no sign, so 0 at any scale prints as 0.
  if (LNegative && LMagnitude != 0) LDigits.prepend(QLatin1Char('-'));
  return LDigits;
}

// std::to_chars without a format writes the shortest text that reads back to the same double,
// which fits well within 64 characters.
QString FloatTextForm(double aValue) {
  char LBuffer[64];
  const auto LResult = std::to_chars(LBuffer, LBuffer + sizeof LBuffer, aValue);
  return QString::fromLatin1(LBuffer, int(LResult.ptr - LBuffer));
}

}  // namespace

void AppendIsoDate(QString& aOut, const TDate& aDate) {
  AppendPadded(aOut, aDate.Year, 4);
  aOut += QLatin1Char('-');
  AppendPadded(aOut, aDate.Month, 2);
  aOut += QLatin1Char('-');
  AppendPadded(aOut, aDate.Day, 2);
}

void AppendIsoTime(QString& aOut, const TTime& aTime) {
  AppendPadded(aOut, aTime.Hour, 2);
  aOut += QLatin1Char(':');
  AppendPadded(aOut, aTime.Minute, 2);
  aOut += QLatin1Char(':');
  AppendPadded(aOut, aTime.Second, 2);
  aOut += QLatin1Char('.');
  AppendPadded(aOut, aTime.Millisecond, 3);
  // The tenths digit is written only when nonzero, so 123 ms with tenths 4 prints .1234 and with
  // tenths 0 prints .123; ParseTime reads both back.
  if (aTime.Tenths != 0) AppendPadded(aOut, aTime.Tenths, 1);
}

// Every unit at or below U+0020 counts as blank, so tabs, line breaks and other C0 controls are
// trimmed too; an all-blank text gives an empty string.
QString TrimBlanks(const QString& aText) {
  qsizetype LStart = 0;
  qsizetype LEnd = aText.size();
  while (LStart < LEnd && aText[LStart].unicode() <= 0x20) ++LStart;
  while (LEnd > LStart && aText[LEnd - 1].unicode() <= 0x20) --LEnd;
  return aText.mid(LStart, LEnd - LStart);
}

QString PrintableText(const QString& aText) {
  const auto LIsControl = [](char16_t aUnit) { return aUnit < 0x20 || (aUnit >= 0x7F && aUnit <= 0x9F); };
  // A text with no control units is returned as it is, without building a copy.
  if (std::none_of(aText.begin(), aText.end(), [&](QChar aChar) { return LIsControl(aChar.unicode()); })) return aText;
  QString LResult;
  LResult.reserve(aText.size() + 8);
  for (const QChar LChar : aText) {
    const char16_t LUnit = LChar.unicode();
    if (!LIsControl(LUnit))
      LResult += LChar;
    else if (LUnit == u'\r')
      LResult += QLatin1String("\\r");
    else if (LUnit == u'\n')
      LResult += QLatin1String("\\n");
    else if (LUnit == u'\t')
      LResult += QLatin1String("\\t");
    else {
      constexpr char CHex[] = "0123456789ABCDEF";
      LResult += QLatin1String("\\x");
      // Control units never exceed 0x9F, so the high nibble stays within the table and two digits
      // suffice: unit 0x85 becomes \x85.
      LResult += QLatin1Char(CHex[LUnit >> 4]);
      LResult += QLatin1Char(CHex[LUnit & 0xF]);
    }
  }
  return LResult;
}

QString TValue::TextForm() const {
  // Unassigned and null both give an empty string, as does an empty text value.
  if (FState != TState::sAssigned) return {};
  switch (FKind) {
    case TValueKind::vkInteger: return QString::number(FPayload.Integer);
    case TValueKind::vkDecimal: return DecimalTextForm(FPayload.Integer, FScale);
    case TValueKind::vkFloat: return FloatTextForm(FPayload.Float);
    case TValueKind::vkDate: {
      QString LText;
      AppendIsoDate(LText, FPayload.Stamp.Date);
      return LText;
    }
    case TValueKind::vkTime: {
      QString LText;
      AppendIsoTime(LText, FPayload.Stamp.Time);
      return LText;
    }
    case TValueKind::vkTimestamp: {
      QString LText;
      AppendIsoDate(LText, FPayload.Stamp.Date);
      LText += QLatin1Char(' ');
      AppendIsoTime(LText, FPayload.Stamp.Time);
      return LText;
    }
    case TValueKind::vkText:
    case TValueKind::vkTextBlob: return FText;
    // Upper-case hexadecimal, two digits a byte: the same form ValueFromText accepts for vkBytes.
    case TValueKind::vkBytes: return QString::fromLatin1(FBytes.toHex().toUpper());
    case TValueKind::vkBoolean: return FPayload.Integer != 0 ? QStringLiteral("True") : QStringLiteral("False");
  }
  return {};
}

bool TValue::operator==(const TValue& aOther) const {
  if (FState != aOther.FState) return false;
  // A null is a null whatever item it came from; unassigned carries nothing to compare.
  if (FState != TState::sAssigned) return true;
  if (FKind != aOther.FKind) return false;
  switch (FKind) {
    case TValueKind::vkInteger:
    case TValueKind::vkBoolean: return FPayload.Integer == aOther.FPayload.Integer;
    // Scale counts, so 1.50 (150, scale 2) differs from 1.5 (15, scale 1) although the numbers are
    // equal.
    case TValueKind::vkDecimal: return FPayload.Integer == aOther.FPayload.Integer && FScale == aOther.FScale;
    case TValueKind::vkFloat:
      // Bitwise, so that a NaN equals itself and 0.0 differs from -0.0: values must
      // round-trip exactly, not compare arithmetically.
      return std::memcmp(&FPayload.Float, &aOther.FPayload.Float, sizeof FPayload.Float) == 0;
    case TValueKind::vkDate: return FPayload.Stamp.Date == aOther.FPayload.Stamp.Date;
    case TValueKind::vkTime: return FPayload.Stamp.Time == aOther.FPayload.Stamp.Time;
    case TValueKind::vkTimestamp: return FPayload.Stamp == aOther.FPayload.Stamp;
    case TValueKind::vkText:
    case TValueKind::vkTextBlob:
      // Untranslated text is its bytes: two byte strings may read as one text.
      if (FUntranslated || aOther.FUntranslated) return FUntranslated == aOther.FUntranslated && FBytes == aOther.FBytes;
      return FText == aOther.FText;
    case TValueKind::vkBytes: return FBytes == aOther.FBytes;
  }
  return false;
}

namespace {

// An optional "-", digits, and with aFraction an optional "." and more digits: the unscaled
// integer and the number of fraction digits.
bool ParseExact(const QString& aText, bool aFraction, std::int64_t& aUnscaled, int& aScale) {
  // Both patterns also accept a leading plus. LDecimal lets either side of the dot be empty, so
  // 5., .5 and a lone dot all match, and the empty-digits check rejects the lone dot.
  static const QRegularExpression LInteger(QStringLiteral("^([-+]?)([0-9]+)$"));
  static const QRegularExpression LDecimal(QStringLiteral("^([-+]?)([0-9]*)(?:\\.([0-9]*))?$"));
  const QRegularExpressionMatch LMatch = (aFraction ? LDecimal : LInteger).match(aText);
  if (!LMatch.hasMatch()) return false;
  // Integer and fraction digits are joined so one loop builds the unscaled value: 12.50 gives the
  // digits 1250 and scale 2.
  const QString LDigits = LMatch.captured(2) + LMatch.captured(3);
  // More than 18 fraction digits is refused, the same limit Decimal puts on the scale.
  if (LDigits.isEmpty() || LMatch.captured(3).size() > 18) return false;
  aScale = int(LMatch.captured(3).size());
  // Accumulated negatively, so that the smallest 64-bit value fits.
  std::int64_t LValue = 0;
  for (const QChar LDigit : LDigits)
    if (__builtin_mul_overflow(LValue, 10, &LValue) || __builtin_sub_overflow(LValue, LDigit.unicode() - u'0', &LValue))
      return false;
  // A plus or no sign negates the negative total; the one total with no positive counterpart fails
  // instead of overflowing.
  if (LMatch.captured(1) != QLatin1String("-")) {
    if (LValue == std::numeric_limits<std::int64_t>::min()) return false;
    LValue = -LValue;
  }
  aUnscaled = LValue;
  return true;
}

bool ParseTime(const QString& aText, TTime& aTime) {
  static const QRegularExpression LPattern(QStringLiteral("^([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\\.([0-9]{1,4}))?$"));
  const QRegularExpressionMatch LMatch = LPattern.match(aText);
  if (!LMatch.hasMatch()) return false;
  // Fraction digits as Firebird reads them: ".5" is half a second.
  const int LFraction = LMatch.captured(4).leftJustified(4, QLatin1Char('0')).toInt();
  aTime = TTime{LMatch.captured(1).toInt(), LMatch.captured(2).toInt(), LMatch.captured(3).toInt(), LFraction / 10,
                LFraction % 10};
  // The pattern only limits each field to two digits; these checks reject values such as 24 hours
  // or 60 minutes.
  return aTime.Hour <= 23 && aTime.Minute <= 59 && aTime.Second <= 59;
}

bool ParseDate(const QString& aText, TDate& aDate) {
  static const QRegularExpression LPattern(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})$"));
  const QRegularExpressionMatch LMatch = LPattern.match(aText);
  if (!LMatch.hasMatch()) return false;
  aDate = TDate{LMatch.captured(1).toInt(), LMatch.captured(2).toInt(), LMatch.captured(3).toInt()};
  // QDate rejects impossible days such as February 30 and months such as 13; year 0 is refused
  // separately.
  return aDate.Year >= 1 && QDate(aDate.Year, aDate.Month, aDate.Day).isValid();
}

}  // namespace

bool ValueFromText(const QString& aText, TValueKind aKind, TValue& aValue) {
  // Every parser below reads the trimmed text except the text kinds, which take aText as given.
  const QString LText = TrimBlanks(aText);
  switch (aKind) {
    case TValueKind::vkInteger:
    case TValueKind::vkDecimal: {
      std::int64_t LUnscaled = 0;
      int LScale = 0;
      // Both numeric kinds parse with a fraction allowed; the integer case is narrowed afterwards.
      if (!ParseExact(LText, true, LUnscaled, LScale)) return false;
      // An integer may be written with a fraction of zeros ("7.00").
      while (aKind == TValueKind::vkInteger && LScale > 0 && LUnscaled % 10 == 0) {
        // Trailing zeros are removed one at a time: 7.00 becomes 700 at scale 2, then 70 at scale
        // 1, then 7 at scale 0. 7.50 stops at 75 at scale 1 and is refused.
        LUnscaled /= 10;
        --LScale;
      }
      if (aKind == TValueKind::vkInteger && LScale > 0) return false;
      // A vkDecimal request without fraction digits gives a vkInteger value: 12 becomes
      // Integer(12), not Decimal(12, 0).
      aValue = LScale == 0 ? TValue::Integer(LUnscaled) : TValue::Decimal(LUnscaled, LScale);
      return true;
    }
    case TValueKind::vkFloat: {
      // The pattern admits only a sign, digits, a dot and an exponent, so inf, nan and hexadecimal
      // forms are refused before from_chars, and the Latin-1 conversion loses nothing.
      static const QRegularExpression LPattern(QStringLiteral("^[-+]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][-+]?[0-9]+)?$"));
      if (!LPattern.match(LText).hasMatch()) return false;
      // A leading plus is dropped because std::from_chars does not accept one.
      const QByteArray LBytes = LText.toLatin1().mid(LText.startsWith(u'+') ? 1 : 0);
      double LNumber = 0;
      const auto LResult = std::from_chars(LBytes.constData(), LBytes.constData() + LBytes.size(), LNumber);
      // An exponent out of range fails on the error code or the finiteness check, and a partial
      // read fails the end-pointer check.
      if (LResult.ec != std::errc() || LResult.ptr != LBytes.constData() + LBytes.size() || !std::isfinite(LNumber))
        return false;
      aValue = TValue::Float(LNumber);
      return true;
    }
    case TValueKind::vkDate: {
      TDate LDate;
      if (!ParseDate(LText, LDate)) return false;
      aValue = TValue::Date(LDate);
      return true;
    }
    case TValueKind::vkTime: {
      TTime LTime;
      if (!ParseTime(LText, LTime)) return false;
      aValue = TValue::Time(LTime);
      return true;
    }
    case TValueKind::vkTimestamp: {
      TTimestamp LStamp;
      // Position 10 is the separator after a ten-character date, so both 2024-01-31T13:45:00 and
      // 2024-01-31 13:45:00 split into a date and a time.
      if (LText.size() < 11 || (LText[10] != u' ' && LText[10] != u'T') || !ParseDate(LText.left(10), LStamp.Date) ||
          !ParseTime(LText.mid(11), LStamp.Time))
        return false;
      aValue = TValue::Timestamp(LStamp);
      return true;
    }
    case TValueKind::vkBoolean:
      // Case is ignored, so TRUE and False also parse; other spellings such as 1 or yes do not.
      if (LText.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        aValue = TValue::Boolean(true);
        return true;
      }
      if (LText.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        aValue = TValue::Boolean(false);
        return true;
      }
      return false;
    case TValueKind::vkBytes: {
      // An even number of hexadecimal digits is required; an empty text matches and gives empty
      // bytes.
      static const QRegularExpression LPattern(QStringLiteral("^([0-9A-Fa-f]{2})*$"));
      if (!LPattern.match(LText).hasMatch()) return false;
      aValue = TValue::Bytes(QByteArray::fromHex(LText.toLatin1()));
      return true;
    }
    case TValueKind::vkText:
    // Both text kinds give a vkText value built from the untrimmed text.
    case TValueKind::vkTextBlob: aValue = TValue::Text(aText); return true;
  }
  return false;
}

// Each example given here is a form that ValueFromText accepts for the same kind.
QString ValueTextForm(TValueKind aKind) {
  switch (aKind) {
    case TValueKind::vkInteger: return QStringLiteral("numero inteiro, ex.: -12");
    case TValueKind::vkDecimal: return QStringLiteral("numero com ponto decimal, ex.: -12.50");
    case TValueKind::vkFloat: return QStringLiteral("numero com ponto decimal, ex.: -12.5 ou 1.5E-3");
    case TValueKind::vkDate: return QStringLiteral("data AAAA-MM-DD, ex.: 2024-01-31");
    case TValueKind::vkTime: return QStringLiteral("hora HH:MM:SS[.ffff], ex.: 13:45:00");
    case TValueKind::vkTimestamp: return QStringLiteral("data e hora AAAA-MM-DD HH:MM:SS[.ffff], ex.: 2024-01-31 13:45:00");
    case TValueKind::vkBoolean: return QStringLiteral("true ou false");
    case TValueKind::vkBytes: return QStringLiteral("bytes em hexadecimal, ex.: 0AFF");
    case TValueKind::vkText:
    case TValueKind::vkTextBlob: return QStringLiteral("texto");
  }
  return QString();
}

}  // namespace Corvane
