// The generators of realistic values: pure functions of a source text and a seed, so that equal
// sources give equal results.
#include "Corvane.Masking.h"

#include <QCryptographicHash>
#include <QDate>
#include <QMessageAuthenticationCode>
#include <QSet>
#include <algorithm>
#include <array>

namespace Corvane {

namespace {

// Common Brazilian given names and surnames, written for this program.
const char* const CGivenNames[] = {
    "Maria", "José", "Ana", "João", "Antônio", "Francisca", "Francisco", "Adriana", "Carlos", "Juliana",
    "Paulo", "Márcia", "Pedro", "Fernanda", "Lucas", "Patrícia", "Luiz", "Aline", "Marcos", "Sandra",
    "Luís", "Camila", "Gabriel", "Amanda", "Rafael", "Bruna", "Daniel", "Jéssica", "Marcelo", "Letícia",
    "Bruno", "Júlia", "Eduardo", "Luciana", "Felipe", "Vanessa", "Raimundo", "Mariana", "Rodrigo", "Gabriela",
    "Manoel", "Vera", "Mateus", "Beatriz", "André", "Larissa", "Fernando", "Cláudia", "Fábio", "Rosângela",
    "Leonardo", "Simone", "Gustavo", "Helena", "Guilherme", "Raquel", "Leandro", "Tatiane", "Tiago", "Sônia",
};
const char* const CSurnames[] = {
    "Silva", "Santos", "Oliveira", "Souza", "Rodrigues", "Ferreira", "Alves", "Pereira", "Lima", "Gomes",
    "Costa", "Ribeiro", "Martins", "Carvalho", "Almeida", "Lopes", "Soares", "Fernandes", "Vieira", "Barbosa",
    "Rocha", "Dias", "Nascimento", "Andrade", "Moreira", "Nunes", "Marques", "Machado", "Mendes", "Freitas",
    "Cardoso", "Ramos", "Gonçalves", "Santana", "Teixeira", "Araújo", "Pinto", "Correia", "Cavalcante", "Monteiro",
    "Moura", "Batista", "Campos", "Barros", "Castro", "Rezende", "Fonseca", "Farias", "Medeiros", "Azevedo",
};
const char* const CCompanyWords[] = {
    "Comercial", "Distribuidora", "Transportes", "Indústria", "Mercado", "Construtora", "Auto Peças",
    "Farmácia", "Padaria", "Papelaria", "Serviços", "Materiais de Construção", "Atacadista", "Confecções",
};
const char* const CCompanySuffixes[] = {"Ltda", "S.A.", "ME", "EIRELI", "Ltda ME", "EPP"};
const char* const CStreetTypes[] = {"Rua", "Avenida", "Travessa", "Alameda", "Praça", "Estrada"};
const char* const CWords[] = {
    "cliente", "pedido", "entrega", "pagamento", "prazo", "contato", "retorno", "conferir", "cadastro",
    "atendimento", "horario", "combinado", "observacao", "setor", "financeiro", "nota", "volume", "saida",
    "recebimento", "semana", "portaria", "agendar", "aviso", "previsto", "liberado", "pendente", "valor",
};

// Chooses by remainder, so any drawn number maps into the list; with N = 60 a draw of 65 picks the
// sixth entry.
template <std::size_t N>
QString Pick(const char* const (&aList)[N], quint32 aNumber) {
  return QString::fromUtf8(aList[aNumber % N]);
}

// Numbers drawn from the seed, two bytes each; past its end, the seed is hashed again, so a
// long text still draws from it alone.
class TDraw {
public:
  // The seed is only read, never changed. A 32-byte seed yields sixteen draws, after which its
  // SHA-256 hash yields sixteen more, and so on. A seed shorter than two bytes is hashed on the
  // first call.
  explicit TDraw(const QByteArray& aSeed) : FBlock(aSeed) {}
  quint32 Next() {
    // Two bytes are needed per draw, so an odd byte left at the end of a block is skipped rather
    // than paired with the next block.
    if (FAt + 2 > FBlock.size()) {
      FBlock = QCryptographicHash::hash(FBlock, QCryptographicHash::Sha256);
      FAt = 0;
    }
    // Big-endian, so a draw is in 0 to 65535; bytes 0x01 0x02 give 258.
    const quint32 LValue = quint32(quint8(FBlock[FAt])) << 8 | quint8(FBlock[FAt + 1]);
    FAt += 2;
    return LValue;
  }
  // A digit 0 to 9 as the remainder of one draw; every digit, check digits aside, spends one draw.
  int Digit() { return int(Next() % 10); }

private:
  QByteArray FBlock;
  qsizetype FAt = 0;
};

using Masking::DigitsOf;

// The area codes (DDD) in use in Brazil.
constexpr int CAreaCodes[] = {11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 24, 27, 28, 31, 32, 33, 34, 35, 37, 38,
                              41, 42, 43, 44, 45, 46, 47, 48, 49, 51, 53, 54, 55, 61, 62, 63, 64, 65, 66, 67, 68,
                              69, 71, 73, 74, 75, 77, 79, 81, 82, 83, 84, 85, 86, 87, 88, 89, 91, 92, 93, 94, 95,
                              96, 97, 98, 99};

// Weighted sum modulo 11, with rests 0 and 1 giving 0 and any other rest r giving 11 - r (rest 7
// gives 4). Only as many digits as there are weights are read, so a longer list such as a whole
// CPF can be passed, and aDigits must hold at least aWeights.size() entries.
int CheckDigit(const QList<int>& aDigits, const QList<int>& aWeights) {
  int LSum = 0;
  for (qsizetype I = 0; I < aWeights.size(); ++I) LSum += aDigits[I] * aWeights[I];
  const int LRest = LSum % 11;
  return LRest < 2 ? 0 : 11 - LRest;
}

// Twelve weights for the first CNPJ check digit over the eight base digits and the four branch
// digits; the second list has thirteen, taking in that first check digit.
const QList<int> CCnpjWeights1 = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
const QList<int> CCnpjWeights2 = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};

// Nine drawn digits, then two check digits. The second one is computed over ten digits, including
// the first check digit, which is why the first is appended before it.
QList<int> CpfDigits(TDraw& aDraw) {
  QList<int> LDigits;
  for (int I = 0; I < 9; ++I) LDigits << aDraw.Digit();
  // Nine equal digits are refused by every validator.
  if (std::all_of(LDigits.begin(), LDigits.end(), [&](int aDigit) { return aDigit == LDigits[0]; }))
    LDigits[8] = (LDigits[8] + 1) % 10;
  // Appended at once because the next line's ten weights must reach it.
  LDigits << CheckDigit(LDigits, {10, 9, 8, 7, 6, 5, 4, 3, 2});
  LDigits << CheckDigit(LDigits, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2});
  return LDigits;
}

