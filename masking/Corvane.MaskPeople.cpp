#include "Corvane.MaskPeople.h"

#include <QHash>
#include <QSet>

namespace Corvane::Masking {

namespace {

// The given names by their place in the list, most frequent first; the surnames.
const QHash<QString, int>& GivenNames() {
  static const QHash<QString, int> LNames = [] {
    QHash<QString, int> LResult;
    for (int I = 0; I < CGivenNameListSize; ++I) LResult.insert(QString::fromLatin1(CGivenNameList[I]), I);
    return LResult;
  }();
  return LNames;
}
const QSet<QString>& Surnames() {
  static const QSet<QString> LNames = [] {
    QSet<QString> LResult;
    for (int I = 0; I < CSurnameListSize; ++I) LResult.insert(QString::fromLatin1(CSurnameList[I]));
    return LResult;
  }();
  return LNames;
}

// Given names this frequent make a name with any capitalised word after them; rarer ones need
// a title before or a known name after, since many are also words ("Vitoria", "Rosa").
constexpr int CCommonGivenNames = 400;

// Words that, right before a name, make it the name of a place or an institution: "Rua Maria
// Antonia", "Colegio Santa Maria", "Sao Joao".
bool PlaceWord(QStringView aWord) {
  static const QSet<QString> LWords = {
      "RUA", "R", "AV", "AVENIDA", "TRAVESSA", "TV", "ALAMEDA", "AL", "PRACA", "RODOVIA", "ROD", "ESTRADA", "LARGO",
      "VILA", "JARDIM", "JD", "PARQUE", "BAIRRO", "EDIFICIO", "ED", "CONDOMINIO", "RESIDENCIAL", "COLEGIO", "ESCOLA",
      "HOSPITAL", "FUNDACAO", "INSTITUTO", "SANTA", "SANTO", "SAO", "NOSSA", "SENHORA", "DOM", "IGREJA", "PARQUIA",
      "UNIVERSIDADE", "FACULDADE", "CENTRO", "PONTE", "VIADUTO", "TUNEL", "AEROPORTO", "ESTADIO", "GINASIO", "CAPELA",
      "PASSAGEM", "BECO", "LADEIRA", "VIA", "MARGINAL", "CONJUNTO", "NUCLEO", "LOTEAMENTO", "MUNICIPIO", "CIDADE",
      "ESTACAO", "TERMINAL", "SHOPPING", "CLINICA", "PADARIA", "MERCADO", "SUPERMERCADO", "FARMACIA", "LOJA", "LOJAS",
      "DROGARIA", "AUTO", "POSTO", "CASA", "COMERCIAL", "DISTRIBUIDORA", "TRANSPORTES", "CONSTRUTORA", "EMPRESA",
      "GRUPO", "BANCO", "COOPERATIVA", "ASSOCIACAO", "SINDICATO", "EDITORA", "HOTEL", "POUSADA", "RESTAURANTE", "BAR",
      "LANCHONETE", "OTICA", "ACOUGUE", "MERCEARIA", "PAPELARIA", "LIVRARIA", "ACADEMIA", "TIO", "TIA", "MARCA",
      "FILIAL", "FAZENDA", "SITIO", "CHACARA", "PRESIDENTE", "GOVERNADOR", "MARECHAL", "GENERAL", "PADRE", "FREI"};
  return LWords.contains(aWord.toString());
}

// Words that end a company's name: a name followed by them is a company's.
bool CompanyWord(QStringView aWord) {
  static const QSet<QString> LWords = {"LTDA", "ME", "EPP", "EIRELI", "SA", "MEI", "CIA", "COMERCIO", "INDUSTRIA",
                                       "SERVICOS", "MODAS", "CONFECCOES", "TRANSPORTES", "ALIMENTOS", "ENGENHARIA",
                                       "ADVOGADOS", "ASSOCIADOS", "CONSULTORIA", "IMOVEIS", "VEICULOS", "TURISMO"};
  return LWords.contains(aWord.toString());
}

bool Connector(QStringView aWord) {
  return aWord == u"DA" || aWord == u"DE" || aWord == u"DO" || aWord == u"DAS" || aWord == u"DOS" || aWord == u"E";
}

// "Sr.", "Sra.", "Dr.", "Dra.", "Eng.", "Eng.ª", "Prof.", "Profa." and their long forms.
bool TitleWord(QStringView aWord) {
  static const QSet<QString> LWords = {"SR",        "SRA",       "SRTA",   "DR",      "DRA",    "ENG", "ENGA",
                                       "ENGENHEIRO", "ENGENHEIRA", "PROF",  "PROFA",   "PROFESSOR", "PROFESSORA",
                                       "DOUTOR",    "DOUTORA",   "SENHOR", "SENHORA", "ADV",    "ADVOGADO", "ADVOGADA",
                                       "ENG\u00AA", "DR\u00AA", "SR\u00AA"};
  return LWords.contains(aWord.toString());
}

// A word as names are written: a capital and small letters, or all in capitals.
bool Capitalised(QStringView aWord) {
  if (aWord.isEmpty() || !aWord[0].isUpper()) return false;
  bool LLower = false, LUpper = false;
  for (qsizetype I = 1; I < aWord.size(); ++I) {
    if (aWord[I].isDigit()) return false;
    LLower = LLower || aWord[I].isLower();
    LUpper = LUpper || aWord[I].isUpper();
  }
  return !(LLower && LUpper) || aWord.size() <= 2;
}

bool Digits(QStringView aWord) {
  for (QChar LChar : aWord)
    if (!LChar.isDigit()) return false;
  return !aWord.isEmpty();
}

const QSet<QString>& Councils() {
  static const QSet<QString> LCouncils = {"CREA", "CRM", "CRO", "OAB", "CRC", "CRN", "CRF", "CRP", "COREN", "CAU",
                                          "CRMV", "CREF", "CRQ", "CRBIO", "CRECI", "CORECON", "CRA", "CRESS", "CREFITO"};
  return LCouncils;
}

const QSet<QString>& States() {
  static const QSet<QString> LStates = {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA", "MT", "MS", "MG", "PA",
                                        "PB", "PR", "PE", "PI", "RJ", "RN", "RS", "RO", "RR", "SC", "SP", "SE", "TO"};
  return LStates;
}

}  // namespace

bool GivenName(QStringView aFoldedWord) { return GivenNames().contains(aFoldedWord.toString()); }
bool Surname(QStringView aFoldedWord) { return Surnames().contains(aFoldedWord.toString()); }

void FindPeople(QStringView aText, QStringView aFolded, const std::vector<std::pair<qsizetype, qsizetype>>& aWords,
                std::vector<TPersonPiece>& aFound) {
  const std::size_t LCount = aWords.size();
  const auto LWord = [&](std::size_t aAt) { return aText.mid(aWords[aAt].first, aWords[aAt].second - aWords[aAt].first); };
  const auto LFold = [&](std::size_t aAt) { return aFolded.mid(aWords[aAt].first, aWords[aAt].second - aWords[aAt].first); };
  const auto LGap = [&](std::size_t aAt) {  // what lies between the word aAt and the one before
    return aText.mid(aWords[aAt - 1].second, aWords[aAt].first - aWords[aAt - 1].second);
  };
  // The number after a council or "RG": digits with their joiners, an X as the RG's last digit.
  const auto LNumberAfter = [&](qsizetype aFrom, qsizetype aLimit) -> std::pair<qsizetype, qsizetype> {
    qsizetype LAt = aFrom;
    while (LAt < aText.size() && LAt - aFrom < aLimit && !aText[LAt].isDigit()) {
      const QChar LChar = aText[LAt];
      const bool LMark = LChar == u' ' || LChar == u':' || LChar == u'-' || LChar == u'/' || LChar == u'.' ||
                         LChar == u'\u00BA' || LChar == u'\u00B0' || LChar == u'n' || LChar == u'N' || LChar == u'o';
      if (!LMark) return {0, 0};
      ++LAt;
    }
    const qsizetype LStart = LAt;
    qsizetype LDigits = 0;
    while (LAt < aText.size()) {
      if (aText[LAt].isDigit()) {
        ++LDigits;
        ++LAt;
      } else if ((aText[LAt] == u'.' || aText[LAt] == u'-' || aText[LAt] == u'/') && LAt + 1 < aText.size() &&
                 (aText[LAt + 1].isDigit() || aText[LAt + 1] == u'X' || aText[LAt + 1] == u'x')) {
        ++LAt;
      } else if ((aText[LAt] == u'X' || aText[LAt] == u'x') && LDigits > 0 &&
                 (LAt + 1 >= aText.size() || !aText[LAt + 1].isLetterOrNumber())) {
        ++LAt;
        break;
      } else {
        break;
      }
    }
    if (LDigits < 4 || (LAt < aText.size() && aText[LAt].isLetterOrNumber())) return {0, 0};
    return {LStart, LAt - LStart};
  };

  for (std::size_t W = 0; W < LCount; ++W) {
    // Everything looked for starts with a capital: most words of a text are passed over here.
    if (!LWord(W).front().isUpper()) continue;
    const QStringView LFolded = LFold(W);
    // A professional registration: the council, its state or region, the number.
    if (Councils().contains(LFolded.toString()) && LWord(W) == LFolded) {
      qsizetype LFrom = aWords[W].second;
      if (W + 1 < LCount && LGap(W + 1).size() <= 2 &&
          (States().contains(LFold(W + 1).toString()) || (Digits(LFold(W + 1)) && LFold(W + 1).size() <= 2)))
        LFrom = aWords[W + 1].second;
      const auto [LStart, LLength] = LNumberAfter(LFrom, 6);
      if (LLength > 0) aFound.push_back({LStart, LLength, TPersonPiece::TKind::pkRegistration});
      continue;
    }
    if (LFolded == u"RG" && LWord(W) != u"rg") {
      const auto [LStart, LLength] = LNumberAfter(aWords[W].second, 6);
      if (LLength > 0) aFound.push_back({LStart, LLength, TPersonPiece::TKind::pkRg});
      continue;
    }

    // A name: after a title, the first listed name within two words; else a listed given name.
    std::size_t LFirst = W;
    bool LTitled = false;
    if (TitleWord(LFolded) && Capitalised(LWord(W)) && W + 1 < LCount) {
      std::size_t LAt = W + 1;
      if (LFold(LAt) == u"\u00AA" || LFold(LAt) == u"A" || LFold(LAt) == u"\u00BA") ++LAt;  // Eng.ª
      for (std::size_t K = LAt; K < LCount && K < LAt + 2 && Capitalised(LWord(K)); ++K)
        if (GivenName(LFold(K)) || Surname(LFold(K))) {
          LFirst = K;
          LTitled = true;
          break;
        }
      if (!LTitled) continue;
    } else {
      const auto LGiven = GivenNames().constFind(LFolded.toString());
      if (LGiven == GivenNames().constEnd() || !Capitalised(LWord(W))) continue;
      if (W > 0 && PlaceWord(LFold(W - 1))) continue;
      if (*LGiven >= CCommonGivenNames && !(W + 1 < LCount && (GivenName(LFold(W + 1)) || Surname(LFold(W + 1)))))
        continue;
    }
    // The name goes on over capitalised words and the connectors between them, on one line.
    std::size_t LLast = LFirst;
    bool LCompany = false;
    std::size_t K = LFirst + 1;
    for (; K < LCount; ++K) {
      const QStringView LGapText = LGap(K);
      const bool LApostrophe = LGapText == u"'" || LGapText == u"\u2019";
      if (!(LGapText == u" " || LApostrophe)) break;
      if (Connector(LFold(K)) && LWord(K).front().isLower()) continue;
      if (!Capitalised(LWord(K)) || TitleWord(LFold(K)) || Councils().contains(LFold(K).toString())) break;
      if (CompanyWord(LFold(K))) {
        LCompany = true;
        break;
      }
      LLast = K;
    }
    if (LCompany) {  // a company's name, passed over whole
      W = K;
      continue;
    }
    if (LLast == LFirst && !LTitled) continue;  // a given name alone is a word like any other
    aFound.push_back({aWords[LFirst].first, aWords[LLast].second - aWords[LFirst].first, TPersonPiece::TKind::pkName});
    W = LLast;
  }
}

}  // namespace Corvane::Masking
