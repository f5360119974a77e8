/*
 * Main window: three export panels (NFSe by NFSID, Nota Fiscal by NOTANUM, and the documents of
 * documentos.ini by key columns or a search), the log with its progress bar, and access to the
 * script viewer and the replay. Each Gerar click checks its input, confirms the document exists,
 * loads the masking rules when asked, asks for a file, then starts the export through StartExport
 * or ExportarMascarado. SetExporting(true) locks the controls; ExportFinished, reached through a
 * QPointer-guarded callback, unlocks them and offers the written script. FExporting is the shared
 * flag: handlers return early while it is set and CloseQuery refuses to close.
 */
#include "Corvane.MainForm.h"

#include "Corvane.Connection.h"
#include "Corvane.Dialogs.h"
#include "Corvane.DocumentSearch.h"
#include "Corvane.ElidedCombo.h"
#include "Corvane.ListaTabelasView.h"
#include "Corvane.Masking.h"
#include "Corvane.ReplayTask.h"
#include "Corvane.ReproduzirView.h"
#include "Corvane.SeletorDestino.h"
#include "Corvane.ScriptView.h"
#include "Corvane.Scenario.NFSe.h"
#include "Corvane.Scenario.NotaFiscal.h"
#include "Corvane.SettingsFolder.h"
#include "Corvane.UserSettings.h"
#include "Corvane.Version.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <algorithm>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QTextCursor>
#include <QTime>