// Eight drawn base digits, the branch 0001, then two check digits, giving fourteen in all. Equal
// base digits are nudged in the same way as for a CPF.
QList<int> CnpjDigits(TDraw& aDraw) {
  QList<int> LDigits;
  for (int I = 0; I < 8; ++I) LDigits << aDraw.Digit();
  if (std::all_of(LDigits.begin(), LDigits.end(), [&](int aDigit) { return aDigit == LDigits[0]; }))
    LDigits[7] = (LDigits[7] + 1) % 10;
  LDigits << 0 << 0 << 0 << 1;  // the head office, as most CNPJs are
  LDigits << CheckDigit(LDigits, CCnpjWeights1);
  LDigits << CheckDigit(LDigits, CCnpjWeights2);
  return LDigits;
}

// The digits of a phone: an area code in use, a mobile number (9 and eight digits) or a fixed
// line (2 to 5 and seven digits), after the country code 55 when the source had it. Other
// lengths get drawn digits.
QList<int> PhoneDigits(const QString& aDigits, TDraw& aDraw) {
  QList<int> LDigits;
  qsizetype LRest = aDigits.size();
  // The country code is recognised only on twelve or thirteen digits. For example, 5511987654321
  // keeps 55 and leaves eleven digits to fill.
  if ((LRest == 12 || LRest == 13) && aDigits.startsWith(QStringLiteral("55"))) {
    LDigits << 5 << 5;
    LRest -= 2;
  }
  // Ten or eleven digits remaining carry an area code, and eight or nine carry none. Any other
  // count returns an empty list, so WithDigits then draws every digit.
  if (LRest == 10 || LRest == 11) {
    const int LCode = CAreaCodes[aDraw.Next() % std::size(CAreaCodes)];
    LDigits << LCode / 10 << LCode % 10;
    LRest -= 2;
  } else if (LRest != 8 && LRest != 9) {
    return {};
  }
  // With nine digits remaining the number is a mobile: 9 then 6 to 9. Otherwise it is a fixed line
  // starting with 2 to 5; the drawn digits fill up to the source's digit count.
  if (LRest == 9)
    LDigits << 9 << 6 + int(aDraw.Next() % 4);
  else
    LDigits << 2 + int(aDraw.Next() % 4);
  while (LDigits.size() < aDigits.size()) LDigits << aDraw.Digit();
  return LDigits;
}

