/*
 * Shows a generated SQL script as a tree, a per-table list, a drawing and search results, with the
 * chosen record's values beside them. Opening a file starts a read on the global thread pool. Its
 * batches come back through queued calls to Lote, which grows the tree, and its end comes to Lido,
 * which takes the complete model or shows the error. Every selection leads to MostrarRegistro,
 * which fills the values grid and FValores; MostrarValor shows one of those values. Searches run
 * Find on the pool and return to Encontrado. Generation counters drop results that a newer read or
 * search has superseded.
 */
#include "Corvane.ScriptView.h"

#include "Corvane.Dialogs.h"
#include "Corvane.Masking.h"
#include "Corvane.ReproduzirView.h"
#include "Corvane.SchemaNote.h"
#include "Corvane.SettingsFolder.h"
#include "Corvane.UserSettings.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFileInfo>
#include <QHeaderView>
#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>

namespace Corvane {

namespace {

// The reference size passed with each rectangle to AddAnchored.
const QSize LDesign(1100, 700);

// The count is formatted for Brazilian Portuguese, so 1234 becomes "1.234 registros". Only exactly
// 1 takes the singular; 0 takes the plural.
QString Plural(qsizetype aCount, const QString& aOne, const QString& aMany) {
  return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(aCount) + u' ' + (aCount == 1 ? aOne : aMany);
}

// The columns a masked script of an earlier version (whose header names only the rules file)
// masked, when the rules file it names is found: as given to the export, beside the script, or
// by its name beside the script.
void MarcarMascarados(TScriptModel& aModel, const QString& aScript) {
  // A header that lists the masked columns needs no rules file.
  if (!aModel.Masked() || aModel.MaskedColumnsListed()) return;
  // Candidates in turn: the name as the header gives it, that name under the script's folder, and
  // its bare file name in the script's folder. The first one that exists ends the search whether
  // or not it loads, so later candidates are never tried.
  const QString LFile = aModel.MaskRulesFile();
  const QDir LFolder = QFileInfo(aScript).dir();
  for (const QString& LCandidate : {LFile, LFolder.filePath(LFile), LFolder.filePath(QFileInfo(LFile).fileName())}) {
    if (!QFileInfo(LCandidate).isFile()) continue;
    try {
      QList<QPair<QString, QString>> LColumns;
      const TMaskRulesPtr LRules = TMaskRules::Load(LCandidate);
      // Every rule's table and column pair is marked.
      for (const TMaskRule& LRule : LRules->Rules()) LColumns.append({LRule.Table, LRule.Column});
      aModel.SetMaskedColumns(LColumns);
    } catch (...) {
      // Unreadable rules leave the columns unmarked; the facts line says so.
    }
    return;
  }
}

// Bytes as lines of hexadecimal digits, 16 a line, at most aLimit bytes.
QString HexLines(const QByteArray& aBytes, int aLimit) {
  // Each line starts with its offset in hexadecimal padded to six digits. Example: 20 bytes give
  // "000000" with 16 bytes and "000010" with the last 4, each byte upper case and separated by
  // spaces.
  QString LText;
  for (qsizetype I = 0; I < aBytes.size() && I < aLimit; I += 16)
    LText += QString::number(I, 16).rightJustified(6, u'0') + QStringLiteral("  ") +
             QString::fromLatin1(aBytes.mid(I, 16).toHex(' ').toUpper()) + u'\n';
  // Bytes beyond the limit are shown only as a closing "..." line.
  if (aBytes.size() > aLimit) LText += QStringLiteral("...\n");
  return LText;
}

}  // namespace

// Builds the panels and wires every signal, then sets the empty state through Limpar. The tabs are
// added in this order: Documento (0), Por tabela (1), Desenho (2), Busca (3).
TScriptView::TScriptView(QWidget* aOwner) : TFramedView(QStringLiteral("ScriptView"), aOwner) {
  SetPosition(TPosition::poOwnerFormCenter);
  resize(1102, 727);
  auto LLayout = new TAlignLayout(pnlPrincipal);
  const auto LPlace = [&](QWidget* aWidget, const QRect& aRect, int aAnchors) {
    LLayout->AddAnchored(aWidget, aRect, aAnchors, LDesign);
  };

  auto lblScript = new TLabel(QStringLiteral("lblScript"), QStringLiteral("Script:"), pnlPrincipal);
  LPlace(lblScript, QRect(8, 10, 60, 20), akLeft | akTop);
  edtScript = new QLineEdit(pnlPrincipal);
  edtScript->setObjectName(QStringLiteral("edtScript"));
  edtScript->setReadOnly(true);
  edtScript->setPlaceholderText(QStringLiteral("Abra um script gerado pelo Corvane"));
  LPlace(edtScript, QRect(70, 7, 760, 25), akLeft | akTop | akRight);
  btnAbrir = NewButton(QStringLiteral("btnAbrir"), QStringLiteral("Abrir..."), pnlPrincipal);
  LPlace(btnAbrir, QRect(838, 6, 110, 27), akTop | akRight);
  btnReproduzir = NewButton(QStringLiteral("btnReproduzir"), QStringLiteral("Reproduzir..."), pnlPrincipal);
  btnReproduzir->setToolTip(QStringLiteral("Abre a janela de reprodução com este script"));
  LPlace(btnReproduzir, QRect(956, 6, 136, 27), akTop | akRight);

  // Beside the Script field: what is wrong with it, or what it holds.
  lblErroScript = new TLabel(QStringLiteral("lblErroScript"), QString(), pnlPrincipal);
  // The error label covers the same strip as lblResumo; AbrirScript and Lido show one of the two
  // at a time.
  lblErroScript->setStyleSheet(QStringLiteral("color: #aa0000"));
  lblErroScript->setWordWrap(true);
  lblErroScript->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblErroScript->hide();
  LPlace(lblErroScript, QRect(70, 35, 1022, 34), akLeft | akTop | akRight);
  lblResumo = new TLabel(QStringLiteral("lblResumo"), QString(), pnlPrincipal);
  LPlace(lblResumo, QRect(70, 36, 760, 20), akLeft | akTop | akRight);
  pgbLeitura = new QProgressBar(pnlPrincipal);
  pgbLeitura->setObjectName(QStringLiteral("pgbLeitura"));
  // The bar runs in thousandths of the read, which Lote computes from its done and total counts.
  pgbLeitura->setRange(0, 1000);
  pgbLeitura->setTextVisible(false);
  pgbLeitura->hide();
  LPlace(pgbLeitura, QRect(838, 39, 254, 14), akTop | akRight);

  auto lblBusca = new TLabel(QStringLiteral("lblBusca"), QStringLiteral("Buscar valor:"), pnlPrincipal);
  LPlace(lblBusca, QRect(8, 76, 90, 20), akLeft | akTop);
  edtBusca = new QLineEdit(pnlPrincipal);
  edtBusca->setObjectName(QStringLiteral("edtBusca"));
  edtBusca->setPlaceholderText(QStringLiteral("CPF, código de produto, nome..."));
  edtBusca->setClearButtonEnabled(true);
  LPlace(edtBusca, QRect(100, 73, 300, 25), akLeft | akTop);
  btnBuscar = NewButton(QStringLiteral("btnBuscar"), QStringLiteral("Buscar"), pnlPrincipal);
  LPlace(btnBuscar, QRect(406, 72, 90, 27), akLeft | akTop);
  lblBuscaResultado = new TLabel(QStringLiteral("lblBuscaResultado"), QString(), pnlPrincipal);
  LPlace(lblBuscaResultado, QRect(504, 76, 588, 20), akLeft | akTop | akRight);

  splPrincipal = new QSplitter(Qt::Horizontal, pnlPrincipal);
  splPrincipal->setObjectName(QStringLiteral("splPrincipal"));
  splPrincipal->setChildrenCollapsible(false);
  LPlace(splPrincipal, QRect(8, 106, 1084, 586), akLeft | akTop | akRight | akBottom);

  pgcVisoes = new QTabWidget(splPrincipal);
  pgcVisoes->setObjectName(QStringLiteral("pgcVisoes"));
  FArvore = new TScriptTreeModel(this);
  trvDocumento = new QTreeView(pgcVisoes);
  trvDocumento->setObjectName(QStringLiteral("trvDocumento"));
  trvDocumento->setModel(FArvore);
  trvDocumento->setUniformRowHeights(true);
  trvDocumento->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Column 0 starts 330 wide so descriptions have room.
  trvDocumento->header()->resizeSection(0, 330);
  pgcVisoes->addTab(trvDocumento, QStringLiteral("Documento"));

  auto LPorTabela = new QSplitter(Qt::Vertical, pgcVisoes);
  LPorTabela->setObjectName(QStringLiteral("splPorTabela"));
  grdTabelas = new QTableWidget(0, 2, LPorTabela);
  grdTabelas->setObjectName(QStringLiteral("grdTabelas"));
  grdTabelas->setHorizontalHeaderLabels({QStringLiteral("Tabela"), QStringLiteral("Registros")});
  grdTabelas->setSelectionBehavior(QAbstractItemView::SelectRows);
  grdTabelas->setSelectionMode(QAbstractItemView::SingleSelection);
  grdTabelas->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdTabelas->verticalHeader()->hide();
  grdTabelas->verticalHeader()->setDefaultSectionSize(22);
  grdTabelas->horizontalHeader()->setStretchLastSection(true);
  grdTabelas->setColumnWidth(0, 260);
  FRegistrosTabela = new TRecordListModel(this);
  lstRegistrosTabela = new QListView(LPorTabela);
  lstRegistrosTabela->setObjectName(QStringLiteral("lstRegistrosTabela"));
  lstRegistrosTabela->setModel(FRegistrosTabela);
  lstRegistrosTabela->setUniformItemSizes(true);
  lstRegistrosTabela->setEditTriggers(QAbstractItemView::NoEditTriggers);
  pgcVisoes->addTab(LPorTabela, QStringLiteral("Por tabela"));

  sbxDesenho = new QScrollArea(pgcVisoes);
  sbxDesenho->setObjectName(QStringLiteral("sbxDesenho"));
  // A resizing scroll area fits the picture to the viewport, while the minimum size set by Draw
  // brings up scroll bars when the drawing is larger.
  sbxDesenho->setWidgetResizable(true);
  // The picture is created without a parent; setWidget makes the scroll area its owner.
  pbxDesenho = new TScriptPicture;
  pbxDesenho->setToolTip(QStringLiteral("Tabelas do script com seus registros; setas azuis: relações do documento "
                                        "(filhos); tracejadas: chaves estrangeiras. Clique numa tabela para ver seus registros."));
  sbxDesenho->setWidget(pbxDesenho);
  pgcVisoes->addTab(sbxDesenho, QStringLiteral("Desenho"));

  FResultados = new TRecordListModel(this);
  lstBusca = new QListView(pgcVisoes);
  lstBusca->setObjectName(QStringLiteral("lstBusca"));
  lstBusca->setModel(FResultados);
  lstBusca->setUniformItemSizes(true);
  lstBusca->setEditTriggers(QAbstractItemView::NoEditTriggers);
  pgcVisoes->addTab(lstBusca, QStringLiteral("Busca"));

  auto pnlValores = new QWidget(splPrincipal);
  pnlValores->setObjectName(QStringLiteral("pnlValores"));
  auto LValores = new QVBoxLayout(pnlValores);
  LValores->setContentsMargins(6, 0, 0, 0);
  lblRegistro = new TLabel(QStringLiteral("lblRegistro"), QStringLiteral("Selecione um registro."), pnlValores);
  lblRegistro->setWordWrap(true);
  lblRegistro->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblRegistro->setMinimumHeight(54);
  lblRegistro->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  LValores->addWidget(lblRegistro);
  grdValores = new QTableWidget(0, 3, pnlValores);
  grdValores->setObjectName(QStringLiteral("grdValores"));
  grdValores->setHorizontalHeaderLabels({QStringLiteral("Coluna"), QStringLiteral("Valor"), QStringLiteral("Observação")});
  grdValores->setSelectionBehavior(QAbstractItemView::SelectRows);
  grdValores->setSelectionMode(QAbstractItemView::SingleSelection);
  grdValores->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdValores->setWordWrap(false);
  grdValores->verticalHeader()->hide();
  grdValores->verticalHeader()->setDefaultSectionSize(22);
  grdValores->setColumnWidth(0, 150);
  grdValores->setColumnWidth(1, 240);
  grdValores->horizontalHeader()->setStretchLastSection(true);
  // The values grid takes three parts of the height for every one part the memo takes.
  LValores->addWidget(grdValores, 3);
  auto LLinhaValor = new QHBoxLayout;
  auto lblValor = new TLabel(QStringLiteral("lblValor"), QStringLiteral("Valor selecionado:"), pnlValores);
  LLinhaValor->addWidget(lblValor);
  LLinhaValor->addStretch();
  btnCopiarValor = NewButton(QStringLiteral("btnCopiarValor"), QStringLiteral("Copiar valor"), pnlValores);
  btnCopiarValor->setEnabled(false);
  LLinhaValor->addWidget(btnCopiarValor);
  LValores->addLayout(LLinhaValor);
  mmoValor = new QPlainTextEdit(pnlValores);
  mmoValor->setObjectName(QStringLiteral("mmoValor"));
  mmoValor->setReadOnly(true);
  mmoValor->setFont(CorvaneFont(13));
  LValores->addWidget(mmoValor, 1);
  splPrincipal->setSizes({520, 564});

  // Through a pointer to member, one lambda connects each of the four buttons to its handler, run
  // through RunGuarded.
  const auto LBind = [this](QPushButton* aButton, void (TScriptView::*aHandler)()) {
    connect(aButton, &QPushButton::clicked, this, [this, aHandler]() { RunGuarded(this, [&]() { (this->*aHandler)(); }); });
  };
  LBind(btnAbrir, &TScriptView::btnAbrirClick);
  LBind(btnReproduzir, &TScriptView::btnReproduzirClick);
  LBind(btnBuscar, &TScriptView::btnBuscarClick);
  LBind(btnCopiarValor, &TScriptView::btnCopiarValorClick);
  connect(edtBusca, &QLineEdit::returnPressed, this, [this]() { RunGuarded(this, [this]() { btnBuscarClick(); }); });
  // An invalid current index gives record -1, which empties the values.
  connect(trvDocumento->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& aCurrent) { MostrarRegistro(FArvore->RecordOf(aCurrent)); });
  connect(lstRegistrosTabela->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& aCurrent) {
            // SelecionarRegistro moves the tree to the record. The tree's signal then calls
            // MostrarRegistro, and the FRegistro check in SelecionarRegistro keeps the record from
            // being shown twice.
            if (aCurrent.isValid()) SelecionarRegistro(FRegistrosTabela->Item(aCurrent.row()).Record);
          });
  connect(lstBusca->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& aCurrent) {
    // A search hit also carries its column, so the matching value's row is selected.
    if (aCurrent.isValid())
      SelecionarRegistro(FResultados->Item(aCurrent.row()).Record, FResultados->Item(aCurrent.row()).Column);
  });
  connect(grdTabelas, &QTableWidget::currentCellChanged, this, [this](int aRow) {
    // The table's name is read from column 0 of the chosen row.
    if (aRow >= 0 && grdTabelas->item(aRow, 0)) MostrarTabela(grdTabelas->item(aRow, 0)->text());
  });
  connect(grdValores, &QTableWidget::currentCellChanged, this, [this](int aRow) { MostrarValor(aRow); });
  // The picture wants room: while it shows, the values give up most of theirs.
  connect(pgcVisoes, &QTabWidget::currentChanged, this, [this](int) {
    // With the drawing showing, a width of 1000 splits 750/250; otherwise it splits 480/520.
    const int LWidth = splPrincipal->width();
    const bool LDesenho = pgcVisoes->currentWidget() == sbxDesenho;
    splPrincipal->setSizes({LDesenho ? LWidth * 3 / 4 : LWidth * 48 / 100, LDesenho ? LWidth / 4 : LWidth * 52 / 100});
  });
  connect(pbxDesenho, &TScriptPicture::TableClicked, this, [this](const QString& aTable) {
    // Selecting the table's row fills the records list through currentCellChanged, and the view
    // then switches to the "Por tabela" tab.
    const QList<QTableWidgetItem*> LFound = grdTabelas->findItems(aTable, Qt::MatchExactly);
    if (!LFound.isEmpty()) grdTabelas->setCurrentCell(LFound.first()->row(), 0);
    pgcVisoes->setCurrentIndex(1);
  });
  Limpar();
}

