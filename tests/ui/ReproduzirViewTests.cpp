// The replay window driven as support staff would: a script of the source, a support
// database that has drifted from it, the preview and then the replay with the mirror.
#include "Corvane.Connection.h"
#include "Corvane.DestinoView.h"
#include "Corvane.MainForm.h"
#include "Corvane.ReproduzirView.h"
#include "Corvane.Scenario.NFSe.h"
#include "Corvane.ScriptView.h"
#include "UiTestSupport.h"

#include <QMap>
#include <QTableWidget>

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

QString Settings(const QString& aDatabase) {
  return "[Firebird]\r\nUserName=" + ServerUser() + "\r\nPassword=" + ServerPassword() +
         "\r\nCharacterSet=WIN1252\r\n[BANCO]\r\nCAMINHO=" + aDatabase + "\r\n";
}

class TReproduzirViewTest : public TUiTest {};

TEST_F(TReproduzirViewTest, PreviewListsTheDriftAndApplyWithTheMirrorMakesTheTargetTheDocument) {
  const TTestDatabase LSource("replay-window-source", NFSeSchema());
  // The support database holds the document as it was: one value changed, one item more.
  const TTestDatabase LTarget("replay-window-target", QString(NFSeSchema()) + R"SQL(
COMMIT;
UPDATE NFSPRO SET DESCRICAO = 'Manutenção antiga' WHERE NFSID = 42 AND ITEM = 1;
INSERT INTO NFSPRO VALUES (42, 3, 'Item que só o suporte tem');
COMMIT;
)SQL");
  WriteConfig(LSource.Path());
  const QString LTargetSettings = FConfigFolder.filePath("destino.ini");
  WriteFileBytes(LTargetSettings, Settings(LTarget.Path()).toUtf8());
  const QString LScript = FConfigFolder.filePath("NFSe_42.sql");
  {
    auto LConnection = LSource.Connect();
    TNFSeSlice::New(LConnection.get(), 42)->SaveToFile(LScript);
  }

  TCorvaneView LMain;
  LMain.show();
  QCoreApplication::processEvents();
  // The main window names the source database and never its password.
  EXPECT_EQ(LMain.lblOrigem->text(), "Origem: localhost:" + LSource.Path());
  EXPECT_FALSE(LMain.lblOrigem->text().contains(ServerPassword()));

  TReproduzirView LView(&LMain);
  LView.show();
  // The source's own settings are refused as a target.
  LView.AbrirDestino(FConfigFolder.filePath("config.ini"));
  LView.AbrirScript(LScript);
  EXPECT_TRUE(LView.lblBancoDestino->text().contains("próprio banco de origem"));
  EXPECT_FALSE(LView.btnConferir->isEnabled());
  EXPECT_FALSE(LView.btnAplicar->isEnabled());

  LView.AbrirDestino(LTargetSettings);
  EXPECT_EQ(LView.lblBancoDestino->text(), "Banco de destino: localhost:" + LTarget.Path());
  ASSERT_TRUE(LView.btnConferir->isEnabled());

  // Preview: nothing written, every row with its state.
  LView.btnConferir->click();
  EXPECT_TRUE(LView.Running());
  EXPECT_FALSE(LView.btnConferir->isEnabled());
  EXPECT_TRUE(LView.btnCancelar->isEnabled());
  EXPECT_FALSE(LView.close());  // refused while it runs
  ASSERT_TRUE(WaitFor([&] { return !LView.Running(); }));
  const QString LPreviewLog = LView.mmoMensagens->toPlainText();
  EXPECT_FALSE(LPreviewLog.contains("ERRO")) << LPreviewLog.toStdString();
  QStringList LRows;
  for (const TReproducaoLinha& LLinha : LView.Linhas())
    LRows << LLinha.Tabela + "|" + LLinha.Chave + "|" + LLinha.Situacao + "|" + LLinha.Alteracoes;
  // A preview reads as one in the grid and in its filter: what the replay would do.
  EXPECT_TRUE(LRows.contains("NFSPRO|NFSID=42, ITEM=1|seria alterado|DESCRICAO: Manutenção antiga -> Manutenção"))
      << LRows.join("\n").toStdString();
  EXPECT_TRUE(LRows.contains("NFSPRO|NFSID=42, ITEM=3|somente no destino|")) << LRows.join("\n").toStdString();
  EXPECT_TRUE(LRows.contains("NFSRES|NFSID=42|inalterado|")) << LRows.join("\n").toStdString();
  EXPECT_FALSE(LRows.join("\n").contains(QRegularExpression("\\|(novo|alterado)\\|"))) << LRows.join("\n").toStdString();
  EXPECT_EQ(LView.cbxSituacao->itemText(1), "seria inserido");
  EXPECT_EQ(LView.lblTotais->text(),
            "Resumo da previa: 0 seriam inseridos, 1 seria alterado, 4 inalterados, 0 divergentes, 1 somente no destino");
  EXPECT_EQ(LView.pgbReproducao->value(), LView.pgbReproducao->maximum());
  // The filter shows one state at a time, and "alterado" is not "inalterado".
  LView.cbxSituacao->setCurrentText("seria alterado");
  EXPECT_EQ(LView.grdRegistros->model()->rowCount(), 1);
  LView.cbxSituacao->setCurrentText("somente no destino");
  ASSERT_EQ(LView.grdRegistros->model()->rowCount(), 1);
  EXPECT_EQ(LView.grdRegistros->model()->index(0, 1).data().toString(), "NFSID=42, ITEM=3");
  LView.cbxSituacao->setCurrentIndex(0);
  EXPECT_EQ(LView.grdRegistros->model()->rowCount(), LView.Linhas().size());
  auto LTargetConnection = LTarget.Connect("UTF8");
  EXPECT_EQ(QueryRows(*LTargetConnection, "SELECT ITEM, DESCRICAO FROM NFSPRO ORDER BY ITEM"),
            (QStringList{"1|Manutenção antiga", "2|Visita técnica", "3|Item que só o suporte tem"}));

  // Writing asks first, naming the target and what the last preview found; declined, nothing runs.
  LView.chkEspelhar->setChecked(true);
  FDialogs->Decline = true;
  LView.btnAplicar->click();
  EXPECT_FALSE(LView.Running());
  ASSERT_EQ(FDialogs->Questions.size(), 1);
  EXPECT_TRUE(FDialogs->Questions[0].startsWith("Gravar o script e excluir os registros que só o destino tem em localhost:" +
                                                LTarget.Path() + "?"))
      << FDialogs->Questions[0].toStdString();
  EXPECT_TRUE(FDialogs->Questions[0].contains("A última prévia: Resumo da previa: 0 seriam inseridos, 1 seria alterado"))
      << FDialogs->Questions[0].toStdString();
  EXPECT_TRUE(FDialogs->Questions[0].endsWith("[Espelhar]"));
  EXPECT_EQ(QueryRows(*LTargetConnection, "SELECT COUNT(*) FROM NFSPRO"), QStringList{"3"});
  FDialogs->Decline = false;

  // Applied with the mirror: the target becomes the document.
  LView.btnAplicar->click();
  ASSERT_TRUE(WaitFor([&] { return !LView.Running(); }));
  const QString LLog = LView.mmoMensagens->toPlainText();
  EXPECT_TRUE(LLog.contains("Transacao confirmada.")) << LLog.toStdString();
  EXPECT_TRUE(LLog.trimmed().endsWith("Resumo: 0 inseridos, 1 alterado, 4 inalterados, 0 divergentes, 1 excluido"))
      << LLog.toStdString();
  // A replay's grid says what it did, in the words it always had.
  LRows.clear();
  for (const TReproducaoLinha& LLinha : LView.Linhas())
    LRows << LLinha.Tabela + "|" + LLinha.Chave + "|" + LLinha.Situacao + "|" + LLinha.Alteracoes;
  EXPECT_TRUE(LRows.contains("NFSPRO|NFSID=42, ITEM=1|alterado|DESCRICAO: Manutenção antiga -> Manutenção"))
      << LRows.join("\n").toStdString();
  EXPECT_TRUE(LRows.contains("NFSPRO|NFSID=42, ITEM=3|somente no destino|excluído")) << LRows.join("\n").toStdString();
  EXPECT_EQ(SituacoesDaReproducao(false).mid(0, 2), (QStringList{"novo", "alterado"}));
  LView.cbxSituacao->setCurrentText("alterado");
  EXPECT_EQ(LView.grdRegistros->model()->rowCount(), 1);
  LView.cbxSituacao->setCurrentIndex(0);
  EXPECT_EQ(QueryRows(*LTargetConnection, "SELECT ITEM, DESCRICAO FROM NFSPRO ORDER BY ITEM"),
            (QStringList{"1|Manutenção", "2|Visita técnica"}));
  EXPECT_TRUE(LView.btnConferir->isEnabled());
  EXPECT_FALSE(LView.btnCancelar->isEnabled());

  // Again: nothing left to do.
  LView.chkEspelhar->setChecked(false);
  LView.btnConferir->click();
  ASSERT_TRUE(WaitFor([&] { return !LView.Running(); }));
  EXPECT_EQ(LView.lblTotais->text(),
            "Resumo da previa: 0 seriam inseridos, 0 seriam alterados, 5 inalterados, 0 divergentes, 0 somente no destino");
  EXPECT_TRUE(FDialogs->Errors.isEmpty()) << FDialogs->Errors.join("\n").toStdString();

  // A support database one column behind: the check says so and offers to leave it out.
  LTarget.Execute("ALTER TABLE NFSPRO DROP DESCRICAO;");
  EXPECT_FALSE(LView.chkIgnorarCampos->isVisible());
  LView.btnConferir->click();
  ASSERT_TRUE(WaitFor([&] { return !LView.Running(); }));
  EXPECT_TRUE(LView.mmoMensagens->toPlainText().contains("campo NFSPRO.DESCRICAO inexistente"))
      << LView.mmoMensagens->toPlainText().toStdString();
  ASSERT_TRUE(LView.chkIgnorarCampos->isVisible());
  LView.chkIgnorarCampos->setChecked(true);
  LView.btnConferir->click();
  ASSERT_TRUE(WaitFor([&] { return !LView.Running(); }));
  EXPECT_TRUE(LView.mmoMensagens->toPlainText().contains("Resumo da previa: 0 seriam inseridos, 0 seriam alterados, 5 "
                                                         "inalterados"))
      << LView.mmoMensagens->toPlainText().toStdString();
  EXPECT_TRUE(LView.close());
}