// aSource with its digits replaced, in order, by aDigits (by drawn digits when aDigits is
// shorter): the punctuation and the length stay.
QString WithDigits(const QString& aSource, const QList<int>& aDigits, TDraw& aDraw) {
  // Works on a copy, changing only ASCII digits. The 14 digits of a formatted CNPJ are replaced
  // one by one, while dots, slash and dash keep their places.
  QString LResult = aSource;
  qsizetype LNext = 0;
  for (QChar& LChar : LResult) {
    if (LChar < u'0' || LChar > u'9') continue;
    // Once aDigits runs out, each further digit is drawn, so an empty list draws them all.
    const int LDigit = LNext < aDigits.size() ? aDigits[LNext] : aDraw.Digit();
    ++LNext;
    LChar = QChar(u'0' + LDigit);
  }
  return LResult;
}

// Text without any letter counts as not upper case, so digits-only sources keep the generator's
// mixed case.
bool AllUpper(const QString& aText) {
  bool LLetters = false;
  for (QChar LChar : aText) {
    if (!LChar.isLetter()) continue;
    LLetters = true;
    if (LChar.isLower()) return false;
  }
  return LLetters;
}

// Words joined by blanks, dropping words after the first until it fits, then cut.
QString FitWords(QStringList aWords, int aMaxChars) {
  // A limit of zero or below means no limit. Words are dropped just before the last one, keeping
  // the first and last: "Maria Silva Santos" with a limit of 12 loses "Silva" and becomes "Maria
  // Santos". Only if two words still overflow is the text cut.
  if (aMaxChars <= 0) return aWords.join(u' ');
  while (aWords.size() > 2 && aWords.join(u' ').size() > aMaxChars) aWords.removeAt(aWords.size() - 2);
  QString LText = aWords.join(u' ');
  // Trimming after the cut removes a blank left at its end, so the result may be a character
  // shorter than the limit.
  if (LText.size() > aMaxChars) LText = LText.left(aMaxChars).trimmed();
  return LText;
}

// A given name with one or two surnames, the count taken from one draw, and all fitted by
// FitWords.
QString Name(TDraw& aDraw, int aMaxChars) {
  QStringList LWords{Pick(CGivenNames, aDraw.Next())};
  // One draw decides the count, so the number of draws spent varies with it.
  const int LSurnames = 1 + int(aDraw.Next() % 2);
  for (int I = 0; I < LSurnames; ++I) LWords << Pick(CSurnames, aDraw.Next());
  return FitWords(LWords, aMaxChars);
}

// A trade word, a surname, on one draw in three "e" and a second surname, then a legal suffix.
QString Company(TDraw& aDraw, int aMaxChars) {
  QStringList LWords{Pick(CCompanyWords, aDraw.Next()), Pick(CSurnames, aDraw.Next())};
  if (aDraw.Next() % 3 == 0) LWords << QStringLiteral("e") << Pick(CSurnames, aDraw.Next());
  LWords << Pick(CCompanySuffixes, aDraw.Next());
  QString LText = LWords.join(u' ');
  // When the whole name does not fit, only the first surname and the suffix are kept, then fitted,
  // for example "Silva Ltda".
  if (aMaxChars > 0 && LText.size() > aMaxChars) LText = FitWords({LWords[1], LWords.last()}, aMaxChars);
  return LText;
}