// TLeitura is held through a shared_ptr by the worker as well, so the flag stays valid after this
// window is gone.
TScriptView::~TScriptView() {
  // A reading still running stops at its next batch; its results find no window.
  if (FLeitura) FLeitura->Parar = true;
}

// The title is set each time the window is shown.
void TScriptView::FormShow() { lblTitulo->setText(QStringLiteral("Ver script")); }

// Returns every view to empty and disables the buttons. FArquivo and the generation counters are
// kept, so a late call from an older read still fails its generation check.
void TScriptView::Limpar() {
  FModelo.reset();
  FArvore->Clear();
  FRegistrosTabela->Fill(nullptr, {}, false);
  FResultados->Fill(nullptr, {}, true);
  grdTabelas->setRowCount(0);
  pbxDesenho->Clear();
  grdValores->setRowCount(0);
  FValores.clear();
  mmoValor->clear();
  lblRegistro->setText(QStringLiteral("Selecione um registro."));
  lblBuscaResultado->clear();
  FRegistro = -1;
  FLotes = 0;
  btnReproduzir->setEnabled(false);
  btnBuscar->setEnabled(false);
  btnCopiarValor->setEnabled(false);
}

void TScriptView::btnAbrirClick() {
  TOpenFileRequest LRequest;
  LRequest.Title = QStringLiteral("Abrir script");
  LRequest.Filter = QStringLiteral("Script SQL (*.sql)");
  // Starts in the open script's folder, then the saved script folder, then the work folder.
  // Cancelling changes nothing.
  LRequest.Directory = !FArquivo.isEmpty()                       ? QFileInfo(FArquivo).absolutePath()
                       : !TUserSettings::ScriptFolder().isEmpty() ? TUserSettings::ScriptFolder()
                                                                  : TSettingsFolder::WorkFolder();
  QString LFileName;
  if (!TDialogs::Current().OpenFile(this, LRequest, &LFileName)) return;
  TUserSettings::SetOpenFolder(QFileInfo(LFileName).absolutePath());
  AbrirScript(LFileName);
}

