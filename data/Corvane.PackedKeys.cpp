/*
 * Packs the keys of one column into fixed-width slots and builds the SQL that takes them apart.
 * The constructor picks a slot width from the column's type, or zero where keys cannot travel
 * packed. Packs(value) screens each key, and Append writes accepted keys into the keys text and,
 * for texts, their byte lengths into the lengths text. Expression gives the SQL that reads slot N
 * back by its byte offset, so Append and Expression must agree on the width and on the five-digit
 * lengths.
 */
#include "Corvane.PackedKeys.h"

#include <limits>

namespace Corvane {

namespace {

// Bytes of the texts: below a VARCHAR's 32,765, and of a message's 64 KB with room to spare.
constexpr int CMostBytes = 32000;

}  // namespace

TPackedKey::TPackedKey(int aType, int aScale, int aCharset, int aCharacters, int aSlots) : FSlots(aSlots) {
  // Only scale zero is packed. Each width fits its least value with its sign: -32768 takes 6
  // characters, and the least qint64 takes 20.
  if ((aType == 7 || aType == 8 || aType == 16) && aScale == 0) {
    FWidth = aType == 7 ? 6 : aType == 8 ? 11 : 20;
    FMost = aType == 7 ? 32767 : aType == 8 ? 2147483647 : std::numeric_limits<qint64>::max();
    FLeast = aType == 16 ? std::numeric_limits<qint64>::min() : -FMost - 1;
  } else if ((aType == 14 || aType == 37) && aCharset >= 2 && aCharacters > 0) {
    // UTF-8, at most four bytes a character, whatever the column's set: the server converts.
    FWidth = 4 * aCharacters;
    FCharacters = aCharacters;
    FText = true;
  }
  // The product is taken in qint64 so that it cannot overflow. 100 slots of a 100-character text
  // need 40,000 bytes, which is above 32,000, so FWidth becomes 0 and Packs() is false.
  if (qint64(FWidth) * aSlots > CMostBytes) FWidth = 0;
}

bool TPackedKey::Packs(const TValue& aValue) const {
  if (FWidth == 0 || aValue.IsNull()) return false;
  if (FText) {
    if (aValue.Kind() != TValueKind::vkText || aValue.IsUntranslated()) return false;
    // Counts characters, not UTF-16 units. A low surrogate ends a pair, so each character outside
    // the BMP counts once.
    qsizetype LCharacters = aValue.AsText().size();
    for (const QChar LChar : aValue.AsText())
      if (LChar.isLowSurrogate()) --LCharacters;
    return LCharacters <= FCharacters;
  }
  return aValue.Kind() == TValueKind::vkInteger && aValue.AsInteger() >= FLeast && aValue.AsInteger() <= FMost;
}

QString TPackedKey::Expression(const QString& aPosition, const QString& aLimit, const QString& aKeys,
                               const QString& aLengths, const QString& aColumn) const {
  // OCTETS: the server takes a slot by its bytes, without reading the text before it.
  const QString LWidth = QString::number(FWidth);
  // The lengths text holds five digits per slot, so slot 3's length is read from byte 16 on, as
  // SUBSTRING counts from 1. Numbers take the whole width, because their blanks lead.
  const QString LLength = FText ? "CAST(SUBSTRING(CAST(:" + aLengths + " AS VARCHAR(" + QString::number(5 * FSlots) +
                                      ") CHARACTER SET OCTETS) FROM " + aPosition + " * 5 + 1 FOR 5) AS INTEGER)"
                                : LWidth;
  QString LSlot = "SUBSTRING(CAST(:" + aKeys + " AS VARCHAR(" + QString::number(FWidth * FSlots) +
                  ") CHARACTER SET OCTETS) FROM " + aPosition + " * " + LWidth + " + 1 FOR " + LLength + ")";
  if (FText) LSlot = "CAST(" + LSlot + " AS VARCHAR(" + QString::number(FCharacters) + ") CHARACTER SET UTF8)";
  return "CAST(IIF(" + aPosition + " < " + aLimit + ", " + LSlot + ", NULL) AS TYPE OF COLUMN " + aColumn + ")";
}

void TPackedKey::Append(const TValue& aValue, QByteArray& aKeys, QByteArray& aLengths) const {
  if (!FText) {
    aKeys += QByteArray::number(aValue.AsInteger()).rightJustified(FWidth, ' ');
    return;
  }
  const QByteArray LBytes = aValue.AsText().toUtf8();
  aKeys += LBytes;
  // Blanks pad each slot to FWidth so that the next one starts at a fixed offset. The real length
  // in aLengths cuts the padding off on the server.
  aKeys += QByteArray(FWidth - LBytes.size(), ' ');
  // For example, the text "abc" appends "00003".
  aLengths += QByteArray::number(LBytes.size()).rightJustified(5, '0');
}

}  // namespace Corvane