// The domain takes 12 characters, which is why MinimumChars gives 13 for e-mails. The local part
// is given.surnameNN, folded to ASCII lower case, with NN being 0 to 99.
QString Email(TDraw& aDraw, int aMaxChars) {
  const QString LDomain = QStringLiteral("@example.com");
  const QString LGiven = Masking::AsciiFolded(Pick(CGivenNames, aDraw.Next())).toLower();
  const QString LSurname = Masking::AsciiFolded(Pick(CSurnames, aDraw.Next())).toLower();
  const QString LNumber = QString::number(aDraw.Next() % 100);
  QString LLocal = LGiven + u'.' + LSurname + LNumber;
  if (aMaxChars > 0 && LLocal.size() + LDomain.size() > aMaxChars) LLocal = LGiven + LNumber;
  if (aMaxChars > 0 && LLocal.size() + LDomain.size() > aMaxChars) LLocal = LLocal.left(aMaxChars - LDomain.size());
  return LLocal + LDomain;
}

// A street type, on every other draw a given name, and a surname, with a house number appended
// when the source had digits.
QString Address(TDraw& aDraw, const QString& aSource, int aMaxChars) {
  QStringList LWords{Pick(CStreetTypes, aDraw.Next())};
  if (aDraw.Next() % 2 == 0) LWords << Pick(CGivenNames, aDraw.Next());
  LWords << Pick(CSurnames, aDraw.Next());
  QString LText = LWords.join(u' ');
  // A number only where the source had one.
  if (!DigitsOf(aSource).isEmpty()) {
    // The house number is 1 to 2999. When it would overflow the limit, the address is returned
    // without it.
    const QString LNumbered = LText + QStringLiteral(", ") + QString::number(1 + aDraw.Next() % 2999);
    if (aMaxChars <= 0 || LNumbered.size() <= aMaxChars) return LNumbered;
  }
  return FitWords(LWords, aMaxChars);
}

// Neutral words of about the source's length: what a note looked like, none of what it said.
QString FreeText(TDraw& aDraw, int aLength) {
  QString LText;
  // The loop may overshoot by one word, which the cut below removes.
  while (LText.size() < aLength) {
    if (!LText.isEmpty()) LText += u' ';
    LText += Pick(CWords, aDraw.Next());
  }
  LText = LText.left(aLength);
  if (LText.endsWith(u' ')) LText.back() = u'.';  // the length stays the source's
  if (!LText.isEmpty()) LText[0] = LText[0].toUpper();
  return LText;
}

}  // namespace

namespace Masking {

// The HMAC-SHA256 of the kind's name, a NUL and the source, keyed by aKey. The NUL keeps the kind
// name and the source apart, and each 32-byte block is prefixed with its counter byte so blocks
// differ. An aSize of 40 takes two blocks, 64 bytes, and keeps the first 40.
QByteArray Seed(const QByteArray& aKey, TMaskKind aKind, const QString& aSource, int aSize) {
  // Trailing blanks do not count, as the server compares CHAR values.
  qsizetype LEnd = aSource.size();
  while (LEnd > 0 && aSource[LEnd - 1] == u' ') --LEnd;
  const QByteArray LMessage = MaskKindName(aKind).toUtf8() + '\0' + aSource.left(LEnd).toUtf8();
  QByteArray LSeed;
  // Grows by whole hash blocks until at least aSize bytes are held; the excess is cut on return.
  for (int LBlock = 0; LSeed.size() < aSize; ++LBlock)
    LSeed += QMessageAuthenticationCode::hash(char(LBlock) + LMessage, aKey, QCryptographicHash::Sha256);
  return LSeed.left(aSize);
}

}  // namespace Masking