void TScriptView::AbrirScript(const QString& aFileName) {
  // The previous read is told to stop before its results are cleared away.
  if (FLeitura) FLeitura->Parar = true;
  Limpar();
  FArquivo = QFileInfo(aFileName).absoluteFilePath();
  edtScript->setText(QDir::toNativeSeparators(FArquivo));
  lblErroScript->hide();
  lblResumo->show();
  lblResumo->setText(QStringLiteral("Lendo o script..."));
  pgbLeitura->setValue(0);
  pgbLeitura->show();
  FLendo = true;
  // Lote and Lido ignore calls whose generation is not the latest, so batches already queued by an
  // older read are dropped.
  const int LGeracao = ++FGeracao;
  // Each read has its own flag, so the stopped read's flag stays set while the new one starts
  // clear.
  auto LLeitura = std::make_shared<TLeitura>();
  FLeitura = LLeitura;
  // The pointer turns null if the window is destroyed, and the queued calls then do nothing.
  const QPointer<TScriptView> LSelf(this);
  const QString LFile = FArquivo;
  // Everything reaches the window through queued calls, in order: batches, then the end.
  QThreadPool::globalInstance()->start([LSelf, LLeitura, LFile, LGeracao]() {
    std::shared_ptr<TScriptModel> LModelo;
    QString LErro;
    try {
      // The callback runs once per batch and throws when the flag is set. That ends ReadReadable
      // with a TCorvaneError, which is caught below.
      LModelo = std::make_shared<TScriptModel>(TScriptModel::ReadReadable(
          LFile, [&](std::vector<TScriptNode>&& aNodes, qsizetype aDone, qsizetype aTotal) {
            if (LLeitura->Parar) throw TCorvaneError(QStringLiteral("Leitura interrompida."));
            // The batch is moved into a shared pointer so the queued lambda can carry it by copy.
            // It runs on the application object's thread.
            auto LLote = std::make_shared<std::vector<TScriptNode>>(std::move(aNodes));
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [LSelf, LGeracao, LLote, aDone, aTotal]() {
                  if (LSelf) LSelf->Lote(LGeracao, std::move(*LLote), aDone, aTotal);
                },
                Qt::QueuedConnection);
          }));
      // Masked columns are marked on the worker, before the model is handed to the window.
      MarcarMascarados(*LModelo, LFile);
    } catch (const TCorvaneError& aError) {
      LErro = aError.Message();
    } catch (const std::exception& aError) {
      LErro = QString::fromUtf8(aError.what());
    }
    // A stopped read sends no end, so its "interrupted" message never reaches the window.
    if (LLeitura->Parar) return;
    // On error the model pointer is null and LErro holds the message; Lido treats a null model as
    // failure.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [LSelf, LGeracao, LModelo, LErro]() {
          if (LSelf) LSelf->Lido(LGeracao, LModelo, LErro);
        },
        Qt::QueuedConnection);
  });
}

