// The main window around an export: the document is looked for before a file is asked for,
// the run's lines go to the log, and a run that writes no script takes away the one before.
#include "Corvane.Connection.h"
#include "Corvane.KeyHint.h"
#include "Corvane.Literals.h"
#include "Corvane.MainForm.h"
#include "Corvane.Masking.h"

#include <QTextCursor>
#include <QTime>

namespace Corvane {

void TCorvaneView::LogProgress(const QString& aMessage) {
  // The rows exported so far, from the exporter's "Registro N: ..." lines.
  static const QString LPrefix = QStringLiteral("Registro ");
  if (aMessage.startsWith(LPrefix)) {
    const qsizetype LColon = aMessage.indexOf(u':', LPrefix.size());
    bool LOk = false;
    const qint64 LRow = LColon > 0 ? QStringView(aMessage).mid(LPrefix.size(), LColon - LPrefix.size()).toLongLong(&LOk) : 0;
    if (LOk) FExportedRows = LRow;
  }
  // What the run found outside the rules, for the panel of a refusal.
  if (aMessage.startsWith(Masking::OutsideRulesWarning())) {
    QString LAchado = aMessage.mid(Masking::OutsideRulesWarning().size());
    if (LAchado.endsWith(u'.')) LAchado.chop(1);
    FForaDasRegras << LAchado;
  }
  FPendingLog << QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" - ") + aMessage;
  if (!FLogTimer.isActive()) FLogTimer.start();
}

void TCorvaneView::FlushLog() {
  FLogTimer.stop();
  if (FExporting && FExportedRows > 0)
    pgbExportacao->setFormat(QString::number(FExportedRows) + QStringLiteral(" registros exportados"));
  if (FPendingLog.isEmpty()) return;
  // One insertion of the joined lines costs one layout pass instead of one per line.
  mmoLog->setUpdatesEnabled(false);
  mmoLog->appendPlainText(FPendingLog.join(u'\n'));
  FPendingLog.clear();
  QTextCursor LCursor = mmoLog->textCursor();
  LCursor.movePosition(QTextCursor::End);
  mmoLog->setTextCursor(LCursor);
  mmoLog->setUpdatesEnabled(true);
  mmoLog->ensureCursorVisible();
}

void TCorvaneView::Log(const QString& aMessage) {
  FlushLog();  // the lines that came before stay before
  mmoLog->appendPlainText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" - ") + aMessage);
  QTextCursor LCursor = mmoLog->textCursor();
  LCursor.movePosition(QTextCursor::End);
  mmoLog->setTextCursor(LCursor);
  mmoLog->ensureCursorVisible();
}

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