namespace {

// One attempt from one seed. Generate retries with a fresh seed when the result matches the
// source.
QString GenerateOnce(TMaskKind aKind, const QString& aSource, const QByteArray& aSeed, int aMaxChars) {
  TDraw LDraw(aSeed);
  const QString LDigits = DigitsOf(aSource);
  // Resolves mkCpfCnpj by digit count, which is why that kind reaches the switch only as mkCpf or
  // mkCnpj.
  const TMaskKind LKind = Masking::ResolvedKind(aKind, aSource);
  QString LResult;
  switch (LKind) {
    case TMaskKind::mkCpf:
      // Valid CPF digits are used only on exactly 11 source digits. Any other count is filled with
      // drawn digits in the source's own layout.
      return WithDigits(aSource, LDigits.size() == 11 ? CpfDigits(LDraw) : QList<int>{}, LDraw);
    case TMaskKind::mkCnpj:
      return WithDigits(aSource, LDigits.size() == 14 ? CnpjDigits(LDraw) : QList<int>{}, LDraw);
    case TMaskKind::mkTelefone:
      return WithDigits(aSource, PhoneDigits(LDigits, LDraw), LDraw);
    case TMaskKind::mkNumero:
      return WithDigits(aSource, {}, LDraw);
    case TMaskKind::mkNome:
      LResult = Name(LDraw, aMaxChars);
      break;
    case TMaskKind::mkRazaoSocial:
      LResult = Company(LDraw, aMaxChars);
      break;
    case TMaskKind::mkEmail:
      return Email(LDraw, aMaxChars);
    case TMaskKind::mkEndereco:
      LResult = Address(LDraw, aSource, aMaxChars);
      break;
    case TMaskKind::mkTexto:
    case TMaskKind::mkTextoLivre: {
      // Leading and trailing blanks do not count toward the note's length; the limit, when
      // positive, caps it.
      const int LLength = int(aSource.trimmed().size());
      LResult = FreeText(LDraw, aMaxChars > 0 ? qMin(LLength, aMaxChars) : LLength);
      break;
    }
    case TMaskKind::mkCpfCnpj:
    case TMaskKind::mkNulo:
    case TMaskKind::mkVazio:
    case TMaskKind::mkData:
      // These kinds produce no text here; an empty result is what callers receive.
      return {};
  }
  // E-mails return earlier and so stay lower case. Other texts follow the source when all its
  // letters are capitals.
  return AllUpper(aSource) ? LResult.toUpper() : LResult;
}

// Two texts a person would read as one: case, accents and trailing blanks aside.
bool SameText(const QString& aLeft, const QString& aRight) {
  // AsciiFolded drops the combining marks left after decomposition, so "José" and "JOSE " compare
  // equal.
  return Masking::AsciiFolded(aLeft).trimmed().compare(Masking::AsciiFolded(aRight).trimmed(), Qt::CaseInsensitive) == 0;
}

// Every retry draws from a 64-byte block whatever the first seed's size, and the chain of hashes
// is fixed by the first seed.
QByteArray NextSeed(const QByteArray& aSeed) { return QCryptographicHash::hash(aSeed, QCryptographicHash::Sha512); }

// The digits of a CPF (11) or CNPJ (14) drawn from aSeed, valid and unlike aDigits.
QString DocumentDigits(TMaskKind aKind, const QString& aDigits, QByteArray aSeed) {
  QString LResult;
  // Up to sixteen seeds are tried, each the hash of the one before. The loop stops at the first
  // document that differs from aDigits.
  for (int I = 0; I < 16; ++I, aSeed = NextSeed(aSeed)) {
    TDraw LDraw(aSeed);
    LResult.clear();
    for (int LDigit : aKind == TMaskKind::mkCnpj ? CnpjDigits(LDraw) : CpfDigits(LDraw)) LResult += QChar(u'0' + LDigit);
    if (LResult != aDigits) break;
  }
  return LResult;
}

}  // namespace

