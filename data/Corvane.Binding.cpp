// Parameter binding: each value of a query is converted to the type the server described for
// its position, or refused with a message naming the parameter.
#include "Corvane.DatabaseInternal.h"

#include <QDate>
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

namespace Corvane {

using Db::TParamType;

namespace {

// Entry n holds 10^n for n from 0 to 18; 10^18 is the largest power of ten an int64 can hold, so
// callers must keep shifts and scales within 18 or handle larger ones separately.
constexpr std::int64_t CPowersOfTen[19] = {1LL,
                                            10LL,
                                            100LL,
                                            1000LL,
                                            10000LL,
                                            100000LL,
                                            1000000LL,
                                            10000000LL,
                                            100000000LL,
                                            1000000000LL,
                                            10000000000LL,
                                            100000000000LL,
                                            1000000000000LL,
                                            10000000000000LL,
                                            100000000000000LL,
                                            1000000000000000LL,
                                            10000000000000000LL,
                                            100000000000000000LL,
                                            1000000000000000000LL};

// aUnscaled * 10^-aFromScale expressed with aToScale fraction digits, only when exact.
bool Rescale(std::int64_t aUnscaled, int aFromScale, int aToScale, std::int64_t& aOut) {
  if (aFromScale == aToScale) {
    aOut = aUnscaled;
    return true;
  }
  // Raising the scale multiplies, for example 35 at scale 1 (3.5) to scale 3 gives 3500; an
  // overflowing product returns false instead of wrapping.
  if (aFromScale < aToScale) {
    const int LShift = aToScale - aFromScale;
    // A factor of 10^19 or more overflows for any nonzero value, so only zero survives such a
    // shift.
    if (LShift > 18) return aUnscaled == 0 ? (aOut = 0, true) : false;
    return !__builtin_mul_overflow(aUnscaled, CPowersOfTen[LShift], &aOut);
  }
  // Lowering the scale divides, and only when the dropped digits are zeros: 3500 at scale 3 to
  // scale 1 gives 35, while 3510 leaves remainder 10 and fails.
  const int LShift = aFromScale - aToScale;
  // A nonzero int64 is smaller in magnitude than 10^19, so no divisor that large can divide it
  // exactly; only zero rescales.
  if (LShift > 18) return aUnscaled == 0 ? (aOut = 0, true) : false;
  if (aUnscaled % CPowersOfTen[LShift] != 0) return false;
  aOut = aUnscaled / CPowersOfTen[LShift];
  return true;
}

// A text holding a plain decimal number ("-12", "3.50", " 7 ") as an integer with aScale
// fraction digits; false when it is no such number, not exact at that scale, or too large.
bool ParseScaled(const QString& aText, int aScale, std::int64_t& aOut) {
  const QString LText = aText.trimmed();
  qsizetype LIndex = 0;
  bool LNegative = false;
  if (LIndex < LText.size() && (LText[LIndex] == u'-' || LText[LIndex] == u'+')) {
    LNegative = LText[LIndex] == u'-';
    ++LIndex;
  }
  // The magnitude is built in 128 bits, so the check against LLimit cannot overflow: it never
  // exceeds 2^63 before the next multiply by 10.
  unsigned __int128 LMagnitude = 0;
  using TWide = unsigned __int128;
  // The limit is 2^63, one past the int64 maximum, so that the int64 minimum can still be accepted
  // when the sign is negative.
  const TWide LLimit = TWide(std::numeric_limits<std::int64_t>::max()) + 1;
  int LDigits = 0;
  int LFractionDigits = 0;
  bool LInFraction = false;
  for (; LIndex < LText.size(); ++LIndex) {
    const char16_t LUnit = LText[LIndex].unicode();
    // Only the first point opens the fraction; a second one falls through to the digit test and is
    // rejected. "5." and ".5" both parse, while a lone sign or point has no digits and fails.
    if (LUnit == u'.' && !LInFraction) {
      LInFraction = true;
      continue;
    }
    if (LUnit < u'0' || LUnit > u'9') return false;
    ++LDigits;
    const unsigned LDigit = unsigned(LUnit - u'0');
    if (LInFraction) {
      // Fraction digits past aScale are accepted only when they are zero: "3.500" at scale 2 gives
      // 350, "3.505" fails.
      if (LFractionDigits >= aScale) {
        if (LDigit != 0) return false;  // would lose a digit
        continue;
      }
      ++LFractionDigits;
    }
    LMagnitude = LMagnitude * 10 + LDigit;
    if (LMagnitude > LLimit) return false;
  }
  if (LDigits == 0) return false;
  // Missing fraction digits are padded: "3.5" at scale 2 becomes 35 and then 350.
  for (; LFractionDigits < aScale; ++LFractionDigits) {
    LMagnitude *= 10;
    if (LMagnitude > LLimit) return false;
  }
  if (LNegative) {
    // -2^63 cannot be produced by negating an int64, so that one magnitude is mapped to the
    // minimum directly.
    if (LMagnitude == LLimit) {
      aOut = std::numeric_limits<std::int64_t>::min();
      return true;
    }
    aOut = -std::int64_t(LMagnitude);
    return true;
  }
  if (LMagnitude == LLimit) return false;
  aOut = std::int64_t(LMagnitude);
  return true;
}

// The exact number with aScale fraction digits that the server finds equal to aValue when it
// compares the two: it turns the exact number into a double (the integer to the nearest
// double, divided by 10^aScale) and compares doubles. False when no such number exists.
bool FloatAsScaled(double aValue, int aScale, std::int64_t& aOut) {
  // Values of magnitude 2^63 or more already have an integer part that no int64 holds; scales over
  // 18 have no entry in the powers table.
  if (!std::isfinite(aValue) || aScale > 18 || std::fabs(aValue) >= 0x1p63) return false;
  char LText[400];  // 19 integer digits at most, a sign, a point and aScale digits
  // Fixed format with precision aScale rounds the double to aScale fraction digits, for example
  // 0.1 at scale 2 gives "0.10".
  const auto LResult = std::to_chars(LText, LText + sizeof LText, aValue, std::chars_format::fixed, aScale);
  if (LResult.ec != std::errc()) return false;
  if (!ParseScaled(QString::fromLatin1(LText, LResult.ptr - LText), aScale, aOut)) return false;
  // The candidate is turned back into a double the way the comparison does. 0.1 at scale 2 gives
  // 10, and 10 / 100 is again 0.1, so it is accepted; 1.0 / 3 at scale 2 gives 33, and 0.33
  // differs, so nothing equals it.
  double LBack = double(aOut);
  if (aScale > 0) LBack /= double(CPowersOfTen[aScale]);
  return LBack == aValue;
}

// Years are limited to 1 through 9999; QDate rejects days a month does not have, such as 30
// February.
bool ValidDate(const TDate& aDate) {
  return aDate.Year >= 1 && aDate.Year <= 9999 && QDate(aDate.Year, aDate.Month, aDate.Day).isValid();
}

// Tenths are a fourth fraction digit below the milliseconds, which the bind routines add to the
// encoded time in ten-thousandths of a second.
bool ValidTime(const TTime& aTime) {
  return aTime.Hour >= 0 && aTime.Hour <= 23 && aTime.Minute >= 0 && aTime.Minute <= 59 && aTime.Second >= 0 &&
         aTime.Second <= 59 && aTime.Millisecond >= 0 && aTime.Millisecond <= 999 && aTime.Tenths >= 0 &&
         aTime.Tenths <= 9;
}

}  // namespace

// FPositionParam maps a placeholder position to its parameter index; an uncaptioned parameter gets
// a generic phrase.
QString TDbQuery::TImpl::PositionCaption(int aPosition) const {
  const QString LCaption = FParamCaptions.value(FPositionParam[std::size_t(aPosition)]);
  return LCaption.isEmpty() ? QStringLiteral("um parametro da consulta") : LCaption;
}

// Always throws, so callers that do not return after calling it rely on the exception; the error
// carries the parameter index, and the message carries the value's kind and text.
void TDbQuery::TImpl::BindFailure(int aPosition, const TValue& aValue) const {
  throw TParameterError("Valor invalido para " + PositionCaption(aPosition) + " (" + ValueKindCaption(aValue.Kind()) +
                            "): " + aValue.TextForm(),
                        FPositionParam[std::size_t(aPosition)]);
}

// A number that no value of the parameter's type equals: a lookup binds NULL, which equals
// nothing, as the server's own comparison would find nothing; elsewhere it cannot be bound.
void TDbQuery::TImpl::NoEqualValue(int aPosition, const TValue& aValue) {
  const TValueKind LKind = aValue.Kind();
  // Only a lookup with a numeric value reaches the indicator line; in every other case BindFailure
  // throws first.
  if (!FLookup || (LKind != TValueKind::vkInteger && LKind != TValueKind::vkDecimal && LKind != TValueKind::vkFloat))
    BindFailure(aPosition, aValue);
  FInIndicators[std::size_t(aPosition)] = -1;
}

// Each position keeps its own buffer, which grows and never shrinks; sqldata points into it after
// the bind returns, so the buffer must not be resized in between.
char* TDbQuery::TImpl::Storage(int aPosition, std::size_t aBytes) {
  std::vector<char>& LData = FInData[std::size_t(aPosition)];
  if (LData.size() < aBytes) LData.resize(aBytes);
  return LData.data();
}

void TDbQuery::TImpl::StoreText(int aPosition, XSQLVAR& aVar, const QByteArray& aBytes, const TValue& aValue) {
  if (aBytes.size() > 32765) BindFailure(aPosition, aValue);
  // Sent as a VARCHAR of exactly these bytes: the server converts it to the parameter's
  // type and refuses, with its own message, a value that does not fit.
  char* LData = Storage(aPosition, std::size_t(aBytes.size()) + 2);
  // VARCHAR layout: a two-byte length followed by the bytes, with no terminator.
  const ISC_USHORT LLength = ISC_USHORT(aBytes.size());
  std::memcpy(LData, &LLength, sizeof LLength);
  if (!aBytes.isEmpty()) std::memcpy(LData + 2, aBytes.constData(), std::size_t(aBytes.size()));
  // Overrides the type BindOne copied from the description; the bit 1 keeps the indicator in use.
  aVar.sqltype = SQL_VARYING | 1;
  aVar.sqllen = short(aBytes.size());
  aVar.sqlscale = 0;
  aVar.sqldata = LData;
}

void TDbQuery::TImpl::StoreBlob(int aPosition, XSQLVAR& aVar, const QByteArray& aBytes) {
  TDbConnection::TImpl& LConnection = *FConnection;
  const Fb::TApi& LApi = Fb::Api();
  Fb::TBlob LBlob;
  ISC_QUAD LId{};
  Fb::TStatus LStatus;
  // The gate is held across create, write and close, so the blob is written in one uninterrupted
  // sequence.
  const Fb::TCallGate::TCall LCall(LConnection.FGate, false);
  LApi.FCreateBlob2(LStatus.Get(), LConnection.FAttachment.Ptr(), LConnection.FTransaction.Ptr(), LBlob.Ptr(), &LId, 0,
                    nullptr);
  if (LStatus.Failed()) {
    LBlob.Forget();
    Fb::RaiseStatus(LStatus.FVector);
  }
  for (qsizetype LOffset = 0; LOffset < aBytes.size();) {
    // Segments are at most 32768 bytes so that each length fits the unsigned short: 70000 bytes go
    // out as 32768, 32768 and 4464. Empty data writes no segment but still creates an empty blob.
    const unsigned short LChunk = static_cast<unsigned short>(std::min<qsizetype>(aBytes.size() - LOffset, 32768));
    LApi.FPutSegment(LStatus.Get(), LBlob.Ptr(), LChunk, aBytes.constData() + LOffset);
    Fb::Check(LStatus);
    LOffset += LChunk;
  }
  LApi.FCloseBlob(LStatus.Get(), LBlob.Ptr());
  Fb::Check(LStatus);
  LBlob.Forget();
  // Only the eight-byte blob id becomes the parameter's value.
  char* LData = Storage(aPosition, sizeof(ISC_QUAD));
  std::memcpy(LData, &LId, sizeof LId);
  aVar.sqldata = LData;
}

template <typename TNumber>
void TDbQuery::TImpl::StoreNumber(int aPosition, XSQLVAR& aVar, TNumber aValue) {
  // memcpy puts the native bytes into a char buffer without any alignment requirement; sqllen
  // keeps the length BindOne copied from the description.
  char* LData = Storage(aPosition, sizeof(TNumber));
  std::memcpy(LData, &aValue, sizeof aValue);
  aVar.sqldata = LData;
}

// SMALLINT, INTEGER, BIGINT and the NUMERIC and DECIMAL stored in them: only an exact value binds.
void TDbQuery::TImpl::BindExactNumber(int aPosition, XSQLVAR& aVar, const TParamType& aType, const TValue& aValue) {
  const TValueKind LKind = aValue.Kind();
  // The server gives the scale as minus the fraction digits: NUMERIC(9,2) has scale -2, so LScale
  // is 2.
  const int LScale = -aType.FScale;
  std::int64_t LUnscaled = 0;
  bool LOk = false;
  // Each kind becomes an unscaled integer at LScale. With LScale 2, the integer 7 gives 700, the
  // decimal 3.5 (35 at scale 1) gives 350, the double 0.1 gives 10 and the text " 1.50 " gives
  // 150. Any other kind leaves LOk false.
  if (LKind == TValueKind::vkInteger)
    LOk = Rescale(aValue.AsInteger(), 0, LScale, LUnscaled);
  else if (LKind == TValueKind::vkDecimal)
    LOk = Rescale(aValue.AsDecimal().Unscaled, aValue.AsDecimal().Scale, LScale, LUnscaled);
  else if (LKind == TValueKind::vkFloat)
    LOk = LScale >= 0 && FloatAsScaled(aValue.AsFloat(), LScale, LUnscaled);
  else if (LKind == TValueKind::vkText)
    LOk = ParseScaled(aValue.AsText(), LScale, LUnscaled);
  // A text that does not parse, or any other kind, ends in NoEqualValue, and since it is not a
  // number there, it throws. Numbers that are not exact at this scale bind NULL in a lookup.
  if (!LOk || LScale < 0) {
    NoEqualValue(aPosition, aValue);
    return;
  }
  // The width is checked per storage type: 40000 does not fit SMALLINT's 32767 and is treated as
  // having no equal value. INT64 and QUAD keep all eight bytes.
  if (aType.FType == SQL_SHORT) {
    if (LUnscaled < std::numeric_limits<std::int16_t>::min() || LUnscaled > std::numeric_limits<std::int16_t>::max())
      NoEqualValue(aPosition, aValue);
    else
      StoreNumber(aPosition, aVar, std::int16_t(LUnscaled));
  } else if (aType.FType == SQL_LONG) {
    if (LUnscaled < std::numeric_limits<std::int32_t>::min() || LUnscaled > std::numeric_limits<std::int32_t>::max())
      NoEqualValue(aPosition, aValue);
    else
      StoreNumber(aPosition, aVar, std::int32_t(LUnscaled));
  } else {
    StoreNumber(aPosition, aVar, LUnscaled);
  }
}

// FLOAT and DOUBLE PRECISION.
void TDbQuery::TImpl::BindFloatNumber(int aPosition, XSQLVAR& aVar, const TParamType& aType, const TValue& aValue) {
  const TValueKind LKind = aValue.Kind();
  double LNumber = 0;
  if (LKind == TValueKind::vkFloat) {
    LNumber = aValue.AsFloat();
  } else if (LKind == TValueKind::vkInteger || LKind == TValueKind::vkDecimal) {
    // Through the exact decimal text, so that the result is correctly rounded.
    const QByteArray LText = aValue.TextForm().toLatin1();
    // TextForm holds the exact decimal, and from_chars rounds it once, to the nearest double.
    std::from_chars(LText.constData(), LText.constData() + LText.size(), LNumber);
  } else {
    BindFailure(aPosition, aValue);
  }
  if (aType.FType == SQL_FLOAT) {
    // Finite values beyond the float range, such as 1e39, can be no FLOAT; infinities and NaN fall
    // through to the store.
    if (std::isfinite(LNumber) && std::fabs(LNumber) > double(FLT_MAX))
      NoEqualValue(aPosition, aValue);
    else if (FLookup && double(float(LNumber)) != LNumber && !std::isnan(LNumber))
      FInIndicators[std::size_t(aPosition)] = -1;  // no FLOAT equals it; rounding would match another value
    else
      StoreNumber(aPosition, aVar, float(LNumber));
  } else {
    StoreNumber(aPosition, aVar, LNumber);
  }
}

void TDbQuery::TImpl::BindDate(int aPosition, XSQLVAR& aVar, const TValue& aValue) {
  // BindFailure throws, so AsDate is never read from a value of another kind or an invalid date.
  if (aValue.Kind() != TValueKind::vkDate || !ValidDate(aValue.AsDate())) BindFailure(aPosition, aValue);
  // The tm structure counts years from 1900 and months from 0; the encoder reads only these three
  // fields.
  std::tm LTm{};
  LTm.tm_year = aValue.AsDate().Year - 1900;
  LTm.tm_mon = aValue.AsDate().Month - 1;
  LTm.tm_mday = aValue.AsDate().Day;
  ISC_DATE LDate = 0;
  Fb::Api().FEncodeSqlDate(&LTm, &LDate);
  StoreNumber(aPosition, aVar, LDate);
}

void TDbQuery::TImpl::BindTime(int aPosition, XSQLVAR& aVar, const TValue& aValue) {
  if (aValue.Kind() != TValueKind::vkTime || !ValidTime(aValue.AsTime())) BindFailure(aPosition, aValue);
  const TTime LTime = aValue.AsTime();
  std::tm LTm{};
  LTm.tm_hour = LTime.Hour;
  LTm.tm_min = LTime.Minute;
  LTm.tm_sec = LTime.Second;
  ISC_TIME LEncoded = 0;
  Fb::Api().FEncodeSqlTime(&LTm, &LEncoded);
  // The encoder takes whole seconds, so the fraction is added in ten-thousandths: 123 ms and 4
  // tenths add 1234.
  LEncoded += ISC_TIME(LTime.Millisecond) * 10 + ISC_TIME(LTime.Tenths);
  StoreNumber(aPosition, aVar, LEncoded);
}

void TDbQuery::TImpl::BindTimestamp(int aPosition, XSQLVAR& aVar, const TValue& aValue) {
  const TValueKind LKind = aValue.Kind();
  TTimestamp LStamp;
  if (LKind == TValueKind::vkTimestamp)
    LStamp = aValue.AsTimestamp();
  else if (LKind == TValueKind::vkDate)
    LStamp.Date = aValue.AsDate();
  else
    BindFailure(aPosition, aValue);
  if (!ValidDate(LStamp.Date) || !ValidTime(LStamp.Time)) BindFailure(aPosition, aValue);
  std::tm LTm{};
  LTm.tm_year = LStamp.Date.Year - 1900;
  LTm.tm_mon = LStamp.Date.Month - 1;
  LTm.tm_mday = LStamp.Date.Day;
  LTm.tm_hour = LStamp.Time.Hour;
  LTm.tm_min = LStamp.Time.Minute;
  LTm.tm_sec = LStamp.Time.Second;
  ISC_TIMESTAMP LEncoded{};
  Fb::Api().FEncodeTimestamp(&LTm, &LEncoded);
  LEncoded.timestamp_time += ISC_TIME(LStamp.Time.Millisecond) * 10 + ISC_TIME(LStamp.Time.Tenths);
  StoreNumber(aPosition, aVar, LEncoded);
}

// CHAR and VARCHAR.
void TDbQuery::TImpl::BindText(int aPosition, XSQLVAR& aVar, const TParamType& aType, const TValue& aValue) {
  const TValueKind LKind = aValue.Kind();
  // The low byte of the subtype is the character set id.
  const int LCharset = aType.FSubType & 0xFF;
  QByteArray LBytes;
  // NONE and OCTETS compare bytes as they are: untranslated text and bytes go unchanged.
  const bool LAsIs = aValue.IsUntranslated() || LKind == TValueKind::vkBytes;
  // OCTETS always takes raw bytes and refuses translated text; NONE takes raw bytes only when the
  // value is untranslated or is bytes, and otherwise encodes like any other set.
  if (LCharset == Db::CCharsetOctets || (LCharset == Db::CCharsetNone && LAsIs)) {
    if (!LAsIs) BindFailure(aPosition, aValue);
    LBytes = aValue.AsBytes();
  } else {
    QString LText;
    // An integer binds as its decimal text; every other kind is refused.
    if (LKind == TValueKind::vkText || LKind == TValueKind::vkTextBlob)
      LText = aValue.AsText();
    else if (LKind == TValueKind::vkInteger)
      LText = aValue.TextForm();
    else
      BindFailure(aPosition, aValue);
    // UTF8 and UNICODE_FSS parameters are encoded as UTF-8; every other set uses the connection's
    // encoding.
    TTextEncoding& LEncoding = (LCharset == Db::CCharsetUtf8 || LCharset == Db::CCharsetUnicodeFss)
                                   ? *FConnection->FUtf8
                                   : FConnection->ConnectionEncoding();
    if (!LEncoding.TryEncode(LText, LBytes))
      throw TParameterError("Texto nao representavel no conjunto de caracteres da conexao em " +
                                PositionCaption(aPosition),
                            FPositionParam[std::size_t(aPosition)]);
    // A named text longer than its column can never be one of its values: say so, in its words.
    const QString LCaption = FParamCaptions.value(FPositionParam[std::size_t(aPosition)]);
    // FLength counts bytes, so it is divided by the set's widest character: a UTF8 VARCHAR(10) has
    // length 40, which gives 10 characters.
    const int LPerChar = LCharset == Db::CCharsetUtf8 ? 4 : LCharset == Db::CCharsetUnicodeFss ? 3 : 1;
    const int LMost = aType.FLength / LPerChar;
    if (!LCaption.isEmpty() && (aType.FType == SQL_TEXT || aType.FType == SQL_VARYING) && LMost > 0) {
      qsizetype LLength = LText.size();
      while (LLength > 0 && LText[LLength - 1] == u' ') --LLength;  // the server ignores trailing blanks
      // toUcs4 counts code points, so a surrogate pair counts as one character. With a limit of 3,
      // "abc  " passes because its trailing blanks are dropped first.
      if (QStringView(LText).left(LLength).toUcs4().size() > LMost)
        throw TParameterError(LCaption + " tem no maximo " + QString::number(LMost) + " caracteres: " + LText,
                              FPositionParam[std::size_t(aPosition)]);
    }
  }
  StoreText(aPosition, aVar, LBytes, aValue);
}

void TDbQuery::TImpl::BindBlob(int aPosition, XSQLVAR& aVar, const TParamType& aType, const TValue& aValue) {
  const TValueKind LKind = aValue.Kind();
  QByteArray LBytes;
  // A text blob needs a text value; any other blob subtype needs bytes.
  if (aType.FSubType == isc_blob_text) {
    if (LKind != TValueKind::vkText && LKind != TValueKind::vkTextBlob) BindFailure(aPosition, aValue);
    // For blobs, the low byte of the scale field holds the character set. Untranslated text goes
    // raw into a NONE blob; every other text goes through the connection's encoding.
    if (aValue.IsUntranslated() && (aType.FScale & 0xFF) == Db::CCharsetNone)
      LBytes = aValue.AsBytes();
    else if (!FConnection->ConnectionEncoding().TryEncode(aValue.AsText(), LBytes))
      throw TParameterError("Texto nao representavel no conjunto de caracteres da conexao em " +
                                PositionCaption(aPosition),
                            FPositionParam[std::size_t(aPosition)]);
  } else {
    if (LKind != TValueKind::vkBytes) BindFailure(aPosition, aValue);
    LBytes = aValue.AsBytes();
  }
  StoreBlob(aPosition, aVar, LBytes);
}

void TDbQuery::TImpl::BindBoolean(int aPosition, XSQLVAR& aVar, const TValue& aValue) {
  if (aValue.Kind() != TValueKind::vkBoolean) BindFailure(aPosition, aValue);
  // Stored as a single byte, 1 or 0.
  StoreNumber(aPosition, aVar, static_cast<unsigned char>(aValue.AsBoolean() ? 1 : 0));
}

void TDbQuery::TImpl::BindOne(int aPosition) {
  // The value comes through the position-to-parameter map, so a parameter used at several
  // placeholders is bound once at each of them.
  const TValue& LValue = FParamValues[std::size_t(FPositionParam[std::size_t(aPosition)])];
  const TParamType& LType = FParamTypes[std::size_t(aPosition)];
  XSQLVAR& LVar = FIn.Var(aPosition);
  // The described type, scale, subtype and length are copied first; bit 1 makes the server honour
  // sqlind. StoreText replaces the type with VARCHAR.
  LVar.sqltype = short(LType.FType | 1);
  LVar.sqlscale = LType.FScale;
  LVar.sqlsubtype = LType.FSubType;
  LVar.sqllen = LType.FLength;
  short& LIndicator = FInIndicators[std::size_t(aPosition)];
  LVar.sqlind = &LIndicator;
  // An eight-byte buffer is reserved up front, so sqldata is set even for NULL and SQL_NULL
  // parameters.
  LVar.sqldata = Storage(aPosition, 8);
  // A parameter never assigned is an error, distinct from an explicit NULL.
  if (LValue.IsUnassigned()) throw TCorvaneError("Parametro sem valor: " + PositionCaption(aPosition));
  if (LValue.IsNull()) {
    LIndicator = -1;
    return;
  }
  // The indicator is cleared first because NoEqualValue and the float lookup case may set it back
  // to -1.
  LIndicator = 0;
  switch (LType.FType) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
    case SQL_QUAD: BindExactNumber(aPosition, LVar, LType, LValue); return;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: BindFloatNumber(aPosition, LVar, LType, LValue); return;
    case SQL_TYPE_DATE: BindDate(aPosition, LVar, LValue); return;
    case SQL_TYPE_TIME: BindTime(aPosition, LVar, LValue); return;
    case SQL_TIMESTAMP: BindTimestamp(aPosition, LVar, LValue); return;
    case SQL_TEXT:
    case SQL_VARYING: BindText(aPosition, LVar, LType, LValue); return;
    case SQL_BLOB: BindBlob(aPosition, LVar, LType, LValue); return;
    case SQL_BOOLEAN: BindBoolean(aPosition, LVar, LValue); return;
    case SQL_NULL:
      // Only the indicator matters ("? IS NULL").
      return;
    default: throw TCorvaneError("Tipo de parametro nao suportado em " + PositionCaption(aPosition));
  }
}

void TDbQuery::TImpl::Bind() {
  // Positions are bound in order; the first failure throws and stops the loop, while earlier
  // positions keep their buffers.
  for (int I = 0; I < FIn.Count(); ++I) BindOne(I);
}

}  // namespace Corvane
