// One run's masker: the rules worked out against the database's columns, keys and the
// document's relations, before any row is written.
#include "Corvane.Masking.h"

#include "Corvane.Errors.h"
#include "Corvane.MaskCatalog.h"
#include "Corvane.MaskScan.h"

#include <QRandomGenerator>

namespace Corvane {

namespace {

using Masking::TCatalogColumn;

QString ColumnKey(const QString& aTable, const QString& aColumn) { return aTable + QChar(0) + aColumn; }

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
    : FRules(aRules), FScan(std::make_unique<Masking::TTextScan>()) {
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

TMasker::~TMasker() = default;

void TMasker::Build(TDbConnection& aConnection, const QString& aConnectionCharset, const QList<TMaskLink>& aRelations) {
  const QString LFile = " (regras em " + FRules->FileName() + ")";
  const auto LRuleFile = [&](const TMaskRule& aRule) {
    return " (regras em " + FRules->FileName() + ", linha " + QString::number(aRule.Line) + ")";
  };

  const Masking::TCatalog LCatalog = Masking::TCatalog::Read(aConnection);
  const QList<TCatalogColumn>& LColumns = LCatalog.Columns;
  const auto LPlace = [&](const QString& aTable, const QString& aColumn) { return LCatalog.Place(aTable, aColumn); };
  QSet<int> LKeyColumns = LCatalog.KeyColumns;
  // The pairs of columns that link rows: every foreign key and every relation of the document.
  QList<TColumnLink> LLinks;
  for (const Masking::TCatalog::TLink& LLink : LCatalog.ForeignKeys)
    LLinks.append({LLink.Child, LLink.Parent, QStringLiteral("por chave estrangeira")});
  for (const TMaskLink& LRelation : aRelations)
    LLinks.append({LPlace(LRelation.Table, LRelation.Column), LPlace(LRelation.ParentTable, LRelation.ParentColumn),
                   LRelation.Reference ? "pela referencia " + LRelation.Table + " -> " + LRelation.ParentTable
                                       : "pela relacao " + LRelation.ParentTable + " -> " + LRelation.Table});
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
    FMissing << LRule.Written + "=" + MaskKindName(LRule.Kind) + " (linha " + QString::number(LRule.Line) + ")";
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
  const auto LRuleIndex = [&](int aColumn) { return int(LRuleOf[aColumn] - FRules->Rules().constData()); };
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
      const QString LKindName = MaskKindName(LKind);
      // Kinds that give many real values one masked value, or depend on the rest of the run,
      // would merge or split rows where a key compares them.
      const bool LKeyless = LKind == TMaskKind::mkNulo || LKind == TMaskKind::mkVazio || LKind == TMaskKind::mkTextoLivre;
      if (LKind == TMaskKind::mkNulo && LColumn.NotNull)
        throw TCorvaneError("A coluna " + LColumn.What() + LVia + " nao aceita NULL e nao pode ter o tipo nulo" + LFile +
                            (LColumn.Text() || LColumn.Blob() ? QStringLiteral(" (o tipo vazio grava um valor vazio).")
                                                              : QStringLiteral(".")));
      if (LKeyless && LKeyColumns.contains(LMember))
        throw TCorvaneError("A coluna " + LColumn.What() + LVia +
                            " faz parte de uma chave ou de uma relacao e nao pode ter o tipo " + LKindName + LFile + ".");
      if (!LColumn.Accepts(LKind))
        throw TCorvaneError("A coluna " + LColumn.What() + LVia + " " + LColumn.Described() + " e nao aceita o tipo " +
                            LKindName + "; aceita " + LColumn.AcceptedKinds() + LFile + ".");
      // Numbers: the family's smallest room for digits; a document needs all of its digits.
      if (LColumn.Integer()) {
        const std::int64_t LRoom = LColumn.MaxNumber();
        if (LShape.MaxNumber == 0 || LRoom < LShape.MaxNumber) LShape.MaxNumber = LRoom;
        if (LRoom < LColumn.NeededNumber(LKind))
          throw TCorvaneError("A coluna " + LColumn.What() + LVia + " e curta demais para o tipo " + LKindName + LFile + ".");
      }
      const bool LUtf8 = LColumn.Charset == 4 || LColumn.Charset == 3;
      if (LColumn.Text() && LColumn.Type != 261) {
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
      const TCatalogColumn& LCatalogued = LColumns[LMember];
      LColumn.Carried = LCatalogued.WideNumber()       ? TColumn::TCarried::caNumber
                        : LCatalogued.DecFloat()       ? TColumn::TCarried::caDecFloat
                        : LCatalogued.ZonedTimestamp() ? TColumn::TCarried::caZonedTimestamp
                                                       : TColumn::TCarried::caNone;
      LColumn.Table = LColumns[LMember].Table;
      LColumn.Column = LColumns[LMember].Name;
      LColumn.Rule = LRuleIndex(LRuleOf[LMember] ? LMember : LAt.value());
      LColumn.Index = int(FCounts.size());
      FCounts.append(TCount());
      FColumns.insert(ColumnKey(LColumn.Table, LColumn.Column), LColumn);
      FTables.insert(LColumn.Table);
    }
  }
  for (const TCatalogColumn& LColumn : LColumns)
    if (LColumn.Carried()) FCarriedColumns.insert(ColumnKey(LColumn.Table, LColumn.Name));
  FByIndex.resize(FCounts.size());
  for (const TColumn& LColumn : std::as_const(FColumns)) FByIndex[LColumn.Index] = &LColumn;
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

TValue TMasker::Fitted(const TColumn& aColumn, const TValue& aReal, QString aText) {
  if (aColumn.AsciiOnly) aText = Masking::AsciiFolded(aText);
  if (aColumn.MaxBytes > 0 && aColumn.Utf8 && aText.toUtf8().size() > aColumn.MaxBytes) aText = Masking::AsciiFolded(aText);
  if (aColumn.MaxChars > 0 && aText.size() > aColumn.MaxChars) aText = aText.left(aColumn.MaxChars);
  if (aReal.IsUntranslated()) return TValue::UntranslatedText(aReal.Kind(), aText.toLatin1(), aText);
  return aReal.Kind() == TValueKind::vkTextBlob ? TValue::TextBlob(aText) : TValue::Text(aText);
}

TValue TMasker::Masked(const TColumn& aColumn, const TValue& aValue) const {
  if (aValue.IsNull() || aValue.IsUnassigned()) return aValue;  // NULL stays NULL
  const TValueKind LValueKind = aValue.Kind();
  const bool LText = LValueKind == TValueKind::vkText || LValueKind == TValueKind::vkTextBlob;
  const bool LNumber = LValueKind == TValueKind::vkInteger || LValueKind == TValueKind::vkDecimal;
  switch (aColumn.Kind) {
    case TMaskKind::mkNulo:
      return TValue::Null(LValueKind);
    case TMaskKind::mkVazio:
      if (LValueKind == TValueKind::vkBytes) return TValue::Bytes(QByteArray());
      if (LText) return Fitted(aColumn, aValue, QString());
      break;
    case TMaskKind::mkData:
      if (LValueKind == TValueKind::vkDate || LValueKind == TValueKind::vkTimestamp) {
        // Seeded by the day alone: one birth date masks alike in a DATE and a TIMESTAMP.
        QString LDay;
        AppendIsoDate(LDay, LValueKind == TValueKind::vkDate ? aValue.AsDate() : aValue.AsTimestamp().Date);
        return Masking::MaskedDate(aValue, Masking::Seed(FKey, TMaskKind::mkData, LDay));
      }
      if (aColumn.Carried == TColumn::TCarried::caZonedTimestamp && LText) return Masking::MaskedZonedDate(aValue, FKey);
      break;
    case TMaskKind::mkNumero:
      if (LNumber)
        return Masking::MaskedNumber(aValue, Masking::Seed(FKey, TMaskKind::mkNumero, aValue.TextForm()), aColumn.MaxNumber);
      if ((aColumn.Carried == TColumn::TCarried::caNumber || aColumn.Carried == TColumn::TCarried::caDecFloat) && LText)
        return Masking::MaskedCarriedNumber(aValue, FKey, aColumn.MaxNumber,
                                            aColumn.Carried == TColumn::TCarried::caDecFloat);
      break;
    case TMaskKind::mkCpf:
    case TMaskKind::mkCnpj:
    case TMaskKind::mkCpfCnpj:
      if (LNumber) return Masking::MaskedDocumentNumber(aColumn.Kind, aValue, FKey);
      break;
    default:
      break;
  }
  if (!LText)
    throw TCorvaneError("A coluna " + aColumn.Table + "." + aColumn.Column + " (" + ValueKindCaption(LValueKind) +
                        ") nao pode ser mascarada com o tipo " + MaskKindName(aColumn.Kind) + ".");
  const QString& LSource = aValue.AsText();
  // Free text out of the run's context (a comment) is neutral words: it shows nothing.
  const TMaskKind LKind = aColumn.Kind == TMaskKind::mkTextoLivre ? TMaskKind::mkTexto : aColumn.Kind;
  // Seeded by the value as its key compares it, so that the values a key takes as one mask alike,
  // and documents, phones and e-mails by what they are wherever they appear.
  const TMaskKind LSeedKind = Masking::ResolvedKind(LKind, LSource);
  return Fitted(aColumn, aValue,
                Masking::Generate(LKind, LSource,
                                  Masking::Seed(FKey, LSeedKind, Masking::SeedSource(LSeedKind, Compared(aColumn, LSource))),
                                  aColumn.MaxChars));
}

TValue TMasker::MaskForScript(const TColumn& aColumn, const TValue& aValue) {
  TValue LMasked = Masked(aColumn, aValue);
  if (aColumn.Key && LMasked.IsAssigned()) {
    // Told apart as the key tells them apart: two values its collation takes as one are one.
    const bool LText = aValue.Kind() == TValueKind::vkText || aValue.Kind() == TValueKind::vkTextBlob;
    const QString LSource = LText ? Compared(aColumn, aValue.AsText()) : aValue.TextForm();
    const QString LSlot = QString::number(aColumn.Family) + QChar(0) +
                          (LText ? Compared(aColumn, LMasked.AsText().trimmed()) : LMasked.TextForm());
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

}  // namespace Corvane
