#pragma once
// The main window: starts the NFSe and Nota Fiscal exports, follows them in the log and
// opens the covered-tables window.
#include "Corvane.Documents.h"
#include "Corvane.ExportTask.h"
#include "Corvane.WindowFrame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

namespace Corvane {

class TRecentesPanel;
class TScriptView;

class TCorvaneView : public TFramedView {
  Q_OBJECT
public:
  explicit TCorvaneView(QWidget* aParent = nullptr);

  bool Exporting() const { return FExporting; }
  // Looking for the document in the source before the save dialog: busy as during an export.
  bool Procurando() const { return static_cast<bool>(FProcura); }
  struct TProcura;  // what the search found
  bool HasExportTask() const { return static_cast<bool>(FExportTask); }

  void btnGerarScriptClick();
  void btnGerarNotaFiscalScriptClick();
  void btnListaTabelasClick();
  // Asks the running export to stop; it ends with "Exportacao interrompida pelo usuario.".
  void btnCancelarClick();
  // Exports the document chosen in the panel of the documents file.
  void btnGerarDocumentoClick();
  // Reads documentos.ini beside the executable again and fills the panel's list.
  void CarregarDocumentos();
  // The documents of the file that the panel lists.
  const QList<TDocument>& Documentos() const { return FDocuments; }

  TPanel* pnlNFSeIndex;
  TPanel* pnlNFse;
  TPanel* pnlNFSeTitulo;
  TLabel* lblNFSID;
  TDigitsEdit* edtNFSID;
  QPushButton* btnGerarScript;
  TPanel* pnlNotaFiscalIndex;
  TPanel* pnlNotaFiscal;
  TPanel* pnlNotaFiscalTitulo;
  TLabel* lblNotaFiscal;
  TDigitsEdit* edtNotaNum;
  QPushButton* btnGerarNotaFiscalScript;
  TPanel* pnlLogIndex;
  QPlainTextEdit* mmoLog;
  QPushButton* btnListaTabelas;
  QPushButton* btnCancelar;  // shown while an export runs
  // The documents defined in documentos.ini: one edit box per key column of the chosen one.
  TPanel* pnlDocumentoIndex;
  TPanel* pnlDocumento;
  TPanel* pnlDocumentoTitulo;
  QComboBox* cbxDocumento;
  QScrollArea* pnlChaves;
  QList<QLineEdit*> edtChaves;  // the key boxes, one group per document of the script
  QPushButton* btnOutraChave = nullptr;  // adds a group
  QList<QLineEdit*> edtBuscas;  // the document's search columns, when it has them
  QPushButton* btnGerarDocumento;
  // Beside the log, under it, while an export runs: busy, with the rows exported so far.
  QProgressBar* pgbExportacao;
  // In the title bar: the source database as host and path, never its credentials.
  TLabel* lblOrigem;
  // Opens the replay window.
  QPushButton* btnReproduzir;
  void btnReproduzirClick();
  // The replay window, with aFileName chosen when given (the script an export just wrote).
  void ReproduzirScript(const QString& aFileName);
  // Reads the settings again and shows the source database.
  void MostrarOrigem();
  // With no config.ini anywhere (a first run, or the file named is missing): the form of the source database, saved where
  // the settings live; the log says where, or what is missing when the form is cancelled.
  void PrimeiroUso();
  // The program's version and where its settings live.
  QPushButton* btnSobre;
  void btnSobreClick();
  static QString TextoSobre();
  // Masks personal data by mascaramento.ini beside the executable, in every export.
  QCheckBox* chkMascarar;
  QCheckBox* chkLevarSchema;
  // The script viewer: from the title bar, from a .sql dropped on the window, and for the
  // script an export has just written (the strip under the log).
  QPushButton* btnAbrirScript;
  void btnAbrirScriptClick();
  TScriptView* AbrirVisualizador(const QString& aFileName);
  TPanel* pnlScriptGerado;
  TLabel* lblScriptGerado;
  QPushButton* btnAbrirScriptGerado;
  QPushButton* btnReproduzirScriptGerado;
  class TSeletorDestino* cbxDestino;  // beside it: the target the replay window opens on
  // Proposes the rules of mascaramento.ini for the documents' tables; saves them when accepted.
  QPushButton* btnSugerirRegras;
  void btnSugerirRegrasClick();
  // Chooses the rules file of the masked exports (remembered); mascaramento.ini of the
  // settings folder until one is chosen.
  QPushButton* btnRegras;
  void btnRegrasClick();
  static QString ArquivoDeRegras();
  // What rules aSugeridas add, remove and change (kinds) in the file aAtual, one a line.
  static QString CompararRegras(const QString& aAtual, const QByteArray& aSugeridas);
  // The values typed in a built-in document's box: split at blanks, commas or semicolons; an
  // access key printed in groups of four digits is one.
  static QStringList NumerosDigitados(const QString& aText);

