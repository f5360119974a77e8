#include "Corvane.Masking.h"

#include "Corvane.Errors.h"
#include "Corvane.IniFile.h"

#include <QFile>
#include <QRandomGenerator>

namespace Corvane {

namespace {

const QString CSection = QStringLiteral("Mascaramento");

struct TKindName {
  TMaskKind Kind;
  const char* Name;
};
constexpr TKindName CKinds[] = {
    {TMaskKind::mkCpf, "cpf"},           {TMaskKind::mkCnpj, "cnpj"},
    {TMaskKind::mkCpfCnpj, "cpf_cnpj"},  {TMaskKind::mkNome, "nome"},
    {TMaskKind::mkRazaoSocial, "razao_social"}, {TMaskKind::mkEmail, "email"},
    {TMaskKind::mkTelefone, "telefone"}, {TMaskKind::mkEndereco, "endereco"},
    {TMaskKind::mkTexto, "texto"},       {TMaskKind::mkNulo, "nulo"},
};

QString ColumnKey(const QString& aTable, const QString& aColumn) { return aTable + QChar(0) + aColumn; }

// Blanks as the INI reader drops them: spaces, tabs and every other control character.
QString TrimBlanks(QStringView aText) {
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
        LSection = TrimBlanks(QStringView(LLine).mid(1, (LClose < 0 ? LLine.size() : LClose) - 1)).toCaseFolded();
        if (!FFirst.contains(u'[' + LSection)) FFirst.insert(u'[' + LSection, LNumber);
      } else if (!LLine.startsWith(u';') && !LLine.startsWith(u'#')) {
        const qsizetype LEqual = LLine.indexOf(u'=');
        const QString LKey =
            LSection + QChar(0) + TrimBlanks(QStringView(LLine).left(qMax<qsizetype>(0, LEqual))).toCaseFolded();
        if (LEqual > 0 && !FFirst.contains(LKey)) FFirst.insert(LKey, LNumber);
      }
    }
  }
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
  if (aKey.startsWith(u'*')) {
    aTable->clear();
    LAt = 1;
  } else if (!ReadName(aKey, LAt, aTable)) {
    return false;
  }
  LSkipBlanks();
  if (LAt >= aKey.size() || aKey[LAt] != u'.') return false;
  ++LAt;
  LSkipBlanks();
  return ReadName(aKey, LAt, aColumn) && LAt == aKey.size();
}

}  // namespace

QString MaskKindName(TMaskKind aKind) {
  for (const TKindName& LKind : CKinds)
    if (LKind.Kind == aKind) return QString::fromLatin1(LKind.Name);
  return {};
}

// ---------------------------------------------------------------------------------------
// The rules file

TMaskRulesPtr TMaskRules::Load(const QString& aFileName) {
  QFile LFile(aFileName);
  if (!LFile.open(QIODevice::ReadOnly))
    throw TCorvaneError("Arquivo de regras de mascaramento nao encontrado ou ilegivel: " + aFileName);
  return Parse(LFile.readAll(), aFileName);
}