void TScriptView::Lote(int aGeracao, std::vector<TScriptNode>&& aNodes, qsizetype aDone, qsizetype aTotal) {
  if (aGeracao != FGeracao) return;
  // The first batch is recognised by the tree being empty before it is added.
  const bool LPrimeiro = FArvore->rowCount() == 0;
  FArvore->Append(std::move(aNodes));
  ++FLotes;
  // Example: 250 done of 1000 sets 250. A total of 0 sets 0 rather than dividing by zero.
  pgbLeitura->setValue(aTotal > 0 ? int(aDone * 1000 / aTotal) : 0);
  lblResumo->setText(QStringLiteral("Lendo o script... ") + Plural(FArvore->Placed(), QStringLiteral("registro"),
                                                                   QStringLiteral("registros")));
  // The document's root as soon as it is there; its values when the reading is done.
  if (LPrimeiro && FArvore->rowCount() > 0) {
    trvDocumento->expand(FArvore->index(0, 0));
    // The root is selected only when no record is chosen yet. While reading, that shows "values
    // appear when reading ends", because FModelo is still null.
    if (FRegistro < 0) trvDocumento->setCurrentIndex(FArvore->index(0, 0));
  }
}

void TScriptView::Lido(int aGeracao, const std::shared_ptr<TScriptModel>& aModelo, const QString& aErro) {
  // A failed read clears everything and shows its message where the summary was.
  if (aGeracao != FGeracao) return;
  FLendo = false;
  pgbLeitura->hide();
  if (!aModelo) {
    Limpar();
    lblResumo->hide();
    lblErroScript->setText(aErro);
    lblErroScript->show();
    return;
  }
  FModelo = aModelo;
  // From here on the tree takes its texts from the model.
  FArvore->SetModel(FModelo);
  // The facts are joined with " · ", for example "1.234 registros em 5 tabelas · documento de X".
  QStringList LFatos{Plural(FModelo->Count(), QStringLiteral("registro"), QStringLiteral("registros")) +
                     QStringLiteral(" em ") +
                     Plural(FModelo->Tables().size(), QStringLiteral("tabela"), QStringLiteral("tabelas"))};
  if (!FModelo->Script().RootTable().isEmpty()) LFatos << QStringLiteral("documento de ") + FModelo->Script().RootTable();
  if (FModelo->Masked())
    LFatos << (FModelo->MaskedColumnsKnown()
                   ? QStringLiteral("mascarado pelas regras de ") + FModelo->MaskRulesFile()
                   : QStringLiteral("mascarado pelas regras de ") + FModelo->MaskRulesFile() +
                         QStringLiteral(" (regras não encontradas: colunas não marcadas)")) +
                  (FModelo->MaskNote().contains(Masking::PartialMaskNote())
                       ? QStringLiteral(" · mascaramento parcial: dados pessoais fora das regras")
                       : QString());
  if (FModelo->DefersCycles()) LFatos << QStringLiteral("ciclos de chaves estrangeiras completados adiante");
  // The schema fact is added only when the note parses.
  if (const std::optional<TSchemaNote> LSchema = TSchemaNote::Parse(FModelo->Script().SchemaNote()))
    LFatos << QStringLiteral("com o schema do cliente (") + LSchema->File + QStringLiteral(", ODS ") + LSchema->Ods() +
                  u')';
  lblResumo->setText(LFatos.join(QStringLiteral(" · ")));
  lblResumo->setToolTip(lblResumo->text());
  // A script cut short: what could be read is shown, and where it breaks, in place of the facts.
  if (!FModelo->Break().isEmpty()) {
    lblResumo->hide();
    lblErroScript->setText(QStringLiteral("Script incompleto: ") + FModelo->Break());
    lblErroScript->setToolTip(lblResumo->text());
    lblErroScript->show();
  }

  // One row per table, in model order, with its count right-aligned.
  grdTabelas->setRowCount(int(FModelo->Tables().size()));
  for (int I = 0; I < FModelo->Tables().size(); ++I) {
    const QString& LTable = FModelo->Tables()[I];
    grdTabelas->setItem(I, 0, new QTableWidgetItem(LTable));
    auto LCount = new QTableWidgetItem(QString::number(FModelo->TableCount(LTable)));
    LCount->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grdTabelas->setItem(I, 1, LCount);
  }
  pbxDesenho->Draw(*FModelo);
  btnReproduzir->setEnabled(FModelo->Break().isEmpty());  // a part of a document is not replayed
  btnBuscar->setEnabled(true);
  // With nothing chosen, the root is selected. A record chosen during the read is shown again, now
  // with its values.
  if (FRegistro < 0 && FArvore->rowCount() > 0) {
    trvDocumento->expand(FArvore->index(0, 0));
    trvDocumento->setCurrentIndex(FArvore->index(0, 0));
  } else if (FRegistro >= 0) {
    MostrarRegistro(FRegistro);
  }
}

