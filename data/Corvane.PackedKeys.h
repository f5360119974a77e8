#pragma once
// Keys that travel packed: the keys of one column for many positions of a set-wise lookup,
// in one binary text of fixed-width slots that the server takes apart by position. A
// statement of a few such parameters compiles in a fraction of the time of one with a
// parameter per key. Whole numbers, and texts of a real character set, only: their text
// forms are exact, and NULL, which a slot cannot say, is left to the other forms.
#include "Corvane.Values.h"

#include <QByteArray>
#include <QString>

namespace Corvane {

class TPackedKey {
public:
  // For a column of Firebird type aType (7, 8, 16, 14, 37, ...), aScale, aCharset and
  // aCharacters (of a text), looked up aSlots at a time; Packs() is false where its keys
  // cannot travel packed.
  TPackedKey(int aType, int aScale, int aCharset, int aCharacters, int aSlots);
  bool Packs() const { return FWidth > 0; }
  bool Packs(const TValue& aValue) const;
  bool Text() const { return FText; }
  // The key of position aPosition (an integer expression) compared with aColumn: CAST of its
  // slot of :<aKeys> (the lengths of text in :<aLengths>) to the column, NULL at positions
  // from aLimit on (an expression), as no slot holds a value there.
  QString Expression(const QString& aPosition, const QString& aLimit, const QString& aKeys, const QString& aLengths,
                     const QString& aColumn) const;
  // Appends aValue (Packs(aValue) true) as the next slot of the texts bound to aKeys and aLengths.
  void Append(const TValue& aValue, QByteArray& aKeys, QByteArray& aLengths) const;

private:
  int FWidth = 0;  // bytes of a slot
  int FCharacters = 0;
  int FSlots = 0;
  bool FText = false;
  qint64 FLeast = 0, FMost = 0;
};

}  // namespace Corvane
