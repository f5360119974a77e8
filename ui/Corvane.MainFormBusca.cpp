// The main window's built-in documents found by what the customer reads: the NFSe and Nota
// Fiscal boxes take several numbers, and a value that cannot be the internal key (the number
// printed on the NFSe, an access key, a CPF or CNPJ) is looked up in the document's search
// columns; what is found is offered to pick from and the box then holds the key picked.
#include "Corvane.Connection.h"
#include "Corvane.Dialogs.h"
#include "Corvane.DocumentSearch.h"
#include "Corvane.MainForm.h"
#include "Corvane.Scenario.NFSe.h"
#include "Corvane.Scenario.NotaFiscal.h"

#include <QRegularExpression>

namespace Corvane {

namespace {

// Whether aText can be the key of the built-in document as its table keeps it: NFSRES.NFSID is
// an INTEGER above zero, NOTAFI.NOTANUM a text of at most 6 characters. Anything else is what
// the customer reads, or a mistake the export names.
bool PodeSerChave(const TDocument& aDocument, const QString& aText) {
  if (aDocument.Table == TDocumentRegistry::NotaFiscal().Table) return aText.size() <= 6;
  static const QRegularExpression LNumber(QStringLiteral("^[+-]?[0-9]+$"));
  bool LOk = false;
  const qint64 LValue = aText.toLongLong(&LOk, 10);
  return LNumber.match(aText).hasMatch() && LOk && LValue > 0 && LValue <= 2147483647;
}

}  // namespace

QStringList TCorvaneView::NumerosDigitados(const QString& aText) {
  static const QRegularExpression LSeparators(QStringLiteral("[\\s,;]+"));
  // An access key as the DANFE prints it, in groups of four digits: one value.
  static const QRegularExpression LAccessKey(QStringLiteral("^[0-9]{44}$"));
  QString LJoined = aText;
  LJoined.remove(QRegularExpression(QStringLiteral("\\s")));
  if (LAccessKey.match(LJoined).hasMatch()) return {LJoined};
  return TrimWhiteSpace(aText).split(LSeparators, Qt::SkipEmptyParts);
}

bool TCorvaneView::NumerosDoDocumento(const TDocument& aDocument, QLineEdit* aEdit, QStringList* aValues) {
  QStringList LValues;
  bool LChanged = false;
  for (const QString& LText : NumerosDigitados(aEdit->text())) {
    if (PodeSerChave(aDocument, LText)) {
      LValues << LText;
      continue;
    }
    TKeyLookup LLookup;
    try {
      TDbConnection& LConnection = TSliceConnection::Instance().Connection();
      LLookup = LookUpKey(LConnection, aDocument, LText);
    } catch (...) {
      // A source that cannot be reached or read is for the export to report, as it always has.
      LValues << LText;
      continue;
    }
    if (LLookup.Found || LLookup.Printed.isEmpty()) {
      LValues << LText;  // the export says what is wrong with it
      continue;
    }
    QStringList LItems;
    QList<TValue> LKeys;
    for (const TColumnMatches& LColumn : std::as_const(LLookup.Printed))
      for (qsizetype I = 0; I < LColumn.Matches.size() && I < CMostMatches; ++I) {
        // The column that holds the value goes in the question when it is one for all.
        LItems << (LLookup.Printed.size() == 1 ? QString() : LColumn.Column + QStringLiteral(": ")) +
                      LColumn.Matches[I].Shown;
        LKeys << LColumn.Matches[I].Keys.value(0);
      }
    const QString LPergunta = LText + QStringLiteral(" não é um ") + aDocument.Keys.value(0) +
                              QStringLiteral(" (o código interno); é ") +
                              (LLookup.Printed.size() == 1 ? QStringLiteral("o ") + LLookup.Printed.first().Column
                                                           : QStringLiteral("o que o cliente lê")) +
                              QStringLiteral(" de ") + QString::number(LItems.size()) +
                              (LItems.size() == 1 ? QStringLiteral(" documento") : QStringLiteral(" documentos")) +
                              QStringLiteral(". Escolha o documento:");
    int LChosen = 0;
    if (!TDialogs::Current().Choose(this, LPergunta, LItems, &LChosen) || LChosen < 0 || LChosen >= LKeys.size()) {
      Log(QStringLiteral("Nenhum documento escolhido para ") + LText + QStringLiteral("."));
      aEdit->setFocus();
      return false;
    }
    LValues << LKeys[LChosen].TextForm();
    LChanged = true;
  }
  // The box shows the keys that are exported.
  if (LChanged) aEdit->setText(LValues.join(QLatin1Char(' ')));
  *aValues = LValues;
  return true;
}

TSliceExporterFactory TCorvaneView::ExportadorNFSe(const QList<qint64>& aNFSIDs) {
  return [aNFSIDs](TDbConnection* aConnection) {
    ISliceExporterPtr LExporter = TNFSeSlice::New(aConnection, aNFSIDs.first());
    for (qsizetype I = 1; I < aNFSIDs.size(); ++I) LExporter->AnotherRoot({TValue::Integer(aNFSIDs[I])});
    return LExporter;
  };
}

TSliceExporterFactory TCorvaneView::ExportadorNota(const QStringList& aNotaNums) {
  return [aNotaNums](TDbConnection* aConnection) {
    ISliceExporterPtr LExporter = TNotaFiscalSlice::New(aConnection, aNotaNums.first());
    for (qsizetype I = 1; I < aNotaNums.size(); ++I) LExporter->AnotherRoot({TValue::Text(aNotaNums[I])});
    return LExporter;
  };
}

void TCorvaneView::DicasDeBusca() {
  edtNFSID->setToolTip(QStringLiteral("O NFSID (código interno), ou o que o cliente lê: o número da NFSe, o do RPS, "
                                      "o CPF/CNPJ. Vários, separados por espaço, num só script."));
  edtNotaNum->setToolTip(QStringLiteral("O NOTANUM, ou o que o cliente lê: a chave de acesso, o CPF/CNPJ. Vários, "
                                        "separados por espaço, num só script."));
}

}  // namespace Corvane
