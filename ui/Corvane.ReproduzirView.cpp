/*
 * Drives a script replay from the window. The user chooses the script and the target, then runs a
 * preview (Conferir) or a write (Aplicar) through TSliceReplayTask and reads the results. While a
 * run is going, each reported record is queued in FPendentes. A single-shot 150 ms timer appends
 * the queue to TReproducaoModel in batches. Finished then replaces the model with the final lines,
 * joined with their changes and divergences, followed by the rows only the target holds. The grid
 * shows the model through TReproducaoFiltro, and each change of current row or model reset sends
 * the selected line to pnlDetalhe. FRunning, together with FScript and FTargetParameters, drives
 * UpdateControls.
 */
#include "Corvane.ReproduzirView.h"

#include "Corvane.Connection.h"
#include "Corvane.Dialogs.h"
#include "Corvane.Documents.h"
#include "Corvane.UserSettings.h"
#include "Corvane.SettingsFolder.h"
#include "Corvane.Wording.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QTime>

namespace Corvane {

namespace {

// Design size for AddAnchored: the rectangles below are given in this size and then follow their
// anchors as the panel resizes.
const QSize LDesign(898, 673);

// Combo entry 0, meaning no filter; the state entries follow from index 1.
const QString CTodas = QStringLiteral("Todas as situações");

// "TABLE | KEY=VALUE, ..." -> "KEY=VALUE, ..."
QString KeyOf(const QString& aDescription) {
  // For example, "PEDIDO | ID=7, ITEM=2" gives "ID=7, ITEM=2". Text without the separator is kept
  // whole.
  const qsizetype LBar = aDescription.indexOf(QStringLiteral(" | "));
  return LBar < 0 ? aDescription : aDescription.mid(LBar + 3);
}

}  // namespace

// A full reset, so views drop their current index. The filter's modelReset connection then clears
// or refreshes the detail pane.
void TReproducaoModel::Preencher(QList<TReproducaoLinha> aLinhas) {
  beginResetModel();
  FLinhas = std::move(aLinhas);
  endResetModel();
}

// An empty list returns early, because beginInsertRows needs last >= first. For example, 10 rows
// plus 3 new ones inserts rows 10 to 12.
void TReproducaoModel::Acrescentar(const QList<TReproducaoLinha>& aLinhas) {
  if (aLinhas.isEmpty()) return;
  beginInsertRows(QModelIndex(), int(FLinhas.size()), int(FLinhas.size() + aLinhas.size() - 1));
  FLinhas += aLinhas;
  endInsertRows();
}

int TReproducaoModel::rowCount(const QModelIndex& aParent) const { return aParent.isValid() ? 0 : int(FLinhas.size()); }
int TReproducaoModel::columnCount(const QModelIndex& aParent) const { return aParent.isValid() ? 0 : 4; }

QVariant TReproducaoModel::data(const QModelIndex& aIndex, int aRole) const {
  // Rejects indexes beyond the list, so a stale index after a reset yields no data.
  if (!aIndex.isValid() || aIndex.row() >= FLinhas.size()) return {};
  const TReproducaoLinha& LLinha = FLinhas[aIndex.row()];
  // A record's tip says why it came; a row only the target has, its text.
  if (aRole == Qt::ToolTipRole && !LLinha.Motivo.isEmpty() && aIndex.column() < 2) return LLinha.Motivo;
  // These two roles on column 2 are what TReproducaoFiltro reads; the other columns do not answer
  // them.
  if (aIndex.column() == 2 && aRole == Qt::UserRole) return int(LLinha.Estado);
  if (aIndex.column() == 2 && aRole == Qt::UserRole + 1) return LLinha.Divergente;
  if (aRole == Qt::DisplayRole || aRole == Qt::ToolTipRole) {
    switch (aIndex.column()) {
      case 0: return LLinha.Tabela;
      case 1: return LLinha.Chave;
      case 2: return LLinha.Divergente ? LLinha.Situacao + QStringLiteral(", divergente") : LLinha.Situacao;
      case 3: return LLinha.Alteracoes;
    }
  }

  if (aRole == Qt::ForegroundRole && aIndex.column() == 2) {
    // Divergence takes precedence over the state's colour. Unchanged rows and rows completed later
    // keep the default colour.
    if (LLinha.Divergente) return QColor(150, 0, 120);
    if (LLinha.Estado == TSituacao::siNovo) return QColor(0, 110, 0);
    if (LLinha.Estado == TSituacao::siAlterado) return QColor(160, 90, 0);
    if (LLinha.Estado == TSituacao::siSomenteDestino) return QColor(170, 0, 0);
  }
  return {};
}

QVariant TReproducaoModel::headerData(int aSection, Qt::Orientation aOrientation, int aRole) const {
  if (aOrientation != Qt::Horizontal || aRole != Qt::DisplayRole) return {};
  static const QStringList LTitulos{QStringLiteral("Tabela"), QStringLiteral("Chave"), QStringLiteral("Situação"),
                                    QStringLiteral("Alterações (antes -> depois)")};
  return LTitulos.value(aSection);
}

TReproduzirView::TReproduzirView(QWidget* aOwner) : TFramedView(QStringLiteral("ReproduzirView"), aOwner) {
  SetPosition(TPosition::poOwnerFormCenter);
  auto LLayout = new TAlignLayout(pnlPrincipal);
  // Places each widget by its design rectangle and anchors, relative to LDesign.
  const auto LPlace = [&](QWidget* aWidget, const QRect& aRect, int aAnchors) {
    LLayout->AddAnchored(aWidget, aRect, aAnchors, LDesign);
  };

  auto lblScript = new TLabel(QStringLiteral("lblScript"), QStringLiteral("Script:"), pnlPrincipal);
  LPlace(lblScript, QRect(8, 10, 168, 20), akLeft | akTop);
  edtScript = new QLineEdit(pnlPrincipal);
  edtScript->setObjectName(QStringLiteral("edtScript"));
  edtScript->setReadOnly(true);
  edtScript->setPlaceholderText(QStringLiteral("Escolha o script gerado pelo Corvane"));
  LPlace(edtScript, QRect(180, 7, 590, 25), akLeft | akTop | akRight);
  btnScript = NewButton(QStringLiteral("btnScript"), QStringLiteral("Escolher..."), pnlPrincipal);
  LPlace(btnScript, QRect(778, 6, 112, 27), akTop | akRight);
  lblScriptInfo = new TLabel(QStringLiteral("lblScriptInfo"), QString(), pnlPrincipal);
  LPlace(lblScriptInfo, QRect(180, 36, 710, 20), akLeft | akTop | akRight);

  auto lblDestino = new TLabel(QStringLiteral("lblDestino"), QStringLiteral("Destino:"), pnlPrincipal);
  LPlace(lblDestino, QRect(8, 66, 168, 20), akLeft | akTop);
  lblDestino->setWordWrap(false);
  edtDestino = new QLineEdit(pnlPrincipal);
  edtDestino->setObjectName(QStringLiteral("edtDestino"));
  edtDestino->setReadOnly(true);
  LPlace(edtDestino, QRect(180, 63, 470, 25), akLeft | akTop | akRight);
  btnDestinos = NewButton(QStringLiteral("btnDestinos"), QStringLiteral("Destinos..."), pnlPrincipal);
  btnDestinos->setToolTip(QStringLiteral("Bancos de suporte pelo nome: escolher, cadastrar ou editar"));
  LPlace(btnDestinos, QRect(658, 62, 112, 27), akTop | akRight);
  btnDestino = NewButton(QStringLiteral("btnDestino"), QStringLiteral("Escolher..."), pnlPrincipal);
  LPlace(btnDestino, QRect(778, 62, 112, 27), akTop | akRight);
  lblBancoDestino = new TLabel(QStringLiteral("lblBancoDestino"), QString(), pnlPrincipal);
  LPlace(lblBancoDestino, QRect(180, 92, 710, 20), akLeft | akTop | akRight);
  lblSenha = new TLabel(QStringLiteral("lblSenha"), QStringLiteral("Senha do destino:"), pnlPrincipal);
  LPlace(lblSenha, QRect(8, 122, 168, 20), akLeft | akTop);
  edtSenha = new QLineEdit(pnlPrincipal);
  edtSenha->setObjectName(QStringLiteral("edtSenha"));
  edtSenha->setEchoMode(QLineEdit::Password);
  lblSenha->setBuddy(edtSenha);
  LPlace(edtSenha, QRect(180, 119, 220, 25), akLeft | akTop);
  // Offered when the script travels with its schema: the target is made from it, and must not exist.
  chkCriarBanco = new QCheckBox(QStringLiteral("Criar banco a partir do schema do cliente"), pnlPrincipal);
  chkCriarBanco->setObjectName(QStringLiteral("chkCriarBanco"));
  chkCriarBanco->setToolTip(QStringLiteral("Cria o banco do destino, que não pode existir, no servidor do destino a "
                                           "partir do schema que acompanha o script, e grava o script nele."));
  LPlace(chkCriarBanco, QRect(590, 119, 300, 24), akTop | akRight);

  btnConferir = NewButton(QStringLiteral("btnConferir"), QStringLiteral("Conferir"), pnlPrincipal);
  LPlace(btnConferir, QRect(8, 150, 120, 32), akLeft | akTop);
  chkEspelhar = new QCheckBox(QStringLiteral("Espelhar: excluir os registros que só o destino tem"), pnlPrincipal);
  chkEspelhar->setObjectName(QStringLiteral("chkEspelhar"));
  LPlace(chkEspelhar, QRect(140, 154, 360, 24), akLeft | akTop);
  btnAplicar = NewButton(QStringLiteral("btnAplicar"), QStringLiteral("Aplicar"), pnlPrincipal);
  LPlace(btnAplicar, QRect(510, 150, 120, 32), akLeft | akTop);
  btnCancelar = NewButton(QStringLiteral("btnCancelar"), QStringLiteral("Cancelar"), pnlPrincipal);
  LPlace(btnCancelar, QRect(640, 150, 120, 32), akLeft | akTop);

  cbxSituacao = new QComboBox(pnlPrincipal);
  cbxSituacao->setObjectName(QStringLiteral("cbxSituacao"));
  cbxSituacao->addItem(CTodas);
  // Added in TSituacao order, so entry index k stands for TSituacao(k - 1).
  cbxSituacao->addItems(SituacoesDaReproducao());
  LPlace(cbxSituacao, QRect(8, 192, 180, 25), akLeft | akTop);
  lblTotais = new TLabel(QStringLiteral("lblTotais"), QString(), pnlPrincipal);
  LPlace(lblTotais, QRect(200, 194, 690, 20), akLeft | akTop | akRight);
  chkIgnorarCampos = new QCheckBox(QStringLiteral("Ignorar campos que o destino não tem"), pnlPrincipal);
  chkIgnorarCampos->setObjectName(QStringLiteral("chkIgnorarCampos"));
  chkIgnorarCampos->setToolTip(QStringLiteral("Grava o script sem os campos que faltam no destino; a mensagem de "
                                              "cada execução diz quantos valores ficaram de fora."));
  LPlace(chkIgnorarCampos, QRect(200, 192, 690, 24), akLeft | akTop | akRight);
  // Kept hidden until a failed run reports columns that are missing in the target (see Finished).
  // It shares its place with lblTotais.
  chkIgnorarCampos->hide();

  // The model feeds the filter and the filter feeds the grid. Indexes from the grid must therefore
  // be mapped back to the model (MostrarDetalhe).
  FModelo = new TReproducaoModel(this);
  FFiltro = new TReproducaoFiltro(this);
  FFiltro->setSourceModel(FModelo);
  splRegistros = new QSplitter(Qt::Vertical, pnlPrincipal);
  splRegistros->setObjectName(QStringLiteral("splRegistros"));
  splRegistros->setChildrenCollapsible(false);
  grdRegistros = new QTableView(splRegistros);
  grdRegistros->setObjectName(QStringLiteral("grdRegistros"));
  grdRegistros->setModel(FFiltro);
  grdRegistros->setSelectionBehavior(QAbstractItemView::SelectRows);
  grdRegistros->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdRegistros->verticalHeader()->hide();
  grdRegistros->verticalHeader()->setDefaultSectionSize(22);
  grdRegistros->horizontalHeader()->setStretchLastSection(true);
  grdRegistros->setColumnWidth(0, 170);
  grdRegistros->setColumnWidth(1, 240);
  grdRegistros->setColumnWidth(2, 130);
  grdRegistros->setWordWrap(false);
  pnlDetalhe = new TReproducaoDetalhe(splRegistros);
  splRegistros->addWidget(grdRegistros);
  splRegistros->addWidget(pnlDetalhe);
  splRegistros->setSizes({126, 184});
  LPlace(splRegistros, QRect(8, 224, 882, 310), akLeft | akTop | akRight | akBottom);
  // The pane follows the current row. Together with the reset connection below, it is cleared when
  // the rows go away.
  connect(grdRegistros->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { MostrarDetalhe(); });
  connect(FFiltro, &QAbstractItemModel::modelReset, this, [this] { MostrarDetalhe(); });

  pgbReproducao = new QProgressBar(pnlPrincipal);
  pgbReproducao->setObjectName(QStringLiteral("pgbReproducao"));
  pgbReproducao->setRange(0, 1);
  pgbReproducao->setValue(0);
  LPlace(pgbReproducao, QRect(8, 542, 882, 20), akLeft | akRight | akBottom);
  mmoMensagens = new QPlainTextEdit(pnlPrincipal);
  mmoMensagens->setObjectName(QStringLiteral("mmoMensagens"));
  mmoMensagens->setReadOnly(true);
  mmoMensagens->setFont(CorvaneFont(13));
  LPlace(mmoMensagens, QRect(8, 568, 882, 97), akLeft | akRight | akBottom);

  // Each button's handler runs inside RunGuarded, which receives this window along with the
  // handler.
  const auto LBind = [this](QPushButton* aButton, void (TReproduzirView::*aHandler)()) {
    connect(aButton, &QPushButton::clicked, this, [this, aHandler]() { RunGuarded(this, [&]() { (this->*aHandler)(); }); });
  };
  LBind(btnScript, &TReproduzirView::btnScriptClick);
  LBind(btnDestino, &TReproduzirView::btnDestinoClick);
  LBind(btnDestinos, &TReproduzirView::btnDestinosClick);
  LBind(btnConferir, &TReproduzirView::btnConferirClick);
  LBind(btnAplicar, &TReproduzirView::btnAplicarClick);
  LBind(btnCancelar, &TReproduzirView::btnCancelarClick);
  // A database to be created is written to: there is nothing to preview in it.
  connect(chkCriarBanco, &QCheckBox::toggled, this, [this] { UpdateControls(); });
  connect(cbxSituacao, &QComboBox::currentIndexChanged, this, [this](int aIndex) {
    // Index 0 means all rows. Index k filters by TSituacao(k - 1); for example, index 5 gives
    // siDivergente.
    FFiltro->Filtrar(aIndex <= 0 ? std::nullopt : std::optional(TSituacao(aIndex - 1)));
    // Filtering can remove the current row, so the pane is refreshed here.
    MostrarDetalhe();
  });

  // Registro starts the timer only when it is not running. All records reported within 150 ms
  // therefore arrive in the grid as one insertion rather than one per record.
  FGradeTimer.setSingleShot(true);
  FGradeTimer.setInterval(150);
  connect(&FGradeTimer, &QTimer::timeout, this, [this] {
    FModelo->Acrescentar(FPendentes);
    FPendentes.clear();
  });

  // The target last chosen, else destino.ini of the settings folder; the most recent script.
  const QString LTarget = TUserSettings::LastTarget();
  // The last target the user chose, else destino.ini in the settings folder.
  AbrirDestino(!LTarget.isEmpty() ? LTarget
                                  : TSettingsFolder::File(QStringLiteral("destino.ini")));
  const QStringList LRecent = TUserSettings::RecentScripts();
  // The most recent script, which is the first entry of the recent list.
  if (!LRecent.isEmpty()) AbrirScript(LRecent.first());
  UpdateControls();
}

void TReproduzirView::FormShow() { lblTitulo->setText(QStringLiteral("Reproduzir script")); }

// Closing is refused while a run is in progress. The user is told to use Cancelar, and the close
// goes ahead after Finished has cleared FRunning.
bool TReproduzirView::CloseQuery() {
  if (!FRunning) return true;
  TDialogs::Current().Warning(
      this, QStringLiteral("Há uma reprodução em andamento. Para fechar a janela, interrompa-a com o botão Cancelar."));
  return false;
}

void TReproduzirView::Log(const QString& aMessage) {
  mmoMensagens->appendPlainText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" - ") +
                                aMessage);
}

