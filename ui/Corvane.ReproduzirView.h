#pragma once
// The replay window: a slice script replayed on a support database through the replay task,
// first as a preview (Conferir) that lists what each row would become, then for real
// (Aplicar), with or without the mirror.
#include "Corvane.ReplayTask.h"
#include "Corvane.ReproducaoDetalhe.h"
#include "Corvane.Destinos.h"
#include "Corvane.WindowFrame.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <optional>

namespace Corvane {

class TReproducaoModel : public QAbstractTableModel {
  Q_OBJECT
public:
  using QAbstractTableModel::QAbstractTableModel;
  void Preencher(QList<TReproducaoLinha> aLinhas);
  void Acrescentar(const QList<TReproducaoLinha>& aLinhas);  // at the end, as a run reports them
  const QList<TReproducaoLinha>& Linhas() const { return FLinhas; }
  int rowCount(const QModelIndex& aParent = {}) const override;
  int columnCount(const QModelIndex& aParent = {}) const override;
  QVariant data(const QModelIndex& aIndex, int aRole = Qt::DisplayRole) const override;
  QVariant headerData(int aSection, Qt::Orientation aOrientation, int aRole = Qt::DisplayRole) const override;

private:
  QList<TReproducaoLinha> FLinhas;
};

class TReproduzirView : public TFramedView {
  Q_OBJECT
public:
  explicit TReproduzirView(QWidget* aOwner = nullptr);

  bool Running() const { return FRunning; }
  // The lines of the last run, whatever the filter shows.
  const QList<TReproducaoLinha>& Linhas() const { return FModelo->Linhas(); }

  // Takes the script (read and checked at once) and the target's settings; the choosers end here.
  void AbrirScript(const QString& aFileName);
  void AbrirDestino(const QString& aSettingsFile);

  void btnScriptClick();
  void btnDestinoClick();
  // Support databases by name: "Destinos..." lists them, adds one with the form, or edits,
  // renames, tests again or deletes the one in use.
  void btnDestinosClick();
  void MenuDestinos(QMenu& aMenu);  // the entries of that menu
  void UsarDestino(const TDestino& aDestino);
  void NovoDestino();
  void EditarDestino();
  void ExcluirDestino();
  // The target as the analyst knows it: its name, or its settings file when it has none.
  QString NomeDestino() const;
  void btnConferirClick();
  void btnAplicarClick();
  void btnCancelarClick();

  QLineEdit* edtScript;
  QPushButton* btnScript;
  TLabel* lblScriptInfo;  // what the script holds, or why it cannot be read
  QLineEdit* edtDestino;
  QPushButton* btnDestino;
  QPushButton* btnDestinos;
  TLabel* lblBancoDestino;
  // The password of a target that keeps none, or of one the server refused: typed in place,
  // kept for this window only.
  TLabel* lblSenha;
  QLineEdit* edtSenha;
  QPushButton* btnConferir;
  QCheckBox* chkEspelhar;
  QCheckBox* chkCriarBanco;  // offered when the script travels with its schema
  QCheckBox* chkIgnorarCampos;  // offered once a check names columns the target lacks
  QPushButton* btnAplicar;
  QPushButton* btnCancelar;
  QComboBox* cbxSituacao;
  TLabel* lblTotais;
  QTableView* grdRegistros;
  // Beside the grid: the selected row whole, the target's value and the script's side by side.
  QSplitter* splRegistros;
  TReproducaoDetalhe* pnlDetalhe;
  QProgressBar* pgbReproducao;
  QPlainTextEdit* mmoMensagens;

protected:
  void FormShow() override;
  bool CloseQuery() override;

private:
  void Start(bool aDryRun);
  void Progress(const QString& aMessage);
  void Registro(const TReplayRecordState& aRecord, bool aDryRun);
  TReproducaoLinha Linha(const TReplayRecordState& aRecord, bool aDryRun) const;
  // The filter's entries in the words of the grid: of a preview, or of a replay.
  void SituacoesDoFiltro(bool aPrevia);
  QString Motivo(int aRecord) const;  // why record aRecord (from 0) came into the script
  void Finished(const TReplayResult& aResult, const QString& aErrorMessage, bool aDryRun, bool aMirror);
  void Log(const QString& aMessage);
  void UpdateControls();
  void MostrarDestino();  // the name, the database and the password field of the target
  // The target's parameters with the password of the field (asked when empty); false when the
  // analyst declines or the target proves to be the source.
  bool ParametrosComSenha(QString* aParameters);
  std::optional<TConnectionPlace> LugarDoDestino() const;
  void SenhaRecusada();
  // A result belongs to the script and the target it was made for: either one changed, it goes.
  void LimparResultados();
  void MostrarDetalhe();

  std::optional<TScriptModel> FScript;
  QString FScriptFile;
  QString FTargetParameters;  // empty while no usable target is chosen
  QString FLastPreview;  // the summary of the last preview of this script on this target
  bool FPedirSenha = false;      // a named target whose password was not remembered
  bool FSenhaRecusada = false;   // the server refused the last password: the field asks again
  QString FNomeDestino;          // of a named target; empty for a settings file of its own
  QString FArquivoDestino;       // the target's settings file
  QList<TReproducaoLinha> FPendentes;  // rows reported, not yet in the grid
  QTimer FGradeTimer;                  // puts them in a few times a second
  QList<TReplayRelation> FRelations;
  QString FRelationsProblem;  // why the mirror cannot be used, when it cannot
  bool FRunning = false;
  bool FCancelling = false;
  TSliceReplayHandle FTask;
  TReproducaoModel* FModelo;
  TReproducaoFiltro* FFiltro;
};

}  // namespace Corvane
