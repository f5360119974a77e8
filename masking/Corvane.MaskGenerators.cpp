// The generators of realistic values: pure functions of a source text and a seed, so that equal
// sources give equal results.
#include "Corvane.Masking.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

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

template <std::size_t N>
QString Pick(const char* const (&aList)[N], quint32 aNumber) {
  return QString::fromUtf8(aList[aNumber % N]);
}

// Numbers drawn from the seed, two bytes each; past its end, the seed is hashed again, so a
// long text still draws from it alone.
class TDraw {
public:
  explicit TDraw(const QByteArray& aSeed) : FBlock(aSeed) {}
  quint32 Next() {
    if (FAt + 2 > FBlock.size()) {
      FBlock = QCryptographicHash::hash(FBlock, QCryptographicHash::Sha256);
      FAt = 0;
    }
    const quint32 LValue = quint32(quint8(FBlock[FAt])) << 8 | quint8(FBlock[FAt + 1]);
    FAt += 2;
    return LValue;
  }
  int Digit() { return int(Next() % 10); }

private:
  QByteArray FBlock;
  qsizetype FAt = 0;
};

QString DigitsOf(const QString& aText) {
  QString LDigits;
  for (QChar LChar : aText)
    if (LChar >= u'0' && LChar <= u'9') LDigits += LChar;
  return LDigits;
}

int CheckDigit(const QList<int>& aDigits, const QList<int>& aWeights) {
  int LSum = 0;
  for (qsizetype I = 0; I < aWeights.size(); ++I) LSum += aDigits[I] * aWeights[I];
  const int LRest = LSum % 11;
  return LRest < 2 ? 0 : 11 - LRest;
}

const QList<int> CCnpjWeights1 = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
const QList<int> CCnpjWeights2 = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};

QList<int> CpfDigits(TDraw& aDraw) {
  QList<int> LDigits;
  for (int I = 0; I < 9; ++I) LDigits << aDraw.Digit();
  // Nine equal digits are refused by every validator.
  if (std::all_of(LDigits.begin(), LDigits.end(), [&](int aDigit) { return aDigit == LDigits[0]; }))
    LDigits[8] = (LDigits[8] + 1) % 10;
  LDigits << CheckDigit(LDigits, {10, 9, 8, 7, 6, 5, 4, 3, 2});
  LDigits << CheckDigit(LDigits, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2});
  return LDigits;
}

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

// aSource with its digits replaced, in order, by aDigits (by drawn digits when aDigits is
// shorter): the punctuation and the length stay.
QString WithDigits(const QString& aSource, const QList<int>& aDigits, TDraw& aDraw) {
  QString LResult = aSource;
  qsizetype LNext = 0;
  for (QChar& LChar : LResult) {
    if (LChar < u'0' || LChar > u'9') continue;
    const int LDigit = LNext < aDigits.size() ? aDigits[LNext] : aDraw.Digit();
    ++LNext;
    LChar = QChar(u'0' + LDigit);
  }
  return LResult;
}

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
  if (aMaxChars <= 0) return aWords.join(u' ');
  while (aWords.size() > 2 && aWords.join(u' ').size() > aMaxChars) aWords.removeAt(aWords.size() - 2);
  QString LText = aWords.join(u' ');
  if (LText.size() > aMaxChars) LText = LText.left(aMaxChars).trimmed();
  return LText;
}

QString Name(TDraw& aDraw, int aMaxChars) {
  QStringList LWords{Pick(CGivenNames, aDraw.Next())};
  const int LSurnames = 1 + int(aDraw.Next() % 2);
  for (int I = 0; I < LSurnames; ++I) LWords << Pick(CSurnames, aDraw.Next());
  return FitWords(LWords, aMaxChars);
}

QString Company(TDraw& aDraw, int aMaxChars) {
  QStringList LWords{Pick(CCompanyWords, aDraw.Next()), Pick(CSurnames, aDraw.Next())};
  if (aDraw.Next() % 3 == 0) LWords << QStringLiteral("e") << Pick(CSurnames, aDraw.Next());
  LWords << Pick(CCompanySuffixes, aDraw.Next());
  QString LText = LWords.join(u' ');
  if (aMaxChars > 0 && LText.size() > aMaxChars) LText = FitWords({LWords[1], LWords.last()}, aMaxChars);
  return LText;
}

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

QString Address(TDraw& aDraw, const QString& aSource, int aMaxChars) {
  QStringList LWords{Pick(CStreetTypes, aDraw.Next())};
  if (aDraw.Next() % 2 == 0) LWords << Pick(CGivenNames, aDraw.Next());
  LWords << Pick(CSurnames, aDraw.Next());
  QString LText = LWords.join(u' ');
  // A number only where the source had one.
  if (!DigitsOf(aSource).isEmpty()) {
    const QString LNumbered = LText + QStringLiteral(", ") + QString::number(1 + aDraw.Next() % 2999);
    if (aMaxChars <= 0 || LNumbered.size() <= aMaxChars) return LNumbered;
  }
  return FitWords(LWords, aMaxChars);
}

// Neutral words of about the source's length: what a note looked like, none of what it said.
QString FreeText(TDraw& aDraw, int aLength) {
  QString LText;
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

QByteArray Seed(const QByteArray& aKey, TMaskKind aKind, const QString& aSource, int aSize) {
  // Trailing blanks do not count, as the server compares CHAR values.
  qsizetype LEnd = aSource.size();
  while (LEnd > 0 && aSource[LEnd - 1] == u' ') --LEnd;
  const QByteArray LMessage = MaskKindName(aKind).toUtf8() + '\0' + aSource.left(LEnd).toUtf8();
  QByteArray LSeed;
  for (int LBlock = 0; LSeed.size() < aSize; ++LBlock)
    LSeed += QMessageAuthenticationCode::hash(char(LBlock) + LMessage, aKey, QCryptographicHash::Sha256);
  return LSeed.left(aSize);
}

QString Generate(TMaskKind aKind, const QString& aSource, const QByteArray& aSeed, int aMaxChars) {
  if (aSource.trimmed().isEmpty()) return aSource;  // empty stays empty
  TDraw LDraw(aSeed);
  const QString LDigits = DigitsOf(aSource);
  TMaskKind LKind = aKind;
  if (LKind == TMaskKind::mkCpfCnpj) LKind = LDigits.size() == 14 ? TMaskKind::mkCnpj : TMaskKind::mkCpf;
  QString LResult;
  switch (LKind) {
    case TMaskKind::mkCpf:
      return WithDigits(aSource, LDigits.size() == 11 ? CpfDigits(LDraw) : QList<int>{}, LDraw);
    case TMaskKind::mkCnpj:
      return WithDigits(aSource, LDigits.size() == 14 ? CnpjDigits(LDraw) : QList<int>{}, LDraw);
    case TMaskKind::mkTelefone:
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
    case TMaskKind::mkTexto: {
      const int LLength = int(aSource.trimmed().size());
      LResult = FreeText(LDraw, aMaxChars > 0 ? qMin(LLength, aMaxChars) : LLength);
      break;
    }
    case TMaskKind::mkCpfCnpj:
    case TMaskKind::mkNulo:
      return {};
  }
  return AllUpper(aSource) ? LResult.toUpper() : LResult;
}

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

QString AsciiFolded(const QString& aText) {
  QString LResult;
  for (QChar LChar : aText.normalized(QString::NormalizationForm_D))
    if (LChar.unicode() < 128) LResult += LChar;
  return LResult;
}

int MinimumChars(TMaskKind aKind) { return aKind == TMaskKind::mkEmail ? 13 : 1; }

}  // namespace Masking

}  // namespace Corvane