void TReproduzirView::UpdateControls() {
  // Running needs a readable script and accepted target parameters, and no run already under way.
  const bool LReady = FScript.has_value() && !FTargetParameters.isEmpty() && !FRunning;
  btnScript->setEnabled(!FRunning);
  btnDestino->setEnabled(!FRunning);
  btnDestinos->setEnabled(!FRunning);
  MostrarDestino();
  btnConferir->setEnabled(LReady);
  btnAplicar->setEnabled(LReady);
  chkEspelhar->setEnabled(!FRunning);
  chkIgnorarCampos->setEnabled(!FRunning);
  // Creating a database is offered only when the script carries a schema note.
  chkCriarBanco->setEnabled(!FRunning && FScript.has_value() && !FScript->Script().SchemaNote().isEmpty());
  // The box is unchecked when it cannot be used, except during a run, so a running replay's choice
  // stays as it started.
  if (!chkCriarBanco->isEnabled() && !FRunning) chkCriarBanco->setChecked(false);
  // Overrides the earlier setting: with creation checked only Aplicar remains, since there is
  // nothing to preview in a database that does not exist yet.
  btnConferir->setEnabled(LReady && !chkCriarBanco->isChecked());
  btnCancelar->setEnabled(FRunning && !FCancelling);
  pnlSair->setEnabled(!FRunning);
  imgSair->setEnabled(!FRunning);
}