// Expanding every ancestor makes the row visible. Setting it current triggers MostrarRegistro
// through the tree's signal. A record with no tree index is still shown directly, and a column in
// range selects that value's row.
void TScriptView::SelecionarRegistro(int aRecord, int aColumn) {
  const QModelIndex LIndex = FArvore->IndexOf(aRecord);
  if (LIndex.isValid()) {
    for (QModelIndex LParent = LIndex.parent(); LParent.isValid(); LParent = LParent.parent()) trvDocumento->expand(LParent);
    trvDocumento->setCurrentIndex(LIndex);
    trvDocumento->scrollTo(LIndex);
  }
  if (FRegistro != aRecord) MostrarRegistro(aRecord);
  if (aColumn >= 0 && aColumn < grdValores->rowCount()) grdValores->setCurrentCell(aColumn, 1);
}

// Record -1 leaves the values empty. Without a complete model only a notice is shown.
void TScriptView::MostrarRegistro(int aRecord) {
  FRegistro = aRecord;
  grdValores->setRowCount(0);
  FValores.clear();
  mmoValor->clear();
  btnCopiarValor->setEnabled(false);
  if (aRecord < 0) return;
  if (!FModelo) {
    lblRegistro->setText(QStringLiteral("Registro ") + QString::number(aRecord + 1) +
                         QStringLiteral(": os valores aparecem quando a leitura terminar."));
    return;
  }
  const TScriptRow LRow = FModelo->Row(aRecord);
  // Table, key and reason are escaped because the label's text is marked up with b and br tags.
  lblRegistro->setText(QStringLiteral("<b>") + (LRow.Table + QStringLiteral(" | ") + LRow.KeyText()).toHtmlEscaped() +
                       QStringLiteral("</b> — registro ") + QString::number(aRecord + 1) + QStringLiteral(", linha ") +
                       QString::number(LRow.Line) + QStringLiteral("<br>Motivo: ") +
                       PrintableText(LRow.Reason.Summary()).toHtmlEscaped());
  grdValores->setRowCount(int(LRow.Values.size()));
  for (int I = 0; I < int(LRow.Values.size()); ++I) {
    const TScriptValue& LValue = LRow.Values[std::size_t(I)];
    const TScriptLiteral& LLiteral = LValue.Literal;
    using TForm = TScriptLiteral::TForm;
    const bool LNull = LLiteral.Form == TForm::lfNull;
    const bool LBinary = LiteralIsBinary(LLiteral);
    const QString LText = LiteralText(LLiteral);
    // The shown text and the copied text both start as the literal's text.
    TValorMostrado LShown{LText, LText, LBinary};
    QStringList LNotes;
    if (LValue.Key) LNotes << QStringLiteral("chave");
    if (LValue.Masked) LNotes << QStringLiteral("mascarado");
    // For binary values the memo adds a hex dump of up to 4096 bytes, and copying gives every byte
    // as one upper-case hex string without separators.
    if (LBinary) {
      LNotes << QStringLiteral("binário");
      LShown.Texto = LText + QStringLiteral("\n\n") + HexLines(LLiteral.Bytes, 4096);
      LShown.Copia = QString::fromLatin1(LLiteral.Bytes.toHex().toUpper());
    } else if (LLiteral.Form == TForm::lfTextBlob || LLiteral.Form == TForm::lfBinaryTextBlob) {
      LNotes << QStringLiteral("texto longo, ") + Plural(LText.size(), QStringLiteral("caractere"), QStringLiteral("caracteres"));
    }
    if (LLiteral.Form == TForm::lfBinaryText || LLiteral.Form == TForm::lfBinaryTextBlob)
      LNotes << QStringLiteral("CHARACTER SET NONE");
    // A null value copies as an empty string.
    if (LNull) LShown.Copia.clear();
    auto LName = new QTableWidgetItem(LValue.Column);
    if (LValue.Key) {
      QFont LBold = LName->font();
      LBold.setBold(true);
      LName->setFont(LBold);
    }
    // The grid cell holds one printable line cut to 300 characters plus an ellipsis; the memo has
    // the full text.
    QString LOneLine = PrintableText(LText);
    if (LOneLine.size() > 300) LOneLine = LOneLine.left(300) + QStringLiteral("…");
    auto LItem = new QTableWidgetItem(LOneLine);
    if (LNull) {
      QFont LItalic = LItem->font();
      LItalic.setItalic(true);
      LItem->setFont(LItalic);
      LItem->setForeground(QColor(128, 128, 128));
    }
    auto LNote = new QTableWidgetItem(LNotes.join(QStringLiteral(", ")));
    // Masked values get a pale yellow background on all three cells.
    if (LValue.Masked)
      for (QTableWidgetItem* LCell : {LName, LItem, LNote}) LCell->setBackground(QColor(255, 244, 200));
    grdValores->setItem(I, 0, LName);
    grdValores->setItem(I, 1, LItem);
    grdValores->setItem(I, 2, LNote);
    // FValores is filled in grid row order, which MostrarValor and copying rely on.
    FValores.push_back(std::move(LShown));
  }
}

