// The main window around an export: the document is looked for (off the window's thread)
// before a file is asked for, the run's lines go to the log, and a run that writes no script
// takes away the one before.
#include "Corvane.Connection.h"
#include "Corvane.ConnectionErrors.h"
#include "Corvane.KeyHint.h"
#include "Corvane.Literals.h"
#include "Corvane.MainForm.h"
#include "Corvane.Masking.h"
#include "Corvane.Wording.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTextCursor>
#include <QThreadPool>
#include <QTime>

namespace Corvane {

void TCorvaneView::LogProgress(const QString& aMessage) {
  // The rows exported so far, from the exporter's "Registro N: ..." lines.
  if (const qint64 LRow = RecordNumber(aMessage)) FExportedRows = LRow;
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

// What the search found, written by the worker before its answer is queued, read after it.
struct TCorvaneView::TProcura {
  bool Faltando = false;
  QString Tabela;
  QString Dica;
  // Only on the user-interface thread: the wait to end, and whether Cancelar ended it.
  QEventLoop* Espera = nullptr;
  bool Cancelada = false;
};

namespace {

// On a pool thread, with a connection of its own: the shared one belongs to the window's thread.
void Procurar(TCorvaneView::TProcura& aProcura, const QString& aParameters, const QString& aSettingsFile,
              const TDocument& aDocument, const QStringList& aValues) {
  TDbConnection LConnection;
  try {
    OpenSource(LConnection, aParameters, aSettingsFile);
    const TDocument LNamed = aDocument.Named(LConnection);
    aProcura.Tabela = LNamed.Table;
    const QStringList LKeys = LNamed.Keys;
    const qsizetype LSize = LKeys.size();
    QStringList LConditions;
    for (qsizetype I = 0; I < LSize; ++I)
      LConditions << TSqlLiterals::QuoteName(LKeys[I]) + QStringLiteral(" = :P") + QString::number(I);
    for (qsizetype LStart = 0; LSize > 0 && LStart + LSize <= aValues.size() && !aProcura.Faltando; LStart += LSize) {
      QList<QPair<QString, QString>> LPairs;
      for (qsizetype I = 0; I < LSize; ++I) LPairs.append({LKeys[I], aValues[LStart + I]});
      const QList<TValue> LValues = KeyValuesOf(LConnection, aProcura.Tabela, LPairs);
      LConnection.StartTransaction();
      {
        TDbQuery LQuery(LConnection);
        LQuery.SetSQL(QStringLiteral("SELECT 1 FROM ") + TSqlLiterals::QuoteName(aProcura.Tabela) +
                      QStringLiteral(" WHERE ") + LConditions.join(QStringLiteral(" AND ")));
        for (qsizetype I = 0; I < LSize; ++I) LQuery.SetParam(QStringLiteral("P") + QString::number(I), LValues[I]);
        LQuery.Open();
        aProcura.Faltando = LQuery.Eof();
        LQuery.Close();
      }
      if (aProcura.Faltando) aProcura.Dica = MissingKeyHint(LConnection, aProcura.Tabela, LKeys, LValues);
      LConnection.Rollback();
    }
  } catch (...) {
    // A source that cannot be reached or read is for the export to report, as it always has.
    aProcura.Faltando = false;
  }
}

}  // namespace

bool TCorvaneView::DocumentoEncontrado(const TDocument& aDocument, const QStringList& aValues) {
  QString LParameters;
  try {
    LParameters = TSliceConnection::Instance().ExportParameters();
  } catch (...) {
    return true;  // no settings to look with: the export says what is missing
  }
  // Reaching the server may take until its timeout: the search runs on the pool, as the export
  // does, and the handler waits here as behind a modal dialog, the window busy and alive.
  const auto LProcura = std::make_shared<TProcura>();
  QEventLoop LEspera;
  LProcura->Espera = &LEspera;
  FProcura = LProcura;
  Log(QStringLiteral("Procurando o documento no banco de origem..."));
  SetExporting(true);
  btnGerarScript->setText(QStringLiteral("Procurando..."));
  const QString LSettings = TSliceConnection::ConfigFile();
  QThreadPool::globalInstance()->start([LProcura, LParameters, LSettings, aDocument, aValues]() {
    Procurar(*LProcura, LParameters, LSettings, aDocument, aValues);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [LProcura]() {
          if (LProcura->Espera) LProcura->Espera->quit();
        },
        Qt::QueuedConnection);
  });
  const QPointer<TCorvaneView> LSelf(this);
  LEspera.exec();
  LProcura->Espera = nullptr;
  if (!LSelf) return false;
  FProcura.reset();
  SetExporting(false);
  if (!FScriptGerado.isEmpty()) {
    // The busy state hid the strip of the last script: it is still on offer.
    pnlScriptGerado->show();
    pnlLogIndex->layout()->setGeometry(pnlLogIndex->rect());
  }
  if (LProcura->Cancelada) {
    Log(CExportStopped + QStringLiteral(" Nenhum arquivo foi gravado."));
    return false;
  }
  if (!LProcura->Faltando) return true;
  Log(QStringLiteral("ERRO: ") +
      TNotFoundError("Registro nao encontrado em " + LProcura->Tabela + ".", LProcura->Dica).Explained());
  EsquecerScriptGerado();
  return false;
}

void TCorvaneView::CancelarProcura() {
  // The late answer finds no one waiting; the worker ends on its own.
  if (!FProcura || !FProcura->Espera) return;
  FProcura->Cancelada = true;
  btnCancelar->setEnabled(false);
  FProcura->Espera->quit();
}

}  // namespace Corvane