void TReproduzirView::btnScriptClick() {
  TOpenFileRequest LRequest;
  LRequest.Title = QStringLiteral("Escolher o script");
  LRequest.Filter = QStringLiteral("Script SQL (*.sql)");
  // Starts in the current script's folder, else the last folder opened, else the work folder.
  LRequest.Directory = !FScriptFile.isEmpty()                  ? QFileInfo(FScriptFile).absolutePath()
                       : !TUserSettings::OpenFolder().isEmpty() ? TUserSettings::OpenFolder()
                                                                : TSettingsFolder::WorkFolder();
  QString LFileName;
  if (!TDialogs::Current().OpenFile(this, LRequest, &LFileName)) return;
  TUserSettings::SetOpenFolder(QFileInfo(LFileName).absolutePath());
  AbrirScript(LFileName);
}

void TReproduzirView::btnDestinoClick() {
  TOpenFileRequest LRequest;
  LRequest.Title = QStringLiteral("Escolher a configuração do destino");
  LRequest.Filter = QStringLiteral("Configuração (*.ini)");
  LRequest.Directory = QFileInfo(FArquivoDestino).absolutePath();
  QString LFileName;
  if (!TDialogs::Current().OpenFile(this, LRequest, &LFileName)) return;
  AbrirDestino(LFileName);
  // The file is remembered only when it gave usable parameters, that is, it was readable and not
  // the source database.
  if (!FTargetParameters.isEmpty()) TUserSettings::SetLastTarget(LFileName);
}

