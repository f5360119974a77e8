#include "Corvane.MaskScan.h"

#include <algorithm>

namespace Corvane::Masking {

namespace {

bool IsDigit(QChar aChar) { return aChar >= u'0' && aChar <= u'9'; }
bool IsWordChar(QChar aChar) {
  const char16_t LCode = aChar.unicode();
  if (LCode < 128)
    return (LCode >= u'0' && LCode <= u'9') || (LCode >= u'A' && LCode <= u'Z') || (LCode >= u'a' && LCode <= u'z');
  return aChar.isLetterOrNumber();
}
bool IsDigitAt(QStringView aText, qsizetype aAt) { return aAt >= 0 && aAt < aText.size() && IsDigit(aText[aAt]); }
// Joins the digit groups of one number: 123.456.789-09, 11.222.333/0001-81, 3061-2233.
bool IsJoiner(QChar aChar) { return aChar == u'.' || aChar == u'-' || aChar == u'/'; }

// Whether a value ends at aAt: no letter or digit follows, nor a joiner and a digit.
bool EndsAt(QStringView aText, qsizetype aAt) {
  if (aAt >= aText.size()) return true;
  if (IsWordChar(aText[aAt])) return false;
  return !(IsJoiner(aText[aAt]) && IsDigitAt(aText, aAt + 1));
}

qsizetype DigitRun(QStringView aText, qsizetype aAt) {
  qsizetype LEnd = aAt;
  while (LEnd < aText.size() && IsDigit(aText[LEnd])) ++LEnd;
  return LEnd - aAt;
}

int TwoDigits(QStringView aText, qsizetype aAt) {
  return (aText[aAt].unicode() - u'0') * 10 + (aText[aAt + 1].unicode() - u'0');
}

// A phone written with its area code apart: "(11) 3061-2233", "11 98765-4321", "+55 11 ...".
// Its length from aAt, or 0.
qsizetype FormattedPhone(QStringView aText, qsizetype aAt) {
  qsizetype LAt = aAt;
  const qsizetype LSize = aText.size();
  if (aText[LAt] == u'+') {
    if (!(IsDigitAt(aText, LAt + 1) && IsDigitAt(aText, LAt + 2) && TwoDigits(aText, LAt + 1) == 55) ||
        IsDigitAt(aText, LAt + 3))
      return 0;
    LAt += 3;
    if (LAt < LSize && aText[LAt] == u' ') ++LAt;
  }
  if (LAt + 4 <= LSize && aText[LAt] == u'(' && IsDigitAt(aText, LAt + 1) && IsDigitAt(aText, LAt + 2) &&
      aText[LAt + 3] == u')') {
    if (!ValidAreaCode(TwoDigits(aText, LAt + 1))) return 0;
    LAt += 4;
    if (LAt < LSize && aText[LAt] == u' ') ++LAt;
  } else if (LAt + 3 < LSize && IsDigitAt(aText, LAt) && IsDigitAt(aText, LAt + 1) &&
             (aText[LAt + 2] == u' ' || aText[LAt + 2] == u'-') && IsDigitAt(aText, LAt + 3)) {
    if (!ValidAreaCode(TwoDigits(aText, LAt))) return 0;
    LAt += 3;
  } else {
    return 0;
  }
  // The number: 8 or 9 digits, together or split by a hyphen before the last four.
  const qsizetype LFirst = DigitRun(aText, LAt);
  if (LFirst == 8 || LFirst == 9) {
    LAt += LFirst;
  } else if ((LFirst == 4 || LFirst == 5) && LAt + LFirst < LSize && aText[LAt + LFirst] == u'-' &&
             DigitRun(aText, LAt + LFirst + 1) == 4) {
    LAt += LFirst + 5;
  } else {
    return 0;
  }
  return EndsAt(aText, LAt) ? LAt - aAt : 0;
}

// A phone of plain digits: an area code in use, then a mobile (9 and eight digits) or a fixed
// line (2 to 5 and seven digits); or the same after the country code 55.
bool PlainPhone(const QString& aDigits) {
  QStringView LDigits(aDigits);
  if ((LDigits.size() == 12 || LDigits.size() == 13) && LDigits.startsWith(u"55")) LDigits = LDigits.mid(2);
  if (LDigits.size() != 10 && LDigits.size() != 11) return false;
  if (!ValidAreaCode(TwoDigits(LDigits, 0))) return false;
  const char16_t LLead = LDigits[2].unicode();
  return LDigits.size() == 11 ? LLead == u'9' : (LLead >= u'2' && LLead <= u'5');
}

// The words of aText folded (upper case, no accents) and where each lies.
void FoldWords(QStringView aText, QString& aFolded, std::vector<std::pair<qsizetype, qsizetype>>& aWords) {
  aFolded.resize(aText.size());
  aWords.clear();
  qsizetype LStart = -1;
  for (qsizetype I = 0; I < aText.size(); ++I) {
    const QChar LChar = aText[I];
    if (IsWordChar(LChar)) {
      aFolded[I] = Folded(LChar);
      if (LStart < 0) LStart = I;
    } else {
      aFolded[I] = u' ';
      if (LStart >= 0) aWords.emplace_back(LStart, I);
      LStart = -1;
    }
  }
  if (LStart >= 0) aWords.emplace_back(LStart, aText.size());
}

// Words that end a company's name and are often left out when it is written in a text.
bool CompanyEnding(const QString& aWord) {
  static const QSet<QString> LEndings = {"LTDA", "ME", "EPP", "EIRELI", "SA", "S", "A", "MEI", "CIA"};
  return LEndings.contains(aWord);
}

bool EmailLocalChar(QChar aChar) {
  const char16_t LCode = aChar.unicode();
  return LCode < 128 && (IsWordChar(aChar) || LCode == u'.' || LCode == u'_' || LCode == u'%' || LCode == u'+' ||
                         LCode == u'-');
}
bool EmailDomainChar(QChar aChar) {
  const char16_t LCode = aChar.unicode();
  return LCode < 128 && (IsWordChar(aChar) || LCode == u'.' || LCode == u'-');
}

}  // namespace

QString FoundLabel(TFoundKind aKind, TMaskKind aKnownKind) {
  switch (aKind) {
    case TFoundKind::fkCpf: return QStringLiteral("CPF");
    case TFoundKind::fkCnpj: return QStringLiteral("CNPJ");
    case TFoundKind::fkEmail: return QStringLiteral("e-mail");
    case TFoundKind::fkPhone: return QStringLiteral("telefone");
    case TFoundKind::fkKnown: break;
  }
  switch (aKnownKind) {
    case TMaskKind::mkCpf: return QStringLiteral("CPF");
    case TMaskKind::mkCnpj: return QStringLiteral("CNPJ");
    case TMaskKind::mkCpfCnpj: return QStringLiteral("CPF/CNPJ");
    case TMaskKind::mkEmail: return QStringLiteral("e-mail");
    case TMaskKind::mkTelefone: return QStringLiteral("telefone");
    case TMaskKind::mkEndereco: return QStringLiteral("endereco");
    default: return QStringLiteral("nome");
  }
}

void TTextScan::AddKnown(const QString& aReal, TMaskKind aKind, int aColumn, const QString& aMasked) {
  if (aKind == TMaskKind::mkCpf || aKind == TMaskKind::mkCnpj || aKind == TMaskKind::mkCpfCnpj ||
      aKind == TMaskKind::mkTelefone) {
    const QString LDigits = DigitsOf(aReal);
    if (LDigits.size() < 8 || FDigits.contains(LDigits)) return;
    FDigits.insert(LDigits, int(FKnown.size()));
    FKnown.push_back({aKind, aColumn, aMasked});
    return;
  }
  if (aKind != TMaskKind::mkNome && aKind != TMaskKind::mkRazaoSocial && aKind != TMaskKind::mkEndereco) return;
  FoldWords(aReal, FFolded, FWordSpans);
  QStringList LWords;
  for (const auto& [LStart, LEnd] : FWordSpans) LWords << FFolded.mid(LStart, LEnd - LStart);
  if (aKind == TMaskKind::mkRazaoSocial)
    while (LWords.size() > 1 && CompanyEnding(LWords.last())) LWords.removeLast();
  // A single word is a name only when it is long: "Centro" or "Silva" alone are everywhere.
  qsizetype LLetters = 0;
  for (const QString& LWord : LWords) LLetters += LWord.size();
  if (LWords.isEmpty() || (LWords.size() == 1 && LLetters < 8) || LLetters < 6) return;
  const QString LJoined = LWords.join(u' ');
  if (FNames.contains(LJoined)) return;
  FNames.insert(LJoined, int(FKnown.size()));
  FFirstWords[qHash(QStringView(LWords.first()))].push_back({int(FKnown.size()), LWords});
  FKnown.push_back({aKind, aColumn, aMasked});
}

const std::vector<TFound>& TTextScan::Find(QStringView aText) {
  std::vector<TFound>& LFound = FFound;
  LFound.clear();
  FCandidates.clear();
  const qsizetype LSize = aText.size();
  int LDigits = 0;
  bool LAt = false;
  for (const QChar LChar : aText) {
    LDigits += IsDigit(LChar);
    LAt = LAt || LChar == u'@';
  }

  // E-mail addresses, around each @.
  for (qsizetype I = 0; LAt && I < LSize; ++I) {
    if (aText[I] != u'@') continue;
    qsizetype LStart = I;
    while (LStart > 0 && EmailLocalChar(aText[LStart - 1])) --LStart;
    while (LStart < I && !IsWordChar(aText[LStart])) ++LStart;
    qsizetype LEnd = I + 1;
    while (LEnd < LSize && EmailDomainChar(aText[LEnd])) ++LEnd;
    while (LEnd > I + 1 && !IsWordChar(aText[LEnd - 1])) --LEnd;
    const QStringView LDomain = aText.mid(I + 1, LEnd - I - 1);
    const qsizetype LDot = LDomain.lastIndexOf(u'.');
    if (LStart == I || LDot <= 0 || LDomain.size() - LDot - 1 < 2) continue;
    FCandidates.push_back({LStart, LEnd - LStart, TFoundKind::fkEmail, -1});
  }

  // Numbers: documents, phones and the digits of known values.
  for (qsizetype I = 0; LDigits >= 8 && I < LSize;) {
    const QChar LChar = aText[I];
    const bool LStarts = (IsDigit(LChar) || LChar == u'(' || LChar == u'+') && (I == 0 || !IsWordChar(aText[I - 1])) &&
                         !(I > 0 && IsJoiner(aText[I - 1]) && IsDigitAt(aText, I - 2));
    if (!LStarts) {
      ++I;
      continue;
    }
    if (const qsizetype LPhone = FormattedPhone(aText, I)) {
      FCandidates.push_back({I, LPhone, TFoundKind::fkPhone, -1});
      I += LPhone;
      continue;
    }
    if (!IsDigit(LChar)) {
      ++I;
      continue;
    }
    QString LNumber;
    bool LPlain = true;  // digits and hyphens only
    qsizetype LEnd = I;
    while (LEnd < LSize) {
      if (IsDigit(aText[LEnd])) {
        LNumber += aText[LEnd++];
      } else if (IsJoiner(aText[LEnd]) && IsDigitAt(aText, LEnd + 1)) {
        LPlain = LPlain && aText[LEnd] == u'-';
        ++LEnd;
      } else {
        break;
      }
    }
    if (LEnd < LSize && IsWordChar(aText[LEnd])) {  // part of a code: "123456ABC"
      while (LEnd < LSize && IsWordChar(aText[LEnd])) ++LEnd;
      I = LEnd;
      continue;
    }
    const int LKnown = LNumber.size() >= 8 ? FDigits.value(LNumber, -1) : -1;
    if (LNumber.size() == 11 && ValidCpf(LNumber))
      FCandidates.push_back({I, LEnd - I, TFoundKind::fkCpf, LKnown});
    else if (LNumber.size() == 14 && ValidCnpj(LNumber))
      FCandidates.push_back({I, LEnd - I, TFoundKind::fkCnpj, LKnown});
    else if (LPlain && PlainPhone(LNumber))
      FCandidates.push_back({I, LEnd - I, TFoundKind::fkPhone, LKnown});
    else if (LKnown >= 0)
      FCandidates.push_back({I, LEnd - I, TFoundKind::fkKnown, LKnown});
    I = LEnd;
  }

  // Names and addresses met in masked columns, word by word.
  if (!FFirstWords.empty()) {
    FoldWords(aText, FFolded, FWordSpans);
    const QStringView LFolded(FFolded);
    for (std::size_t W = 0; W < FWordSpans.size(); ++W) {
      const auto [LStart, LEnd] = FWordSpans[W];
      const auto LFound = FFirstWords.find(qHash(LFolded.mid(LStart, LEnd - LStart)));
      if (LFound == FFirstWords.end()) continue;
      const TWords* LBest = nullptr;
      for (const TWords& LCandidate : LFound->second) {
        if (W + std::size_t(LCandidate.Words.size()) > FWordSpans.size()) continue;
        bool LSame = true;
        for (qsizetype K = 0; K < LCandidate.Words.size() && LSame; ++K) {
          const auto [LWordStart, LWordEnd] = FWordSpans[W + std::size_t(K)];
          LSame = LFolded.mid(LWordStart, LWordEnd - LWordStart) == LCandidate.Words[K];
        }
        if (LSame && (!LBest || LCandidate.Words.size() > LBest->Words.size())) LBest = &LCandidate;
      }
      if (!LBest) continue;
      std::size_t LLast = W + std::size_t(LBest->Words.size()) - 1;
      // A company's name goes on with its ending, which the known value was kept without.
      if (FKnown[std::size_t(LBest->Known)].Kind == TMaskKind::mkRazaoSocial)
        while (LLast + 1 < FWordSpans.size() &&
               CompanyEnding(FFolded.mid(FWordSpans[LLast + 1].first, FWordSpans[LLast + 1].second - FWordSpans[LLast + 1].first)) &&
               FWordSpans[LLast + 1].first - FWordSpans[LLast].second <= 2)
          ++LLast;
      FCandidates.push_back({LStart, FWordSpans[LLast].second - LStart, TFoundKind::fkKnown, LBest->Known});
    }
  }

  // In order; where two overlap, the one that starts first, then the longer, wins.
  std::sort(FCandidates.begin(), FCandidates.end(), [](const TFound& aLeft, const TFound& aRight) {
    return aLeft.Start != aRight.Start ? aLeft.Start < aRight.Start : aLeft.Length > aRight.Length;
  });
  qsizetype LFree = 0;
  for (const TFound& LCandidate : FCandidates) {
    if (LCandidate.Start < LFree) continue;
    LFound.push_back(LCandidate);
    LFree = LCandidate.Start + LCandidate.Length;
  }
  return LFound;
}

}  // namespace Corvane::Masking
