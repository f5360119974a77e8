#include "Corvane.SqlText.h"

namespace Corvane {

namespace {

bool IsLetter(char16_t aUnit) { return (aUnit >= u'A' && aUnit <= u'Z') || (aUnit >= u'a' && aUnit <= u'z'); }
bool IsDigit(char16_t aUnit) { return aUnit >= u'0' && aUnit <= u'9'; }
bool IsHexDigit(char16_t aUnit) {
  return IsDigit(aUnit) || (aUnit >= u'A' && aUnit <= u'F') || (aUnit >= u'a' && aUnit <= u'f');
}
// What continues a word once begun (a name, a keyword, a character set introducer).
bool IsWordPart(char16_t aUnit) { return IsLetter(aUnit) || IsDigit(aUnit) || aUnit == u'_' || aUnit == u'$'; }

// The closing delimiter of a q'<...>' literal for its opening one.
char16_t ClosingDelimiter(char16_t aOpening) {
  switch (aOpening) {
    case u'(': return u')';
    case u'[': return u']';
    case u'{': return u'}';
    case u'<': return u'>';
    default: return aOpening;
  }
}

// The text as units, with 0 past its end so that looking ahead needs no bounds check.
class TCursor {
public:
  explicit TCursor(const QString& aText) : FText(aText) {}
  char16_t At(qsizetype aIndex) const { return aIndex < FText.size() ? FText[aIndex].unicode() : char16_t(0); }
  qsizetype Size() const { return FText.size(); }
  // The end of a quoted item that opens at aStart with aQuote, a doubled quote staying inside;
  // -1 when it never closes.
  qsizetype QuotedEnd(qsizetype aStart, char16_t aQuote) const {
    for (qsizetype I = aStart + 1; I < Size(); ++I) {
      if (At(I) != aQuote) continue;
      if (At(I + 1) != aQuote) return I + 1;
      ++I;
    }
    return -1;
  }

private:
  const QString& FText;
};

}  // namespace

QString ConditionProblem(const QString& aCondition) {
  const TCursor LText(aCondition);
  int LDepth = 0;
  qsizetype I = 0;
  while (I < LText.Size()) {
    const char16_t LUnit = LText.At(I);
    const char16_t LNext = LText.At(I + 1);
    if (LUnit == u'\'' || LUnit == u'"') {
      I = LText.QuotedEnd(I, LUnit);
      if (I < 0) return QStringLiteral("tem aspas sem fechamento");
    } else if ((LUnit == u'q' || LUnit == u'Q') && LNext == u'\'') {
      // Only where a token begins (words are taken whole below): q'<d>...<d>' ends at the
      // first closing delimiter followed by a quote, whatever comes between.
      const char16_t LOpening = LText.At(I + 2);
      if (LOpening == 0) return QStringLiteral("tem aspas sem fechamento");
      if (LOpening < 0x20 || LOpening >= 0x7F) return QStringLiteral("tem um literal q com delimitador invalido");
      const char16_t LClosing = ClosingDelimiter(LOpening);
      qsizetype LEnd = I + 3;
      while (LEnd < LText.Size() && !(LText.At(LEnd) == LClosing && LText.At(LEnd + 1) == u'\'')) ++LEnd;
      if (LEnd >= LText.Size()) return QStringLiteral("tem aspas sem fechamento");
      I = LEnd + 2;
    } else if ((LUnit == u'x' || LUnit == u'X') && LNext == u'\'') {
      // A binary literal ends at the next quote when all between are pairs of hexadecimal
      // digits; otherwise the server reads the word X and then a plain literal.
      qsizetype LEnd = I + 2;
      while (IsHexDigit(LText.At(LEnd))) ++LEnd;
      if (LText.At(LEnd) == u'\'' && (LEnd - I - 2) % 2 == 0)
        I = LEnd + 1;
      else
        ++I;
    } else if (IsLetter(LUnit) || LUnit == u'_') {
      while (IsWordPart(LText.At(I))) ++I;
    } else if (IsDigit(LUnit) || (LUnit == u'.' && IsDigit(LNext))) {
      // A number ends where its form does: a letter after it begins a token of its own.
      if (LUnit == u'0' && (LNext == u'x' || LNext == u'X') && IsHexDigit(LText.At(I + 2))) {
        I += 2;
        while (IsHexDigit(LText.At(I))) ++I;
      } else {
        while (IsDigit(LText.At(I))) ++I;
        if (LText.At(I) == u'.') ++I;
        while (IsDigit(LText.At(I))) ++I;
        const char16_t LAfterE = LText.At(I + 1);
        if ((LText.At(I) == u'e' || LText.At(I) == u'E') &&
            (IsDigit(LAfterE) || ((LAfterE == u'+' || LAfterE == u'-') && IsDigit(LText.At(I + 2))))) {
          I += 2;
          while (IsDigit(LText.At(I))) ++I;
        }
      }
    } else {
      if (LUnit == u'(') {
        ++LDepth;
      } else if (LUnit == u')') {
        if (--LDepth < 0) return QStringLiteral("fecha um parentese que nao abriu");
      } else if (LUnit == u';') {
        return QStringLiteral("contem ; (fim de comando)");
      } else if ((LUnit == u'-' && LNext == u'-') || (LUnit == u'/' && LNext == u'*')) {
        return QStringLiteral("contem um comentario");
      } else if (LUnit == u':' || LUnit == u'?') {
        return QStringLiteral("contem um parametro (: ou ?)");
      } else if (LUnit < 0x20 && LUnit != u'\t') {
        return QStringLiteral("contem caractere de controle");
      } else if (LUnit >= 0x7F) {
        return QStringLiteral("contem caractere fora de aspas que o servidor nao le");
      }
      ++I;
    }
  }
  if (LDepth > 0) return QStringLiteral("tem parentese sem fechamento");
  return {};
}

QStringList ParseNameList(const QString& aList) {
  QStringList LItems;
  if (aList.isEmpty()) return LItems;
  const auto LIsBlank = [](QChar aChar) { return aChar.unicode() >= 1 && aChar.unicode() <= 32; };
  const qsizetype LSize = aList.size();
  qsizetype I = 0;
  while (true) {
    while (I < LSize && LIsBlank(aList[I])) ++I;
    QString LItem;
    if (I < LSize && aList[I] == QLatin1Char('"')) {
      ++I;
      while (I < LSize) {
        if (aList[I] == QLatin1Char('"')) {
          if (I + 1 < LSize && aList[I + 1] == QLatin1Char('"')) {
            LItem += QLatin1Char('"');
            I += 2;
            continue;
          }
          ++I;
          break;
        }
        LItem += aList[I++];
      }
    } else {
      while (I < LSize && aList[I] != QLatin1Char(',') && !LIsBlank(aList[I])) LItem += aList[I++];
    }
    LItems << LItem;
    while (I < LSize && LIsBlank(aList[I])) ++I;
    if (I >= LSize) break;
    if (aList[I] == QLatin1Char(',')) {
      ++I;
      if (I >= LSize) {  // a comma at the very end yields an empty last item
        LItems << QString();
        break;
      }
    }
    // Otherwise a blank ended an unquoted item and the next item starts here.
  }
  return LItems;
}

}  // namespace Corvane