void TReproduzirView::UsarDestino(const TDestino& aDestino) {
  AbrirDestino(aDestino.Arquivo);
  // Same rule as btnDestinoClick: a named target is remembered only when it was accepted.
  if (!FTargetParameters.isEmpty()) TUserSettings::SetLastTarget(aDestino.Arquivo);
}

void TReproduzirView::NovoDestino() {
  TDestino LDestino;
  if (!TDialogs::Current().EditarDestino(this, &LDestino)) return;
  UsarDestino(LDestino);
  // The password typed in the form serves this window even when it is not kept.
  if (!FTargetParameters.isEmpty() && FPedirSenha) edtSenha->setText(LDestino.Senha);
}

// Ignored during a run. Previous results, the last preview, the column-skipping offer and the
// relations are all discarded before reading.
void TReproduzirView::AbrirScript(const QString& aFileName) {
  if (FRunning) return;
  FScript.reset();
  FLastPreview.clear();
  chkIgnorarCampos->hide();
  chkIgnorarCampos->setChecked(false);
  lblTotais->show();
  FScriptFile = QFileInfo(aFileName).absoluteFilePath();
  edtScript->setText(QDir::toNativeSeparators(FScriptFile));
  LimparResultados();
  FRelations.clear();
  FRelationsProblem.clear();
  try {
    // On a read failure, control jumps to the catch with FScript empty, so UpdateControls keeps
    // Conferir and Aplicar disabled.
    FScript = TScriptModel::ReadFile(FScriptFile);
    // The script is added to the recent list only after it was read successfully.
    TUserSettings::AddRecentScript(FScriptFile);
    // The relations of the one document rooted at the script's root table, as the command line finds them.
    const QString LRoot = FScript->Script().RootTable();
    const TDocumentRegistry LRegistry = TDocumentRegistry::Load(TDocumentRegistry::DefaultFile());
    const QList<const TDocument*> LDocuments = LRegistry.ByRoot(LRoot);
    // Exactly one document rooted at the table gives the relations. Several documents or none
    // leave FRelations empty and keep the reason, which Start shows if a mirror is asked for.
    if (LDocuments.size() == 1) {
      FRelations = LDocuments.first()->ReplayRelations();
    } else if (LDocuments.size() > 1) {
      QStringList LNames;
      for (const TDocument* LDocument : LDocuments) LNames << LDocument->Name;
      FRelationsProblem = "Varios documentos tem a tabela " + LRoot + " (" + LNames.join(", ") + ").";
    } else {
      FRelationsProblem = "As relacoes do documento de " + LRoot + " nao sao conhecidas.";
    }
    Log("Script: " + QString::number(FScript->Count()) + " registros, documento de " + LRoot + ".");
    QString LInfo = QString::number(FScript->Count()) + QStringLiteral(" registros, documento de ") + LRoot;
    if (FScript->Masked()) LInfo += QStringLiteral(", mascarado");
    if (FScript->DefersCycles()) LInfo += QStringLiteral(", ciclos adiados");
    if (!FScript->Script().SchemaNote().isEmpty()) LInfo += QStringLiteral(", com o schema do cliente");
    lblScriptInfo->setText(LInfo + u'.');
    lblScriptInfo->setStyleSheet(QString());
  } catch (...) {
    // Beside the field, as a target's settings that cannot be read: the line it names is there to see.
    FScript.reset();
    lblScriptInfo->setText(CurrentErrorMessage());
    lblScriptInfo->setStyleSheet(QStringLiteral("color: #aa0000"));
  }
  lblScriptInfo->setToolTip(lblScriptInfo->text());
  UpdateControls();
}