  // Under the log: the recent scripts, to open or replay again (hidden while there are none).
  TRecentesPanel* pnlRecentes = nullptr;
  void AtualizarRecentes();

protected:
  void FormShow() override;
  bool CloseQuery() override;
  void dragEnterEvent(QDragEnterEvent* aEvent) override;
  void dropEvent(QDropEvent* aEvent) override;

private:
  // What the window remembers between uses (the user's settings): the masking choice, the
  // last document of each kind and the recent scripts. Made once, filled when shown.
  void CriarLembrados();
  void Lembrar();
  void SetExporting(bool aValue);
  void Log(const QString& aMessage);
  // A progress line of the running export: stamped now, shown with the next flush.
  void LogProgress(const QString& aMessage);
  // Appends the lines waiting since the last flush as one block.
  void FlushLog();
  void ExportFinished(const QString& aFileName, const QString& aErrorMessage);
  // A run that writes no script takes the strip of the one before away: it offers that script no more.
  void EsquecerScriptGerado();
  // Whether the source holds the documents of aValues (groups of the key's size), looked for
  // before a file is asked for; false, with the reason in the log, when one is not there or the
  // search is cancelled. A source that cannot be reached passes: the export says what is wrong.
  // The search runs off this thread; the window stays alive meanwhile (busy, Cancelar gives up).
  bool DocumentoEncontrado(const TDocument& aDocument, const QStringList& aValues);
  void CancelarProcura();
  std::shared_ptr<TProcura> FProcura;  // the search under way
  // Save dialog for a script named aBaseName + ".sql" in the executable's folder; false when
  // cancelled.
  bool AskScriptFile(const QString& aBaseName, QString* aFileName);
  // "_mascarado" for a masked export, so that its file is not taken for the real one.
  static QString MaskedSuffix(const TMaskRulesPtr& aMask) { return aMask ? QStringLiteral("_mascarado") : QString(); }
  // Parameter list, running state and the task; a failure returns to Idle with its message.
  void StartExport(const std::function<TSliceExportHandle(const QString& aParameters)>& aStart);

  void cbxDocumentoChange();
  // The rules of mascaramento.ini when the check box is ticked (else empty); false, with the
  // reason in the log, when they cannot be read.
  bool RegrasDeMascaramento(TMaskRulesPtr* aRules);
  // Starts the export of aFactory's exporter masked by aMask into aFileName, and keeps how, so
  // that a refusal for personal data outside the rules can write it all the same.
  void ExportarMascarado(const TMaskRulesPtr& aMask, const QString& aFileName,
                         const std::function<ISliceExporterPtr(TDbConnection*)>& aFactory);
  // The panel of a refusal: each column with what was found; suggests rules, or writes the
  // script without "_mascarado" and with the header saying the masking is partial.
  void MostrarForaDasRegras();
  // The check box's tip names the rules file in use.
  void MostrarRegras();
  QStringList FForaDasRegras;  // "TABELA.COLUNA: found", from the current run's end
  std::function<void(const TMaskRulesPtr&, const QString&)> FExportarDeNovo;  // the last masked export
  TMaskRulesPtr FRegras;    // its rules
  QString FArquivoPedido;   // the file it was to write
  // With the key boxes empty and a search box filled: finds the document's row and fills the
  // key boxes (a list to pick from when several match). False when nothing was found or chosen.
  bool BuscarDocumento(const TDocument& aDocument);
  // The values of a built-in document's box (several, split at blanks, commas or semicolons);
  // one its key cannot be is looked up among what the customer reads, offered to pick from, and
  // replaced, in the box too, by the key picked. False, said in the log, when none was picked.
  bool NumerosDoDocumento(const TDocument& aDocument, QLineEdit* aEdit, QStringList* aValues);
  // The exporters of several NFSe or notes in one script, as on the command line.
  static TSliceExporterFactory ExportadorNFSe(const QList<qint64>& aNFSIDs);
  static TSliceExporterFactory ExportadorNota(const QStringList& aNotaNums);
  // The boxes' tips: what they take besides the key.
  void DicasDeBusca();

  QList<TDocument> FDocuments;
  bool FExporting = false;
  bool FCancelling = false;  // Cancelar was clicked during the current export
  TSliceExportHandle FExportTask;
  // A large export reports many lines a second: they are appended in blocks, a few times a
  // second, so that the log keeps up with the export.
  QStringList FPendingLog;
  QTimer FLogTimer;
  qint64 FExportedRows = 0;
  QString FScriptGerado;  // the script the last export wrote
};

// The module's main window, set by the program body.
extern TCorvaneView* CorvaneView;

}  // namespace Corvane
