// Renders the windows to PNG files, the main window after a finished NFSe export, so that
// their layout can be looked at without a desktop. Used by scripts/screenshots.sh.
//   corvane-screenshots --config FILE --nfsid N --out DIR [--target FILE]
// Then the masking rules suggested for the documents and the main window after a masked export.
// With --target (the settings of an empty database of the demo schema) the replay window too,
// in each of its states: chosen, running, applied, previewed after the target drifted,
// filtered, and applied again with the mirror. The script viewer always, on the NFSe script:
// tree, values, picture, search, rows by table and a script cut short; with --masked FILE on
// a masked script, and with --large FILE while a large script is being read.
#include "Corvane.Application.h"
#include "Corvane.Connection.h"
#include "Corvane.DestinoView.h"
#include "Corvane.Dialogs.h"
#include "Corvane.IniFile.h"
#include "Corvane.ListaTabelasView.h"
#include "Corvane.MainForm.h"
#include "Corvane.Replayer.h"
#include "Corvane.ReproduzirView.h"
#include "Corvane.ScriptView.h"
#include "Corvane.UserSettings.h"
#include "Corvane.SettingsFolder.h"
#include "Corvane.ForaDasRegrasView.h"
#include "Corvane.SugestaoView.h"

#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

namespace Corvane {
// The named support databases: Corvane.ScreenshotsDestinos.cpp.
bool DestinoPictures(TCorvaneView& aMain, const QString& aFolder, const QString& aTarget, const QString& aScript);
}  // namespace Corvane