// Ignored during a run. All target state is reset first, so a failure below leaves no parameters
// and the run buttons stay disabled.
void TReproduzirView::AbrirDestino(const QString& aSettingsFile) {
  if (FRunning) return;
  FTargetParameters.clear();
  FLastPreview.clear();
  LimparResultados();
  FPedirSenha = false;
  FSenhaRecusada = false;
  FNomeDestino.clear();
  edtSenha->clear();
  edtSenha->setStyleSheet(QString());
  // Stored as an absolute path, because named targets are looked up and compared by this file (for
  // example, the checked entry in MenuDestinos).
  const QString LFile = QFileInfo(aSettingsFile).absoluteFilePath();
  FArquivoDestino = LFile;
  edtDestino->setText(QDir::toNativeSeparators(LFile));
  edtDestino->setToolTip(edtDestino->text());
  try {
    // A named support database is shown by its name; its file is the program's business.
    if (TDestinos::Nomeado(LFile)) {
      FNomeDestino = TDestinos::Ler(LFile).Nome;
      edtDestino->setText(FNomeDestino);
      edtDestino->setToolTip(FNomeDestino + u'\n' + QDir::toNativeSeparators(LFile));
    }
    QString LSource;
    try {
      // Missing or unreadable source settings are not an error here: there is simply nothing to
      // compare the target with.
      LSource = TSliceConnection::ParametersOf(TSliceConnection::ConfigFile());
    } catch (...) {
      // Without source settings there is nothing to mistake the target for.
    }
    const QString LTarget = TSliceReplayTask::ParametersOf(LFile);
    // A target that is the source database itself is refused. FTargetParameters stays empty, which
    // blocks both runs.
    if (!LSource.isEmpty() && SameDatabase(LSource, LTarget)) {
      lblBancoDestino->setText(QStringLiteral("O destino é o próprio banco de origem (") + DatabaseShown(LTarget) +
                               QStringLiteral("): escolha a configuração de um banco de suporte."));
      lblBancoDestino->setStyleSheet(QStringLiteral("color: #aa0000"));
    } else {
      FTargetParameters = LTarget;
      // A named support database saved without its password asks for it before connecting.
      FPedirSenha = !FNomeDestino.isEmpty() && TDestinos::Ler(LFile).Senha.isEmpty();
      lblBancoDestino->setText(QStringLiteral("Banco de destino: ") + DatabaseShown(LTarget));
      lblBancoDestino->setStyleSheet(QString());
    }
  } catch (...) {
    // Unreadable target settings show the error in red beside the target, and FTargetParameters
    // stays empty.
    lblBancoDestino->setText(CurrentErrorMessage());
    lblBancoDestino->setStyleSheet(QStringLiteral("color: #aa0000"));
  }
  // A long refusal is cut at the window's edge: the tip shows it whole.
  lblBancoDestino->setToolTip(lblBancoDestino->text());
  // An offer to skip columns belonged to the previous target's failure, so it is withdrawn.
  chkIgnorarCampos->hide();
  chkIgnorarCampos->setChecked(false);
  lblTotais->show();
  UpdateControls();
}