TMaskRulesPtr TMaskRules::Parse(const QByteArray& aBytes, const QString& aFileName) {
  const TIniFile LIni = TIniFile::Parse(aBytes);
  const TRuleLines LLines(aBytes);
  // A line the rules do not take would leave its column in clear while the header says the
  // data is masked: every such line stops the run before it connects.
  const auto LFail = [&](int aLine, const QString& aWhat) {
    const QString LText = LLines.Text(aLine);
    throw TCorvaneError("Arquivo de regras de mascaramento " + aFileName + ", linha " + QString::number(aLine) + ": " +
                        aWhat + (aWhat.endsWith(LText) ? QString() : ": " + LText) + ".");
  };
  if (!LIni.Problems().isEmpty()) LFail(LIni.Problems().first().Line, LIni.Problems().first().Text);
  if (!LIni.HasSection(CSection)) throw TCorvaneError("Secao [" + CSection + "] ausente em " + aFileName + ".");
  for (const QString& LSection : LIni.Sections())
    if (LSection.compare(CSection, Qt::CaseInsensitive) != 0)
      LFail(LLines.SectionLine(LSection), "secao desconhecida; as regras ficam na secao [" + CSection + "]");

  auto LRules = std::make_shared<TMaskRules>();
  LRules->FFileName = aFileName;
  for (const QString& LKey : LIni.Keys(CSection)) {
    const QString LValue = LIni.ReadString(CSection, LKey).trimmed();
    const int LLine = LLines.KeyLine(CSection, LKey);
    if (LKey.compare(QStringLiteral("Chave"), Qt::CaseInsensitive) == 0) {
      LRules->FKey = LValue;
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
    if (!LKnown) {
      QStringList LNames;
      for (const TKindName& LKind : CKinds) LNames << QString::fromLatin1(LKind.Name);
      LFail(LLine, "tipo de mascaramento desconhecido '" + LValue + "' (tipos: " + LNames.join(QStringLiteral(", ")) + ")");
    }
    if (!ReadColumnName(LKey, &LRule.Table, &LRule.Column))
      LFail(LLine, QStringLiteral("a regra deve ter a forma TABELA.COLUNA ou *.COLUNA (nomes sem aspas com letras, "
                                  "digitos, _ e $, ou entre aspas duplas)"));
    LRules->FRules.append(LRule);
  }
  if (LRules->FRules.isEmpty())
    throw TCorvaneError("Nenhuma coluna a mascarar em " + aFileName + " [" + CSection + "].");
  return LRules;
}

// ---------------------------------------------------------------------------------------
// One run's masker

namespace {

// Reads one query's rows as texts and integers, in order.
QList<QList<TValue>> ReadRows(TDbConnection& aConnection, const QString& aSQL) {
  TDbQuery LQuery(aConnection);
  LQuery.SetSQL(aSQL);
  QList<QList<TValue>> LRows;
  for (LQuery.Open(); !LQuery.Eof(); LQuery.Next()) {
    QList<TValue> LRow;
    for (int I = 0; I < LQuery.FieldCount(); ++I) LRow << LQuery.Field(I).Value();
    LRows << LRow;
  }
  return LRows;
}

QString TextOf(const TValue& aValue) { return aValue.IsNull() ? QString() : aValue.TextForm().trimmed(); }
int IntOf(const TValue& aValue) { return aValue.IsNull() ? 0 : int(aValue.AsInteger()); }

// A column of the database as masking sees it.
struct TCatalogColumn {
  QString Table;
  QString Name;
  int Type = 0;
  int SubType = 0;
  int Chars = 0;
  int Bytes = 0;
  int Charset = 0;
  bool NotNull = false;
  bool Computed = false;
  int Collation = 0;  // RDB$COLLATION_ATTRIBUTES: 2 case-insensitive, 4 accent-insensitive
  QString What() const { return Table + "." + Name; }
  bool Text() const { return (Type == 14 || Type == 37 || (Type == 261 && SubType == 1)) && Charset != 1; }
};

constexpr int CCaseInsensitive = 2;
constexpr int CAccentInsensitive = 4;

// Columns joined into families: those that hold one value because keys or relations link them.
class TFamilies {
public:
  explicit TFamilies(qsizetype aCount) {
    for (qsizetype I = 0; I < aCount; ++I) FParents << int(I);
  }
  int Root(int aAt) {
    while (FParents[aAt] != aAt) aAt = FParents[aAt] = FParents[FParents[aAt]];
    return aAt;
  }
  void Join(int aLeft, int aRight) { FParents[Root(aLeft)] = Root(aRight); }

private:
  QList<int> FParents;
};

// A link between two columns, by their places in the catalogue, and how the messages call it.
struct TColumnLink {
  int Child = -1;
  int Parent = -1;
  QString How;
};

}  // namespace

TMasker::TMasker(const TMaskRulesPtr& aRules, TDbConnection& aConnection, const QString& aConnectionCharset,
                 const QList<TMaskLink>& aRelations)
    : FRules(aRules) {
  if (!FRules) throw TArgumentError("Informe as regras de mascaramento.");
  const QString LEnvironment = qEnvironmentVariable("CORVANE_CHAVE_MASCARA");
  const QString LKey = LEnvironment.isEmpty() ? FRules->Key() : LEnvironment;
  if (LKey.isEmpty()) {
    FRandomKey = true;
    for (int I = 0; I < 8; ++I) {
      const quint32 LWord = QRandomGenerator::system()->generate();
      FKey.append(reinterpret_cast<const char*>(&LWord), sizeof LWord);
    }
  } else {
    FKey = LKey.toUtf8();
  }
  Build(aConnection, aConnectionCharset, aRelations);
}

void TMasker::Build(TDbConnection& aConnection, const QString& aConnectionCharset, const QList<TMaskLink>& aRelations) {
  const QString LFile = " (regras em " + FRules->FileName() + ")";
  const auto LRuleFile = [&](const TMaskRule& aRule) {
    return " (regras em " + FRules->FileName() + ", linha " + QString::number(aRule.Line) + ")";
  };

  // Every column of the user's tables (views are never exported) with what it can hold and how
  // its collation compares.
  QList<TCatalogColumn> LColumns;
  QHash<QString, int> LPlaces;
  for (const auto& LRow : ReadRows(
           aConnection,
           QStringLiteral(
               "SELECT RF.RDB$RELATION_NAME, RF.RDB$FIELD_NAME, F.RDB$FIELD_TYPE, F.RDB$FIELD_SUB_TYPE, "
               "F.RDB$CHARACTER_LENGTH, F.RDB$FIELD_LENGTH, F.RDB$CHARACTER_SET_ID, "
               "COALESCE(RF.RDB$NULL_FLAG, F.RDB$NULL_FLAG, 0), F.RDB$COMPUTED_BLR IS NOT NULL, "
               "COALESCE(CO.RDB$COLLATION_ATTRIBUTES, 0) "
               "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
               "JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME "
               "LEFT JOIN RDB$COLLATIONS CO ON CO.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID "
               "AND CO.RDB$COLLATION_ID = COALESCE(RF.RDB$COLLATION_ID, F.RDB$COLLATION_ID, 0) "
               "WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 AND R.RDB$VIEW_BLR IS NULL"))) {
    TCatalogColumn LColumn;
    LColumn.Table = TextOf(LRow[0]);
    LColumn.Name = TextOf(LRow[1]);
    LColumn.Type = IntOf(LRow[2]);
    LColumn.SubType = IntOf(LRow[3]);
    LColumn.Chars = IntOf(LRow[4]) > 0 ? IntOf(LRow[4]) : IntOf(LRow[5]);
    LColumn.Bytes = IntOf(LRow[5]);
    LColumn.Charset = IntOf(LRow[6]);
    LColumn.NotNull = IntOf(LRow[7]) != 0;
    LColumn.Computed = IntOf(LRow[8]) != 0;
    LColumn.Collation = IntOf(LRow[9]);
    LPlaces.insert(ColumnKey(LColumn.Table, LColumn.Name), int(LColumns.size()));
    LColumns << LColumn;
  }
  const auto LPlace = [&](const QString& aTable, const QString& aColumn) {
    return LPlaces.value(ColumnKey(aTable, aColumn), -1);
  };
  // Columns of primary, unique and foreign keys, and of unique indexes without a constraint:
  // two real values merged into one would break any of them.
  QSet<int> LKeyColumns;
  for (const auto& LRow : ReadRows(aConnection, QStringLiteral(
           "SELECT I.RDB$RELATION_NAME, S.RDB$FIELD_NAME FROM RDB$INDICES I "
           "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
           "WHERE (I.RDB$UNIQUE_FLAG = 1 OR I.RDB$FOREIGN_KEY IS NOT NULL) AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0")))
    LKeyColumns.insert(LPlace(TextOf(LRow[0]), TextOf(LRow[1])));
  // The pairs of columns that link rows: every foreign key and every relation of the document.
  QList<TColumnLink> LLinks;
  for (const auto& LRow : ReadRows(
           aConnection,
           QStringLiteral("SELECT C.RDB$RELATION_NAME, S.RDB$FIELD_NAME, P.RDB$RELATION_NAME, PS.RDB$FIELD_NAME "
                          "FROM RDB$RELATION_CONSTRAINTS C "
                          "JOIN RDB$REF_CONSTRAINTS R ON R.RDB$CONSTRAINT_NAME = C.RDB$CONSTRAINT_NAME "
                          "JOIN RDB$RELATION_CONSTRAINTS P ON P.RDB$CONSTRAINT_NAME = R.RDB$CONST_NAME_UQ "
                          "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = C.RDB$INDEX_NAME "
                          "JOIN RDB$INDEX_SEGMENTS PS ON PS.RDB$INDEX_NAME = P.RDB$INDEX_NAME "
                          "AND PS.RDB$FIELD_POSITION = S.RDB$FIELD_POSITION "
                          "WHERE C.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY' "
                          "ORDER BY C.RDB$CONSTRAINT_NAME, S.RDB$FIELD_POSITION")))
    LLinks.append({LPlace(TextOf(LRow[0]), TextOf(LRow[1])), LPlace(TextOf(LRow[2]), TextOf(LRow[3])),
                   QStringLiteral("por chave estrangeira")});
  for (const TMaskLink& LRelation : aRelations)
    LLinks.append({LPlace(LRelation.Table, LRelation.Column), LPlace(LRelation.ParentTable, LRelation.ParentColumn),
                   "pela relacao " + LRelation.ParentTable + " -> " + LRelation.Table});
  TFamilies LFamilies(LColumns.size());
  for (const TColumnLink& LLink : std::as_const(LLinks))
    if (LLink.Child >= 0 && LLink.Parent >= 0) {
      LFamilies.Join(LLink.Child, LLink.Parent);
      LKeyColumns << LLink.Child << LLink.Parent;
    }

  // The rule each column names itself: its table's own line wins over *.COLUNA.
  QList<const TMaskRule*> LRuleOf(LColumns.size(), nullptr);
  QSet<const TMaskRule*> LUsed;
  for (qsizetype I = 0; I < LColumns.size(); ++I) {
    for (const TMaskRule& LCandidate : FRules->Rules()) {
      if (LCandidate.Column != LColumns[I].Name) continue;
      if (LCandidate.Table == LColumns[I].Table) {
        LRuleOf[I] = &LCandidate;
        break;
      }
      if (LCandidate.Table.isEmpty() && !LRuleOf[I]) LRuleOf[I] = &LCandidate;
    }
    if (LRuleOf[I]) LUsed.insert(LRuleOf[I]);
  }
  for (const TMaskRule& LRule : FRules->Rules()) {
    if (LUsed.contains(&LRule)) continue;
    if (!LRule.Table.isEmpty())
      throw TCorvaneError("Regra de mascaramento para coluna inexistente: " + LRule.Table + "." + LRule.Column +
                          LRuleFile(LRule) + ".");
    FWarnings << "AVISO: a regra " + LRule.Written + LRuleFile(LRule) +
                     " nao corresponde a nenhuma coluna do banco; nada e mascarado por ela.";
  }

  // Both sides of every link masked alike: otherwise the rows stop joining. A side without a
  // rule takes the other's.
  const auto LKindName = [&](int aColumn) {
    return LRuleOf[aColumn] ? MaskKindName(LRuleOf[aColumn]->Kind) : QStringLiteral("sem mascaramento");
  };
  const auto LRefuseKinds = [&](int aLeft, int aRight, const QString& aHow) {
    throw TCorvaneError("As colunas " + LColumns[aLeft].What() + " e " + LColumns[aRight].What() + " sao ligadas " +
                        aHow + " e precisam do mesmo mascaramento (" + LKindName(aLeft) + " e " + LKindName(aRight) +
                        ")" + LFile + ". Exportacao cancelada.");
  };
  for (const TColumnLink& LLink : std::as_const(LLinks))
    if (LLink.Child >= 0 && LLink.Parent >= 0 && LRuleOf[LLink.Child] && LRuleOf[LLink.Parent] &&
        LRuleOf[LLink.Child]->Kind != LRuleOf[LLink.Parent]->Kind)
      LRefuseKinds(LLink.Child, LLink.Parent, LLink.How);
  QHash<int, QList<int>> LMembers;  // family -> its columns that are written
  QHash<int, int> LOrigins;         // family -> the first column with a rule of its own
  for (qsizetype I = 0; I < LColumns.size(); ++I) {
    if (LColumns[I].Computed) continue;  // never written
    const int LFamily = LFamilies.Root(int(I));
    LMembers[LFamily] << int(I);
    if (!LRuleOf[I]) continue;
    const int LOrigin = LOrigins.value(LFamily, -1);
    if (LOrigin < 0)
      LOrigins.insert(LFamily, int(I));
    else if (LRuleOf[LOrigin]->Kind != LRuleOf[I]->Kind)
      LRefuseKinds(LOrigin, int(I), QStringLiteral("por chaves estrangeiras ou relacoes"));
  }

  // Every column of a family with a rule, held to what all of them can hold.
  for (auto LAt = LOrigins.cbegin(); LAt != LOrigins.cend(); ++LAt) {
    const TCatalogColumn& LOrigin = LColumns[LAt.value()];
    const TMaskKind LKind = LRuleOf[LAt.value()]->Kind;
    const QList<int>& LFamily = LMembers[LAt.key()];
    TColumn LShape;
    LShape.Kind = LKind;
    LShape.Family = LAt.key();
    int LShortest = -1;
    for (int LMember : LFamily) {
      const TCatalogColumn& LColumn = LColumns[LMember];
      LShape.Key = LShape.Key || LKeyColumns.contains(LMember);
      const QString LVia = LRuleOf[LMember] ? QString() : " (ligada a " + LOrigin.What() + ", que tem a regra)";
      if (LKind == TMaskKind::mkNulo) {
        if (LColumn.NotNull)
          throw TCorvaneError("A coluna " + LColumn.What() + LVia + " nao aceita NULL e nao pode ter o tipo nulo" +
                              LFile + ".");
        if (LKeyColumns.contains(LMember))
          throw TCorvaneError("A coluna " + LColumn.What() + LVia +
                              " faz parte de uma chave ou de uma relacao e nao pode ter o tipo nulo" + LFile + ".");
      } else if (!LColumn.Text()) {
        throw TCorvaneError("A coluna " + LColumn.What() + LVia + " nao e de texto e so aceita o tipo nulo" + LFile + ".");
      }
      const bool LUtf8 = LColumn.Charset == 4 || LColumn.Charset == 3;
      if (LColumn.Type != 261) {
        if (LShortest < 0 || LColumn.Chars < LColumns[LShortest].Chars) LShortest = LMember;
        if (LUtf8 && (LShape.MaxBytes == 0 || LColumn.Bytes < LShape.MaxBytes)) LShape.MaxBytes = LColumn.Bytes;
      }
      LShape.Utf8 = LShape.Utf8 || LUtf8;
      // Accents only where every column and the script can carry them.
      LShape.AsciiOnly = LShape.AsciiOnly || !(LUtf8 || LColumn.Charset == 21 || LColumn.Charset == 53) ||
                         aConnectionCharset == u"ASCII";
      LShape.FoldCase = LShape.FoldCase || (LColumn.Collation & CCaseInsensitive) != 0;
      LShape.FoldAccents = LShape.FoldAccents || (LColumn.Collation & CAccentInsensitive) != 0;
    }
    // Only keys compare values; a column no key holds keeps its values told apart as they are.
    if (!LShape.Key) LShape.FoldCase = LShape.FoldAccents = false;
    // One value for the whole family, made for its shortest column.
    if (LShortest >= 0) {
      LShape.MaxChars = LColumns[LShortest].Chars;
      if (LKind != TMaskKind::mkNulo && LShape.MaxChars < Masking::MinimumChars(LKind))
        throw TCorvaneError("A coluna " + LColumns[LShortest].What() +
                            (LRuleOf[LShortest] ? QString() : " (ligada a " + LOrigin.What() + ", que tem a regra)") +
                            " e curta demais para o tipo " + MaskKindName(LKind) + LFile + ".");
    }
    for (int LMember : LFamily) {
      TColumn LColumn = LShape;
      LColumn.Table = LColumns[LMember].Table;
      LColumn.Column = LColumns[LMember].Name;
      FColumns.insert(ColumnKey(LColumn.Table, LColumn.Column), LColumn);
      FTables.insert(LColumn.Table);
    }
  }
}

const TMasker::TColumn* TMasker::Find(const QString& aTable, const QString& aColumn) const {
  const auto LFound = FColumns.constFind(ColumnKey(aTable, aColumn));
  return LFound == FColumns.constEnd() ? nullptr : &*LFound;
}

QString TMasker::Compared(const TColumn& aColumn, const QString& aText) {
  qsizetype LEnd = aText.size();
  while (LEnd > 0 && aText[LEnd - 1] == u' ') --LEnd;
  QString LText = aText.left(LEnd);
  if (aColumn.FoldAccents) {
    QString LBare;
    for (QChar LChar : LText.normalized(QString::NormalizationForm_D))
      if (LChar.category() != QChar::Mark_NonSpacing) LBare += LChar;
    LText = LBare.normalized(QString::NormalizationForm_C);
  }
  return aColumn.FoldCase ? LText.toUpper() : LText;
}

TValue TMasker::Masked(const TColumn& aColumn, const TValue& aValue) const {
  if (aValue.IsNull() || aValue.IsUnassigned()) return aValue;  // NULL stays NULL
  if (aColumn.Kind == TMaskKind::mkNulo) return TValue::Null(aValue.Kind());
  if (aValue.Kind() != TValueKind::vkText && aValue.Kind() != TValueKind::vkTextBlob)
    throw TCorvaneError("A coluna " + aColumn.Table + "." + aColumn.Column + " nao e de texto e nao pode ser mascarada.");
  const QString& LSource = aValue.AsText();
  // Seeded by the value as its key compares it, so that the values a key takes as one mask alike.
  QString LText = Masking::Generate(aColumn.Kind, LSource, Masking::Seed(FKey, aColumn.Kind, Compared(aColumn, LSource)),
                                    aColumn.MaxChars);
  if (aColumn.AsciiOnly) LText = Masking::AsciiFolded(LText);
  if (aColumn.MaxBytes > 0 && aColumn.Utf8 && LText.toUtf8().size() > aColumn.MaxBytes) LText = Masking::AsciiFolded(LText);
  if (aColumn.MaxChars > 0 && LText.size() > aColumn.MaxChars) LText = LText.left(aColumn.MaxChars);
  if (aValue.IsUntranslated()) return TValue::UntranslatedText(aValue.Kind(), LText.toLatin1(), LText);
  return aValue.Kind() == TValueKind::vkTextBlob ? TValue::TextBlob(LText) : TValue::Text(LText);
}

TValue TMasker::MaskForScript(const TColumn& aColumn, const TValue& aValue) {
  TValue LMasked = Masked(aColumn, aValue);
  if (aColumn.Key && LMasked.IsAssigned()) {
    // Told apart as the key tells them apart: two values its collation takes as one are one.
    const QString LSource = Compared(aColumn, aValue.AsText());
    const QString LSlot = QString::number(aColumn.Family) + QChar(0) + Compared(aColumn, LMasked.AsText().trimmed());
    const auto LKnown = FKeySources.constFind(LSlot);
    if (LKnown == FKeySources.constEnd())
      FKeySources.insert(LSlot, LSource);
    else if (*LKnown != LSource)
      throw TCorvaneError("O mascaramento levaria dois valores diferentes da coluna de chave " + aColumn.Table + "." +
                          aColumn.Column + " ao mesmo valor, fundindo registros. Exportacao cancelada; use outra "
                          "chave de mascaramento.");
  }
  return LMasked;
}

QString TMasker::Note() const {
  return "Dados pessoais mascarados pelas regras de " + FRules->FileName() +
         (FRandomKey ? QStringLiteral(" com chave aleatoria desta exportacao.")
                     : QStringLiteral(" com a chave da equipe."));
}

}  // namespace Corvane
