// Named parameters: the :NAME markers of a query text, found outside quoted strings, quoted
// identifiers and comments, and replaced by the '?' the client library takes.
#include "Corvane.Database.h"

#include <algorithm>

namespace Corvane {

namespace {

bool IsNameChar(QChar aChar) {
  const char16_t LUnit = aChar.unicode();
  return (LUnit >= u'A' && LUnit <= u'Z') || (LUnit >= u'a' && LUnit <= u'z') || (LUnit >= u'0' && LUnit <= u'9') ||
         LUnit == u'_';
}

// The closing delimiter of a q'<...>' string for its opening one.
char16_t ClosingDelimiter(char16_t aOpening) {
  switch (aOpening) {
    case u'(': return u')';
    case u'[': return u']';
    case u'{': return u'}';
    case u'<': return u'>';
    default: return aOpening;
  }
}

}  // namespace

TNamedSql ParseNamedSql(const QString& aSQL) {
  TNamedSql LResult;
  QString& LOut = LResult.Positional;
  LOut.reserve(aSQL.size());
  const qsizetype LLength = aSQL.size();
  qsizetype LIndex = 0;
  // Copies aSQL[LIndex, aEnd) unchanged.
  auto LCopyTo = [&](qsizetype aEnd) {
    aEnd = std::min(aEnd, LLength);
    LOut += QStringView(aSQL).mid(LIndex, aEnd - LIndex);
    LIndex = aEnd;
  };
  while (LIndex < LLength) {
    const QChar LChar = aSQL[LIndex];
    const qsizetype LNext = LIndex + 1;
    if (LChar == u'\'' || LChar == u'"') {
      // A quoted string or identifier; a doubled quote stays inside. Unterminated: to the end.
      qsizetype LEnd = LNext;
      while (LEnd < LLength) {
        if (aSQL[LEnd] == LChar) {
          if (LEnd + 1 < LLength && aSQL[LEnd + 1] == LChar) {
            LEnd += 2;
            continue;
          }
          ++LEnd;
          break;
        }
        ++LEnd;
      }
      if (LEnd > LLength) LEnd = LLength;
      LCopyTo(LEnd);
      continue;
    }
    if ((LChar == u'q' || LChar == u'Q') && LNext + 1 < LLength && aSQL[LNext] == u'\'' &&
        (LIndex == 0 || !IsNameChar(aSQL[LIndex - 1]))) {
      // Firebird's alternative string q'<delimiter>...<delimiter>'.
      const char16_t LClose = ClosingDelimiter(aSQL[LNext + 1].unicode());
      qsizetype LEnd = LNext + 2;
      while (LEnd < LLength && !(aSQL[LEnd] == QChar(LClose) && LEnd + 1 < LLength && aSQL[LEnd + 1] == u'\''))
        ++LEnd;
      LCopyTo(LEnd < LLength ? LEnd + 2 : LLength);
      continue;
    }
    if (LChar == u'-' && LNext < LLength && aSQL[LNext] == u'-') {
      const qsizetype LEnd = aSQL.indexOf(QLatin1Char('\n'), LNext);
      LCopyTo(LEnd < 0 ? LLength : LEnd);
      continue;
    }
    if (LChar == u'/' && LNext < LLength && aSQL[LNext] == u'*') {
      const qsizetype LEnd = aSQL.indexOf(QLatin1String("*/"), LNext + 1);
      LCopyTo(LEnd < 0 ? LLength : LEnd + 2);
      continue;
    }
    if (LChar == u':' && LNext < LLength && IsNameChar(aSQL[LNext])) {
      qsizetype LEnd = LNext;
      while (LEnd < LLength && IsNameChar(aSQL[LEnd])) ++LEnd;
      LResult.Names.append(aSQL.mid(LNext, LEnd - LNext));
      LOut += QLatin1Char('?');
      LIndex = LEnd;
      continue;
    }
    LOut += LChar;
    ++LIndex;
  }
  return LResult;
}

}  // namespace Corvane