namespace {

using namespace Corvane;

bool SavePicture(QWidget& aWindow, const QString& aFile) {
  const bool LOk = aWindow.grab().save(aFile, "PNG");
  std::printf("%s %s\n", LOk ? "wrote" : "could not write", qPrintable(aFile));
  return LOk;
}

// Answers the save dialog with a file in the output folder and prints any box it is asked for.
class TScriptedDialogs final : public IDialogs {
public:
  explicit TScriptedDialogs(const QString& aFolder) : FFolder(aFolder) {}
  void Warning(QWidget*, const QString& aText) override { std::fprintf(stderr, "aviso: %s\n", qPrintable(aText)); }
  void Error(QWidget*, const QString& aText) override {
    std::fprintf(stderr, "erro: %s\n", qPrintable(aText));
    FFailed = true;
  }
  bool SaveFile(QWidget*, const TSaveFileRequest& aRequest, QString* aFileName) override {
    *aFileName = FFolder + "/" + QFileInfo(aRequest.ProposedFile).fileName();
    return true;
  }
  // Goes on, after a picture of the question as the real box would show it.
  bool Confirm(QWidget* aParent, const QString& aText, const QString& aAction) override {
    QMessageBox LBox(QMessageBox::Question, QApplication::applicationName(), aText, QMessageBox::NoButton, aParent);
    LBox.addButton(aAction, QMessageBox::AcceptRole);
    LBox.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    LBox.show();
    QCoreApplication::processEvents();
    LBox.grab().save(FFolder + "/corvane-confirmar-" + QString::number(++FQuestions) + ".png", "PNG");
    return true;
  }
  // A picture of the list of documents found by what the customer reads, then cancelled: the
  // pictures are named by FChooser.
  QString FChooser;
  bool Choose(QWidget* aParent, const QString& aText, const QStringList& aItems, int*) override {
    const std::unique_ptr<QInputDialog> LDialog = NewChooser(aParent, aText, aItems);
    LDialog->show();
    QCoreApplication::processEvents();
    if (!FChooser.isEmpty()) SavePicture(*LDialog, FFolder + "/" + FChooser);
    return false;
  }
  // A picture of the proposal as the view shows it; the rules file beside the program stays.
  bool RegrasSugeridas(QWidget* aParent, const QString& aTexto, const QString& aArquivo, const QString& aResumo,
                       const QString& aComparacao) override {
    TSugestaoView LView(aParent, aTexto, aArquivo, aResumo, aComparacao);
    LView.show();
    QCoreApplication::processEvents();
    SavePicture(LView, FFolder + "/corvane-sugestao-regras.png");
    return false;
  }
  // The panel of a masked export refused for personal data outside the rules, closed.
  TForaDasRegras ForaDasRegras(QWidget* aParent, const QStringList& aAchados, const QString& aRegras) override {
    TForaDasRegrasView LView(aParent, aAchados, aRegras);
    LView.show();
    QCoreApplication::processEvents();
    SavePicture(LView, FFolder + "/corvane-fora-das-regras.png");
    return TForaDasRegras::frFechar;
  }
  // The first run's form, as the operator fills it from FOrigem: empty, connected, saved.
  TDestino FOrigem;
  bool EditarOrigem(QWidget* aParent, TDestino* aOrigem) override {
    TDestinoView LForm(aParent, *aOrigem, TDestinoView::TModo::dmOrigem);
    LForm.show();
    QCoreApplication::processEvents();
    SavePicture(LForm, FFolder + "/corvane-primeiro-uso-1-formulario.png");
    LForm.edtServidor->setText(FOrigem.Servidor);
    LForm.edtBanco->setText(FOrigem.Banco);
    LForm.edtUsuario->setText(FOrigem.Usuario);
    LForm.edtSenha->setText(FOrigem.Senha);
    LForm.btnTestar->click();
    QCoreApplication::processEvents();
    SavePicture(LForm, FFolder + "/corvane-primeiro-uso-2-conectado.png");
    LForm.btnSalvar->click();
    *aOrigem = LForm.Destino();
    return LForm.Salvo();
  }
  // The box as the real one shows it.
  void Sobre(QWidget* aParent, const QString& aText) override {
    QMessageBox LBox(QMessageBox::Information, QStringLiteral("Sobre o Corvane"), aText, QMessageBox::Ok, aParent);
    LBox.setIconPixmap(QPixmap(QStringLiteral(":/corvane/corvane.png")));
    LBox.show();
    QCoreApplication::processEvents();
    SavePicture(LBox, FFolder + "/corvane-sobre.png");
  }
  bool Failed() const { return FFailed; }

private:
  QString FFolder;
  bool FFailed = false;
  int FQuestions = 0;
};

// Lets the event loop run for aMilliseconds, asleep while nothing happens: a busy loop here
// would take the processor from the thread that reads the script.
void Pause(int aMilliseconds) {
  QEventLoop LLoop;
  QTimer::singleShot(aMilliseconds, &LLoop, &QEventLoop::quit);
  LLoop.exec();
}

// Waits until the viewer has read its script (or the time is up).
void WaitRead(TScriptView& aView) {
  const QDeadlineTimer LLimit(120000);
  while (aView.Lendo() && !LLimit.hasExpired()) Pause(20);
  QCoreApplication::processEvents();
}

// The record of a table, the first one.
int FirstOf(const TScriptView& aView, const QString& aTable) {
  if (!aView.Modelo()) return -1;
  const std::vector<int> LRecords = aView.Modelo()->RecordsOf(aTable);
  return LRecords.empty() ? -1 : LRecords.front();
}

void SelectColumn(TScriptView& aView, const QString& aColumn) {
  for (int I = 0; I < aView.grdValores->rowCount(); ++I)
    if (aView.grdValores->item(I, 0)->text() == aColumn) aView.grdValores->setCurrentCell(I, 1);
}

bool ViewerPictures(TCorvaneView& aMain, const QString& aFolder, const QString& aScript, const QString& aMasked,
                    const QString& aLarge) {
  bool LOk = true;
  {
    TScriptView* LView = aMain.AbrirVisualizador(aScript);
    WaitRead(*LView);
    LOk = SavePicture(*LView, aFolder + "/corvane-script-1-arvore.png") && LOk;
    LView->SelecionarRegistro(FirstOf(*LView, "EMPRESA"));
    SelectColumn(*LView, "LOGOTIPO");
    QCoreApplication::processEvents();
    LOk = SavePicture(*LView, aFolder + "/corvane-script-2-valores.png") && LOk;
    LView->pgcVisoes->setCurrentWidget(LView->sbxDesenho);
    QCoreApplication::processEvents();
    LOk = SavePicture(*LView, aFolder + "/corvane-script-3-desenho.png") && LOk;
    LView->edtBusca->setText("Paulo");
    LView->btnBuscar->click();
    const QDeadlineTimer LLimit(30000);
    while (LView->Buscando() && !LLimit.hasExpired()) Pause(20);
    QCoreApplication::processEvents();
    LOk = SavePicture(*LView, aFolder + "/corvane-script-4-busca.png") && LOk;
    LView->pgcVisoes->setCurrentIndex(1);
    LView->grdTabelas->setCurrentCell(LView->grdTabelas->rowCount() - 1, 0);
    LView->lstRegistrosTabela->setCurrentIndex(LView->lstRegistrosTabela->model()->index(0, 0));
    QCoreApplication::processEvents();
    LOk = SavePicture(*LView, aFolder + "/corvane-script-5-tabelas.png") && LOk;
    // A script cut short: what is wrong, beside the field.
    QFile LWhole(aScript);
    const QString LCut = aFolder + "/script-incompleto.sql";
    QFile LPart(LCut);
    if (LWhole.open(QIODevice::ReadOnly) && LPart.open(QIODevice::WriteOnly)) LPart.write(LWhole.read(LWhole.size() / 2));
    LPart.close();
    LView->AbrirScript(LCut);
    WaitRead(*LView);
    LOk = SavePicture(*LView, aFolder + "/corvane-script-6-erro.png") && LOk;
    LView->close();
  }
  if (!aMasked.isEmpty()) {
    TScriptView* LView = aMain.AbrirVisualizador(aMasked);
    WaitRead(*LView);
    LView->SelecionarRegistro(FirstOf(*LView, "CLIENTE"));
    SelectColumn(*LView, "OBSERVACOES");
    QCoreApplication::processEvents();
    LOk = SavePicture(*LView, aFolder + "/corvane-script-7-mascarado.png") && LOk;
    LView->pgcVisoes->setCurrentWidget(LView->sbxDesenho);
    QCoreApplication::processEvents();
    LOk = SavePicture(*LView, aFolder + "/corvane-script-7-mascarado-desenho.png") && LOk;
    LView->close();
  }
  if (!aLarge.isEmpty()) {
    TScriptView* LView = aMain.AbrirVisualizador(aLarge);
    QElapsedTimer LTime;
    LTime.start();
    const QDeadlineTimer LLimit(120000);
    qint64 LFirst = -1;
    while (LView->Lendo() && LView->Lotes() < 20 && !LLimit.hasExpired()) {
      Pause(10);
      if (LFirst < 0 && LView->Lotes() > 0) LFirst = LTime.elapsed();
    }
    std::printf("large script: first rows shown after %lld ms\n", static_cast<long long>(LFirst));
    LOk = SavePicture(*LView, aFolder + "/corvane-script-8-carregando.png") && LOk;
    WaitRead(*LView);
    std::printf("large script read in %lld ms\n", static_cast<long long>(LTime.elapsed()));
    QCoreApplication::processEvents();
    LOk = SavePicture(*LView, aFolder + "/corvane-script-9-grande.png") && LOk;
    LView->close();
  }
  QCoreApplication::processEvents();
  return LOk;
}

}  // namespace