// The timer is stopped before the model is cleared, so no queued records from an earlier run are
// appended afterwards.
void TReproduzirView::LimparResultados() {
  FGradeTimer.stop();
  FPendentes.clear();
  FModelo->Preencher({});
  pgbReproducao->setValue(0);
  lblTotais->clear();
  // Passing null for both clears the pane to its prompt.
  pnlDetalhe->Mostrar(nullptr, nullptr);
}

void TReproduzirView::MostrarDetalhe() {
  // The grid's index refers to the filter, so it is mapped to the source row before indexing
  // Linhas. An invalid index (no selection) shows nothing.
  const QModelIndex LIndex = FFiltro->mapToSource(grdRegistros->currentIndex());
  // The script is passed as it is open now; Mostrar itself checks whether the record number still
  // fits.
  pnlDetalhe->Mostrar(LIndex.isValid() ? &FModelo->Linhas()[LIndex.row()] : nullptr, FScript ? &*FScript : nullptr);
}

void TReproduzirView::btnConferirClick() { Start(true); }
void TReproduzirView::btnAplicarClick() { Start(false); }

// Ignored without a running task or when cancellation was already asked for. The run keeps going
// until Finished reports back.
void TReproduzirView::btnCancelarClick() {
  if (!FRunning || !FTask || FCancelling) return;
  FCancelling = true;
  Log(QStringLiteral("Cancelamento solicitado. Aguarde..."));
  TSliceReplayTask::Cancel(FTask);
  UpdateControls();
}

// Nothing starts during a run, without a script or without accepted target parameters.
void TReproduzirView::Start(bool aDryRun) {
  if (FRunning || !FScript || FTargetParameters.isEmpty()) return;
  const bool LMirror = chkEspelhar->isChecked();
  // A mirror deletes the rows only the target holds, which requires the document's relations.
  // Without them the reason kept by AbrirScript is shown.
  if (LMirror && FRelations.isEmpty()) {
    TDialogs::Current().Warning(this, FRelationsProblem + QStringLiteral(" O espelho não pode ser usado."));
    return;
  }
  QString LParameters;
  // ParametrosComSenha may ask for the password, may cancel, or may find that the password leads
  // to the source database; each of these stops the run here.
  if (!ParametrosComSenha(&LParameters)) return;
  // Named, with where it leads: the analyst knows the target by its name.
  const QString LShown = FNomeDestino.isEmpty() ? DatabaseShown(LParameters)
                                                : FNomeDestino + QStringLiteral(" (") + DatabaseShown(LParameters) + u')';
  // The enabled check keeps a box left checked from an earlier script from being used.
  const bool LCreate = chkCriarBanco->isEnabled() && chkCriarBanco->isChecked();
  // Writing cannot be undone from here: say where it goes and what the last preview found.
  if (!aDryRun && LCreate) {
    if (!TDialogs::Current().Confirm(this, QStringLiteral("Criar o banco ") + LShown +
                                               QStringLiteral(" a partir do schema do cliente e gravar o script nele?\n\n"
                                                              "Um banco que já exista não é tocado."),
                                     QStringLiteral("Criar")))
      return;
  } else if (!aDryRun) {
    // The question names the target and quotes the last preview's summary, or says no preview was
    // made with this script and target.
    const QString LQuestion =
        (LMirror ? QStringLiteral("Gravar o script e excluir os registros que só o destino tem em ")
                 : QStringLiteral("Gravar o script em ")) +
        LShown + QStringLiteral("?\n\n") +
        (FLastPreview.isEmpty() ? QStringLiteral("Nenhuma prévia foi feita com este script e este destino.")
                                : QStringLiteral("A última prévia: ") + FLastPreview) +
        QStringLiteral("\n\nO script será conferido de novo antes de gravar.");
    if (!TDialogs::Current().Confirm(this, LQuestion, LMirror ? QStringLiteral("Espelhar") : QStringLiteral("Aplicar")))
      return;
  }
  mmoMensagens->clear();
  // The filter's entries switch between replay and preview words, to match the lines about to
  // arrive.
  SituacoesDoFiltro(aDryRun);
  FModelo->Preencher({});
  lblTotais->clear();
  lblTotais->setStyleSheet(QString());
  edtSenha->setStyleSheet(QString());
  const QString LNo = FNomeDestino.isEmpty() ? QStringLiteral("no destino") : QStringLiteral("no destino ") + FNomeDestino;
  Log(aDryRun ? QStringLiteral("Conferindo o script ") + LNo + QStringLiteral(" (nada será gravado)...")
              : QStringLiteral("Aplicando o script ") + LNo +
                    QStringLiteral(": cada registro é conferido de novo antes de ser gravado..."));
  FPendentes.clear();
  TSliceReplayRequest LRequest;
  LRequest.Parameters = LParameters;
  LRequest.SettingsFile = FArquivoDestino;
  // LugarDoDestino tells where each connection setting can be corrected: the named target's form,
  // the settings file, or the password field.
  LRequest.Place = LugarDoDestino();
  LRequest.Script = FScript->Script();
  LRequest.Relations = FRelations;
  LRequest.DryRun = aDryRun;
  LRequest.Mirror = LMirror;
  // Columns are skipped only while the offer is shown and checked, that is, after a run failed on
  // columns the target lacks.
  LRequest.SkipMissingColumns = chkIgnorarCampos->isVisible() && chkIgnorarCampos->isChecked();
  // The database is created only on a write; a preview never creates one.
  if (LCreate && !aDryRun) LRequest.CreateFrom = FScriptFile;
  // The range is at least 1, because (0, 0) would turn the bar into a busy indicator for an empty
  // script.
  pgbReproducao->setRange(0, qMax(1, FScript->Count()));
  pgbReproducao->setValue(0);
  pgbReproducao->setFormat(QStringLiteral("Registros: %v de %m"));
  FRunning = true;
  FCancelling = false;
  UpdateControls();
  // The callbacks can arrive after the window is gone; each one checks LSelf before touching it.
  const QPointer<TReproduzirView> LSelf(this);
  try {
    FTask = TSliceReplayTask::Run(
        LRequest,
        [LSelf, aDryRun, LMirror](const TReplayResult& aResult, const QString& aErrorMessage) {
          if (LSelf) LSelf->Finished(aResult, aErrorMessage, aDryRun, LMirror);
        },
        [LSelf](const QString& aMessage) {
          if (LSelf) LSelf->Progress(aMessage);
        },
        [LSelf, aDryRun](const TReplayRecordState& aRecord) {
          if (LSelf) LSelf->Registro(aRecord, aDryRun);
        });
  } catch (...) {
    // If Run throws, no callback will come, so the state Finished would reset is reset here.
    FRunning = false;
    UpdateControls();
    Log(QStringLiteral("ERRO ao iniciar: ") + CurrentErrorMessage());
  }
}

