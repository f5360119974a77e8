/*
 * Holds the value helpers the replay uses for checks and messages. SameValue compares a written
 * value with the one read back according to the column's type, and Shown gives a short printable
 * form for errors. AppendKeyPart builds key text in which values that compare equal give the same
 * text. CatalogueName trims catalogue padding, Carried swaps wide text between text and BLOB text,
 * and RecordFailure aborts the run naming a record.
 */
#include "Corvane.ReplayRecords.h"

#include <QCryptographicHash>
#include <charconv>
#include <cstring>

namespace Corvane::Replay {

// Always throws, numbering records from 1, so Index 0 reads "Registro 1".
void RecordFailure(const TPending& aRecord, const QString& aMessage) {
  throw TCorvaneError("Registro " + QString::number(aRecord.Index + 1) + " (" + aRecord.Description +
                      ") falhou, nada foi gravado: " + aMessage);
}

namespace {

// A number's text as one spelling of its value: sign, the coefficient's digits without leading
// or trailing zeros, and the exponent of its last digit ("-1.2300" and "-123E-2" are both
// "-123e-2", zero of any sign or exponent "0"). Special values (NaN, Infinity) and text that is
// no number stay as they are, lowered, compared as text.
QString ValueSpelling(QStringView aText) {
  // Leading zeros are never kept and each fractional digit lowers the exponent. "0.050E3" keeps
  // digits "50" with exponent -3+3 = 0, and chopping the trailing zero gives "5e1".
  const QStringView LText = aText.trimmed();
  qsizetype I = 0;
  bool LNegative = false;
  if (I < LText.size() && (LText[I] == u'-' || LText[I] == u'+')) LNegative = LText[I++] == u'-';
  QString LDigits;
  qint64 LExponent = 0;
  bool LPoint = false, LAny = false;
  for (; I < LText.size(); ++I) {
    const QChar LChar = LText[I];
    // Only ASCII digits count; other Unicode digits end the number and leave the text as text.
    if (LChar.isDigit() && LChar.unicode() < 128) {
      LAny = true;
      if (!(LDigits.isEmpty() && LChar == u'0')) LDigits += LChar;
      if (LPoint) --LExponent;
    } else if (LChar == u'.' && !LPoint) {
      LPoint = true;
    } else {
      break;
    }
  }
  // An exponent counts only after at least one digit, so "E5" stays text. Its text must parse
  // whole, so "1e3x" stays text too.
  if (I < LText.size() && LAny && (LText[I] == u'e' || LText[I] == u'E')) {
    bool LOk = false;
    const qint64 LPower = LText.mid(I + 1).toLongLong(&LOk);
    // Beyond any engine's range of exponents the text is left as text.
    if (!LOk || LPower > 1000000 || LPower < -1000000) return LText.toString().toLower();
    LExponent += LPower;
    I = LText.size();
  }
  // Trailing characters such as "12abc" keep the text form.
  if (!LAny || I != LText.size()) return LText.toString().toLower();
  // All-zero digits give "0" and drop the sign.
  if (LDigits.isEmpty()) return QStringLiteral("0");
  while (LDigits.endsWith(u'0')) {
    LDigits.chop(1);
    ++LExponent;
  }
  return (LNegative ? QStringLiteral("-") : QString()) + LDigits + u'e' + QString::number(LExponent);
}

}  // namespace

bool SameValue(const TValue& aLeft, const TValue& aRight, const TColumnType& aType) {
  // NULL equals only NULL.
  if (aLeft.IsNull() || aRight.IsNull()) return aLeft.IsNull() && aRight.IsNull();
  if (aLeft.Kind() != aRight.Kind()) return false;
  switch (aLeft.Kind()) {
    case TValueKind::vkFloat:
      return aLeft.AsFloat() == aRight.AsFloat();
    case TValueKind::vkText:
      // Untranslated text is compared as raw bytes and equals only other untranslated text.
      if (aLeft.IsUntranslated() || aRight.IsUntranslated()) {
        QByteArrayView LLeft(aLeft.AsBytes()), LRight(aRight.AsBytes());
        if (aType.Fixed) {
          while (LLeft.endsWith(' ')) LLeft.chop(1);
          while (LRight.endsWith(' ')) LRight.chop(1);
        }
        return aLeft.IsUntranslated() == aRight.IsUntranslated() && LLeft == LRight;
      }
      if (aType.Fixed) {
        QStringView LLeft(aLeft.AsText()), LRight(aRight.AsText());
        while (LLeft.endsWith(u' ')) LLeft.chop(1);
        while (LRight.endsWith(u' ')) LRight.chop(1);
        return LLeft == LRight;
      }
      // Numeral text is compared by spelling only when the texts differ, which skips the parse in
      // the common equal case.
      if (aType.Numeral && aLeft.AsText() != aRight.AsText())
        return ValueSpelling(aLeft.AsText()) == ValueSpelling(aRight.AsText());
      return aLeft.AsText() == aRight.AsText();
    default:
      return aLeft == aRight;
  }
}

// BLOB text, and bytes longer than 32, are shown as their size and the first 8 hex digits of their
// SHA-1. Other values are cut to 57 characters plus "...", 60 at most.
QString Shown(const TValue& aValue) {
  if (aValue.IsNull()) return QStringLiteral("NULL");
  const bool LBlob =
      aValue.Kind() == TValueKind::vkTextBlob || (aValue.Kind() == TValueKind::vkBytes && aValue.AsBytes().size() > 32);
  if (LBlob) {
    const QByteArray LBytes = aValue.Kind() == TValueKind::vkTextBlob && !aValue.IsUntranslated()
                                  ? aValue.AsText().toUtf8()
                                  : aValue.AsBytes();
    return "BLOB de " + QString::number(LBytes.size()) + " bytes (sha1 " +
           QString::fromLatin1(QCryptographicHash::hash(LBytes, QCryptographicHash::Sha1).toHex().left(8)) + ")";
  }
  QString LText = aValue.TextForm();
  if (LText.size() > 60) LText = LText.left(57) + QStringLiteral("...");
  return PrintableText(LText);
}

void AppendKeyPart(QString& aKey, const TValue& aValue) {
  if (aValue.IsNull()) {
    aKey += QLatin1String("n;");
    return;
  }
  QString LText;
  if (aValue.Kind() == TValueKind::vkFloat) {
    // Adding 0.0 turns -0.0 into +0.0, so both zeros key alike.
    const double LValue = aValue.AsFloat() + 0.0;
    std::uint64_t LBits;
    std::memcpy(&LBits, &LValue, sizeof LBits);
    LText = QString::number(LBits, 16);
  } else if (aValue.IsUntranslated()) {
    QByteArray LBytes = aValue.AsBytes();
    while (LBytes.endsWith(' ')) LBytes.chop(1);
    LText = QString::fromLatin1(LBytes.toHex());
  } else {
    LText = aValue.TextForm();
    if (aValue.Kind() == TValueKind::vkText)
      while (LText.endsWith(u' ')) LText.chop(1);
  }
  // KIND:LENGTH:TEXT, its head written in place: a key is made for every record read.
  char LHead[24];
  // The kind takes at most the first 8 chars of the head. The length fills the rest but one byte,
  // which is kept for the ':'.
  char* LEnd = std::to_chars(LHead, LHead + 8, int(aValue.Kind())).ptr;
  *LEnd++ = ':';
  LEnd = std::to_chars(LEnd, LHead + sizeof LHead - 1, LText.size()).ptr;
  *LEnd++ = ':';
  // The length prefix makes the parts unambiguous without a terminator: text "ab" gives "K:2:ab",
  // with K the kind's number. NULL gives "n;".
  aKey += QLatin1StringView(LHead, LEnd);
  aKey += LText;
}

QString CatalogueName(const TValue& aValue) {
  // NULL gives an empty name.
  QString LName = aValue.IsNull() ? QString() : aValue.AsText();
  while (LName.endsWith(u' ')) LName.chop(1);
  return LName;
}

TValue Carried(const TValue& aValue, bool aWide) {
  // Only wide values change: text becomes BLOB text and BLOB text becomes text. Other kinds pass
  // through unchanged.
  if (!aWide || aValue.IsNull()) return aValue;
  if (aValue.Kind() == TValueKind::vkText) return TValue::TextBlob(aValue.AsText());
  if (aValue.Kind() == TValueKind::vkTextBlob) return TValue::Text(aValue.AsText());
  return aValue;
}

}  // namespace Corvane::Replay
