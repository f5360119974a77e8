// The rules file of masking: every line read as the INI rules of config.ini read it, or refused.
#include "Corvane.Masking.h"

#include "Corvane.Errors.h"
#include "Corvane.IniFile.h"

#include <QFile>
#include <QRandomGenerator>

namespace Corvane {

namespace {

// The one section the rules live in: Parse refuses a file without it and any line under another
// section, comparing names case-insensitively.
const QString CSection = QStringLiteral("Mascaramento");

struct TKindName {
  TMaskKind Kind;
  const char* Name;
};
// Each kind with the name a rule writes after '='. Parse matches a value against these names
// case-insensitively, MaskKindName maps a kind back, and MaskKindNames lists them in this order
// for the message about an unknown kind.
constexpr TKindName CKinds[] = {
    {TMaskKind::mkCpf, "cpf"},           {TMaskKind::mkCnpj, "cnpj"},
    {TMaskKind::mkCpfCnpj, "cpf_cnpj"},  {TMaskKind::mkNome, "nome"},
    {TMaskKind::mkRazaoSocial, "razao_social"}, {TMaskKind::mkEmail, "email"},
    {TMaskKind::mkTelefone, "telefone"}, {TMaskKind::mkEndereco, "endereco"},
    {TMaskKind::mkTexto, "texto"},       {TMaskKind::mkTextoLivre, "texto_livre"},
    {TMaskKind::mkData, "data"},         {TMaskKind::mkNumero, "numero"},
    {TMaskKind::mkVazio, "vazio"},       {TMaskKind::mkNulo, "nulo"},
};

// Blanks as the INI reader drops them: spaces, tabs and every other control character.
QString TrimBlanks(QStringView aText) {
  // Every code up to 0x20 counts as a blank, so spaces, tabs, CR, LF and the other C0 controls all
  // go from both ends; a tab, a space, "a=b", a space and a CR give "a=b".
  qsizetype LStart = 0;
  qsizetype LEnd = aText.size();
  while (LStart < LEnd && aText[LStart].unicode() <= 0x20) ++LStart;
  while (LEnd > LStart && aText[LEnd - 1].unicode() <= 0x20) --LEnd;
  return aText.mid(LStart, LEnd - LStart).toString();
}

// The lines of a rules file split as the INI reader splits them, and where each section and
// key first appears: what the messages quote.
class TRuleLines {
public:
  // Lines are numbered from 1 in the order they are appended. A lone CR or LF ends a line, and a
  // break at the very end adds no empty line.
  explicit TRuleLines(const QByteArray& aBytes) {
    const QString LText = DecodeIniText(aBytes);
    QString LSection;
    for (qsizetype LPos = 0; LPos < LText.size();) {
      qsizetype LEnd = LPos;
      while (LEnd < LText.size() && LText[LEnd] != u'\n' && LText[LEnd] != u'\r') ++LEnd;
      const QString LLine = TrimBlanks(QStringView(LText).mid(LPos, LEnd - LPos));
      if (LEnd + 1 < LText.size() && LText[LEnd] == u'\r' && LText[LEnd + 1] == u'\n') ++LEnd;
      LPos = LEnd + 1;
      FTexts << LLine;
      const int LNumber = int(FTexts.size());
      if (LLine.startsWith(u'[')) {
        const qsizetype LClose = LLine.indexOf(u']');
        // The name runs from after '[' to the first ']', or to the line's end when there is none,
        // and is trimmed and case-folded: "[ Mascaramento ]" gives "mascaramento".
        LSection = TrimBlanks(QStringView(LLine).mid(1, (LClose < 0 ? LLine.size() : LClose) - 1)).toCaseFolded();
        // Only the first appearance is kept, so a repeated section or key quotes the line it first
        // stood on.
        if (!FFirst.contains(u'[' + LSection)) FFirst.insert(u'[' + LSection, LNumber);
      } else if (!LLine.startsWith(u';') && !LLine.startsWith(u'#')) {
        // The key is the text before the first '=', stored under the section it follows, or under
        // an empty section before any header; a line with no '=' or starting with '=' records
        // nothing.
        const qsizetype LEqual = LLine.indexOf(u'=');
        const QString LKey =
            LSection + QChar(0) + TrimBlanks(QStringView(LLine).left(qMax<qsizetype>(0, LEqual))).toCaseFolded();
        if (LEqual > 0 && !FFirst.contains(LKey)) FFirst.insert(LKey, LNumber);
      }
    }
  }
  // A section or key never recorded gives 0, and Text(0) is empty, so the message then quotes no
  // line.
  int SectionLine(const QString& aSection) const { return FFirst.value(u'[' + aSection.toCaseFolded()); }
  int KeyLine(const QString& aSection, const QString& aKey) const {
    return FFirst.value(aSection.toCaseFolded() + QChar(0) + aKey.toCaseFolded());
  }
  QString Text(int aLine) const { return aLine > 0 && aLine <= FTexts.size() ? FTexts[aLine - 1] : QString(); }

private:
  QStringList FTexts;
  QHash<QString, int> FFirst;  // '[' + section, or section + '\0' + key (folded) -> line
};

// One name of a rule from aAt on: in double quotes as written (two quotes for one), else as
// Firebird takes an unquoted name (a letter, then letters, digits, _ and $), upper-cased.
// False when there is none.
bool ReadName(const QString& aText, qsizetype& aAt, QString* aName) {
  // aAt is left just past the name. In quotes a doubled quote gives one quote, so "Nome ""A"""
  // reads Nome "A"; an unclosed quote or an empty "" gives false.
  aName->clear();
  if (aAt < aText.size() && aText[aAt] == u'"') {
    for (++aAt; aAt < aText.size(); ++aAt) {
      if (aText[aAt] != u'"') {
        *aName += aText[aAt];
      } else if (aAt + 1 < aText.size() && aText[aAt + 1] == u'"') {
        *aName += u'"';
        ++aAt;
      } else {
        ++aAt;
        return !aName->isEmpty();
      }
    }
    return false;
  }
  const auto LAscii = [](QChar aChar, bool aLetterOnly) {
    const char16_t LCode = aChar.unicode();
    const bool LLetter = (LCode >= u'A' && LCode <= u'Z') || (LCode >= u'a' && LCode <= u'z');
    return LLetter || (!aLetterOnly && ((LCode >= u'0' && LCode <= u'9') || LCode == u'_' || LCode == u'$'));
  };
  // An unquoted name must start with an ASCII letter and runs while ASCII letters, digits, _ or $
  // follow: "cliente_1$" gives CLIENTE_1$, while an accented letter ends it.
  if (aAt >= aText.size() || !LAscii(aText[aAt], true)) return false;
  const qsizetype LStart = aAt;
  while (aAt < aText.size() && LAscii(aText[aAt], false)) ++aAt;
  *aName = aText.mid(LStart, aAt - LStart).toUpper();
  return true;
}

// TABELA.COLUNA or *.COLUNA, blanks allowed around the dot as SQL allows them.
bool ReadColumnName(const QString& aKey, QString* aTable, QString* aColumn) {
  qsizetype LAt = 0;
  const auto LSkipBlanks = [&]() {
    while (LAt < aKey.size() && (aKey[LAt] == u' ' || aKey[LAt] == u'\t')) ++LAt;
  };
  // A leading '*' leaves the table empty, which is how a *.COLUNA rule is kept.
  if (aKey.startsWith(u'*')) {
    aTable->clear();
    LAt = 1;
  } else if (!ReadName(aKey, LAt, aTable)) {
    return false;
  }
  // Only spaces and tabs are skipped, and only around the dot: clientes . "Nome" gives table
  // CLIENTES and column Nome.
  LSkipBlanks();
  if (LAt >= aKey.size() || aKey[LAt] != u'.') return false;
  ++LAt;
  LSkipBlanks();
  // The column must end the key, so trailing text such as "T.C x" refuses the rule.
  return ReadName(aKey, LAt, aColumn) && LAt == aKey.size();
}

}  // namespace

// Empty for a kind not in CKinds.
QString MaskKindName(TMaskKind aKind) {
  for (const TKindName& LKind : CKinds)
    if (LKind.Kind == aKind) return QString::fromLatin1(LKind.Name);
  return {};
}

QStringList MaskKindNames() {
  QStringList LNames;
  for (const TKindName& LKind : CKinds) LNames << QString::fromLatin1(LKind.Name);
  return LNames;
}

// ---------------------------------------------------------------------------------------
// The rules file

TMaskRulesPtr TMaskRules::WithStrict(bool aStrict) const {
  // All the rules are copied into a new shared object, so the rules it was made from keep their
  // own setting.
  auto LCopy = std::make_shared<TMaskRules>(*this);
  LCopy->FStrict = aStrict;
  return LCopy;
}

TMaskRulesPtr TMaskRules::WithScan(bool aScans) const {
  auto LCopy = std::make_shared<TMaskRules>(*this);
  LCopy->FScans = aScans;
  return LCopy;
}

// A missing or unreadable file throws before any parsing.
TMaskRulesPtr TMaskRules::Load(const QString& aFileName) {
  QFile LFile(aFileName);
  if (!LFile.open(QIODevice::ReadOnly))
    throw TCorvaneError("Arquivo de regras de mascaramento nao encontrado ou ilegivel: " + aFileName);
  return Parse(LFile.readAll(), aFileName);
}

TMaskRulesPtr TMaskRules::Parse(const QByteArray& aBytes, const QString& aFileName) {
  // The INI reader gives the values; TRuleLines splits the same bytes again only to find the line
  // number and text each message quotes.
  const TIniFile LIni = TIniFile::Parse(aBytes);
  const TRuleLines LLines(aBytes);
  // A line the rules do not take would leave its column in clear while the header says the
  // data is masked: every such line stops the run before it connects.
  const auto LFail = [&](int aLine, const QString& aWhat) {
    // The line's text is appended unless the message already ends with it.
    const QString LText = LLines.Text(aLine);
    throw TCorvaneError("Arquivo de regras de mascaramento " + aFileName + ", linha " + QString::number(aLine) + ": " +
                        aWhat + (aWhat.endsWith(LText) ? QString() : ": " + LText) + ".");
  };
  // Only the reader's first problem is reported, since LFail throws.
  if (!LIni.Problems().isEmpty()) LFail(LIni.Problems().first().Line, LIni.Problems().first().Text);
  if (!LIni.HasSection(CSection)) throw TCorvaneError("Secao [" + CSection + "] ausente em " + aFileName + ".");
  for (const QString& LSection : LIni.Sections())
    if (LSection.compare(CSection, Qt::CaseInsensitive) != 0)
      LFail(LLines.SectionLine(LSection), "secao desconhecida; as regras ficam na secao [" + CSection + "]");

  auto LRules = std::make_shared<TMaskRules>();
  LRules->FFileName = aFileName;
  // Chave and Estrito are settings, matched case-insensitively. Every other key is a rule: its
  // value must name a kind and the key must read as a column.
  for (const QString& LKey : LIni.Keys(CSection)) {
    const QString LValue = LIni.ReadString(CSection, LKey).trimmed();
    const int LLine = LLines.KeyLine(CSection, LKey);
    if (LKey.compare(QStringLiteral("Chave"), Qt::CaseInsensitive) == 0) {
      LRules->FKey = LValue;
      continue;
    }
    if (LKey.compare(QStringLiteral("Estrito"), Qt::CaseInsensitive) == 0) {
      // Anything but Sim or Nao, in any case, refuses the file instead of falling back to a
      // default.
      if (LValue.compare(QStringLiteral("Sim"), Qt::CaseInsensitive) != 0 &&
          LValue.compare(QStringLiteral("Nao"), Qt::CaseInsensitive) != 0)
        LFail(LLine, "Estrito= aceita Sim ou Nao");
      LRules->FStrict = LValue.compare(QStringLiteral("Sim"), Qt::CaseInsensitive) == 0;
      continue;
    }
    TMaskRule LRule;
    LRule.Written = LKey;
    LRule.Line = LLine;
    bool LKnown = false;
    for (const TKindName& LKind : CKinds)
      if (LValue.compare(QLatin1String(LKind.Name), Qt::CaseInsensitive) == 0) {
        LRule.Kind = LKind.Kind;
        LKnown = true;
      }
    if (!LKnown)
      LFail(LLine, "tipo de mascaramento desconhecido '" + LValue + "' (tipos: " + MaskKindNames().join(QStringLiteral(", ")) +
                       ")");
    if (!ReadColumnName(LKey, &LRule.Table, &LRule.Column))
      LFail(LLine, QStringLiteral("a regra deve ter a forma TABELA.COLUNA ou *.COLUNA (nomes sem aspas com letras, "
                                  "digitos, _ e $, ou entre aspas duplas)"));
    LRules->FRules.append(LRule);
  }
  // A section holding only Chave and Estrito is refused as well.
  if (LRules->FRules.isEmpty())
    throw TCorvaneError("Nenhuma coluna a mascarar em " + aFileName + " [" + CSection + "].");
  return LRules;
}

}  // namespace Corvane
