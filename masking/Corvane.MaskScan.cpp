/*
 * Finds personal data in free text and reports where each piece lies. AddKnown feeds it the values
 * masked elsewhere in the run: numbers go into digit tables (FDigits from eight digits,
 * FShortNumbers below that), and names and addresses go into phrases indexed by the hash of their
 * first word, each pointing into FKnown with its kind, column and masked text. Find gathers
 * candidates from four passes (e-mails around '@', numbers read as CPF, CNPJ, phone or known
 * digits, people from FindPeople, and known phrases), then sorts them and keeps those that do not
 * overlap. FFolded and FWordSpans are scratch shared by AddKnown, Find and AddressRest, and Find
 * returns a member vector that its next call overwrites.
 */
#include "Corvane.MaskScan.h"

#include <algorithm>

namespace Corvane::Masking {

namespace {

// ASCII digits only; other Unicode digits still count as word characters.
bool IsDigit(QChar aChar) { return aChar >= u'0' && aChar <= u'9'; }
// Below 128 only letters and digits count, so '_' and '-' split words; above it any Unicode letter
// or number counts, so "Conceição" is one word.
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
  // In "123." the value ends at the dot; in "123.4" and in "123a" it does not.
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
  // "+55" is taken only when no third digit follows, so "+551..." is refused; one blank may follow
  // it.
  if (aText[LAt] == u'+') {
    if (!(IsDigitAt(aText, LAt + 1) && IsDigitAt(aText, LAt + 2) && TwoDigits(aText, LAt + 1) == 55) ||
        IsDigitAt(aText, LAt + 3))
      return 0;
    LAt += 3;
    if (LAt < LSize && aText[LAt] == u' ') ++LAt;
  }
  // The area code is either in parentheses, as "(11)" with an optional blank after it, or two
  // digits followed by a blank or a hyphen and then a digit, as in "11 9..." or "11-3...".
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
  // Example "(11) 3061-2233": after "(11) " LAt is 5 and LFirst is 4; the '-' and four more digits
  // move LAt to 14, which is the length returned.
  if (LFirst == 8 || LFirst == 9) {
    LAt += LFirst;
  } else if ((LFirst == 4 || LFirst == 5) && LAt + LFirst < LSize && aText[LAt + LFirst] == u'-' &&
             DigitRun(aText, LAt + LFirst + 1) == 4) {
    LAt += LFirst + 5;
  } else {
    return 0;
  }
  // A letter or a joined digit right after the number refuses the whole match instead of
  // shortening it.
  return EndsAt(aText, LAt) ? LAt - aAt : 0;
}

// A phone of plain digits: an area code in use, then a mobile (9 and eight digits) or a fixed
// line (2 to 5 and seven digits); or the same after the country code 55.
bool PlainPhone(const QString& aDigits) {
  // aDigits holds digits only. "5511987654321" drops the 55 to "11987654321", eleven digits with 9
  // third, which is a mobile; "1130612233" has ten digits with 3 third, which is a fixed line.
  QStringView LDigits(aDigits);
  if ((LDigits.size() == 12 || LDigits.size() == 13) && LDigits.startsWith(u"55")) LDigits = LDigits.mid(2);
  if (LDigits.size() != 10 && LDigits.size() != 11) return false;
  if (!ValidAreaCode(TwoDigits(LDigits, 0))) return false;
  const char16_t LLead = LDigits[2].unicode();
  return LDigits.size() == 11 ? LLead == u'9' : (LLead >= u'2' && LLead <= u'5');
}

// The words of aText folded (upper case, no accents) and where each lies.
void FoldWords(QStringView aText, QString& aFolded, std::vector<std::pair<qsizetype, qsizetype>>& aWords) {
  // aFolded keeps aText's length, so one span indexes both strings; every non-word character
  // becomes a blank. Spans are half-open: "Ana-Lu" gives (0,3) and (4,6).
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
  // Compared with folded words, so "S.A." arrives as S and A, and both are listed.
  static const QSet<QString> LEndings = {"LTDA", "ME", "EPP", "EIRELI", "SA", "S", "A", "MEI", "CIA"};
  return LEndings.contains(aWord);
}

// ASCII only, so an accented letter bounds the local part or the domain.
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

// aKnownKind is read only for fkKnown; kinds not listed there, such as razao_social, fall to
// "nome".
QString FoundLabel(TFoundKind aKind, TMaskKind aKnownKind) {
  switch (aKind) {
    case TFoundKind::fkCpf: return QStringLiteral("CPF");
    case TFoundKind::fkCnpj: return QStringLiteral("CNPJ");
    case TFoundKind::fkEmail: return QStringLiteral("e-mail");
    case TFoundKind::fkPhone: return QStringLiteral("telefone");
    case TFoundKind::fkPerson: return QStringLiteral("nome");
    case TFoundKind::fkRegistration: return QStringLiteral("registro profissional");
    case TFoundKind::fkRg: return QStringLiteral("RG");
    case TFoundKind::fkKnown: break;
  }
  switch (aKnownKind) {
    case TMaskKind::mkCpf: return QStringLiteral("CPF");
    case TMaskKind::mkCnpj: return QStringLiteral("CNPJ");
    case TMaskKind::mkCpfCnpj: return QStringLiteral("CPF/CNPJ");
    case TMaskKind::mkEmail: return QStringLiteral("e-mail");
    case TMaskKind::mkTelefone: return QStringLiteral("telefone");
    case TMaskKind::mkEndereco: return QStringLiteral("endereco");
    case TMaskKind::mkTexto: return QStringLiteral("texto");
    case TMaskKind::mkNumero: return QStringLiteral("numero");
    default: return QStringLiteral("nome");
  }
}

// The last digits of aDigits, as many as aShape has, replace its digits in order while its
// punctuation stays. With too few digits, aShape comes back unchanged. For example, shape
// "3061-2233" with digits "11987654321" gives "8765-4321".
QString ShapedDigits(const QString& aShape, const QString& aDigits) {
  qsizetype LCount = 0;
  for (QChar LChar : aShape) LCount += IsDigit(LChar);
  if (LCount > aDigits.size()) return aShape;
  QString LResult = aShape;
  qsizetype LNext = aDigits.size() - LCount;
  for (QChar& LChar : LResult)
    if (IsDigit(LChar)) LChar = aDigits[LNext++];
  return LResult;
}

void TTextScan::AddKnown(const QString& aReal, TMaskKind aKind, int aColumn, const QString& aMasked) {
  // Free text is searched, not looked for; values made empty or null leave nothing to put in.
  if (aKind == TMaskKind::mkTextoLivre || aKind == TMaskKind::mkVazio || aKind == TMaskKind::mkNulo) return;
  const bool LDigitKind = aKind == TMaskKind::mkCpf || aKind == TMaskKind::mkCnpj || aKind == TMaskKind::mkCpfCnpj ||
                          aKind == TMaskKind::mkTelefone;
  const bool LWordKind = aKind == TMaskKind::mkNome || aKind == TMaskKind::mkRazaoSocial || aKind == TMaskKind::mkEmail ||
                         aKind == TMaskKind::mkEndereco;
  const QString LDigits = DigitsOf(aReal);
  // Digit kinds always take the digit path. Any kind outside both lists takes it when the value
  // has digits and no more letters than digits, as "123" or "01/02/2020" do. An address never
  // takes it.
  qsizetype LLetters = 0;
  for (QChar LChar : aReal) LLetters += LChar.isLetter();
  // Documents, phones, CEPs and house numbers: found by their digits, whatever punctuation a
  // text writes them with.
  if (LDigitKind || (!LWordKind && !LDigits.isEmpty() && LLetters <= LDigits.size())) {
    // Eight digits or more go to FDigits, which Find looks up; a number already there keeps its
    // first entry, and nothing is added.
    if (LDigits.size() >= 8) {
      if (FDigits.contains(LDigits)) return;
      FDigits.insert(LDigits, int(FKnown.size()));
      // A phone is often written without its area code or country code.
      if (aKind == TMaskKind::mkTelefone && LDigits.size() >= 10) {
        // Eleven or thirteen digits keep their last nine (a mobile); ten or twelve keep their last
        // eight. "5511987654321" therefore also adds "987654321", which points to the same entry.
        const QString LNumber = LDigits.right(LDigits.size() == 11 || LDigits.size() == 13 ? 9 : 8);
        if (!FDigits.contains(LNumber)) FDigits.insert(LNumber, int(FKnown.size()));
      }
    } else if (!LDigitKind && !FShortNumbers.contains(LDigits)) {
      // Shorter numbers are kept only for kinds that are not digit kinds, and AddressRest matches
      // house numbers against them; a CPF, CNPJ or phone under eight digits is dropped.
      FShortNumbers.insert(LDigits, int(FKnown.size()));
    } else {
      return;
    }
    FKnown.push_back({aKind, aColumn, aMasked});
    return;
  }
  // An e-mail read as words is not kept here; the '@' pass finds e-mails.
  if (aKind == TMaskKind::mkEmail) return;
  FoldWords(aReal, FFolded, FWordSpans);
  QStringList LWords;
  for (const auto& [LStart, LEnd] : FWordSpans) LWords << FFolded.mid(LStart, LEnd - LStart);
  // At least one word stays, even when every word is an ending.
  if (aKind == TMaskKind::mkRazaoSocial)
    while (LWords.size() > 1 && CompanyEnding(LWords.last())) LWords.removeLast();
  // A single word is a name only when it is long: "Silva" alone is everywhere. A district or a
  // city masked as text is one word more often, and is looked for from five letters.
  qsizetype LWordLetters = 0;
  for (const QString& LWord : LWords) LWordLetters += LWord.size();
  const bool LPlace = aKind == TMaskKind::mkTexto || aKind == TMaskKind::mkEndereco;
  // A name such as "Ana Lu" has five letters and needs six. "Silva" alone needs eight letters as a
  // name but passes at five as texto or endereco. "Fernandes" alone passes as a name.
  if (LWords.isEmpty() || (LWords.size() == 1 && LWordLetters < (LPlace ? 5 : 8)) || LWordLetters < 5 ||
      (!LPlace && LWordLetters < 6))
    return;
  const QString LJoined = LWords.join(u' ');
  // A phrase met again keeps its first masked value, so each phrase has one replacement.
  if (FNames.contains(LJoined)) return;
  FNames.insert(LJoined, int(FKnown.size()));
  // Buckets are keyed on the hash of the first word, so different words with the same hash share a
  // bucket; Find compares every word before a match counts.
  FFirstWords[qHash(QStringView(LWords.first()))].push_back({int(FKnown.size()), LWords});
  FKnown.push_back({aKind, aColumn, aMasked});
}

// Reads the FFolded and FWordSpans that Find made of aText; aLast is the last word of the street
// found. When a number follows, the piece grows to take it and its complements: Street keeps the
// street's length and Number the entry of those digits.
void TTextScan::AddressRest(QStringView aText, std::size_t aLast, TFound& aPiece) const {
  const auto LWord = [&](std::size_t aAt) {
    return QStringView(FFolded).mid(FWordSpans[aAt].first, FWordSpans[aAt].second - FWordSpans[aAt].first);
  };
  // What lies between a word and the one before: blanks and the punctuation of an address.
  const auto LJoined = [&](std::size_t aAt) {
    // At most four characters, all of them blanks or address punctuation: comma, dot, hyphen,
    // slash, en dash or an ordinal sign.
    const QStringView LGap = aText.mid(FWordSpans[aAt - 1].second, FWordSpans[aAt].first - FWordSpans[aAt - 1].second);
    if (LGap.size() > 4) return false;
    for (QChar LChar : LGap)
      if (!(LChar == u' ' || LChar == u',' || LChar == u'.' || LChar == u'-' || LChar == u'/' || LChar == u'\u2013' ||
            LChar == u'\u00BA' || LChar == u'\u00B0' || LChar == u'\u00AA'))
        return false;
    return true;
  };
  const auto LNumber = [&](std::size_t aAt) {
    const QStringView LText = LWord(aAt);
    // A house number is up to six characters starting with a digit, such as "120" or "12A".
    return LText.size() <= 6 && !LText.isEmpty() && IsDigit(LText[0]);
  };
  static const QSet<QString> LMarkers = {"N", "NO", "NUM", "NUMERO", QString::fromUtf8("N\u00BA")};
  static const QSet<QString> LComplements = {"APTO", "APT", "AP", "APARTAMENTO", "SALA", "SL", "CONJ", "CONJUNTO", "CJ",
                                             "BLOCO", "BL", "CASA", "LOJA", "LJ", "ANDAR", "LOTE", "QUADRA", "QD", "TORRE",
                                             "BOX", "UNIDADE", "FUNDOS"};
  std::size_t LAt = aLast + 1;
  const std::size_t LCount = FWordSpans.size();
  // A marker such as N or NUMERO is skipped only when a joined number follows it.
  if (LAt < LCount && LJoined(LAt) && LMarkers.contains(LWord(LAt).toString()) && LAt + 1 < LCount && LNumber(LAt + 1) &&
      LJoined(LAt + 1))
    ++LAt;
  std::size_t LEnd = aLast;
  // Without a number or "s/n" the piece stays as the street alone.
  if (LAt < LCount && LJoined(LAt) && LNumber(LAt)) {
    LEnd = LAt++;
  } else if (LAt + 1 < LCount && LJoined(LAt) && LWord(LAt) == u"S" && LWord(LAt + 1) == u"N" &&
             aText.mid(FWordSpans[LAt].second, 1) == u"/") {  // s/n
    LEnd = LAt + 1;
    LAt += 2;
  } else {
    return;
  }
  // The complements: "apto 1203", "sala 4", "bloco B", "fundos".
  while (LAt < LCount && LJoined(LAt) && LComplements.contains(LWord(LAt).toString())) {
    if (LWord(LAt) == u"FUNDOS") {
      LEnd = LAt++;
      continue;
    }
    // Each complement needs a joined value of up to six characters after it, except FUNDOS, which
    // stands alone: "Rua das Flores, 120 apto 31" ends at "31".
    if (!(LAt + 1 < LCount && LJoined(LAt + 1) && LWord(LAt + 1).size() <= 6)) break;
    LEnd = LAt + 1;
    LAt += 2;
  }
  aPiece.Street = aPiece.Length;
  aPiece.Length = FWordSpans[LEnd].second - aPiece.Start;
  const QString LDigits = DigitsOf(aText.mid(aPiece.Start + aPiece.Street, aPiece.Length - aPiece.Street).toString());
  // The digits after the street, complements included, are looked up first in the short numbers
  // and then in FDigits; the result is -1 when neither holds them.
  aPiece.Number = FShortNumbers.value(LDigits, FDigits.value(LDigits, -1));
}

const std::vector<TFound>& TTextScan::Find(QStringView aText) {
  std::vector<TFound>& LFound = FFound;
  LFound.clear();
  FCandidates.clear();
  const qsizetype LSize = aText.size();
  // Counting digits and '@' first lets the e-mail pass be skipped when there is no '@', and the
  // number pass when the whole text has fewer than eight digits.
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
    // A number starts at a digit, '(' or '+' that is not glued to a word and does not come right
    // after a joiner following a digit, so the middle of "123.456" never starts one.
    const bool LStarts = (IsDigit(LChar) || LChar == u'(' || LChar == u'+') && (I == 0 || !IsWordChar(aText[I - 1])) &&
                         !(I > 0 && IsJoiner(aText[I - 1]) && IsDigitAt(aText, I - 2));
    if (!LStarts) {
      ++I;
      continue;
    }
    // A formatted phone is tried first and consumed whole.
    if (const qsizetype LPhone = FormattedPhone(aText, I)) {
      FCandidates.push_back({I, LPhone, TFoundKind::fkPhone, -1});
      I += LPhone;
      continue;
    }
    if (!IsDigit(LChar)) {
      ++I;
      continue;
    }
    // Digits are gathered together with the joiners between them. A '.' or '/' makes the number
    // not plain, so "123.456.789-09" can be a CPF but never a plain phone.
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
    // A number glued to letters is a code: the whole word is skipped and nothing is recorded.
    if (LEnd < LSize && IsWordChar(aText[LEnd])) {  // part of a code: "123456ABC"
      while (LEnd < LSize && IsWordChar(aText[LEnd])) ++LEnd;
      I = LEnd;
      continue;
    }
    const int LKnown = LNumber.size() >= 8 ? FDigits.value(LNumber, -1) : -1;
    // Eleven digits that pass ValidCpf are a CPF before anything else, so such a mobile is
    // reported as a CPF. Any known entry goes with whichever kind is chosen.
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

  // People named only in the text.
  if (FPeople || !FFirstWords.empty()) FoldWords(aText, FFolded, FWordSpans);
  if (FPeople) {
    FPeoplePieces.clear();
    Masking::FindPeople(aText, FFolded, FWordSpans, FPeoplePieces);
    for (const TPersonPiece& LPiece : FPeoplePieces)
      FCandidates.push_back({LPiece.Start, LPiece.Length,
                             LPiece.Kind == TPersonPiece::TKind::pkName           ? TFoundKind::fkPerson
                             : LPiece.Kind == TPersonPiece::TKind::pkRegistration ? TFoundKind::fkRegistration
                                                                                  : TFoundKind::fkRg,
                             -1});
  }

  // Names and addresses met in masked columns, word by word.
  if (!FFirstWords.empty()) {
    const QStringView LFolded(FFolded);
    for (std::size_t W = 0; W < FWordSpans.size(); ++W) {
      const auto [LStart, LEnd] = FWordSpans[W];
      const auto LFound = FFirstWords.find(qHash(LFolded.mid(LStart, LEnd - LStart)));
      if (LFound == FFirstWords.end()) continue;
      const TWords* LBest = nullptr;
      // Of the phrases starting with this word, the longest whose every word matches wins; the
      // gaps between words are not compared.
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
      // LLast is the last matched word. Company endings are added while at most two characters
      // separate them, so "Padaria Sol Ltda." extends a known "PADARIA SOL" to LTDA.
      std::size_t LLast = W + std::size_t(LBest->Words.size()) - 1;
      // A company's name goes on with its ending, which the known value was kept without.
      if (FKnown[std::size_t(LBest->Known)].Kind == TMaskKind::mkRazaoSocial)
        while (LLast + 1 < FWordSpans.size() &&
               CompanyEnding(FFolded.mid(FWordSpans[LLast + 1].first, FWordSpans[LLast + 1].second - FWordSpans[LLast + 1].first)) &&
               FWordSpans[LLast + 1].first - FWordSpans[LLast].second <= 2)
          ++LLast;
      TFound LPiece{LStart, FWordSpans[LLast].second - LStart, TFoundKind::fkKnown, LBest->Known};
      // An address also takes the number and complements after its street.
      if (FKnown[std::size_t(LBest->Known)].Kind == TMaskKind::mkEndereco) AddressRest(aText, LLast, LPiece);
      FCandidates.push_back(LPiece);
    }
  }

  // In order; where two overlap, the one that starts first, then the longer, then a value
  // known from a masked column, wins.
  std::sort(FCandidates.begin(), FCandidates.end(), [](const TFound& aLeft, const TFound& aRight) {
    if (aLeft.Start != aRight.Start) return aLeft.Start < aRight.Start;
    if (aLeft.Length != aRight.Length) return aLeft.Length > aRight.Length;
    return aLeft.Known >= 0 && aRight.Known < 0;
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