// A row outside FValores clears the memo and disables copying.
void TScriptView::MostrarValor(int aRow) {
  if (aRow < 0 || std::size_t(aRow) >= FValores.size()) {
    mmoValor->clear();
    btnCopiarValor->setEnabled(false);
    return;
  }
  // Bytes in columns of hexadecimal digits; text as it wraps.
  const bool LBinary = FValores[std::size_t(aRow)].Binario;
  // Binary values use no wrapping and a fixed-width font, so the hex columns line up.
  mmoValor->setLineWrapMode(LBinary ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
  mmoValor->setFont(LBinary ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : CorvaneFont(13));
  mmoValor->setPlainText(FValores[std::size_t(aRow)].Texto);
  btnCopiarValor->setEnabled(true);
}

void TScriptView::MostrarTabela(const QString& aTable) {
  // Nothing is listed until the read is complete.
  if (!FModelo) return;
  std::vector<TScriptHit> LItems;
  // Column -1 marks these as whole records, with no matched value.
  for (const int LRecord : FModelo->RecordsOf(aTable)) LItems.push_back(TScriptHit{LRecord, -1});
  FRegistrosTabela->Fill(FModelo, std::move(LItems), false);
}

// Copies what MostrarRegistro prepared for the current row, not the grid cell's shortened text.
void TScriptView::btnCopiarValorClick() {
  const int LRow = grdValores->currentRow();
  if (LRow < 0 || std::size_t(LRow) >= FValores.size()) return;
  QApplication::clipboard()->setText(FValores[std::size_t(LRow)].Copia);
}

void TScriptView::btnBuscarClick() {
  const QString LTexto = edtBusca->text().trimmed();
  // Needs a complete model and non-empty trimmed text.
  if (!FModelo || LTexto.isEmpty()) return;
  const int LGeracao = ++FGeracaoBusca;
  FBuscando = true;
  lblBuscaResultado->setText(QStringLiteral("Buscando \"") + LTexto + QStringLiteral("\"..."));
  pgcVisoes->setCurrentWidget(lstBusca);
  const QPointer<TScriptView> LSelf(this);
  // The copied pointer keeps the model alive for the search even if the window clears it.
  const TScriptModelPtr LModelo = FModelo;
  const std::shared_ptr<TLeitura> LLeitura = FLeitura;
  QThreadPool::globalInstance()->start([LSelf, LModelo, LTexto, LGeracao, LLeitura]() {
    // Find stops at 1000 hits. Setting the read's flag, as opening another script or closing the
    // window does, also stops this search.
    std::vector<TScriptHit> LHits = LModelo->Find(LTexto, 1000, [LLeitura]() { return LLeitura && LLeitura->Parar.load(); });
    auto LShared = std::make_shared<std::vector<TScriptHit>>(std::move(LHits));
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [LSelf, LGeracao, LShared, LTexto]() {
          if (LSelf) LSelf->Encontrado(LGeracao, std::move(*LShared), LTexto);
        },
        Qt::QueuedConnection);
  });
}

