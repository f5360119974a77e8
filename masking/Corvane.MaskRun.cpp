// A masker during its run: each row's values masked on their way into the script, what they
// changed counted, the text no rule names scanned, and what the run says at its end.
#include "Corvane.Errors.h"
#include "Corvane.MaskScan.h"
#include "Corvane.Masking.h"
#include "Corvane.ScriptFormat.h"

#include <QFileInfo>
#include <algorithm>

namespace Corvane {

namespace {

using Masking::ColumnName;

bool IsText(const TValue& aValue) {
  return aValue.IsAssigned() && (aValue.Kind() == TValueKind::vkText || aValue.Kind() == TValueKind::vkTextBlob);
}

// The order a row's masked values are made in: names first, for the e-mails built of them, and
// free text last, once the row's own values are known.
int Stage(TMaskKind aKind) {
  switch (aKind) {
    case TMaskKind::mkNome:
    case TMaskKind::mkRazaoSocial: return 0;
    case TMaskKind::mkEmail: return 2;
    case TMaskKind::mkTextoLivre: return 3;
    default: return 1;
  }
}

bool AllUpper(QStringView aText) {
  bool LLetters = false;
  for (QChar LChar : aText) {
    if (!LChar.isLetter()) continue;
    LLetters = true;
    if (LChar.isLower()) return false;
  }
  return LLetters;
}

QString Plural(qint64 aCount, const QString& aOne, const QString& aMany) {
  return QString::number(aCount) + u' ' + (aCount == 1 ? aOne : aMany);
}

}  // namespace

struct TMasker::TTablePlan {
  int Fields = -1;
  std::vector<const TColumn*> Masked;  // by field; null: no rule
  std::vector<int> Order;              // the masked fields, in the order they are made
  std::vector<int> Scanned;            // the text fields no rule names
  QStringList Names;                   // of the fields
  int Name = -1;                       // the field of the row's masked name
  qint64 Rows = 0;
};

TMasker::TTablePlan& TMasker::Plan(const QString& aTable, const TDbRow& aRow) {
  std::shared_ptr<TTablePlan>& LPlan = FPlans[aTable];
  if (LPlan && LPlan->Fields == aRow.FieldCount()) return *LPlan;
  const qint64 LRows = LPlan ? LPlan->Rows : 0;
  LPlan = std::make_shared<TTablePlan>();
  LPlan->Rows = LRows;
  LPlan->Fields = aRow.FieldCount();
  LPlan->Masked.assign(std::size_t(LPlan->Fields), nullptr);
  for (int I = 0; I < LPlan->Fields; ++I) {
    const TDbField& LField = aRow.Field(I);
    LPlan->Names << LField.Name();
    const TColumn* LColumn = Find(aTable, LField.Name());
    LPlan->Masked[std::size_t(I)] = LColumn;
    if (LColumn) {
      LPlan->Order.push_back(I);
      const bool LName = LColumn->Kind == TMaskKind::mkNome || LColumn->Kind == TMaskKind::mkRazaoSocial;
      if (LName && (LPlan->Name < 0 || (LColumn->Kind == TMaskKind::mkNome &&
                                        LPlan->Masked[std::size_t(LPlan->Name)]->Kind != TMaskKind::mkNome)))
        LPlan->Name = I;
    } else if ((LField.Kind() == TValueKind::vkText || LField.Kind() == TValueKind::vkTextBlob) &&
               !FCarriedColumns.contains(aTable + QChar(0) + LField.Name())) {
      LPlan->Scanned.push_back(I);
    }
  }
  std::stable_sort(LPlan->Order.begin(), LPlan->Order.end(), [&](int aLeft, int aRight) {
    return Stage(LPlan->Masked[std::size_t(aLeft)]->Kind) < Stage(LPlan->Masked[std::size_t(aRight)]->Kind);
  });
  // The name is made before the e-mails; its own stage puts it first.
  return *LPlan;
}

const std::vector<TValue>* TMasker::MaskRow(const QString& aTable, const TDbRow& aRow) {
  TTablePlan& LPlan = Plan(aTable, aRow);
  ++LPlan.Rows;
  // The row's masked values first: its own name is then known to the scan of its other texts.
  const auto LScanRest = [&]() {
    if (!FRules->Scans()) return;
    for (int LField : LPlan.Scanned) {
      const TValue& LValue = aRow.Field(LField).Value();
      if (IsText(LValue)) Scan(aTable, LPlan.Names[LField], LValue.AsText());
    }
  };
  if (LPlan.Order.empty()) {
    LScanRest();
    return nullptr;
  }
  FRow.assign(std::size_t(LPlan.Fields), TValue());
  QString LName;  // the row's masked name
  for (int LField : LPlan.Order) {
    const TColumn& LColumn = *LPlan.Masked[std::size_t(LField)];
    const TValue& LReal = aRow.Field(LField).Value();
    TValue LMasked;
    if (LColumn.Kind == TMaskKind::mkTextoLivre && IsText(LReal)) {
      LMasked = FreeText(LColumn, LReal);
    } else if (LColumn.Kind == TMaskKind::mkEmail && !LColumn.Key && IsText(LReal) && !LReal.AsText().trimmed().isEmpty()) {
      // One real e-mail, one masked e-mail in the whole run; the first row it is met in, when
      // its name is masked, makes it of that name.
      const QString LReal_ = Masking::SeedSource(TMaskKind::mkEmail, LReal.AsText());
      const auto LKnown = FEmails.constFind(LReal_);
      if (LKnown != FEmails.constEnd())
        LMasked = Fitted(LColumn, LReal, *LKnown);
      else if (!LName.trimmed().isEmpty())
        LMasked = Fitted(LColumn, LReal,
                         Masking::EmailFromName(LName, Masking::Seed(FKey, TMaskKind::mkEmail, LReal_), LColumn.MaxChars));
      else
        LMasked = MaskForScript(LColumn, LReal);
    } else {
      LMasked = MaskForScript(LColumn, LReal);
    }
    if (LField == LPlan.Name && IsText(LMasked)) LName = LMasked.AsText();
    if (!LReal.IsNull() && LReal.IsAssigned()) {
      TCount& LCount = FCounts[LColumn.Index];
      ++LCount.Values;
      if (!(LMasked == LReal)) ++LCount.Changed;
      // What other texts of the run may repeat: found there by the scan, replaced by free text.
      if (IsText(LReal) && IsText(LMasked)) {
        if (LColumn.Kind == TMaskKind::mkEmail) FEmails.insert(Masking::SeedSource(TMaskKind::mkEmail, LReal.AsText()), LMasked.AsText());
        FScan->AddKnown(LReal.AsText(), LColumn.Kind, LColumn.Index, LMasked.AsText());
      } else if (LReal.Kind() == TValueKind::vkInteger || LReal.Kind() == TValueKind::vkDecimal) {
        FScan->AddKnown(LReal.TextForm(), LColumn.Kind, LColumn.Index, LMasked.TextForm());
      }
    }
    FRow[std::size_t(LField)] = LMasked;
  }
  LScanRest();
  return &FRow;
}

TValue TMasker::FreeText(const TColumn& aColumn, const TValue& aReal) {
  // Untranslated bytes are read so that each character stands for known bytes: as UTF-8 where
  // that gives them back (whatever the connection's set), else one character a byte.
  enum class TBytes { bNone, bUtf8, bSingle };
  TBytes LBytes = TBytes::bNone;
  QString LText = aReal.AsText();
  if (aReal.IsUntranslated()) {
    const QString LUtf8 = QString::fromUtf8(aReal.AsBytes());
    if (LUtf8.toUtf8() == aReal.AsBytes()) {
      LBytes = TBytes::bUtf8;
      LText = LUtf8;
    } else {
      LBytes = TBytes::bSingle;
      if (LText.size() != aReal.AsBytes().size()) LText = QString::fromLatin1(aReal.AsBytes());
    }
  }
  const std::vector<Masking::TFound>& LFound = FScan->Find(LText);
  if (LFound.empty()) return aReal;
  // Each piece by the very value it gets in its own column: documents and phones by their
  // digits, e-mails and names by what the run made of them.
  QStringList LPieces;
  for (const Masking::TFound& LPiece : LFound) LPieces << FreePiece(LText.mid(LPiece.Start, LPiece.Length), LPiece);
  // Only the pieces are made to fit the column's set: the rest of the text keeps every
  // character, and untranslated text every byte.
  const bool LAscii = aColumn.AsciiOnly || LBytes != TBytes::bNone;
  if (LAscii)
    for (QString& LPiece : LPieces) LPiece = Masking::AsciiFolded(LPiece);
  const auto LJoin = [&]() {
    QString LResult;
    qsizetype LFrom = 0;
    for (std::size_t I = 0; I < LFound.size(); ++I) {
      LResult += QStringView(LText).mid(LFrom, LFound[I].Start - LFrom);
      LResult += LPieces[qsizetype(I)];
      LFrom = LFound[I].Start + LFound[I].Length;
    }
    LResult += QStringView(LText).mid(LFrom);
    return LResult;
  };
  QString LResult = LJoin();
  // Where the column has no room for longer pieces, each keeps its source's length, in ASCII so
  // that it takes no more bytes either.
  const qsizetype LSize = LBytes == TBytes::bSingle ? LResult.size() : LResult.toUtf8().size();
  if ((aColumn.MaxChars > 0 && LResult.size() > aColumn.MaxChars) ||
      (aColumn.MaxBytes > 0 && aColumn.Utf8 && LSize > aColumn.MaxBytes)) {
    for (std::size_t I = 0; I < LFound.size(); ++I) {
      QString& LPiece = LPieces[qsizetype(I)];
      LPiece = Masking::AsciiFolded(LPiece).left(LFound[I].Length).leftJustified(LFound[I].Length, u' ');
    }
    LResult = LJoin();
  }
  switch (LBytes) {
    case TBytes::bNone:
      return aReal.Kind() == TValueKind::vkTextBlob ? TValue::TextBlob(LResult) : TValue::Text(LResult);
    case TBytes::bUtf8:
      return TValue::UntranslatedText(aReal.Kind(), LResult.toUtf8(), LResult);
    case TBytes::bSingle:
      break;
  }
  // One character a byte: the bytes between the pieces are the source's own, the pieces ASCII.
  const QByteArray& LSource = aReal.AsBytes();
  QByteArray LResultBytes;
  qsizetype LFrom = 0;
  for (std::size_t I = 0; I < LFound.size(); ++I) {
    LResultBytes += LSource.mid(LFrom, LFound[I].Start - LFrom);
    LResultBytes += LPieces[qsizetype(I)].toLatin1();
    LFrom = LFound[I].Start + LFound[I].Length;
  }
  LResultBytes += LSource.mid(LFrom);
  QString LReading = aReal.AsText();
  if (LReading.size() == LSource.size()) {
    LReading.clear();
    LFrom = 0;
    for (std::size_t I = 0; I < LFound.size(); ++I) {
      LReading += aReal.AsText().mid(LFrom, LFound[I].Start - LFrom) + LPieces[qsizetype(I)];
      LFrom = LFound[I].Start + LFound[I].Length;
    }
    LReading += QStringView(aReal.AsText()).mid(LFrom);
  } else {
    LReading = LResult;
  }
  return TValue::UntranslatedText(aReal.Kind(), LResultBytes, LReading);
}

QString TMasker::FreePiece(const QString& aSource, const Masking::TFound& aPiece) {
  TMaskKind LKind = TMaskKind::mkTelefone;
  switch (aPiece.Kind) {
    case Masking::TFoundKind::fkCpf: LKind = TMaskKind::mkCpf; break;
    case Masking::TFoundKind::fkCnpj: LKind = TMaskKind::mkCnpj; break;
    case Masking::TFoundKind::fkPhone: LKind = TMaskKind::mkTelefone; break;
    case Masking::TFoundKind::fkEmail: {
      const QString LLower = Masking::SeedSource(TMaskKind::mkEmail, aSource);
      const auto LKnown = FEmails.constFind(LLower);
      return LKnown != FEmails.constEnd()
                 ? *LKnown
                 : Masking::Generate(TMaskKind::mkEmail, aSource, Masking::Seed(FKey, TMaskKind::mkEmail, LLower), 0);
    }
    case Masking::TFoundKind::fkPerson: {
      // One real name, one masked name in every text of the export, whatever its case or accents.
      QString LFolded;
      for (const QString& LWord : Masking::AsciiFolded(aSource).toUpper().split(u' ', Qt::SkipEmptyParts))
        LFolded += (LFolded.isEmpty() ? QString() : QStringLiteral(" ")) + LWord;
      const QString LName =
          Masking::Generate(TMaskKind::mkNome, LFolded.toLower(), Masking::Seed(FKey, TMaskKind::mkNome, LFolded), 0);
      return AllUpper(aSource) ? LName.toUpper() : LName;
    }
    case Masking::TFoundKind::fkRegistration:
    case Masking::TFoundKind::fkRg:
      return Masking::Generate(TMaskKind::mkNumero, aSource,
                               Masking::Seed(FKey, TMaskKind::mkNumero, Masking::DigitsOf(aSource)), 0);
    case Masking::TFoundKind::fkKnown: {
      const Masking::TKnownValue& LKnown = FScan->Known(aPiece.Known);
      LKind = LKnown.Kind;
      const auto LNumber = [&](const QString& aShape, int aKnown) {
        // The digits its own column got, else digits drawn from the key in its shape.
        if (aKnown >= 0) {
          const QString LShaped = Masking::ShapedDigits(aShape, Masking::DigitsOf(FScan->Known(aKnown).Masked));
          if (LShaped != aShape) return LShaped;
        }
        return Masking::Generate(TMaskKind::mkNumero, aShape,
                                 Masking::Seed(FKey, TMaskKind::mkNumero, Masking::DigitsOf(aShape)), 0);
      };
      if (aPiece.Street > 0) {  // a street with its number and complement, masked as one
        const QString LStreet = aSource.left(aPiece.Street);
        return (AllUpper(LStreet) ? LKnown.Masked.toUpper() : LKnown.Masked) +
               LNumber(aSource.mid(aPiece.Street), aPiece.Number);
      }
      qsizetype LLetters = 0, LDigits = 0;
      for (QChar LChar : aSource) {
        LLetters += LChar.isLetter();
        LDigits += LChar.isDigit();
      }
      if (LDigits == 0 || LLetters > LDigits) return AllUpper(aSource) ? LKnown.Masked.toUpper() : LKnown.Masked;
      if (LKind != TMaskKind::mkCpf && LKind != TMaskKind::mkCnpj && LKind != TMaskKind::mkCpfCnpj &&
          LKind != TMaskKind::mkTelefone)
        return LNumber(aSource, aPiece.Known);
      const QString LShaped = Masking::ShapedDigits(aSource, Masking::DigitsOf(LKnown.Masked));
      if (LShaped != aSource) return LShaped;
      break;
    }
  }
  const TMaskKind LSeedKind = Masking::ResolvedKind(LKind, aSource);
  return Masking::Generate(LKind, aSource, Masking::Seed(FKey, LSeedKind, Masking::SeedSource(LSeedKind, aSource)), 0);
}

void TMasker::Scan(const QString& aTable, const QString& aColumn, const QString& aText) {
  const std::vector<Masking::TFound>& LFound = FScan->Find(aText);
  if (LFound.empty()) return;
  const QString LWhere = ColumnName(aTable, aColumn);
  auto LAt = FFound.find(LWhere);
  if (LAt == FFound.end()) {
    FFoundColumns << LWhere;
    LAt = FFound.insert(LWhere, {});
  }
  for (const Masking::TFound& LPiece : LFound) {
    QString LLabel;
    if (LPiece.Kind == Masking::TFoundKind::fkKnown) {
      const Masking::TKnownValue& LKnown = FScan->Known(LPiece.Known);
      const TColumn* LColumn = FByIndex.value(LKnown.Column);
      LLabel = Masking::FoundLabel(LPiece.Kind, LKnown.Kind) +
               (LColumn ? " de " + ColumnName(LColumn->Table, LColumn->Column) : QString());
    } else {
      LLabel = Masking::FoundLabel(LPiece.Kind);
    }
    auto LCount = std::find_if(LAt->begin(), LAt->end(), [&](const auto& aItem) { return aItem.first == LLabel; });
    if (LCount == LAt->end())
      LAt->append({LLabel, 1});
    else
      ++LCount->second;
  }
}

QString TMasker::Note() const {
  QStringList LColumns;
  for (const TColumn* LColumn : FByIndex) {
    const auto LPlan = FPlans.constFind(LColumn->Table);
    if (LPlan != FPlans.constEnd() && (*LPlan)->Rows > 0) LColumns << ColumnName(LColumn->Table, LColumn->Column);
  }
  LColumns.sort();
  // Written with personal data found outside the rules: the header says the masking is partial.
  const QString LPartial = FFoundColumns.isEmpty() ? QString()
                                                   : " " + Masking::PartialMaskNote() + FFoundColumns.join(QStringLiteral(", ")) + u'.';
  return "Dados pessoais mascarados pelas regras de " + QFileInfo(FRules->FileName()).fileName() +
         (FRandomKey ? QStringLiteral(" com chave aleatoria desta exportacao.") : QStringLiteral(" com a chave da equipe.")) +
         LPartial + ScriptFormat::CMaskColumnsStart + (LColumns.isEmpty() ? QStringLiteral("nenhuma") : LColumns.join(QStringLiteral(", "))) +
         u'.';
}

QStringList TMasker::Summary() const {
  QStringList LLines;
  // Each masked column of the tables written, with the values it changed.
  QList<const TColumn*> LWritten;
  QSet<int> LRulesUsed;
  for (const TColumn* LColumn : FByIndex) {
    const auto LPlan = FPlans.constFind(LColumn->Table);
    if (LPlan == FPlans.constEnd() || (*LPlan)->Rows == 0) continue;
    LWritten << LColumn;
    LRulesUsed.insert(LColumn->Rule);
  }
  std::sort(LWritten.begin(), LWritten.end(), [](const TColumn* aLeft, const TColumn* aRight) {
    return ColumnName(aLeft->Table, aLeft->Column) < ColumnName(aRight->Table, aRight->Column);
  });
  for (const TColumn* LColumn : LWritten) {
    const TCount& LCount = FCounts[LColumn->Index];
    LLines << "Mascarada " + ColumnName(LColumn->Table, LColumn->Column) + " (" + MaskKindName(LColumn->Kind) +
                  "): " + Plural(LCount.Changed, QStringLiteral("valor alterado"), QStringLiteral("valores alterados")) +
                  " de " + QString::number(LCount.Values) + " preenchido" + (LCount.Values == 1 ? "." : "s.");
  }
  if (LWritten.isEmpty()) LLines << QStringLiteral("Nenhuma coluna mascarada: nenhuma tabela das regras entrou no script.");
  // The rules that masked nothing here: no column, or no table of theirs in the script.
  const QString LFile = QFileInfo(FRules->FileName()).fileName();
  for (const QString& LMissing : FMissing)
    LLines << "Regra sem efeito: " + LMissing + " de " + LFile + ": nenhuma coluna do banco tem esse nome.";
  for (qsizetype I = 0; I < FRules->Rules().size(); ++I) {
    const TMaskRule& LRule = FRules->Rules()[I];
    bool LMatched = false;
    for (const TColumn* LColumn : FByIndex) LMatched = LMatched || LColumn->Rule == int(I);
    if (!LMatched || LRulesUsed.contains(int(I))) continue;
    LLines << "Regra sem efeito: " + LRule.Written + "=" + MaskKindName(LRule.Kind) + " (linha " +
                  QString::number(LRule.Line) + ") de " + LFile + ": " +
                  (LRule.Table.isEmpty() ? QStringLiteral("nenhuma tabela com essa coluna entrou no script.")
                                         : "a tabela " + LRule.Table + " nao entrou no script.");
  }
  // What the scan found outside the rules, column by column.
  if (!FRules->Scans()) {
    LLines << QStringLiteral("Busca de dados pessoais fora das regras desligada nesta exportacao.");
    return LLines;
  }
  qint64 LScanned = 0;
  for (const auto& LPlan : FPlans)
    if (LPlan->Rows > 0) LScanned += qint64(LPlan->Scanned.size());
  if (FFoundColumns.isEmpty())
    LLines << "Nenhum dado pessoal encontrado fora das regras (" +
                  Plural(LScanned, QStringLiteral("coluna de texto sem regra verificada"),
                         QStringLiteral("colunas de texto sem regra verificadas")) +
                  ").";
  for (const QString& LColumn : FFoundColumns) {
    QStringList LCounts;
    for (const auto& [LLabel, LCount] : FFound.value(LColumn)) LCounts << QString::number(LCount) + u' ' + LLabel;
    LLines << Masking::OutsideRulesWarning() + LColumn + ": " + LCounts.join(QStringLiteral(", ")) + ".";
  }
  return LLines;
}

void TMasker::CheckStrict() const {
  if (!FRules->Strict() || FFoundColumns.isEmpty()) return;
  throw TCorvaneError("Dados pessoais fora das regras de mascaramento em " + FFoundColumns.join(QStringLiteral(", ")) +
                      ". Com o modo estrito (Estrito=Sim ou --mask-strict) nenhum script e gravado; inclua essas "
                      "colunas nas regras de " + QFileInfo(FRules->FileName()).fileName() + ".");
}

QString Masking::OutsideRulesWarning() { return QStringLiteral("AVISO: dados pessoais fora das regras em "); }
QString Masking::PartialMaskNote() { return QStringLiteral("Mascaramento parcial: dados pessoais fora das regras em "); }

}  // namespace Corvane