// aRecord counts from 0; numbers outside the script give an empty reason.
QString TReproduzirView::Motivo(int aRecord) const {
  if (!FScript || aRecord < 0 || aRecord >= FScript->Count()) return {};
  return FScript->Reason(aRecord).Summary();
}

void TReproduzirView::Registro(const TReplayRecordState& aRecord, bool aDryRun) {
  // Each record moves the bar and comes into the grid, a few times a second.
  pgbReproducao->setValue(qMin(aRecord.Record, pgbReproducao->maximum()));
  // The line is queued, not inserted. The timer adds the queue to the grid in one batch.
  FPendentes << Linha(aRecord, aDryRun);
  if (!FGradeTimer.isActive()) FGradeTimer.start();
}

TReproducaoLinha TReproduzirView::Linha(const TReplayRecordState& aRecord, bool aDryRun) const {
  TReproducaoLinha LLinha;
  LLinha.Tabela = aRecord.Table;
  LLinha.Chave = KeyOf(aRecord.Description);
  LLinha.Estado = SituacaoDoRegistro(aRecord.Kind);
  LLinha.Situacao = TextoDaSituacao(LLinha.Estado, aDryRun);
  LLinha.Previa = aDryRun;
  // The replay reports records from 1, while Motivo counts from 0.
  LLinha.Motivo = Motivo(aRecord.Record - 1);
  LLinha.Registro = aRecord.Record;
  return LLinha;
}

void TReproduzirView::SituacoesDoFiltro(bool aPrevia) {
  const QStringList LTextos = SituacoesDaReproducao(aPrevia);
  // Entry 0 keeps "Todas as situações"; state texts go to entries 1 onwards.
  for (int I = 0; I < LTextos.size(); ++I) cbxSituacao->setItemText(I + 1, LTextos[I]);
}

void TReproduzirView::Progress(const QString& aMessage) {
  // The records' lines are for the grid (Registro); the phases go to the messages and name the
  // bar, which is busy while a phase cannot count (read-back, rows only in the target).
  if (RecordNumber(aMessage) > 0) return;
  if (aMessage.startsWith(QStringLiteral("Conferindo os registros ")) ||
      aMessage.startsWith(QStringLiteral("Procurando registros somente no destino")) ||
      aMessage.startsWith(QStringLiteral("Excluindo ")) || aMessage.startsWith(QStringLiteral("Simulando a exclusao "))) {
    // A (0, 0) range makes the bar a busy indicator, labelled with the phase. Finished sets the
    // counting range back.
    pgbReproducao->setRange(0, 0);
    pgbReproducao->setFormat(aMessage);
  }
  Log(aMessage);
}