void TScriptView::Encontrado(int aGeracao, std::vector<TScriptHit> aHits, const QString& aTexto) {
  // Results are dropped when a newer search exists or the model has since been cleared.
  if (aGeracao != FGeracaoBusca || !FModelo) return;
  FBuscando = false;
  const std::size_t LCount = aHits.size();
  FResultados->Fill(FModelo, std::move(aHits), true);
  // The 1000 here matches Find's cap, so reaching it means the list may be incomplete.
  lblBuscaResultado->setText(LCount == 0 ? QStringLiteral("Nenhum registro com \"") + aTexto + QStringLiteral("\".")
                             : LCount >= 1000
                                 ? QStringLiteral("Os primeiros 1.000 registros com \"") + aTexto + QStringLiteral("\".")
                                 : Plural(qsizetype(LCount), QStringLiteral("registro"), QStringLiteral("registros")) +
                                       QStringLiteral(" com \"") + aTexto + QStringLiteral("\"."));
  // Setting the first hit current calls SelecionarRegistro through the list's signal.
  if (LCount > 0) lstBusca->setCurrentIndex(FResultados->index(0));
}

// The replay window is centred on this one and opens the current script.
std::unique_ptr<TReproduzirView> TScriptView::CriarReproducao() {
  auto LView = std::make_unique<TReproduzirView>(this);
  LView->SetPosition(TPosition::poOwnerFormCenter);
  if (!FArquivo.isEmpty()) LView->AbrirScript(FArquivo);
  return LView;
}

void TScriptView::btnReproduzirClick() {
  // Replaying waits for the read to finish. The temporary window is destroyed once ShowModal
  // returns.
  if (FArquivo.isEmpty() || FLendo) return;
  CriarReproducao()->ShowModal();
}

}  // namespace Corvane