// A first run: no settings where the program looks, so the form of the source database opens
// (filled from aDemoConfig and saved into aFolder/primeiro-uso), then the main window that
// reads them, and "Sobre".
bool FirstRunPictures(TScriptedDialogs& aDialogs, const QString& aFolder, const QString& aDemoConfig) {
  const QString LSettings = aFolder + "/primeiro-uso";
  QDir(LSettings).removeRecursively();
  TSliceConnection::Release();
  TSliceConnection::SetConfigFile(LSettings + "/config.ini");
  aDialogs.FOrigem = TDestinos::Ler(aDemoConfig);
  bool LOk = true;
  {
    TCorvaneView LMain;
    LMain.show();
    QCoreApplication::processEvents();
    LMain.PrimeiroUso();
    QCoreApplication::processEvents();
    LOk = SavePicture(LMain, aFolder + "/corvane-primeiro-uso-3-principal.png") && LOk;
    LMain.btnSobre->click();
  }
  TSliceConnection::Release();
  TSliceConnection::SetConfigFile(QFileInfo(aDemoConfig).absoluteFilePath());
  return LOk && QFileInfo::exists(LSettings + "/config.ini");
}

// The menu entry as a desktop's menu lists it: the entry's category, its icon found by name in
// the hicolor theme under aIcons (as installed), its name, and its comment as the tip.
bool MenuEntryPicture(const QString& aDesktopFile, const QString& aIcons, const QString& aFile) {
  QFile LFile(aDesktopFile);
  if (!LFile.open(QIODevice::ReadOnly)) return false;
  const TIniFile LEntry = TIniFile::Parse(LFile.readAll());
  const QString LSection = QStringLiteral("Desktop Entry");
  QIcon::setThemeSearchPaths({aIcons});
  QIcon::setThemeName(QStringLiteral("hicolor"));
  const QIcon LIcon = QIcon::fromTheme(LEntry.ReadString(LSection, "Icon"));
  std::printf("menu entry icon %s found in %s\n", LIcon.isNull() ? "NOT" : "", qPrintable(aIcons));
  QWidget LPanel;
  LPanel.setWindowTitle(QStringLiteral("Menu"));
  auto LLayout = new QVBoxLayout(&LPanel);
  auto LTitle = new QLabel(QStringLiteral("Aplicativos › ") + LEntry.ReadString(LSection, "Categories").section(u';', 0, 0) +
                           QStringLiteral("  (") + QFileInfo(aDesktopFile).fileName() + QStringLiteral(")"));
  LLayout->addWidget(LTitle);
  auto LMenu = new QListWidget;
  LMenu->setIconSize(QSize(48, 48));
  auto LItem = new QListWidgetItem(LIcon, LEntry.ReadString(LSection, "Name") + QStringLiteral("\n") +
                                              LEntry.ReadString(LSection, "GenericName"));
  LMenu->addItem(LItem);
  LItem->setSelected(true);
  LMenu->setFixedHeight(72);
  LLayout->addWidget(LMenu);
  auto LComment = new QLabel(LEntry.ReadString(LSection, "Comment") + QStringLiteral("\nExec=") +
                             LEntry.ReadString(LSection, "Exec"));
  LLayout->addWidget(LComment);
  LPanel.resize(460, 170);
  LPanel.show();
  QCoreApplication::processEvents();
  return SavePicture(LPanel, aFile) && !LIcon.isNull();
}