namespace Corvane {

TCorvaneView* CorvaneView = nullptr;

namespace {

// The design size of pnlPrincipal that anchored rectangles are given in. For the log,
// (200,3,694,667) ends at x 894 and y 670, leaving 4 px right and 3 px below.
const QSize LDesignContent(898, 673);

// Plain decimal digits with an optional sign, the whole text, within the 64-bit range.
bool TryReadNFSID(const QString& aText, qint64* aValue) {
  static const QRegularExpression LPattern(QStringLiteral("^[+-]?[0-9]+$"));
  const QString LText = TrimWhiteSpace(aText);
  if (!LPattern.match(LText).hasMatch()) return false;
  bool LOk = false;
  const qint64 LValue = LText.toLongLong(&LOk, 10);
  if (!LOk || LValue <= 0) return false;
  *aValue = LValue;
  return true;
}

// The NOTANUM may hold any characters; in the proposed file name those that would leave the
// folder or that no file name can hold become '_'.
QString FileNamePart(const QString& aText) {
  QString LResult = aText;
  for (QChar& LChar : LResult)
    if (LChar.unicode() < 32 || QStringLiteral("\\/:*?\"<>|").contains(LChar)) LChar = u'_';
  if (LResult == QStringLiteral(".") || LResult == QStringLiteral("..")) LResult.fill(u'_');
  return LResult;
}

// Builds three nested panels: a blue outer one at aRect, a white inner one inset by 1 px so a blue
// border shows, and a 20-px blue title strip at the top of the inner one. The outer panel is
// returned; the inner panel and the strip come back through the out-parameters.
TPanel* NewGroup(const QString& aStem, const QString& aInnerName, const QString& aCaption, const QRect& aRect,
                 QWidget* aParent, TPanel** aInner, TPanel** aCaptionStrip) {
  auto LIndex = new TPanel(aStem + QStringLiteral("Index"), aParent, clTitleBlue);
  LIndex->setGeometry(aRect);
  auto LInner = new TPanel(aInnerName, LIndex, Qt::white);
  auto LIndexLayout = new TAlignLayout(LIndex);
  LIndexLayout->AddAligned(LInner, TAlign::alClient, 0, QMargins(1, 1, 1, 1));
  auto LStrip = new TPanel(aStem + QStringLiteral("Titulo"), LInner, clTitleBlue);
  LStrip->setFont(CorvaneFont(15));
  QPalette LPalette = LStrip->palette();
  LPalette.setColor(QPalette::WindowText, Qt::white);
  LStrip->setPalette(LPalette);
  LStrip->SetCaption(aCaption);
  auto LInnerLayout = new TAlignLayout(LInner);
  LInnerLayout->AddAligned(LStrip, TAlign::alTop, 20);
  *aInner = LInner;
  *aCaptionStrip = LStrip;
  return LIndex;
}

}  // namespace

TCorvaneView::TCorvaneView(QWidget* aParent) : TFramedView(QStringLiteral("CorvaneView"), aParent) {
  SetPosition(TPosition::poScreenCenter);

  pnlNFSeIndex = NewGroup(QStringLiteral("pnlNFSe"), QStringLiteral("pnlNFse"),
                          QStringLiteral("Nota Fiscal de Serviço"), QRect(7, 4, 189, 133), pnlPrincipal, &pnlNFse,
                          &pnlNFSeTitulo);
  lblNFSID = new TLabel(QStringLiteral("lblNFSID"), QStringLiteral("Código Interno Nota Serviço"), pnlNFse);
  lblNFSID->move(8, 25);
  lblNFSID->adjustSize();
  edtNFSID = new TDigitsEdit(QStringLiteral("edtNFSID"), pnlNFse);
  edtNFSID->setGeometry(8, 48, 167, 25);
  edtNFSID->setPlaceholderText(QStringLiteral("Informe o NFSID"));
  btnGerarScript = NewButton(QStringLiteral("btnGerarScript"), QStringLiteral("Gerar Script"), pnlNFse);
  btnGerarScript->setGeometry(8, 83, 167, 34);

  pnlNotaFiscalIndex = NewGroup(QStringLiteral("pnlNotaFiscal"), QStringLiteral("pnlNotaFiscal"),
                                QStringLiteral("Nota Fiscal Saída"), QRect(7, 150, 189, 133), pnlPrincipal,
                                &pnlNotaFiscal, &pnlNotaFiscalTitulo);
  lblNotaFiscal = new TLabel(QStringLiteral("lblNotaFiscal"), QStringLiteral("Código Interno Nota Fiscal"),
                             pnlNotaFiscal);
  lblNotaFiscal->move(8, 25);
  lblNotaFiscal->adjustSize();
  edtNotaNum = new TDigitsEdit(QStringLiteral("edtNotaNum"), pnlNotaFiscal);
  edtNotaNum->setGeometry(8, 48, 167, 25);
  edtNotaNum->setPlaceholderText(QStringLiteral("Informe o NOTANUM"));
  DicasDeBusca();
  btnGerarNotaFiscalScript =
      NewButton(QStringLiteral("btnGerarNotaFiscalScript"), QStringLiteral("Gerar Script"), pnlNotaFiscal);
  btnGerarNotaFiscalScript->setGeometry(8, 83, 167, 34);

  pnlLogIndex = new TPanel(QStringLiteral("pnlLogIndex"), pnlPrincipal, clTitleBlue);
  pnlLogIndex->setFont(CorvaneFont(15));
  mmoLog = new QPlainTextEdit(pnlLogIndex);
  mmoLog->setObjectName(QStringLiteral("mmoLog"));
  mmoLog->setFrameShape(QFrame::NoFrame);
  mmoLog->setFont(CorvaneFont(15));
  mmoLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  mmoLog->setTabChangesFocus(true);
  mmoLog->setFocusPolicy(Qt::StrongFocus);
  auto LLogLayout = new TAlignLayout(pnlLogIndex);
  LLogLayout->AddAligned(mmoLog, TAlign::alClient, 0, QMargins(1, 1, 1, 1));

  btnListaTabelas = NewButton(QStringLiteral("btnListaTabelas"), QStringLiteral("Tabelas Contempladas"), pnlPrincipal);
  btnListaTabelas->setIcon(QIcon(QStringLiteral(":/corvane/tabelas.png")));
  btnListaTabelas->setIconSize(QSize(24, 24));

  // The log follows all four edges; the covered-tables button keeps to the bottom-left corner.
  auto LContentLayout = new TAlignLayout(pnlPrincipal);
  // The log keeps all four distances as the window grows. The button keeps its left and bottom
  // ones: 673 - (618 + 41) leaves 14 px below it.
  LContentLayout->AddAnchored(pnlLogIndex, QRect(200, 3, 694, 667), akLeft | akTop | akRight | akBottom,
                              LDesignContent);
  LContentLayout->AddAnchored(btnListaTabelas, QRect(8, 618, 186, 41), akLeft | akBottom, LDesignContent);

  // The documents of documentos.ini, below the two built-in ones.
  pnlDocumentoIndex = NewGroup(QStringLiteral("pnlDocumento"), QStringLiteral("pnlDocumento"),
                               QStringLiteral("Outros Documentos"), QRect(7, 296, 189, 238), pnlPrincipal,
                               &pnlDocumento, &pnlDocumentoTitulo);
  cbxDocumento = new TElidedCombo(pnlDocumento);
  cbxDocumento->setObjectName(QStringLiteral("cbxDocumento"));
  cbxDocumento->setGeometry(8, 26, 167, 25);
  cbxDocumento->setFocusPolicy(Qt::StrongFocus);
  // The scroll area's content is replaced on every document change by cbxDocumentoChange.
  pnlChaves = new QScrollArea(pnlDocumento);
  pnlChaves->setObjectName(QStringLiteral("pnlChaves"));
  pnlChaves->setGeometry(8, 56, 167, 132);
  pnlChaves->setFrameShape(QFrame::NoFrame);
  pnlChaves->setWidgetResizable(true);
  pnlChaves->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  btnGerarDocumento = NewButton(QStringLiteral("btnGerarDocumento"), QStringLiteral("Gerar Script"), pnlDocumento);
  btnGerarDocumento->setGeometry(8, 194, 167, 34);

  // In the free space of the left column, which Cancelar takes over while an export runs.
  chkMascarar = new QCheckBox(QStringLiteral("Mascarar dados pessoais"), pnlPrincipal);
  chkMascarar->setObjectName(QStringLiteral("chkMascarar"));
  chkMascarar->setFocusPolicy(Qt::StrongFocus);
  // btnCancelar (y 578 to 612) covers this box (561 to 585) and the rules buttons (586 to 612),
  // which is why SetExporting hides those and only disables chkLevarSchema, which lies above it.
  chkMascarar->setGeometry(10, 561, 185, 24);
  // Above it: the source's metadata beside the script, for a support database of the customer's version.
  chkLevarSchema = new QCheckBox(QStringLiteral("Levar o schema do cliente"), pnlPrincipal);
  chkLevarSchema->setObjectName(QStringLiteral("chkLevarSchema"));
  chkLevarSchema->setToolTip(QStringLiteral("Grava ao lado do script o schema do banco de origem (metadados, sem "
                                            "registros), copiado pelo servidor, para criar um banco igual ao do "
                                            "cliente na reprodução."));
  chkLevarSchema->setFocusPolicy(Qt::StrongFocus);
  chkLevarSchema->setGeometry(10, 537, 185, 24);
  // Under it: the rules file of the exports, chosen and remembered; and rules proposed from the
  // documents' tables, saved only when accepted.
  btnRegras = NewButton(QStringLiteral("btnRegras"), QStringLiteral("Regras..."), pnlPrincipal);
  btnRegras->setGeometry(8, 586, 70, 26);
  btnSugerirRegras = NewButton(QStringLiteral("btnSugerirRegras"), QStringLiteral("Sugerir regras..."), pnlPrincipal);
  btnSugerirRegras->setToolTip(QStringLiteral("Lê o catálogo e uma amostra das tabelas dos documentos e propõe as "
                                              "regras de mascaramento.ini, com o motivo de cada uma."));
  btnSugerirRegras->setGeometry(80, 586, 115, 26);
  MostrarRegras();

  // Beside the groups, only while an export runs.
  btnCancelar = NewButton(QStringLiteral("btnCancelar"), QStringLiteral("Cancelar"), pnlPrincipal);
  btnCancelar->setGeometry(8, 578, 187, 34);
  btnCancelar->hide();

  // Under the log while an export runs; hidden otherwise, when the log fills its frame.
  pgbExportacao = new QProgressBar(pnlLogIndex);
  pgbExportacao->setObjectName(QStringLiteral("pgbExportacao"));
  pgbExportacao->setTextVisible(true);
  pgbExportacao->setAlignment(Qt::AlignCenter);
  pgbExportacao->hide();
  // 20 px high at the bottom of the log frame, inside its 1-px border; shown only while an export
  // runs.
  LLogLayout->AddAligned(pgbExportacao, TAlign::alBottom, 20, QMargins(1, 0, 1, 1));
  // Under the log after an export: the script it wrote, to open in the viewer.
  pnlScriptGerado = new TPanel(QStringLiteral("pnlScriptGerado"), pnlLogIndex, QColor(232, 241, 248));
  lblScriptGerado = new TLabel(QStringLiteral("lblScriptGerado"), QString(), pnlScriptGerado);
  lblScriptGerado->setFont(CorvaneFont(13));
  btnAbrirScriptGerado = NewButton(QStringLiteral("btnAbrirScriptGerado"), QStringLiteral("Abrir"), pnlScriptGerado);
  btnAbrirScriptGerado->setToolTip(QStringLiteral("Abre o script gerado no visualizador"));
  btnReproduzirScriptGerado =
      NewButton(QStringLiteral("btnReproduzirScriptGerado"), QStringLiteral("Reproduzir"), pnlScriptGerado);
  btnReproduzirScriptGerado->setToolTip(QStringLiteral("Abre a reprodução com o script gerado"));
  auto LGeradoLayout = new TAlignLayout(pnlScriptGerado);
  LGeradoLayout->AddAligned(btnReproduzirScriptGerado, TAlign::alRight, 100, QMargins(0, 3, 4, 3));
  cbxDestino = new TSeletorDestino(pnlScriptGerado);
  LGeradoLayout->AddAligned(cbxDestino, TAlign::alRight, 290, QMargins(4, 4, 0, 4));
  LGeradoLayout->AddAligned(btnAbrirScriptGerado, TAlign::alRight, 90, QMargins(4, 3, 4, 3));
  // The label takes whatever width the three right-aligned controls leave.
  LGeradoLayout->AddAligned(lblScriptGerado, TAlign::alClient, 0, QMargins(8, 0, 4, 0));
  pnlScriptGerado->hide();
  LLogLayout->AddAligned(pnlScriptGerado, TAlign::alBottom, 32, QMargins(1, 0, 1, 1));
  // Lets dragEnterEvent and dropEvent below receive dropped .sql files.
  setAcceptDrops(true);

  // Right of the title: which database the exports read, and the replay window.
  auto LTitleLayout = static_cast<TAlignLayout*>(pnlTitulo->layout());
  const QSize LDesignTitle(898, 25);
  lblOrigem = new TLabel(QStringLiteral("lblOrigem"), QString(), pnlTitulo);
  lblOrigem->setFont(CorvaneFont(13));
  QPalette LOrigemPalette = lblOrigem->palette();
  LOrigemPalette.setColor(QPalette::WindowText, Qt::white);
  lblOrigem->setPalette(LOrigemPalette);
  lblOrigem->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Anchored right and top in a 898-px-wide design: as the window widens, the label (ending at x
  // 590), the "?" (596 to 616), Abrir script (620 to 710) and Reproduzir (716 to 846) keep their
  // distance from the right edge.
  LTitleLayout->AddAnchored(lblOrigem, QRect(300, 2, 290, 21), akRight | akTop, LDesignTitle);
  // "Sobre" as a small "?", so that the source keeps its room beside the title.
  btnSobre = NewButton(QStringLiteral("btnSobre"), QStringLiteral("?"), pnlTitulo);
  btnSobre->setFont(CorvaneFont(13));
  btnSobre->setAccessibleName(QStringLiteral("Sobre"));
  btnSobre->setToolTip(QStringLiteral("Sobre o Corvane: a versão e onde ficam as configurações"));
  LTitleLayout->AddAnchored(btnSobre, QRect(596, 2, 20, 21), akRight | akTop, LDesignTitle);
  btnAbrirScript = NewButton(QStringLiteral("btnAbrirScript"), QStringLiteral("Abrir script..."), pnlTitulo);
  btnAbrirScript->setFont(CorvaneFont(13));
  btnAbrirScript->setToolTip(QStringLiteral("Mostra o que um script traz, sem banco de dados"));
  LTitleLayout->AddAnchored(btnAbrirScript, QRect(620, 2, 90, 21), akRight | akTop, LDesignTitle);
  btnReproduzir = NewButton(QStringLiteral("btnReproduzir"), QStringLiteral("Reproduzir script..."), pnlTitulo);
  btnReproduzir->setFont(CorvaneFont(13));
  LTitleLayout->AddAnchored(btnReproduzir, QRect(716, 2, 130, 21), akRight | akTop, LDesignTitle);
  // Pressing on the source label starts the same window drag as pressing on the title.
  connect(lblOrigem, &TLabel::MouseDown, this, &TFramedView::pnlTituloMouseDown);

  // Single-shot, so FlushLog runs once, 100 ms after the timer is last started; ExportFinished
  // also flushes directly before logging the result.
  FLogTimer.setSingleShot(true);
  FLogTimer.setInterval(100);
  connect(&FLogTimer, &QTimer::timeout, this, [this] { FlushLog(); });

  // The log sits between the two key boxes in the tab order.
  setTabOrder(edtNFSID, mmoLog);
  setTabOrder(mmoLog, edtNotaNum);

  // Every bound handler runs inside RunGuarded, so an exception becomes an error box instead of
  // leaving the event loop. The inner lambda's reference capture is used only while the outer one
  // runs.
  const auto LBind = [this](QPushButton* aButton, void (TCorvaneView::*aHandler)()) {
    connect(aButton, &QPushButton::clicked, this, [this, aHandler]() { RunGuarded(this, [&]() { (this->*aHandler)(); }); });
  };
  LBind(btnGerarScript, &TCorvaneView::btnGerarScriptClick);
  LBind(btnGerarNotaFiscalScript, &TCorvaneView::btnGerarNotaFiscalScriptClick);
  LBind(btnListaTabelas, &TCorvaneView::btnListaTabelasClick);
  LBind(btnCancelar, &TCorvaneView::btnCancelarClick);
  LBind(btnGerarDocumento, &TCorvaneView::btnGerarDocumentoClick);
  LBind(btnReproduzir, &TCorvaneView::btnReproduzirClick);
  LBind(btnAbrirScript, &TCorvaneView::btnAbrirScriptClick);
  LBind(btnSobre, &TCorvaneView::btnSobreClick);
  // These two buttons act only once an export has recorded its script in FScriptGerado.
  connect(btnAbrirScriptGerado, &QPushButton::clicked, this,
          [this]() { RunGuarded(this, [this]() { if (!FScriptGerado.isEmpty()) AbrirVisualizador(FScriptGerado); }); });
  connect(btnReproduzirScriptGerado, &QPushButton::clicked, this,
          [this]() { RunGuarded(this, [this]() { if (!FScriptGerado.isEmpty()) ReproduzirScript(FScriptGerado); }); });
  LBind(btnSugerirRegras, &TCorvaneView::btnSugerirRegrasClick);
  LBind(btnRegras, &TCorvaneView::btnRegrasClick);
  // Changing the document rebuilds all the key and search boxes.
  connect(cbxDocumento, &QComboBox::currentIndexChanged, this, [this]() { cbxDocumentoChange(); });
  // Enter in a key box starts the export of its panel, as its button does.
  connect(edtNFSID, &QLineEdit::returnPressed, btnGerarScript, &QPushButton::click);
  connect(edtNotaNum, &QLineEdit::returnPressed, btnGerarNotaFiscalScript, &QPushButton::click);
  CriarLembrados();
}

void TCorvaneView::FormShow() {
  // Unlike the NFSID box, the NOTANUM box accepts any characters; FileNamePart later makes them
  // fit a file name.
  edtNotaNum->SetDigitsOnly(false);
  mmoLog->setReadOnly(true);
  mmoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Zero means no limit on the number of log lines.
  mmoLog->setMaximumBlockCount(0);
  lblTitulo->setText(QStringLiteral("Corvane - Versão ") + QLatin1String(CTitleVersion) + QStringLiteral(" - ") +
                     QLatin1String(CTitleDate));
  // Loads the documents and shows the source database before Lembrar runs.
  CarregarDocumentos();
  MostrarOrigem();
  Lembrar();
}

// Reads the source from the configuration file on every call. Any exception, including a missing
// or unreadable file, shows "não configurado" instead of an error.
void TCorvaneView::MostrarOrigem() {
  QString LText;
  try {
    // Read apart from the settings object, which is read at the first export.
    LText = DatabaseShown(TSliceConnection::ParametersOf(TSliceConnection::ConfigFile()));
  } catch (...) {
    // The settings' own message comes with the first export; here only the fact.
    LText = QStringLiteral("não configurado");
  }
  lblOrigem->setText(QStringLiteral("Origem: ") + LText);
  lblOrigem->setToolTip(lblOrigem->text());
}

// Returns at once when the configuration file exists or an export runs. Otherwise it asks for the
// source database; a cancel only logs where the file is expected.
void TCorvaneView::PrimeiroUso() {
  // The file the settings would be read from: beside the program when one lies there, else the
  // user's; missing only when there is none in either place (or the one named is missing).
  if (QFileInfo(TSliceConnection::ConfigFile()).isFile() || FExporting) return;
  const QString LArquivo = QDir::toNativeSeparators(TSliceConnection::ConfigFile());
  TDestino LOrigem;
  LOrigem.Nome = QStringLiteral("Origem");
  if (!TDialogs::Current().EditarOrigem(this, &LOrigem)) {
    Log(QStringLiteral("Sem configuração: informe o banco de origem em ") + LArquivo +
        QStringLiteral(" (ou num config.ini ao lado do programa) e exporte de novo."));
    return;
  }
  // Read afresh at the next use, from the file just written.
  TSliceConnection::Release();
  Log(QStringLiteral("Configuração gravada em ") + LArquivo + QStringLiteral("."));
  MostrarOrigem();
}

// The three paths are shown with native separators, so they match what the operator sees in the
// file explorer.
QString TCorvaneView::TextoSobre() {
  return QStringLiteral("Corvane ") + QLatin1String(CTitleVersion) +
         QStringLiteral("\n\nCopia um documento do Firebird com todas as linhas de que precisa para um script SQL, "
                        "e reproduz esses scripts.\n\nConfiguração: ") +
         QDir::toNativeSeparators(TSliceConnection::ConfigFile()) + QStringLiteral("\nDocumentos: ") +
         QDir::toNativeSeparators(TDocumentRegistry::DefaultFile()) + QStringLiteral("\nMascaramento: ") +
         QDir::toNativeSeparators(TSettingsFolder::File(QStringLiteral("mascaramento.ini")));
}

void TCorvaneView::btnSobreClick() { TDialogs::Current().Sobre(this, TextoSobre()); }

// A failed load is logged and leaves FDocuments empty. Signals are blocked while filling, so
// cbxDocumentoChange runs once, explicitly, at the end instead of once per item.
void TCorvaneView::CarregarDocumentos() {
  FDocuments.clear();
  try {
    const TDocumentRegistry LRegistry = TDocumentRegistry::Load(TDocumentRegistry::DefaultFile());
    for (const TDocument& LDocument : LRegistry.Documents())
      if (!LDocument.BuiltIn) FDocuments << LDocument;
  } catch (...) {
    Log(QStringLiteral("ERRO: ") + CurrentErrorMessage());
  }
  const QSignalBlocker LBlocker(cbxDocumento);
  cbxDocumento->clear();
  for (const TDocument& LDocument : std::as_const(FDocuments)) {
    // The title is shown, the document's Name is kept as item data, and the title is also the
    // item's tooltip.
    cbxDocumento->addItem(LDocument.Title, LDocument.Name);
    cbxDocumento->setItemData(cbxDocumento->count() - 1, LDocument.Title, Qt::ToolTipRole);
  }
  // The list opens as wide as its longest title; the closed box shows the whole title as a tip.
  cbxDocumento->view()->setMinimumWidth(cbxDocumento->view()->sizeHintForColumn(0) + 24);
  // An empty combo has index -1, so the placeholder shows and the tooltip tells where documents
  // are read from.
  if (FDocuments.isEmpty()) {
    cbxDocumento->setPlaceholderText(QStringLiteral("Nenhum documento"));
    cbxDocumento->setToolTip(QStringLiteral("Nenhum documento em ") +
                             QDir::toNativeSeparators(TDocumentRegistry::DefaultFile()) + QStringLiteral("."));
  }
  cbxDocumentoChange();
}

// Rebuilds the whole box of key and search edits for the current document. The old box is deleted
// by setWidget, so edtChaves, edtBuscas and btnOutraChave are cleared first and never point into
// it.
void TCorvaneView::cbxDocumentoChange() {
  if (!FDocuments.isEmpty()) cbxDocumento->setToolTip(cbxDocumento->currentText());
  // One labelled edit box per key column of the chosen document, in the order of its Chave.
  auto LBox = new QWidget;
  auto LLayout = new QVBoxLayout(LBox);
  LLayout->setContentsMargins(0, 0, 0, 0);
  LLayout->setSpacing(2);
  // Never squeezed: past the panel's height the boxes scroll.
  LLayout->setSizeConstraint(QLayout::SetMinimumSize);
  edtChaves.clear();
  btnOutraChave = nullptr;
  const qsizetype LIndex = cbxDocumento->currentIndex();
  // With no documents the index is -1, no key boxes are built, and btnGerarDocumento ends disabled
  // because edtChaves is empty.
  if (LIndex >= 0 && LIndex < FDocuments.size()) {
    // One group of boxes per document of the script; "Mais um documento" adds a group.
    const QStringList LKeys = FDocuments[LIndex].Keys;
    // Inserts a label and edit pair per key at aAt and appends the edits to edtChaves. With 2
    // keys, group k always sits at edtChaves[2k] and [2k+1], the layout btnGerarDocumentoClick
    // reads back.
    const auto LAddGroup = [this, LBox, LLayout, LKeys](int aAt) {
      for (const QString& LKey : LKeys) {
        auto LLabel = new TLabel(QStringLiteral("lblChave") + LKey, LKey, LBox);
        LLabel->setFixedHeight(18);
        auto LEdit = new QLineEdit(LBox);
        LEdit->setObjectName(QStringLiteral("edtChave") + LKey);
        LEdit->setPlaceholderText(QStringLiteral("Informe ") + LKey);
        LEdit->setFixedHeight(25);
        // Boxes made during an export start disabled like the rest.
        LEdit->setEnabled(!FExporting);
        connect(LEdit, &QLineEdit::returnPressed, btnGerarDocumento, &QPushButton::click);
        LLayout->insertWidget(aAt++, LLabel);
        LLayout->insertWidget(aAt++, LEdit);
        edtChaves << LEdit;
      }
    };
    LAddGroup(0);
    btnOutraChave = new QPushButton(QStringLiteral("+ Mais um documento"), LBox);
    btnOutraChave->setObjectName(QStringLiteral("btnOutraChave"));
    btnOutraChave->setFixedHeight(25);
    btnOutraChave->setToolTip(QStringLiteral("Outro documento no mesmo script: os registros em comum vão uma vez só."));
    LLayout->addWidget(btnOutraChave);
    // A new group goes just above the button, so groups stay in order. Focus goes to its first
    // box: with 2 keys, after the second group edtChaves holds 4 and index 4-2 = 2 is focused.
    connect(btnOutraChave, &QPushButton::clicked, this, [this, LLayout, LAddGroup]() {
      LAddGroup(LLayout->indexOf(btnOutraChave));
      edtChaves[edtChaves.size() - FDocuments[cbxDocumento->currentIndex()].Keys.size()]->setFocus();
    });
  }
  edtBuscas.clear();
  // Search boxes appear only for documents that declare Search columns, one labelled box per
  // column, in the same order as Search.
  if (LIndex >= 0 && LIndex < FDocuments.size() && !FDocuments[LIndex].Search.isEmpty()) {
    auto LBusca = new TLabel(QStringLiteral("lblBusca"), QStringLiteral("ou busque por:"), LBox);
    LBusca->setFixedHeight(18);
    LLayout->addWidget(LBusca);
    for (const QString& LColumn : FDocuments[LIndex].Search) {
      // A label of its own: a placeholder alone is gone at the first key typed.
      auto LLabel = new TLabel(QStringLiteral("lblBusca") + LColumn, LColumn, LBox);
      LLabel->setFixedHeight(18);
      LLayout->addWidget(LLabel);
      auto LEdit = new QLineEdit(LBox);
      LEdit->setObjectName(QStringLiteral("edtBusca") + LColumn);
      LEdit->setPlaceholderText(LColumn);
      LEdit->setFixedHeight(25);
      LEdit->setEnabled(!FExporting);
      connect(LEdit, &QLineEdit::returnPressed, btnGerarDocumento, &QPushButton::click);
      LLayout->addWidget(LEdit);
      edtBuscas << LEdit;
    }
  }
  // The stretch keeps the boxes packed at the top when they are fewer than the panel's height.
  LLayout->addStretch();
  pnlChaves->setWidget(LBox);  // the previous box is deleted
  // Generating needs at least one key box and no export running.
  btnGerarDocumento->setEnabled(!FExporting && !edtChaves.isEmpty());
}

// Refuses to close while an export runs, so the export never outlives the window in the normal
// flow.
bool TCorvaneView::CloseQuery() {
  if (!FExporting) return true;
  TDialogs::Current().Warning(
      this, QStringLiteral("Há uma exportação em andamento. Para fechar o programa, interrompa-a com o botão Cancelar."));
  return false;
}

// Locks or unlocks everything that could start another export or leave the program. chkMascarar
// and the rules buttons are hidden rather than disabled because btnCancelar takes their place.
void TCorvaneView::SetExporting(bool aValue) {
  FExporting = aValue;
  btnGerarScript->setEnabled(!aValue);
  edtNFSID->setEnabled(!aValue);
  btnGerarNotaFiscalScript->setEnabled(!aValue);
  edtNotaNum->setEnabled(!aValue);
  pnlSair->setEnabled(!aValue);
  imgSair->setEnabled(!aValue);
  btnGerarScript->setText(aValue ? QStringLiteral("Gerando...") : QStringLiteral("Gerar Script"));
  btnCancelar->setVisible(aValue);
  btnCancelar->setEnabled(aValue);
  cbxDocumento->setEnabled(!aValue);
  chkMascarar->setVisible(!aValue);
  chkLevarSchema->setEnabled(!aValue);
  btnSugerirRegras->setVisible(!aValue);
  btnRegras->setVisible(!aValue);
  for (QLineEdit* LEdit : std::as_const(edtChaves)) LEdit->setEnabled(!aValue);
  for (QLineEdit* LEdit : std::as_const(edtBuscas)) LEdit->setEnabled(!aValue);
  btnGerarDocumento->setEnabled(!aValue && !edtChaves.isEmpty());
  btnReproduzir->setEnabled(!aValue);
  // FCancelling is reset only when an export ends, so a second Cancelar click during the same run
  // stays ignored.
  if (!aValue) FCancelling = false;
  FExportedRows = 0;
  // A range of 0 to 0 shows a busy bar, because the number of rows is not known in advance.
  pgbExportacao->setRange(0, 0);  // busy: the number of rows is known only at the end
  pgbExportacao->setFormat(QString());
  pgbExportacao->setVisible(aValue);
  // A new export hides the previous script's panel; only a successful finish shows it again.
  if (aValue) pnlScriptGerado->hide();
  // Applied at once, so the log gives up or takes back the bar's 20 px immediately.
  pnlLogIndex->layout()->setGeometry(pnlLogIndex->rect());
}

// Flushes pending log lines first, so progress appears before the result.
void TCorvaneView::ExportFinished(const QString& aFileName, const QString& aErrorMessage) {
  FlushLog();
  // Read before SetExporting(false) clears FCancelling. CExportStopped without a cancel request is
  // reported as an error, not as a stop.
  const bool LStopped = FCancelling && aErrorMessage == CExportStopped;
  // The task handle is dropped before the controls are unlocked, so btnCancelarClick finds no task
  // afterwards.
  FExportTask.reset();
  SetExporting(false);
  if (aErrorMessage.isEmpty()) {
    Log(QStringLiteral("Script gerado em: ") + aFileName);
    TUserSettings::AddRecentScript(aFileName);
    AtualizarRecentes();
    FScriptGerado = aFileName;
    lblScriptGerado->setText(QStringLiteral("Script gerado: ") + QFileInfo(aFileName).fileName());
    lblScriptGerado->setToolTip(aFileName);
    pnlScriptGerado->show();
    pnlLogIndex->layout()->setGeometry(pnlLogIndex->rect());
  }
  else if (LStopped) {
    EsquecerScriptGerado();
    Log(aErrorMessage + QStringLiteral(" Nenhum arquivo foi gravado."));
  } else {
    EsquecerScriptGerado();
    Log(QStringLiteral("ERRO: ") + aErrorMessage);
    // A strict masked export refused: the panel says what was found, and where.
    if (!FForaDasRegras.isEmpty() && FExportarDeNovo && aErrorMessage.startsWith(QStringLiteral("Dados pessoais fora das regras")))
      MostrarForaDasRegras();
  }
}

// With folder "C:/scripts" and base "NFSe_123" it proposes "C:/scripts/NFSe_123.sql". The folder
// is remembered only when the dialog is accepted.
bool TCorvaneView::AskScriptFile(const QString& aBaseName, QString* aFileName) {
  // The folder last saved to, else the program's (the user's home when installed).
  QString LFolder = TUserSettings::SaveFolder();
  if (LFolder.isEmpty()) LFolder = TSettingsFolder::WorkFolder();
  TSaveFileRequest LRequest;
  LRequest.Filter = QStringLiteral("Script SQL (*.sql)");
  LRequest.DefaultSuffix = QStringLiteral("sql");
  LRequest.Directory = LFolder;
  LRequest.ProposedFile = LFolder + QStringLiteral("/") + aBaseName + QStringLiteral(".sql");
  if (!TDialogs::Current().SaveFile(this, LRequest, aFileName)) return false;
  TUserSettings::SetSaveFolder(QFileInfo(*aFileName).absolutePath());
  return true;
}

// Clears FForaDasRegras, so an earlier refusal's findings never reappear. Parameters are read
// before SetExporting(true), so a settings error never locks the controls; if aStart throws, the
// controls are unlocked and the error is logged.
void TCorvaneView::StartExport(const std::function<TSliceExportHandle(const QString& aParameters)>& aStart) {
  FForaDasRegras.clear();
  try {
    const QString LParameters = TSliceConnection::Instance().ExportParameters();
    SetExporting(true);
    FExportTask = aStart(LParameters);
  } catch (...) {
    const QString LMessage = CurrentErrorMessage();
    SetExporting(false);
    EsquecerScriptGerado();
    Log(QStringLiteral("ERRO ao iniciar: ") + LMessage);
  }
}

void TCorvaneView::btnGerarScriptClick() {
  if (FExporting) return;
  mmoLog->clear();
  QStringList LTexts;
  // LTexts may hold several numbers; each must parse as an NFSID or none is used.
  if (!NumerosDoDocumento(TDocumentRegistry::NFSe(), edtNFSID, &LTexts)) return;
  QList<qint64> LNFSIDs;
  // Stops at the first invalid text; the size check below then refuses the whole input. "12"
  // followed by "x" gives one id for two texts and the warning.
  for (qint64 LValue = 0; const QString& LText : std::as_const(LTexts)) {
    if (!TryReadNFSID(LText, &LValue)) break;
    LNFSIDs << LValue;
  }
  if (LNFSIDs.isEmpty() || LNFSIDs.size() != LTexts.size()) {
    TDialogs::Current().Warning(this, QStringLiteral("Informe um NFSID válido."));
    edtNFSID->setFocus();
    return;
  }
  // Used only by the single-document path below.
  const qint64 LNFSID = LNFSIDs.first();
  QStringList LShown;
  // Names come from the parsed values: "+007" and "12" give "7_12" and the file NFSe_7_12.
  for (const qint64 LValue : std::as_const(LNFSIDs)) LShown << QString::number(LValue);
  const QString LNumber = LShown.join(QLatin1Char('_'));
  if (!DocumentoEncontrado(TDocumentRegistry::NFSe(), LShown)) return;
  TMaskRulesPtr LMask;
  if (!RegrasDeMascaramento(&LMask)) return;
  QString LFileName;
  if (!AskScriptFile(QStringLiteral("NFSe_") + LNumber + MaskedSuffix(LMask), &LFileName)) return;
  Log(QStringLiteral("Iniciando NFSe ") + LShown.join(QLatin1Char(' ')) + QStringLiteral(". Aguarde..."));
  const TSliceExporterFactory LNFSe = ExportadorNFSe(LNFSIDs);

  // The window outlives every run (it refuses to close meanwhile); the guard only keeps a
  // late call harmless should it be destroyed all the same.
  const QPointer<TCorvaneView> LSelf(this);
  const TSliceExportCompleted LCompleted = [LSelf](const QString& aFileName, const QString& aErrorMessage) {
    if (LSelf) LSelf->ExportFinished(aFileName, aErrorMessage);
  };
  const TSliceProgress LProgress = [LSelf](const QString& aMessage) {
    if (LSelf) LSelf->LogProgress(aMessage);
  };
  // The box's state is read once here, so changing it during the export has no effect on this run.
  const bool LSchema = chkLevarSchema->isChecked();
  // A masked export takes its own path with the same factory and returns; StartExport is used only
  // unmasked.
  if (LMask) {
    ExportarMascarado(LMask, LFileName, [LNFSe, LSchema](TDbConnection* aConnection) {
      return LNFSe(aConnection)->WithSchema(LSchema);
    });
    return;
  }
  // The reference capture is used only while StartExport calls this lambda, before this method
  // returns. A schema or several ids use the generic scenario run; otherwise one NFSID takes the
  // dedicated Run.
  StartExport([&](const QString& aParameters) {
    if (LSchema || LNFSIDs.size() > 1)
      return TSliceExportTask::RunScenario(
          aParameters, LFileName,
          [LNFSe, LSchema](TDbConnection* aConnection) { return LNFSe(aConnection)->WithSchema(LSchema); }, LCompleted,
          LProgress);
    return TSliceExportTask::Run(aParameters, LNFSID, LFileName, LCompleted, LProgress);
  });
}

void TCorvaneView::btnGerarNotaFiscalScriptClick() {
  if (FExporting) return;
  mmoLog->clear();
  QStringList LNotaNums;
  if (!NumerosDoDocumento(TDocumentRegistry::NotaFiscal(), edtNotaNum, &LNotaNums)) return;
  // An empty first NOTANUM is reported in the log, not in a dialog, and focus returns to the box.
  const QString LNotaNum = LNotaNums.value(0);
  if (LNotaNum.isEmpty()) {
    Log(QStringLiteral("Informe o NOTANUM da nota fiscal própria."));
    edtNotaNum->setFocus();
    return;
  }
  if (!DocumentoEncontrado(TDocumentRegistry::NotaFiscal(), LNotaNums)) return;
  TMaskRulesPtr LMask;
  if (!RegrasDeMascaramento(&LMask)) return;
  QString LFileName;
  if (!AskScriptFile(QStringLiteral("NotaFiscal_") + FileNamePart(LNotaNums.join(QLatin1Char('_'))) + MaskedSuffix(LMask),
                     &LFileName))
    return;
  Log(QStringLiteral("Iniciando nota fiscal ") + LNotaNums.join(QLatin1Char(' ')) + QStringLiteral(". Aguarde..."));
  const TSliceExporterFactory LNota = ExportadorNota(LNotaNums);

  const QPointer<TCorvaneView> LSelf(this);
  const TSliceExportCompleted LCompleted = [LSelf](const QString& aFileName, const QString& aErrorMessage) {
    if (LSelf) LSelf->ExportFinished(aFileName, aErrorMessage);
  };
  const TSliceProgress LProgress = [LSelf](const QString& aMessage) {
    if (LSelf) LSelf->LogProgress(aMessage);
  };
  const bool LSchema = chkLevarSchema->isChecked();
  if (LMask) {
    ExportarMascarado(LMask, LFileName, [LNota, LSchema](TDbConnection* aConnection) {
      return LNota(aConnection)->WithSchema(LSchema);
    });
    return;
  }
  StartExport([&](const QString& aParameters) {
    if (LSchema || LNotaNums.size() > 1)
      return TSliceExportTask::RunScenario(
          aParameters, LFileName,
          [LNota, LSchema](TDbConnection* aConnection) { return LNota(aConnection)->WithSchema(LSchema); }, LCompleted,
          LProgress);
    // One NOTANUM without schema uses the dedicated Nota Fiscal run; the value is passed as text,
    // unparsed.
    return TSliceExportTask::RunNotaFiscal(aParameters, LNotaNum, LFileName, LCompleted, LProgress);
  });
}

// A search in progress is cancelled first. Without a running task, or with a cancel already asked,
// the click does nothing; the button is disabled so only one request reaches the task.
void TCorvaneView::btnCancelarClick() {
  if (FProcura) return CancelarProcura();
  if (!FExporting || !FExportTask || FCancelling) return;
  FCancelling = true;
  btnCancelar->setEnabled(false);
  Log(QStringLiteral("Cancelamento solicitado. Aguarde..."));
  TSliceExportTask::Cancel(FExportTask);
}

// A search runs only when every key box is empty and a search box is filled; any key typed makes
// the search boxes ignored.
void TCorvaneView::btnGerarDocumentoClick() {
  if (FExporting) return;
  const qsizetype LIndex = cbxDocumento->currentIndex();
  if (LIndex < 0 || LIndex >= FDocuments.size()) return;
  mmoLog->clear();
  const TDocument LDocument = FDocuments[LIndex];
  const bool LKeysEmpty = std::all_of(edtChaves.cbegin(), edtChaves.cend(),
                                      [](const QLineEdit* aEdit) { return TrimWhiteSpace(aEdit->text()).isEmpty(); });
  const bool LSearching = std::any_of(edtBuscas.cbegin(), edtBuscas.cend(),
                                      [](const QLineEdit* aEdit) { return !TrimWhiteSpace(aEdit->text()).isEmpty(); });
  // BuscarDocumento writes the match's keys into the first group, which the loop below then reads.
  if (LKeysEmpty && LSearching && !BuscarDocumento(LDocument)) return;
  // The groups of boxes in order, each one document; a group left empty after the first is none.
  QStringList LValues, LNames;
  const qsizetype LSize = LDocument.Keys.size();
  // With 2 keys and 6 boxes the groups start at 0, 2 and 4. An empty group after the first is
  // skipped; a partly filled group, or an empty first one, is refused at its first empty key.
  for (qsizetype LStart = 0; LSize > 0 && LStart + LSize <= edtChaves.size(); LStart += LSize) {
    QStringList LGroup;
    for (qsizetype I = 0; I < LSize; ++I) LGroup << TrimWhiteSpace(edtChaves[LStart + I]->text());
    if (LStart > 0 && LGroup.join(QString()).isEmpty()) continue;
    for (qsizetype I = 0; I < LSize; ++I)
      if (LGroup[I].isEmpty()) {
        Log(QStringLiteral("Informe ") + LDocument.Keys[I] + QStringLiteral(" do documento ") + LDocument.Title +
            QStringLiteral("."));
        edtChaves[LStart + I]->setFocus();
        return;
      }
    LValues += LGroup;
    LNames << LGroup.join(QLatin1Char('_'));
  }
  // The proposed name lists the keys, shortened past three.
  QString LBaseName = LNames.mid(0, 3).join(QLatin1Char('_'));
  if (LNames.size() > 3) LBaseName += QStringLiteral("_e_mais_") + QString::number(LNames.size() - 3);
  if (!DocumentoEncontrado(LDocument, LValues)) return;
  TMaskRulesPtr LMask;
  if (!RegrasDeMascaramento(&LMask)) return;
  QString LFileName;
  if (!AskScriptFile(LDocument.Name + QStringLiteral("_") + FileNamePart(LBaseName) + MaskedSuffix(LMask), &LFileName))
    return;
  Log(QStringLiteral("Iniciando ") + LDocument.Title + QStringLiteral(" ") + LValues.join(QLatin1Char(' ')) +
      QStringLiteral(". Aguarde..."));

  const bool LSchema = chkLevarSchema->isChecked();
  if (LMask) {
    ExportarMascarado(LMask, LFileName, [LDocument, LValues, LSchema](TDbConnection* aConnection) {
      return LDocument.Exporter(aConnection, LValues)->WithSchema(LSchema);
    });
    return;
  }
  // Unlike the two fixed panels, documents always use the generic scenario run, with the callbacks
  // built inline.
  const QPointer<TCorvaneView> LSelf(this);
  StartExport([&](const QString& aParameters) {
    return TSliceExportTask::RunScenario(
        aParameters, LFileName,
        [LDocument, LValues, LSchema](TDbConnection* aConnection) {
          return LDocument.Exporter(aConnection, LValues)->WithSchema(LSchema);
        },
        [LSelf](const QString& aFileName, const QString& aErrorMessage) {
          if (LSelf) LSelf->ExportFinished(aFileName, aErrorMessage);
        },
        [LSelf](const QString& aMessage) {
          if (LSelf) LSelf->LogProgress(aMessage);
        });
  });
}

// Pairs search columns and boxes by position and keeps only filled ones. A connection error is
// logged and returns false, as does no match.
bool TCorvaneView::BuscarDocumento(const TDocument& aDocument) {
  QList<QPair<QString, QString>> LBy;
  for (qsizetype I = 0; I < edtBuscas.size() && I < aDocument.Search.size(); ++I) {
    const QString LValue = TrimWhiteSpace(edtBuscas[I]->text());
    if (!LValue.isEmpty()) LBy.append({aDocument.Search[I], LValue});
  }
  QList<TDocumentMatch> LMatches;
  try {
    TDbConnection& LConnection = TSliceConnection::Instance().Connection();
    LMatches = SearchDocument(LConnection, aDocument.Named(LConnection), LBy);
  } catch (...) {
    Log(QStringLiteral("ERRO: ") + CurrentErrorMessage());
    return false;
  }
  int LChosen = 0;
  if (LMatches.isEmpty()) {
    Log(QStringLiteral("Nenhum registro de ") + aDocument.Table + QStringLiteral(" com ") + SearchText(LBy) +
        QStringLiteral("."));
    return false;
  }
  // With several matches only the first CMostMatches are offered; past that the question says
  // "Mais de N". A single match is taken without asking.
  if (LMatches.size() > 1) {
    QStringList LItems;
    for (qsizetype I = 0; I < LMatches.size() && I < CMostMatches; ++I) LItems << LMatches[I].Shown;
    const QString LText = (LMatches.size() > CMostMatches ? QStringLiteral("Mais de ") + QString::number(CMostMatches)
                                                           : QString::number(LMatches.size())) +
                          QStringLiteral(" registros de ") + aDocument.Table + QStringLiteral(" com ") + SearchText(LBy) +
                          QStringLiteral(". Escolha um:");
    if (!TDialogs::Current().Choose(this, LText, LItems, &LChosen)) return false;
  }
  // Only the first group's boxes are filled, one per key the match carries.
  for (qsizetype I = 0; I < edtChaves.size() && I < LMatches[LChosen].Keys.size(); ++I)
    edtChaves[I]->setText(LMatches[LChosen].Keys[I].TextForm());
  return true;
}

// The rules are reset first: an unchecked box returns true with no rules, meaning export unmasked.
// A rules file that fails to load is logged and returns false, which stops the export.
bool TCorvaneView::RegrasDeMascaramento(TMaskRulesPtr* aRules) {
  aRules->reset();
  if (!chkMascarar->isChecked()) return true;
  try {
    // Strict: a script named "_mascarado" carries no personal data the rules leave out.
    *aRules = TMaskRules::Load(ArquivoDeRegras())->WithStrict(true);
    Log(QStringLiteral("Dados pessoais serão mascarados conforme ") + (*aRules)->FileName() + QStringLiteral("."));
    return true;
  } catch (...) {
    Log(QStringLiteral("ERRO: ") + CurrentErrorMessage());
    return false;
  }
}

void TCorvaneView::btnListaTabelasClick() {
  // Errors of the filling are not caught here: they reach the program's error box, and the
  // window is destroyed unshown on the way.
  auto LView = std::make_unique<TListaTabelasView>(this);
  LView->SetPosition(TPosition::poOwnerFormCenter);
  LView->ListarTabelas();
  LView->ShowModal();
}

void TCorvaneView::btnReproduzirClick() { ReproduzirScript(QString()); }

// Refused during an export. After the modal replay closes, the destination selector and the recent
// list are reloaded, since the replay may have changed them.
void TCorvaneView::ReproduzirScript(const QString& aFileName) {
  if (FExporting) return;
  auto LView = std::make_unique<TReproduzirView>(this);
  LView->SetPosition(TPosition::poOwnerFormCenter);
  if (!aFileName.isEmpty()) LView->AbrirScript(aFileName);
  LView->ShowModal();
  cbxDestino->Recarregar();
  AtualizarRecentes();  // a replay puts its script first
}

}  // namespace Corvane

namespace Corvane {

void TCorvaneView::btnAbrirScriptClick() {
  TOpenFileRequest LRequest;
  LRequest.Title = QStringLiteral("Abrir script");
  LRequest.Filter = QStringLiteral("Script SQL (*.sql)");
  // Where scripts were last opened or saved, never the program's folder when one is known.
  LRequest.Directory = !TUserSettings::ScriptFolder().isEmpty() ? TUserSettings::ScriptFolder() : TSettingsFolder::WorkFolder();
  QString LFileName;
  if (!TDialogs::Current().OpenFile(this, LRequest, &LFileName)) return;
  TUserSettings::SetOpenFolder(QFileInfo(LFileName).absolutePath());
  AbrirVisualizador(LFileName);
}

// Not modal and deleted when closed, so the returned pointer is valid only until that window
// closes. A path that is not an existing file is opened in the viewer but never added to the
// recent list.
TScriptView* TCorvaneView::AbrirVisualizador(const QString& aFileName) {
  // Beside the main window, not over it: an export may go on while a script is looked at.
  auto LView = new TScriptView(this);
  LView->setAttribute(Qt::WA_DeleteOnClose);
  LView->show();
  LView->AbrirScript(aFileName);
  if (QFileInfo(aFileName).isFile()) {
    TUserSettings::AddRecentScript(aFileName);
    AtualizarRecentes();
  }
  return LView;
}

namespace {

// The .sql files of a drop: local files only.
QStringList DroppedScripts(const QMimeData* aData) {
  QStringList LFiles;
  if (!aData || !aData->hasUrls()) return LFiles;
  for (const QUrl& LUrl : aData->urls())
    if (LUrl.isLocalFile() && LUrl.toLocalFile().endsWith(QStringLiteral(".sql"), Qt::CaseInsensitive))
      LFiles << LUrl.toLocalFile();
  return LFiles;
}

}  // namespace

// Accepting only when at least one .sql file is in the drag makes other drags show the refused
// cursor.
void TCorvaneView::dragEnterEvent(QDragEnterEvent* aEvent) {
  if (!DroppedScripts(aEvent->mimeData()).isEmpty()) aEvent->acceptProposedAction();
}

void TCorvaneView::dropEvent(QDropEvent* aEvent) {
  const QStringList LFiles = DroppedScripts(aEvent->mimeData());
  if (LFiles.isEmpty()) return;
  aEvent->acceptProposedAction();
  // Each dropped script opens in a viewer window of its own.
  for (const QString& LFile : LFiles) AbrirVisualizador(LFile);
}

}  // namespace Corvane