namespace Masking {

// A blank or empty source comes back unchanged, blanks included. mkVazio always gives an empty
// string.
QString Generate(TMaskKind aKind, const QString& aSource, const QByteArray& aSeed, int aMaxChars) {
  if (aSource.trimmed().isEmpty()) return aSource;  // empty stays empty
  if (aKind == TMaskKind::mkVazio) return QString();
  // Drawn again from the seed's hash until it differs: a masked value never shows the real one.
  QByteArray LSeed = aSeed;
  QString LResult;
  // After sixteen attempts the last result is returned as it stands.
  for (int I = 0; I < 16; ++I, LSeed = NextSeed(LSeed)) {
    LResult = GenerateOnce(aKind, aSource, LSeed, aMaxChars);
    if (!SameText(LResult, aSource)) break;
  }
  return LResult;
}

// Fourteen digits make a CNPJ. Any other count, including none, is treated as a CPF.
TMaskKind ResolvedKind(TMaskKind aKind, const QString& aSource) {
  if (aKind != TMaskKind::mkCpfCnpj) return aKind;
  return DigitsOf(aSource).size() == 14 ? TMaskKind::mkCnpj : TMaskKind::mkCpf;
}

// Only the digits seed a document or phone, so "123.456.789-09" and "12345678909" are seeded
// alike. E-mails ignore case and surrounding blanks.
QString SeedSource(TMaskKind aKind, const QString& aSource) {
  switch (aKind) {
    case TMaskKind::mkCpf:
    case TMaskKind::mkCnpj:
    case TMaskKind::mkCpfCnpj:
    case TMaskKind::mkTelefone: {
      // A source without digits keeps its own text, so that two of them stay apart.
      const QString LDigits = DigitsOf(aSource);
      return LDigits.isEmpty() ? aSource : LDigits;
    }
    case TMaskKind::mkEmail:
      return aSource.trimmed().toLower();
    default:
      return aSource;
  }
}

QString EmailFromName(const QString& aName, const QByteArray& aSeed, int aMaxChars) {
  static const QSet<QString> LSkipped = {"ltda", "me", "epp", "eireli", "s", "a", "sa", "e", "da", "de", "do", "das", "dos"};
  QStringList LWords;
  for (const QString& LWord : AsciiFolded(aName).toLower().split(u' ', Qt::SkipEmptyParts)) {
    QString LLetters;
    for (QChar LChar : LWord)
      if (LChar >= u'a' && LChar <= u'z') LLetters += LChar;
    if (!LLetters.isEmpty() && !LSkipped.contains(LLetters)) LWords << LLetters;
  }
  TDraw LDraw(aSeed);
  // The number below is drawn only after this check, so the fallback spends the seed's first draws
  // on names.
  if (LWords.isEmpty()) return Email(LDraw, aMaxChars);
  const QString LDomain = QStringLiteral("@example.com");
  const QString LNumber = QString::number(LDraw.Next() % 100);
  // A single word gives wordNN with no dot.
  QString LLocal = LWords.size() > 1 ? LWords.first() + u'.' + LWords.last() + LNumber : LWords.first() + LNumber;
  if (aMaxChars > 0 && LLocal.size() + LDomain.size() > aMaxChars) LLocal = LWords.first() + LNumber;
  if (aMaxChars > 0 && LLocal.size() + LDomain.size() > aMaxChars) LLocal = LLocal.left(aMaxChars - LDomain.size());
  return LLocal + LDomain;
}

// A timestamp keeps its time of day and is masked by its date alone. A date that QDate rejects is
// returned unchanged.
TValue MaskedDate(const TValue& aValue, const QByteArray& aSeed) {
  const TDate LDate = aValue.Kind() == TValueKind::vkTimestamp ? aValue.AsTimestamp().Date : aValue.AsDate();
  const QDate LReal(LDate.Year, LDate.Month, LDate.Day);
  if (!LReal.isValid()) return aValue;
  const int LDays = QDate(LDate.Year, 1, 1).daysInYear();
  TDraw LDraw(aSeed);
  // Another day of the same year: an age stays what it was, give or take the birthday.
  int LDay = int(LDraw.Next() % quint32(LDays - 1)) + 1;
  // Draws 1 to days - 1 and shifts draws at or after the real day up by one. In a 365-day year
  // with a real day of 100, a draw of 100 becomes 101, so every day but 100 can come out.
  if (LDay >= LReal.dayOfYear()) ++LDay;
  const QDate LMasked = QDate(LDate.Year, 1, 1).addDays(LDay - 1);
  const TDate LResult{LMasked.year(), LMasked.month(), LMasked.day()};
  if (aValue.Kind() == TValueKind::vkTimestamp) return TValue::Timestamp({LResult, aValue.AsTimestamp().Time});
  return TValue::Date(LResult);
}

// Only the unscaled integer is masked, so a decimal keeps its scale: 12.34, held as 1234 at scale
// 2, gives another four-digit value at scale 2.
TValue MaskedNumber(const TValue& aValue, const QByteArray& aSeed, std::int64_t aMax) {
  const bool LDecimal = aValue.Kind() == TValueKind::vkDecimal;
  const std::int64_t LReal = LDecimal ? aValue.AsDecimal().Unscaled : aValue.AsInteger();
  // As many digits, the same sign: 10^(n-1) to 10^n - 1 (0 to 9 for one digit), within aMax.
  const std::uint64_t LMagnitude = LReal < 0 ? std::uint64_t(0) - std::uint64_t(LReal) : std::uint64_t(LReal);
  std::uint64_t LLow = 1, LHigh = 9;
  // Widens by one decade at a time: 4271 ends with 1000 to 9999. The guard stops LHigh at
  // UINT64_MAX instead of overflowing.
  while (LHigh < LMagnitude) {
    LLow *= 10;
    LHigh = LHigh > (UINT64_MAX - 9) / 10 ? UINT64_MAX : LHigh * 10 + 9;
  }
  // One digit: 0 to 9, but 1 to 9 below zero, where 0 would lose the sign.
  if (LLow == 1 && LReal >= 0) LLow = 0;
  // A positive aMax caps the magnitude; otherwise INT64_MAX does, so the drawn value always fits a
  // signed result.
  const std::uint64_t LCap = aMax > 0 ? std::uint64_t(aMax) : std::uint64_t(INT64_MAX);
  LHigh = qMin(LHigh, LCap);
  // When the cap falls below the decade's start, the range collapses onto the cap.
  LLow = qMin(LLow, LHigh);
  const std::uint64_t LRange = LHigh - LLow + 1;
  std::uint64_t LDrawn = LMagnitude;
  QByteArray LSeed = aSeed;
  // A range of one value leaves the real number in place. Otherwise, up to sixteen seeds are tried
  // until the draw differs.
  for (int I = 0; I < 16 && LDrawn == LMagnitude && LRange > 1; ++I, LSeed = NextSeed(LSeed)) {
    std::uint64_t LBits = 0;
    // Reads the seed's first eight bytes big-endian, so the seed must hold at least eight.
    for (int J = 0; J < 8; ++J) LBits = LBits << 8 | quint8(LSeed[J]);
    LDrawn = LLow + (LRange == 0 ? LBits : LBits % LRange);
  }
  const std::int64_t LResult = LReal < 0 ? -std::int64_t(LDrawn) : std::int64_t(LDrawn);
  return LDecimal ? TValue::Decimal(LResult, aValue.AsDecimal().Scale) : TValue::Integer(LResult);
}

// A whole-number CPF or CNPJ is masked as its padded digits. The key, the resolved kind and those
// digits seed DocumentDigits, so the same number always masks alike.
TValue MaskedDocumentNumber(TMaskKind aKind, const TValue& aValue, const QByteArray& aKey) {
  const std::int64_t LReal = aValue.Kind() == TValueKind::vkDecimal ? aValue.AsDecimal().Unscaled : aValue.AsInteger();
  QString LDigits = QString::number(LReal < 0 ? -LReal : LReal);
  // More than eleven digits mean a CNPJ. Since a number drops leading zeros, a short CNPJ stored
  // this way would be read as a CPF.
  const TMaskKind LKind = aKind == TMaskKind::mkCpfCnpj ? (LDigits.size() > 11 ? TMaskKind::mkCnpj : TMaskKind::mkCpf) : aKind;
  // The leading zeros a number drops: 1234567890 is the CPF 012.345.678-90.
  LDigits = LDigits.rightJustified(LKind == TMaskKind::mkCnpj ? 14 : 11, u'0');
  // Converting back drops any leading zeros of the new document again.
  const std::int64_t LMasked = DocumentDigits(LKind, LDigits, Seed(aKey, LKind, LDigits)).toLongLong();
  if (aValue.Kind() == TValueKind::vkDecimal) return TValue::Decimal(LMasked, aValue.AsDecimal().Scale);
  return TValue::Integer(LMasked);
}

QString RuleName(const QString& aName) {
  // A name is left bare only when it starts with A to Z and holds nothing but A to Z, digits, "_"
  // and "$". "Cliente" is quoted because of its lower-case letters.
  bool LBare = !aName.isEmpty() && aName[0] >= u'A' && aName[0] <= u'Z';
  for (QChar LChar : aName)
    LBare = LBare && ((LChar >= u'A' && LChar <= u'Z') || (LChar >= u'0' && LChar <= u'9') || LChar == u'_' || LChar == u'$');
  if (LBare) return aName;
  QString LQuoted = aName;
  // Inner quotes are doubled: a name My"Col becomes "My""Col".
  return u'"' + LQuoted.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// Each part is checked and quoted on its own, so only the part that needs it gets quotes.
QString ColumnName(const QString& aTable, const QString& aColumn) { return RuleName(aTable) + u'.' + RuleName(aColumn); }

// A linear search over the same list of area codes that the generator draws from.
bool ValidAreaCode(int aCode) { return std::find(std::begin(CAreaCodes), std::end(CAreaCodes), aCode) != std::end(CAreaCodes); }

// Only ASCII 0 to 9 count; other Unicode digits are dropped.
QString DigitsOf(const QString& aText) {
  QString LDigits;
  for (QChar LChar : aText)
    if (LChar >= u'0' && LChar <= u'9') LDigits += LChar;
  return LDigits;
}

// Folds a character to an unaccented capital. ASCII only has a to z raised, and characters at
// 0x250 or above are only upper-cased.
QChar Folded(QChar aChar) {
  const char16_t LCode = aChar.unicode();
  if (LCode < 128) return LCode >= u'a' && LCode <= u'z' ? QChar(LCode - 32) : aChar;
  // Latin letters with accents, worked out once.
  static const std::array<char16_t, 0x250> LTable = [] {
    std::array<char16_t, 0x250> LResult{};
    // Built on the first call to Folded beyond ASCII, then shared by every later call.
    for (char16_t I = 0; I < LResult.size(); ++I) {
      QChar LChar(I);
      const QString LBase = LChar.decomposition();
      // Only canonical decompositions are followed, and only their first character is kept, so "é"
      // becomes "e" and then "E". Compatibility forms keep their own character.
      if (!LBase.isEmpty() && LChar.decompositionTag() == QChar::Canonical) LChar = LBase[0];
      LResult[I] = LChar.toUpper().unicode();
    }
    return LResult;
  }();
  // The table covers the Latin blocks below 0x250; anything beyond it keeps its accents.
  return LCode < LTable.size() ? QChar(LTable[LCode]) : aChar.toUpper();
}

// Formatting is ignored, since only the eleven digits are read. Both check digits must match, the
// second computed over the first ten digits.
bool ValidCpf(const QString& aText) {
  const QString LText = DigitsOf(aText);
  if (LText.size() != 11) return false;
  QList<int> LDigits;
  for (QChar LChar : LText) LDigits << LChar.digitValue();
  return CheckDigit(LDigits, {10, 9, 8, 7, 6, 5, 4, 3, 2}) == LDigits[9] &&
         CheckDigit(LDigits, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2}) == LDigits[10];
}

bool ValidCnpj(const QString& aText) {
  const QString LText = DigitsOf(aText);
  if (LText.size() != 14) return false;
  QList<int> LDigits;
  for (QChar LChar : LText) LDigits << LChar.digitValue();
  return CheckDigit(LDigits, CCnpjWeights1) == LDigits[12] && CheckDigit(LDigits, CCnpjWeights2) == LDigits[13];
}

// Decomposes, then keeps only ASCII. "João" becomes "Joao", and characters with no ASCII base are
// dropped altogether.
QString AsciiFolded(const QString& aText) {
  QString LResult;
  for (QChar LChar : aText.normalized(QString::NormalizationForm_D))
    if (LChar.unicode() < 128) LResult += LChar;
  return LResult;
}

// Thirteen for an e-mail is the 12 characters of "@example.com" plus one for the local part.
int MinimumChars(TMaskKind aKind) { return aKind == TMaskKind::mkEmail ? 13 : 1; }

}  // namespace Masking

}  // namespace Corvane
