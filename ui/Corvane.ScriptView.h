#pragma once
// The script viewer: a slice script opened without a database. The document as a tree (each
// row under the row that brought it, with the reason), the rows by table, a picture of the
// tables and links the walk followed, the selected row's values decoded, a search by value
// across the whole script, and the replay window with this script. The script is read on a
// pool thread; the tree fills in as it is read and the window never waits for it.
#include "Corvane.ScriptPicture.h"
#include "Corvane.ScriptTree.h"
#include "Corvane.WindowFrame.h"

#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeView>
#include <atomic>
#include <memory>

namespace Corvane {

class TReproduzirView;

class TScriptView : public TFramedView {
  Q_OBJECT
public:
  explicit TScriptView(QWidget* aOwner = nullptr);
  ~TScriptView() override;

  // Starts reading the script; what was shown before is let go at once.
  void AbrirScript(const QString& aFileName);
  bool Lendo() const { return FLendo; }
  const TScriptModelPtr& Modelo() const { return FModelo; }
  QString Arquivo() const { return FArquivo; }
  // Batches of rows the tree received while the script was read.
  int Lotes() const { return FLotes; }
  bool Buscando() const { return FBuscando; }

  // Shows a record: selected in the tree, its values on the right (and aColumn selected).
  void SelecionarRegistro(int aRecord, int aColumn = -1);
  int RegistroSelecionado() const { return FRegistro; }

  void btnAbrirClick();
  void btnReproduzirClick();
  void btnBuscarClick();
  void btnCopiarValorClick();
  // The replay window with this script, not shown yet.
  std::unique_ptr<TReproduzirView> CriarReproducao();

  QLineEdit* edtScript;
  QPushButton* btnAbrir;
  QPushButton* btnReproduzir;
  TLabel* lblErroScript;  // what is wrong with the script, beside its field
  TLabel* lblResumo;
  QProgressBar* pgbLeitura;
  QLineEdit* edtBusca;
  QPushButton* btnBuscar;
  TLabel* lblBuscaResultado;
  QSplitter* splPrincipal;
  QTabWidget* pgcVisoes;
  QTreeView* trvDocumento;
  QTableWidget* grdTabelas;
  QListView* lstRegistrosTabela;
  QScrollArea* sbxDesenho;
  TScriptPicture* pbxDesenho;
  QListView* lstBusca;
  TLabel* lblRegistro;
  QTableWidget* grdValores;
  QPushButton* btnCopiarValor;
  QPlainTextEdit* mmoValor;

protected:
  void FormShow() override;

private:
  struct TLeitura {
    std::atomic<bool> Parar{false};
  };
  void Lote(int aGeracao, std::vector<TScriptNode>&& aNodes, qsizetype aDone, qsizetype aTotal);
  void Lido(int aGeracao, const std::shared_ptr<TScriptModel>& aModelo, const QString& aErro);
  void Encontrado(int aGeracao, std::vector<TScriptHit> aHits, const QString& aTexto);
  void MostrarRegistro(int aRecord);
  void MostrarValor(int aRow);
  void MostrarTabela(const QString& aTable);
  void Limpar();

  QString FArquivo;
  TScriptModelPtr FModelo;
  TScriptTreeModel* FArvore;
  TRecordListModel* FRegistrosTabela;
  TRecordListModel* FResultados;
  std::shared_ptr<TLeitura> FLeitura;
  int FGeracao = 0;
  int FGeracaoBusca = 0;
  bool FLendo = false;
  bool FBuscando = false;
  int FLotes = 0;
  int FRegistro = -1;
  // The selected record's values in full: the grid shows them cut to one line.
  struct TValorMostrado {
    QString Texto;      // what the value box shows
    QString Copia;      // what "Copiar valor" puts on the clipboard
    bool Binario = false;
  };
  std::vector<TValorMostrado> FValores;
};

}  // namespace Corvane