void TReproduzirView::Finished(const TReplayResult& aResult, const QString& aErrorMessage, bool aDryRun,
                               bool aMirror) {
  // Read before FCancelling is reset, so the commit note at the end can tell a cancelled run.
  const bool LCancelled = FCancelling;
  FRunning = false;
  FCancelling = false;
  FTask.reset();
  FGradeTimer.stop();
  FPendentes.clear();
  // Restores the counting range and format that a busy phase may have replaced.
  pgbReproducao->setRange(0, qMax(1, FScript ? FScript->Count() : 1));
  pgbReproducao->setFormat(QStringLiteral("Registros: %v de %m"));
  UpdateControls();
  if (!aErrorMessage.isEmpty()) {
    pgbReproducao->setValue(0);
    Log(aErrorMessage == CReplayStopped ? aErrorMessage : QStringLiteral("ERRO: ") + aErrorMessage);
    // This message turns the password field back on for typing, through FSenhaRecusada.
    if (aErrorMessage.startsWith(QStringLiteral("Usuario ou senha recusados pelo servidor do banco de destino")))
      SenhaRecusada();
    if (FScript) {
      // For a failure tied to a record, the record's reason in the script is logged as well.
      const QString LReason = FailedRecordReason(*FScript, aErrorMessage);
      if (!LReason.isEmpty()) Log(LReason);
    }
    // Columns the target lacks: offer to leave them out, as the command line's option does.
    if (aErrorMessage.startsWith(QStringLiteral("Destino incompativel com o script")) &&
        aErrorMessage.contains(QStringLiteral(" inexistente"))) {
      // The summary label is cleared because the offer takes its place in the window.
      lblTotais->clear();
      chkIgnorarCampos->show();
      Log(QStringLiteral("Marque \"Ignorar campos que o destino não tem\" para gravar sem eles, ou atualize a "
                         "estrutura do destino."));
    }
    // On failure the grid keeps the lines already queued into it, and FLastPreview keeps its
    // previous value.
    return;
  }
  pgbReproducao->setValue(pgbReproducao->maximum());

  // One change per record number. The pointers refer into aResult and are used only within this
  // call.
  QHash<int, const TReplayChange*> LChanges;
  for (const TReplayTable& LTable : aResult.Tables)
    for (const TReplayChange& LChange : LTable.ChangedRows) LChanges.insert(LChange.Record, &LChange);
  // A record can have several divergences. QMultiHash yields equal keys newest first, so
  // prepending below restores the order in which they were reported.
  QMultiHash<int, const TReplayDivergence*> LDivergences;
  for (const TReplayDivergence& LDivergence : aResult.Divergences) LDivergences.insert(LDivergence.Record, &LDivergence);
  QList<TReproducaoLinha> LLinhas;
  LLinhas.reserve(aResult.Records.size() + aResult.TargetOnly.size());
  for (const TReplayRecordState& LRecord : aResult.Records) {
    TReproducaoLinha LLinha = Linha(LRecord, aDryRun);
    if (LRecord.Kind == TReplayRowState::rsChanged) {
      if (const TReplayChange* LChange = LChanges.value(LRecord.Record)) {
        QStringList LValues;
        for (const TReplayColumnChange& LValue : LChange->Values)
          LValues << LValue.Column + QStringLiteral(": ") + LValue.Old + QStringLiteral(" -> ") + LValue.New;
        LLinha.Alteracoes = LValues.join(QStringLiteral("; "));
        LLinha.Mudancas = LChange->Values;
      }
    }
    // A record written again later is read back once, under the last record that writes it.
    for (auto LAt = LDivergences.constFind(LRecord.Record); LAt != LDivergences.constEnd() && LAt.key() == LRecord.Record;
         ++LAt)
      LLinha.Divergencias.prepend(**LAt);
    // The flag follows the divergences attached to this record. A record written again later has
    // its read-back under the last record that writes it.
    LLinha.Divergente = !LLinha.Divergencias.isEmpty();
    LLinhas << LLinha;
  }
  // Rows only the target holds come after all script records and have Registro 0, which Mostrar
  // uses to show their own values.
  for (const TReplayTargetRow& LRow : aResult.TargetOnly) {
    TReproducaoLinha LLinha;
    LLinha.Tabela = LRow.Table;
    LLinha.Chave = KeyOf(LRow.Description);
    LLinha.Estado = TSituacao::siSomenteDestino;
    LLinha.Situacao = TextoDaSituacao(LLinha.Estado, aDryRun);
    LLinha.Previa = aDryRun;
    // After a mirror these rows read "excluído", or "seria excluído" in a preview. Without a
    // mirror they carry no outcome.
    LLinha.Alteracoes = aResult.Mirrored && !aDryRun ? QStringLiteral("excluído")
                        : aResult.Mirrored           ? QStringLiteral("seria excluído")
                                                     : QString();
    LLinha.Colunas = LRow.Columns;
    LLinha.Valores = LRow.Values;
    LLinhas << LLinha;
  }
  // Replaces everything queued during the run with the complete lines.
  FModelo->Preencher(std::move(LLinhas));

  lblTotais->setText(ReplaySummary(aResult, aMirror, aDryRun));
  // Hidden while the column-skipping offer is shown, since both share the same place.
  lblTotais->setVisible(!chkIgnorarCampos->isVisible());  // the summary is in the messages as well
  // Only a preview leaves a summary for Aplicar to quote. A write clears it, so the next write
  // says no preview was made.
  FLastPreview = aDryRun ? ReplaySummary(aResult, aMirror, true) : QString();
  for (const QString& LWarning : ReplayWarnings(aResult, !FRelations.isEmpty(), FScript ? FScript->Script().RootTable() : QString()))
    Log(LWarning);
  // Sequences advanced during a preview stay advanced after the rollback, so they are listed with
  // their values before and after.
  if (!aResult.Sequences.isEmpty()) {
    QStringList LMoved;
    for (const TReplaySequence& LSequence : aResult.Sequences)
      LMoved << LSequence.Name + " " + QString::number(LSequence.Before) + " -> " + QString::number(LSequence.After);
    Log("AVISO: sequencias movidas durante a simulacao nao voltam com o rollback: " + LMoved.join(", ") + ".");
  }
  // A cancel that arrived during the commit came too late, and the log says the transaction was
  // committed.
  if (aResult.Committed && LCancelled)
    Log(QStringLiteral("Interrupcao recebida durante a confirmacao: a transacao foi confirmada."));
  Log(ReplaySummary(aResult, aMirror, aDryRun));
}

}  // namespace Corvane