int main(int argc, char** argv) {
  TCorvaneApplication LApplication(argc, argv);
  QCommandLineParser LParser;
  LParser.addOption({"config", "config.ini to read", "file"});
  LParser.addOption({"nfsid", "NFSID of the demo export", "number", "1"});
  LParser.addOption({"out", "folder of the pictures", "folder", "screenshots"});
  LParser.addOption({"target", "settings of an empty target for the replay window", "file"});
  LParser.addOption({"masked", "a masked script for the viewer", "file"});
  LParser.addOption({"large", "a large script for the viewer while it is read", "file"});
  LParser.addOption({"first-run", "also the first run: the source form saved, the main window, Sobre"});
  LParser.addOption({"menu-entry", "a .desktop file to picture as a menu lists it", "file"});
  LParser.addOption({"icons", "the icons folder holding hicolor/ for --menu-entry", "folder"});
  LParser.process(LApplication);

  const QString LFolder = QDir(LParser.value("out")).absolutePath();
  QDir().mkpath(LFolder);
  if (LParser.isSet("config")) TSliceConnection::SetConfigFile(QFileInfo(LParser.value("config")).absoluteFilePath());
  auto LDialogs = std::make_shared<TScriptedDialogs>(LFolder);
  TDialogs::Install(LDialogs);
  // The pictures are no user: what the windows remember goes to a file of their own, fresh.
  QFile::remove(LFolder + "/usuario.ini");
  TUserSettings::SetFile(LFolder + "/usuario.ini");

  int LResult = 0;
  if (LParser.isSet("menu-entry") &&
      !MenuEntryPicture(LParser.value("menu-entry"), LParser.value("icons"), LFolder + "/corvane-menu.png"))
    LResult = 1;
  if (LParser.isSet("first-run") && !FirstRunPictures(*LDialogs, LFolder, LParser.value("config"))) LResult = 1;
  {
    TCorvaneView LMain;
    LMain.show();
    LMain.edtNFSID->setText(LParser.value("nfsid"));
    LMain.btnGerarScript->click();
    QCoreApplication::processEvents();
    if (!SavePicture(LMain, LFolder + "/corvane-main-exportando.png")) LResult = 1;
    const QDeadlineTimer LDeadline(120000);
    while (LMain.Exporting() && !LDeadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    std::printf("%s\n", qPrintable(LMain.mmoLog->toPlainText()));
    if (!SavePicture(LMain, LFolder + "/corvane-main.png")) LResult = 1;
    // A document of documentos.ini: two orders in one script, and the fields that find one by
    // what the customer reads.
    const int LPedido = LMain.cbxDocumento->findText(QStringLiteral("Pedido"), Qt::MatchStartsWith);
    if (LPedido >= 0) {
      LMain.cbxDocumento->setCurrentIndex(LPedido);
      QCoreApplication::processEvents();
      if (LMain.btnOutraChave) LMain.btnOutraChave->click();
      QCoreApplication::processEvents();
      if (LMain.edtChaves.size() >= 2) {
        LMain.edtChaves[0]->setText(QStringLiteral("5001"));
        LMain.edtChaves[1]->setText(QStringLiteral("5002"));
      }
      if (!SavePicture(LMain, LFolder + "/corvane-main-documentos.png")) LResult = 1;
    }

    // The built-in boxes given what the customer reads: the printed NFSe number, the CNPJ as printed.
    LDialogs->FChooser = QStringLiteral("corvane-busca-nfse.png");
    LMain.edtNFSID->setText(QStringLiteral("202400000123"));
    LMain.btnGerarScript->click();
    LDialogs->FChooser = QStringLiteral("corvane-busca-cnpj.png");
    LMain.edtNotaNum->setText(QStringLiteral("11.222.333/0001-81"));
    LMain.btnGerarNotaFiscalScript->click();
    LDialogs->FChooser.clear();
    QCoreApplication::processEvents();
    if (!SavePicture(LMain, LFolder + "/corvane-main-busca.png")) LResult = 1;

    TListaTabelasView LList(&LMain);
    try {
      LList.ListarTabelas();
    } catch (...) {
      std::fprintf(stderr, "erro: %s\n", qPrintable(CurrentErrorMessage()));
      LResult = 1;
    }
    LList.show();
    QCoreApplication::processEvents();
    if (!SavePicture(LList, LFolder + "/corvane-lista-tabelas.png")) LResult = 1;
    LList.close();

    if (!ViewerPictures(LMain, LFolder, LFolder + "/NFSe_" + LParser.value("nfsid") + ".sql", LParser.value("masked"),
                        LParser.value("large")))
      LResult = 1;
    // The scripts written and opened so far, under the log, to open or replay again.
    LMain.AtualizarRecentes();
    QCoreApplication::processEvents();
    if (!SavePicture(LMain, LFolder + "/corvane-main-recentes.png")) LResult = 1;

    if (LParser.isSet("target")) {
      const QString LScript = LFolder + "/NFSe_" + LParser.value("nfsid") + ".sql";
      TReproduzirView LView(&LMain);
      LView.show();
      LView.AbrirDestino(QFileInfo(LParser.value("target")).absoluteFilePath());
      LView.AbrirScript(LScript);
      QCoreApplication::processEvents();
      if (!SavePicture(LView, LFolder + "/corvane-reproduzir-1-escolhido.png")) LResult = 1;
      const auto LWait = [&LView] {
        const QDeadlineTimer LLimit(120000);
        while (LView.Running() && !LLimit.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::processEvents();
      };
      LView.btnAplicar->click();
      QCoreApplication::processEvents();
      if (!SavePicture(LView, LFolder + "/corvane-reproduzir-2-em-andamento.png")) LResult = 1;
      LWait();
      if (!SavePicture(LView, LFolder + "/corvane-reproduzir-3-aplicado.png")) LResult = 1;
      // The support database drifts: a value changed, an item added.
      try {
        TDbConnection LTarget;
        TSliceReplayer::OpenTarget(LTarget, TSliceConnection::ParametersOf(LParser.value("target")));
        LTarget.StartTransaction();
        for (const char* LSql : {"UPDATE NFSPRO SET QUANTIDADE = 7 WHERE NFSID = 1001 AND ITEM = 1",
                                 "INSERT INTO NFSPRO SELECT NFSID, 9, SERCOD, 1, VALOR_UNITARIO, VALOR_UNITARIO, 0, "
                                 "ALIQ_ISS, 'Item lancado so no suporte' FROM NFSPRO WHERE NFSID = 1001 AND ITEM = 1"}) {
          TDbQuery LQuery(LTarget);
          LQuery.SetSQL(LSql);
          LQuery.Open();
        }
        LTarget.Commit();
      } catch (...) {
        std::fprintf(stderr, "erro: %s\n", qPrintable(CurrentErrorMessage()));
        LResult = 1;
      }
      LView.btnConferir->click();
      LWait();
      if (!SavePicture(LView, LFolder + "/corvane-reproduzir-4-conferido.png")) LResult = 1;
      LView.cbxSituacao->setCurrentText("seria alterado");
      QCoreApplication::processEvents();
      if (!SavePicture(LView, LFolder + "/corvane-reproduzir-5-filtro.png")) LResult = 1;
      // The detail pane: the changed row whole, then a row only the target holds.
      LView.grdRegistros->selectRow(0);
      QCoreApplication::processEvents();
      if (!SavePicture(LView, LFolder + "/corvane-reproduzir-5-detalhe-alterado.png")) LResult = 1;
      LView.cbxSituacao->setCurrentText("somente no destino");
      LView.grdRegistros->selectRow(0);
      QCoreApplication::processEvents();
      if (!SavePicture(LView, LFolder + "/corvane-reproduzir-5-detalhe-somente-destino.png")) LResult = 1;
      LView.cbxSituacao->setCurrentIndex(0);
      LView.chkEspelhar->setChecked(true);
      LView.btnAplicar->click();
      LWait();
      if (!SavePicture(LView, LFolder + "/corvane-reproduzir-6-espelhado.png")) LResult = 1;
      std::printf("%s\n", qPrintable(LView.mmoMensagens->toPlainText()));
      // A script cut short, as a failed copy leaves it: the field says where it ends.
      {
        QFile LWhole(LScript);
        const QByteArray LBytes = LWhole.open(QIODevice::ReadOnly) ? LWhole.readAll() : QByteArray();
        const QString LCut = LFolder + "/NFSe_cortado.sql";
        QFile LHalf(LCut);
        if (LHalf.open(QIODevice::WriteOnly)) LHalf.write(LBytes.left(LBytes.size() / 2));
        LHalf.close();
        LView.AbrirScript(LCut);
        QCoreApplication::processEvents();
        if (!SavePicture(LView, LFolder + "/corvane-reproduzir-7-script-incompleto.png")) LResult = 1;
      }
      LView.close();

      // A support database by name: its form after a failed and a good connection test.
      TDestino LDestino = TDestinos::Ler(QFileInfo(LParser.value("target")).absoluteFilePath());
      LDestino.Nome = QStringLiteral("Suporte — cliente X");
      LDestino.Arquivo.clear();
      const QString LSenha = LDestino.Senha;
      LDestino.Senha = QStringLiteral("errada");
      TDestinoView LForm(&LMain, LDestino);
      LForm.show();
      LForm.btnTestar->click();
      if (!SavePicture(LForm, LFolder + "/corvane-destino-1-senha-errada.png")) LResult = 1;
      LForm.edtSenha->setText(LSenha);
      LForm.btnTestar->click();
      if (!SavePicture(LForm, LFolder + "/corvane-destino-2-conectado.png")) LResult = 1;
      LForm.close();
      if (!DestinoPictures(LMain, LFolder, LParser.value("target"), LScript)) LResult = 1;
    }

    // Masking: the rules suggested for the documents, and the log of a masked export, which
    // ends with what it masked and what it found outside the rules.
    LMain.btnSugerirRegras->click();
    LMain.chkMascarar->setChecked(true);
    LMain.btnGerarScript->click();
    const QDeadlineTimer LMasked(120000);
    while (LMain.Exporting() && !LMasked.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    if (!SavePicture(LMain, LFolder + "/corvane-main-mascarado.png")) LResult = 1;
    // Rules that leave the invoice's free texts out: the export is refused, and the panel says why.
    {
      QFile LRules(TSettingsFolder::File(QStringLiteral("mascaramento.ini")));
      QByteArray LBefore;
      if (LRules.open(QIODevice::ReadOnly)) LBefore = LRules.readAll();
      LRules.close();
      QByteArray LFewer = LBefore;
      LFewer.replace("\nNFSRES.DISCRIMINACAO=", "\n;NFSRES.DISCRIMINACAO=")
          .replace("\nNFSPRO.DESCRICAO_DETALHADA=", "\n;NFSPRO.DESCRICAO_DETALHADA=");
      if (LRules.open(QIODevice::WriteOnly | QIODevice::Truncate)) LRules.write(LFewer);
      LRules.close();
      LMain.btnGerarScript->click();
      const QDeadlineTimer LRefused(120000);
      while (LMain.Exporting() && !LRefused.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      QCoreApplication::processEvents();
      if (!SavePicture(LMain, LFolder + "/corvane-main-recusado.png")) LResult = 1;
      if (LRules.open(QIODevice::WriteOnly | QIODevice::Truncate)) LRules.write(LBefore);
      LRules.close();
    }
    LMain.chkMascarar->setChecked(false);

    // The customer's schema along with the script, and a support database made from it.
    LMain.chkLevarSchema->setChecked(true);
    LMain.btnGerarScript->click();
    const QDeadlineTimer LSchema(120000);
    while (LMain.Exporting() && !LSchema.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    if (!SavePicture(LMain, LFolder + "/corvane-main-schema.png")) LResult = 1;
    LMain.chkLevarSchema->setChecked(false);
    {
      TScriptView* LView = LMain.AbrirVisualizador(LFolder + "/NFSe_" + LParser.value("nfsid") + ".sql");
      WaitRead(*LView);
      if (!SavePicture(*LView, LFolder + "/corvane-script-10-schema.png")) LResult = 1;
      LView->close();
    }
    if (LParser.isSet("target")) {
      const QString LNew = LFolder + "/schema-destino.ini";
      QString LPath;
      {
        QFile LIn(LParser.value("target"));
        QFile LOut(LNew);
        QString LText = LIn.open(QIODevice::ReadOnly) ? QString::fromUtf8(LIn.readAll()) : QString();
        const QRegularExpression LLine("(?m)^CAMINHO=(.*)\\.fdb\r?$");
        LPath = LLine.match(LText).captured(1) + "-schema.fdb";
        LText.replace(LLine, "CAMINHO=" + LPath);
        if (LOut.open(QIODevice::WriteOnly)) LOut.write(LText.toUtf8());
      }
      QFile::remove(LPath);
      TReproduzirView LView(&LMain);
      LView.show();
      LView.AbrirDestino(LNew);
      LView.AbrirScript(LFolder + "/NFSe_" + LParser.value("nfsid") + ".sql");
      LView.chkCriarBanco->setChecked(true);
      QCoreApplication::processEvents();
      if (!SavePicture(LView, LFolder + "/corvane-reproduzir-8-criar-banco.png")) LResult = 1;
      LView.btnAplicar->click();
      const QDeadlineTimer LLimit(120000);
      while (LView.Running() && !LLimit.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      QCoreApplication::processEvents();
      if (!SavePicture(LView, LFolder + "/corvane-reproduzir-9-banco-criado.png")) LResult = 1;
      std::printf("%s\n", qPrintable(LView.mmoMensagens->toPlainText()));
      LView.close();
      QFile::remove(LPath);
    }

    // A source the settings cannot reach: the message says where and what to check.
    TSliceConnection::Release();
    const QString LBroken = LFolder + "/inacessivel.ini";
    {
      QFile LIn(TSliceConnection::ConfigFile());
      QFile LOut(LBroken);
      if (LIn.open(QIODevice::ReadOnly) && LOut.open(QIODevice::WriteOnly))
        LOut.write(QString::fromUtf8(LIn.readAll()).replace(QRegularExpression("(?m)^SERVER_NAME=.*$"),
                                                            "SERVER_NAME=localhost/3099").toUtf8());
    }
    TSliceConnection::SetConfigFile(LBroken);
    LMain.btnGerarScript->click();
    const QDeadlineTimer LFailing(60000);
    while (LMain.Exporting() && !LFailing.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    if (!SavePicture(LMain, LFolder + "/corvane-main-erro-conexao.png")) LResult = 1;
    QFile::remove(LBroken);
  }
  TSliceConnection::Release();
  return LDialogs->Failed() ? 1 : LResult;
}
