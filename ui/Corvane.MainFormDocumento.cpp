// The main window before and after an export: the document is looked for before a file is
// asked for, and a run that writes no script takes away the one it was to replace.
#include "Corvane.Connection.h"
#include "Corvane.KeyHint.h"
#include "Corvane.Literals.h"
#include "Corvane.MainForm.h"

namespace Corvane {

void TCorvaneView::EsquecerScriptGerado() {
  FScriptGerado.clear();
  lblScriptGerado->clear();
  lblScriptGerado->setToolTip(QString());
  pnlScriptGerado->hide();
  pnlLogIndex->layout()->setGeometry(pnlLogIndex->rect());
}

bool TCorvaneView::DocumentoEncontrado(const TDocument& aDocument, const QStringList& aValues) {
  // A source that cannot be reached or read is for the export to report, as it always has.
  TDbConnection* LConnection = nullptr;
  QString LTable;
  QString LHint;
  bool LMissing = false;
  QStringList LKeys;
  try {
    LConnection = &TSliceConnection::Instance().Connection();
    const TDocument LNamed = aDocument.Named(*LConnection);
    LTable = LNamed.Table;
    LKeys = LNamed.Keys;
    const qsizetype LSize = LKeys.size();
    QStringList LConditions;
    for (qsizetype I = 0; I < LSize; ++I)
      LConditions << TSqlLiterals::QuoteName(LKeys[I]) + QStringLiteral(" = :P") + QString::number(I);
    for (qsizetype LStart = 0; LSize > 0 && LStart + LSize <= aValues.size() && !LMissing; LStart += LSize) {
      QList<QPair<QString, QString>> LPairs;
      for (qsizetype I = 0; I < LSize; ++I) LPairs.append({LKeys[I], aValues[LStart + I]});
      const QList<TValue> LValues = KeyValuesOf(*LConnection, LTable, LPairs);
      LConnection->StartTransaction();
      {
        TDbQuery LQuery(*LConnection);
        LQuery.SetSQL(QStringLiteral("SELECT 1 FROM ") + TSqlLiterals::QuoteName(LTable) + QStringLiteral(" WHERE ") +
                      LConditions.join(QStringLiteral(" AND ")));
        for (qsizetype I = 0; I < LSize; ++I) LQuery.SetParam(QStringLiteral("P") + QString::number(I), LValues[I]);
        LQuery.Open();
        LMissing = LQuery.Eof();
        LQuery.Close();
      }
      if (LMissing) LHint = MissingKeyHint(*LConnection, LTable, LKeys, LValues);
      LConnection->Rollback();
    }
  } catch (...) {
    if (LConnection && LConnection->InTransaction()) {
      try {
        LConnection->Rollback();
      } catch (...) {
      }
    }
    return true;
  }
  if (!LMissing) return true;
  Log(QStringLiteral("ERRO: ") + TNotFoundError("Registro nao encontrado em " + LTable + ".", LHint).Explained());
  EsquecerScriptGerado();
  return false;
}

}  // namespace Corvane