// Support databases by name: the form tests the connection against the server, saves the
// entry where only the user can read it (the password only when asked to), and the replay
// window uses it, asking for a password it did not keep.
TEST_F(TReproduzirViewTest, NamedTargetsAreTestedSavedAndUsed) {
  const TTestDatabase LTarget("named-target", NFSeSchema());
  const QString LScript = FConfigFolder.filePath("NFSe_42.sql");
  {
    auto LConnection = LTarget.Connect();
    TNFSeSlice::New(LConnection.get(), 42)->SaveToFile(LScript);
  }
  TDestino LDestino;
  LDestino.Nome = "Suporte — cliente X";
  LDestino.Banco = LTarget.Path();
  LDestino.Usuario = ServerUser();
  LDestino.Senha = "errada";
  TDestinoView LForm(nullptr, LDestino);
  LForm.btnTestar->click();
  EXPECT_TRUE(LForm.lblResultado->text().startsWith("Usuario ou senha recusados pelo servidor do banco de destino "
                                                    "(localhost, porta 3050)"))
      << LForm.lblResultado->text().toStdString();
  LForm.edtSenha->setText(ServerPassword());
  LForm.btnTestar->click();
  EXPECT_EQ(LForm.lblResultado->text(), "Conexão estabelecida com " + LTarget.Path() + ".");
  LForm.btnSalvar->click();
  ASSERT_TRUE(LForm.Salvo());
  const QString LFile = LForm.Destino().Arquivo;
  EXPECT_EQ(QFileInfo(LFile).absolutePath(), QFileInfo(TDestinos::Pasta()).absoluteFilePath());
  EXPECT_EQ(QFile::permissions(LFile) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
  EXPECT_FALSE(ReadFileBytes(LFile).contains(ServerPassword().toUtf8()));
  const QList<TDestino> LList = TDestinos::Lista();
  ASSERT_EQ(LList.size(), 1);
  EXPECT_EQ(LList[0].Nome, "Suporte — cliente X");

  // Used without its password: the preview asks for it first; declined, nothing runs.
  TReproduzirView LView;
  LView.AbrirScript(LScript);
  LView.UsarDestino(LList[0]);
  EXPECT_EQ(LView.lblBancoDestino->text(), "Banco de destino: localhost:" + LTarget.Path());
  LView.btnConferir->click();
  EXPECT_FALSE(LView.Running());
  ASSERT_EQ(FDialogs->PasswordQuestions.size(), 1);
  EXPECT_EQ(FDialogs->PasswordQuestions[0], "Senha do destino Suporte — cliente X:");
  FDialogs->PasswordAnswer = ServerPassword();
  LView.btnConferir->click();
  ASSERT_TRUE(WaitFor([&] { return !LView.Running(); }));
  EXPECT_TRUE(LView.lblTotais->text().startsWith("Resumo da previa: 0 seriam inseridos, 0 seriam alterados"))
      << LView.mmoMensagens->toPlainText().toStdString();
  EXPECT_EQ(TUserSettings::LastTarget(), LFile);

  // Kept on request: in the file, still readable by its owner only.
  TDestino LKept = LList[0];
  LKept.Senha = ServerPassword();
  LKept.LembrarSenha = true;
  EXPECT_EQ(TDestinos::Salvar(LKept), LFile);
  EXPECT_TRUE(ReadFileBytes(LFile).contains(ServerPassword().toUtf8()));
  EXPECT_EQ(QFile::permissions(LFile) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
  EXPECT_TRUE(LView.close());
}

// The window reads the script as the viewer does: what it holds, or the line where it breaks,
// beside its field; each row of a preview says why it came, and so does a record that fails.
TEST_F(TReproduzirViewTest, TheScriptSaysBesideItsFieldWhatItHoldsAndEachRowWhyItCame) {
  const TTestDatabase LSource("replay-window-reasons-source", NFSeSchema());
  const TTestDatabase LEmpty("replay-window-reasons-empty", QString(NFSeSchema()).section("COMMIT;", 0, 0));
  const TTestDatabase LNarrow("replay-window-reasons-narrow",
                              QString(NFSeSchema()).section("COMMIT;", 0, 0).replace("DESCRICAO VARCHAR(80)", "DESCRICAO VARCHAR(5)"));
  WriteConfig(LSource.Path());
  const QString LScript = FConfigFolder.filePath("NFSe_42.sql");
  {
    auto LConnection = LSource.Connect();
    TNFSeSlice::New(LConnection.get(), 42)->SaveToFile(LScript);
  }
  const QByteArray LBytes = ReadFileBytes(LScript);
  const QString LCut = FConfigFolder.filePath("NFSe_42_cortado.sql");
  WriteFileBytes(LCut, LBytes.left(LBytes.lastIndexOf("UPDATE OR INSERT")));
  const QString LSettings = FConfigFolder.filePath("vazio.ini");
  WriteFileBytes(LSettings, Settings(LEmpty.Path()).toUtf8());

  TReproduzirView LView;
  LView.AbrirDestino(LSettings);
  LView.AbrirScript(LCut);
  EXPECT_TRUE(LView.lblScriptInfo->text().contains(QRegularExpression("linha \\d+ sem o rodape: esta incompleto")))
      << LView.lblScriptInfo->text().toStdString();
  EXPECT_FALSE(LView.mmoMensagens->toPlainText().contains("ERRO")) << LView.mmoMensagens->toPlainText().toStdString();
  EXPECT_FALSE(LView.btnConferir->isEnabled());

  LView.AbrirScript(LScript);
  EXPECT_EQ(LView.lblScriptInfo->text(), "5 registros, documento de NFSRES.");
  LView.btnConferir->click();
  ASSERT_TRUE(WaitFor([&] { return !LView.Running(); }));
  QStringList LReasons;
  for (int I = 0; I < LView.grdRegistros->model()->rowCount(); ++I)
    LReasons << LView.grdRegistros->model()->index(I, 1).data().toString() + " <- " +
                    LView.grdRegistros->model()->index(I, 0).data(Qt::ToolTipRole).toString();
  EXPECT_TRUE(LReasons.contains("NFSID=42 <- registro principal do documento")) << LReasons.join("\n").toStdString();
  EXPECT_TRUE(LReasons.contains("NFSID=42, ITEM=1 <- filho de NFSRES | NFSID=42")) << LReasons.join("\n").toStdString();
  EXPECT_TRUE(LReasons.contains(QRegularExpression("^CLICOD=7 <- referenciado por NFSRES \\| NFSID=42 pela FK .*")))
      << LReasons.join("\n").toStdString();

  WriteFileBytes(LSettings, Settings(LNarrow.Path()).toUtf8());
  LView.AbrirDestino(LSettings);
  LView.btnConferir->click();
  ASSERT_TRUE(WaitFor([&] { return !LView.Running(); }));
  const QString LLog = LView.mmoMensagens->toPlainText();
  EXPECT_TRUE(LLog.contains(QRegularExpression("ERRO: Registro (\\d+) \\(NFSPRO \\| NFSID=42, ITEM=1\\) falhou[^\\n]*\\n"
                                               "[^\\n]*Registro \\1 no script: filho de NFSRES \\| NFSID=42\\.")))
      << LLog.toStdString();
}

// The grid shows every change: the selected row whole in the pane beside it (the target's value
// and the script's, what changes marked), a row only the target holds with its values, and a
// filter for each state, the rows read back other than written included.
TEST_F(TReproduzirViewTest, TheGridShowsEachRowWholeAndFiltersEveryState) {
  const TTestDatabase LSource("replay-grid-source", NFSeSchema());
  const TTestDatabase LTarget("replay-grid-target", QString(NFSeSchema()) + R"SQL(
COMMIT;
UPDATE NFSPRO SET DESCRICAO = 'Manutenção antiga' WHERE NFSID = 42 AND ITEM = 1;
INSERT INTO NFSPRO VALUES (42, 3, 'Item que só o suporte tem');
DELETE FROM DUPREC;
COMMIT;
)SQL");
  // The target's trigger writes what the script does not: read back, the row diverges.
  LTarget.Execute("SET TERM ^ ;\nCREATE TRIGGER DUPREC_PEDIDO FOR DUPREC BEFORE INSERT AS BEGIN "
                  "NEW.E9_PEDNUM = 'P-' || NEW.E9_ID; END^\nSET TERM ; ^");
  WriteConfig(LSource.Path());
  const QString LSettings = FConfigFolder.filePath("destino.ini");
  WriteFileBytes(LSettings, Settings(LTarget.Path()).toUtf8());
  const QString LScript = FConfigFolder.filePath("NFSe_42.sql");
  {
    auto LConnection = LSource.Connect();
    TNFSeSlice::New(LConnection.get(), 42)->SaveToFile(LScript);
  }
  TReproduzirView LView;
  LView.show();
  LView.AbrirDestino(LSettings);
  LView.AbrirScript(LScript);
  LView.btnConferir->click();
  ASSERT_TRUE(WaitFor([&] { return !LView.Running(); }));
  ASSERT_FALSE(LView.mmoMensagens->toPlainText().contains("ERRO")) << LView.mmoMensagens->toPlainText().toStdString();
  QAbstractItemModel* LGrid = LView.grdRegistros->model();
  QTableWidget* LDetail = LView.pnlDetalhe->grdDetalhe;
  // The pane as lines "COLUMN|before|after|note", the marked ones starred.
  const auto LPane = [&] {
    QStringList LLines;
    for (int I = 0; I < LDetail->rowCount(); ++I) {
      QStringList LCells;
      for (int C = 0; C < 4; ++C) LCells << LDetail->item(I, C)->text();
      LLines << (LDetail->item(I, 0)->font().bold() ? "*" : "") + LCells.join("|");
    }
    return LLines;
  };
  // The states, one filter each, with the rows it keeps; "Todas" keeps them all.
  const auto LKeys = [&] {
    QStringList LRows;
    for (int I = 0; I < LGrid->rowCount(); ++I)
      LRows << LGrid->index(I, 0).data().toString() + " " + LGrid->index(I, 1).data().toString() + " " +
                   LGrid->index(I, 2).data().toString();
    return LRows;
  };
  QStringList LFilters;
  for (int I = 0; I < LView.cbxSituacao->count(); ++I) LFilters << LView.cbxSituacao->itemText(I);
  EXPECT_EQ(LFilters, (QStringList{"Todas as situações", "seria inserido", "seria alterado", "inalterado",
                                   "seria gravado agora e completado adiante", "divergente", "somente no destino"}));
  const QMap<QString, QStringList> LExpected{
      {"seria inserido", {"DUPREC E9_ID=900 seria inserido, divergente"}},
      {"seria alterado", {"NFSPRO NFSID=42, ITEM=1 seria alterado"}},
      {"inalterado", {"CLIENTE CLICOD=7 inalterado", "NFSRES NFSID=42 inalterado", "NFSPRO NFSID=42, ITEM=2 inalterado"}},
      {"seria gravado agora e completado adiante", {}},
      {"divergente", {"DUPREC E9_ID=900 seria inserido, divergente"}},
      {"somente no destino", {"NFSPRO NFSID=42, ITEM=3 somente no destino"}}};
  for (auto LAt = LExpected.cbegin(); LAt != LExpected.cend(); ++LAt) {
    LView.cbxSituacao->setCurrentText(LAt.key());
    QStringList LGot = LKeys(), LWanted = LAt.value();
    LGot.sort();
    LWanted.sort();
    EXPECT_EQ(LGot, LWanted) << LAt.key().toStdString();
  }
  LView.cbxSituacao->setCurrentIndex(0);
  EXPECT_EQ(LGrid->rowCount(), 6);

  // Nothing selected, nothing shown.
  EXPECT_EQ(LDetail->rowCount(), 0);
  LView.cbxSituacao->setCurrentText("seria alterado");
  LView.grdRegistros->selectRow(0);
  EXPECT_EQ(LPane(), (QStringList{"NFSID|42|42|chave", "ITEM|1|1|chave",
                                  "*DESCRICAO|Manutenção antiga|Manutenção|seria alterado"}));
  EXPECT_TRUE(LView.pnlDetalhe->lblDetalhe->text().startsWith("NFSPRO | NFSID=42, ITEM=1 — registro "))
      << LView.pnlDetalhe->lblDetalhe->text().toStdString();
  EXPECT_TRUE(LView.pnlDetalhe->lblDetalhe->text().contains("Motivo: filho de NFSRES | NFSID=42"));
  // A new row has no value before; the one the trigger changed says what was read back.
  LView.cbxSituacao->setCurrentText("divergente");
  LView.grdRegistros->selectRow(0);
  EXPECT_EQ(LPane(), (QStringList{"E9_ID|—|900|chave", "E9_NFSID|—|42|", "*E9_PEDNUM|—|NULL|divergente: lido de volta P-900",
                                  "E9_VALOR|—|150.25|"}));
  // A row only the target holds: all its values, and what the mirror would do.
  LView.cbxSituacao->setCurrentText("somente no destino");
  LView.grdRegistros->selectRow(0);
  EXPECT_EQ(LPane(), (QStringList{"NFSID|42|—|", "ITEM|3|—|", "DESCRICAO|Item que só o suporte tem|—|"}));
  // The filter changed under the pane: it follows the row now selected, or clears.
  LView.cbxSituacao->setCurrentText("seria gravado agora e completado adiante");
  EXPECT_EQ(LDetail->rowCount(), 0);
  LView.cbxSituacao->setCurrentIndex(0);
  LView.chkEspelhar->setChecked(true);
  LView.btnConferir->click();
  ASSERT_TRUE(WaitFor([&] { return !LView.Running(); }));
  LView.cbxSituacao->setCurrentText("somente no destino");
  LView.grdRegistros->selectRow(0);
  EXPECT_EQ(LPane(), (QStringList{"NFSID|42|seria excluído|", "ITEM|3|seria excluído|",
                                  "DESCRICAO|Item que só o suporte tem|seria excluído|"}));
  EXPECT_TRUE(LView.close());
}

// Nothing stale: a document that is not there is said before a file is asked for; a run that
// writes no script takes away the strip of the one before; the replay grid's results go with
// the script and the target they were made for.
TEST_F(TReproduzirViewTest, NoStateOutlivesWhatItWasMadeFor) {
  const TTestDatabase LSource("stale-source", QString(NFSeSchema()) + R"SQL(
COMMIT;
CREATE TABLE NOTAFI (NOTANUM CHAR(6) NOT NULL PRIMARY KEY);
COMMIT;
INSERT INTO NOTAFI VALUES ('000123');
COMMIT;
)SQL");
  const TTestDatabase LOther("stale-other", NFSeSchema());
  WriteConfig(LSource.Path());
  TCorvaneView LMain;
  LMain.show();
  FDialogs->CancelSave = false;
  const QString LFirst = FConfigFolder.filePath("NFSe_42.sql");
  FDialogs->SaveAnswer = LFirst;
  LMain.edtNFSID->setText("42");
  LMain.btnGerarScript->click();
  ASSERT_TRUE(WaitFor([&] { return !LMain.Exporting(); }));
  ASSERT_FALSE(LMain.pnlScriptGerado->isHidden());

  // Not there: said at once, no file asked for, the strip of the script before gone.
  FDialogs->SaveRequests.clear();
  LMain.edtNFSID->setText("43");
  LMain.btnGerarScript->click();
  EXPECT_FALSE(LMain.Exporting());
  EXPECT_TRUE(FDialogs->SaveRequests.isEmpty());
  EXPECT_TRUE(LMain.mmoLog->toPlainText().contains("ERRO: Registro nao encontrado em NFSRES. NFSID 43 nao existe."))
      << LMain.mmoLog->toPlainText().toStdString();
  EXPECT_TRUE(LMain.pnlScriptGerado->isHidden());
  LMain.edtNotaNum->setText("123");
  LMain.btnGerarNotaFiscalScript->click();
  EXPECT_FALSE(LMain.Exporting());
  EXPECT_TRUE(FDialogs->SaveRequests.isEmpty());
  EXPECT_TRUE(LMain.mmoLog->toPlainText().contains("ERRO: Registro nao encontrado em NOTAFI. NOTANUM 123 nao existe"))
      << LMain.mmoLog->toPlainText().toStdString();

  // A run that fails once started: the strip offers no script, Abrir opens none.
  LMain.edtNFSID->setText("42");
  LMain.btnGerarScript->click();
  ASSERT_TRUE(WaitFor([&] { return !LMain.Exporting(); }));
  ASSERT_FALSE(LMain.pnlScriptGerado->isHidden());
  // A folder that is not there: the run starts, and cannot write.
  FDialogs->SaveAnswer = FConfigFolder.filePath("nao-existe/NFSe_42.sql");
  LMain.btnGerarScript->click();
  ASSERT_TRUE(WaitFor([&] { return !LMain.Exporting(); }));
  EXPECT_TRUE(LMain.mmoLog->toPlainText().contains("ERRO: ")) << LMain.mmoLog->toPlainText().toStdString();
  EXPECT_TRUE(LMain.pnlScriptGerado->isHidden());
  const qsizetype LViewers = LMain.findChildren<TScriptView*>(Qt::FindDirectChildrenOnly).size();
  LMain.btnAbrirScriptGerado->click();
  EXPECT_EQ(LMain.findChildren<TScriptView*>(Qt::FindDirectChildrenOnly).size(), LViewers)
      << "a viewer opened on the script before";

  // The replay grid: its rows go with a new target, and with a new script.
  const QString LSettings = FConfigFolder.filePath("destino.ini");
  WriteFileBytes(LSettings, Settings(LOther.Path()).toUtf8());
  const QString LOtherSettings = FConfigFolder.filePath("outro.ini");
  WriteFileBytes(LOtherSettings, Settings(LOther.Path()).toUtf8());
  TReproduzirView LView;
  LView.show();
  LView.AbrirDestino(LSettings);
  LView.AbrirScript(LFirst);
  const auto LPreview = [&] {
    LView.btnConferir->click();
    EXPECT_TRUE(WaitFor([&] { return !LView.Running(); }));
    EXPECT_EQ(LView.Linhas().size(), 5);
    EXPECT_FALSE(LView.lblTotais->text().isEmpty());
    LView.grdRegistros->selectRow(0);
    EXPECT_GT(LView.pnlDetalhe->grdDetalhe->rowCount(), 0);
  };
  const auto LCleared = [&](const char* aWhy) {
    EXPECT_TRUE(LView.Linhas().isEmpty()) << aWhy;
    EXPECT_EQ(LView.grdRegistros->model()->rowCount(), 0) << aWhy;
    EXPECT_TRUE(LView.lblTotais->text().isEmpty()) << aWhy;
    EXPECT_EQ(LView.pnlDetalhe->grdDetalhe->rowCount(), 0) << aWhy;
    EXPECT_EQ(LView.pgbReproducao->value(), 0) << aWhy;
  };
  LPreview();
  LView.AbrirDestino(LOtherSettings);
  LCleared("another target");
  LPreview();
  LView.AbrirScript(LFirst);
  LCleared("the script read again");
  EXPECT_TRUE(LView.close());
}

}  // namespace

int main(int argc, char** argv) { return RunUiTests(argc, argv); }
