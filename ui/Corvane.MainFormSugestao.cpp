// The main window's masking: "Sugerir regras..." (the rules proposed for the tables of every
// document the window exports, shown, and saved as mascaramento.ini only when accepted), the
// masked exports and the panel of a refusal for personal data outside the rules.
#include "Corvane.Connection.h"
#include "Corvane.ConnectionErrors.h"
#include "Corvane.Dialogs.h"
#include "Corvane.MainForm.h"
#include "Corvane.MaskSuggest.h"
#include "Corvane.SettingsFolder.h"
#include "Corvane.UserSettings.h"
#include "Corvane.Wording.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>

namespace Corvane {

namespace {

// The rules of a file as "TABELA.COLUNA" -> kind; none when it cannot be read.
QMap<QString, QString> RegrasDe(const TMaskRulesPtr& aRules) {
  // A rule with no table is keyed "*.column", so it stays apart from a rule for that column in one
  // table; two rules with the same key keep only the later one's kind.
  QMap<QString, QString> LResult;
  if (!aRules) return LResult;
  for (const TMaskRule& LRule : aRules->Rules())
    LResult.insert(LRule.Table.isEmpty() ? "*." + Masking::RuleName(LRule.Column) : Masking::ColumnName(LRule.Table, LRule.Column),
                   MaskKindName(LRule.Kind));
  return LResult;
}

}  // namespace

// A file that fails to load or parse leaves its pointer null, which RegrasDe turns into no rules.
// Example: current {A.X=nome} and suggested {A.X=cpf, B.Y=email} give "~ A.X: nome -> cpf" under
// changed, "+ B.Y=email" under new, and nothing removed.
QString TCorvaneView::CompararRegras(const QString& aAtual, const QByteArray& aSugeridas) {
  TMaskRulesPtr LAtual, LSugeridas;
  try {
    LAtual = TMaskRules::Load(aAtual);
  } catch (...) {
  }
  try {
    LSugeridas = TMaskRules::Parse(aSugeridas, QStringLiteral("sugestao"));
  } catch (...) {
  }
  const QMap<QString, QString> LAntes = RegrasDe(LAtual), LDepois = RegrasDe(LSugeridas);
  QStringList LNovas, LRemovidas, LMudadas;
  for (auto LAt = LDepois.cbegin(); LAt != LDepois.cend(); ++LAt) {
    if (!LAntes.contains(LAt.key()))
      LNovas << "+ " + LAt.key() + "=" + LAt.value();
    else if (LAntes.value(LAt.key()) != LAt.value())
      LMudadas << "~ " + LAt.key() + ": " + LAntes.value(LAt.key()) + " -> " + LAt.value();
  }
  for (auto LAt = LAntes.cbegin(); LAt != LAntes.cend(); ++LAt)
    if (!LDepois.contains(LAt.key())) LRemovidas << "- " + LAt.key() + "=" + LAt.value();
  // The heading says "ainda sem regras" when the current file could not be loaded, in which case
  // every suggested rule is listed as new.
  QStringList LLinhas{QStringLiteral("Comparada com ") + QFileInfo(aAtual).fileName() +
                      (LAtual ? QStringLiteral(":") : QStringLiteral(" (ainda sem regras):"))};
  // Each section is written with its count, even when it is 0 and has no lines under it.
  LLinhas << QString() << QStringLiteral("Novas (") + QString::number(LNovas.size()) + QStringLiteral(")") << LNovas;
  LLinhas << QString() << QStringLiteral("Tipo mudado (") + QString::number(LMudadas.size()) + QStringLiteral(")") << LMudadas;
  LLinhas << QString() << QStringLiteral("Deixam de existir (") + QString::number(LRemovidas.size()) + QStringLiteral(")")
          << LRemovidas;
  return LLinhas.join(u'\n');
}

void TCorvaneView::btnSugerirRegrasClick() {
  if (FExporting) return;
  const QString LAtual = ArquivoDeRegras();
  // The built-in documents come first, then those of documentos.ini; a built-in one this database
  // lacks is skipped below.
  QList<TDocument> LDocuments{TDocumentRegistry::NFSe(), TDocumentRegistry::NotaFiscal()};
  LDocuments += FDocuments;
  Log(QStringLiteral("Sugerindo regras de mascaramento: lendo o catálogo e uma amostra das tabelas dos documentos..."));
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The wait cursor is restored when LCursor is destroyed at the function's end, on every return,
  // so it stays up through the suggestion and save dialogs as well.
  struct TCursor {
    ~TCursor() { QApplication::restoreOverrideCursor(); }
  } LCursor;
  QList<TMaskSuggestion> LSugestoes;
  QStringList LNomes;
  try {
    // A connection of its own, opened from the export parameters and the settings file, and
    // destroyed at the end of the try block.
    TDbConnection LConnection;
    OpenSource(LConnection, TSliceConnection::Instance().ExportParameters(), TSliceConnection::ConfigFile());
    // Every document's tables and those their foreign keys reach, as their exports would.
    TMaskSuggestRequest LRequest;
    LRequest.Parents = true;
    LRequest.SkipMissing = true;  // a built-in document this database does not have
    for (const TDocument& LDocument : std::as_const(LDocuments)) {
      TDocument LNamed;
      try {
        LNamed = LDocument.Named(LConnection);
      } catch (const TCorvaneError&) {
        continue;
      }
      LNomes << LNamed.Name;
      // A table shared by several documents is requested once; the documents' mask links are
      // appended as they come.
      for (const QString& LTable : LNamed.Tables())
        if (!LRequest.Tables.contains(LTable)) LRequest.Tables << LTable;
      LRequest.Relations += LNamed.MaskLinks();
    }
    // The reads run inside a transaction that is rolled back once the suggestions are made.
    LConnection.StartTransaction();
    LSugestoes = SuggestMaskRules(LConnection, LRequest);
    LConnection.Rollback();
  } catch (...) {
    Log(QStringLiteral("ERRO: ") + CurrentErrorMessage());
    return;
  }
  int LRegras = 0;
  // Each sure suggestion adds 1 and the rest count as doubtful: of 10 suggestions with 7 sure, the
  // summary reads "7 regras e 3 colunas duvidosas".
  for (const TMaskSuggestion& LSugestao : std::as_const(LSugestoes)) LRegras += LSugestao.Sure;
  const QString LResumo = QString::number(LRegras) + QStringLiteral(" regras e ") +
                          QString::number(LSugestoes.size() - LRegras) +
                          QStringLiteral(" colunas duvidosas para os documentos ") + LNomes.join(QStringLiteral(", ")) +
                          QStringLiteral(" e as tabelas de que dependem.");
  Log(LResumo);
  const QByteArray LTexto = MaskRulesText(LSugestoes, "documentos " + LNomes.join(QStringLiteral(", ")) +
                                                          " e as tabelas de que dependem");
  // The dialog shows the proposed text, the current file, the summary and the comparison; refusing
  // leaves the file as it was.
  if (!TDialogs::Current().RegrasSugeridas(this, QString::fromUtf8(LTexto), LAtual, LResumo,
                                           CompararRegras(LAtual, LTexto))) {
    Log(QStringLiteral("Sugestão descartada: ") + QDir::toNativeSeparators(LAtual) + QStringLiteral(" não foi alterado."));
    return;
  }
  // Where the analyst says: the current rules proposed, another file of their own likewise.
  TSaveFileRequest LRequest;
  // The save dialog opens in the current rules file's folder with that file proposed, so accepting
  // the proposal replaces it.
  LRequest.Filter = QStringLiteral("Regras de mascaramento (*.ini)");
  LRequest.DefaultSuffix = QStringLiteral("ini");
  LRequest.Directory = QFileInfo(LAtual).absolutePath();
  LRequest.ProposedFile = LAtual;
  QString LArquivo;
  if (!TDialogs::Current().SaveFile(this, LRequest, &LArquivo)) {
    Log(QStringLiteral("Sugestão não gravada: ") + QDir::toNativeSeparators(LAtual) + QStringLiteral(" não foi alterado."));
    return;
  }
  QDir().mkpath(QFileInfo(LArquivo).absolutePath());  // the user's folder on a first use
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
  // short write leaves the old rules in place.
  QSaveFile LFile(LArquivo);
  if (!LFile.open(QIODevice::WriteOnly) || LFile.write(LTexto) != LTexto.size() || !LFile.commit()) {
    Log(QStringLiteral("ERRO: não foi possível gravar ") + QDir::toNativeSeparators(LArquivo) + QStringLiteral(": ") +
        SystemText(LFile.errorString()));
    return;
  }
  // The exports use the rules just saved.
  TUserSettings::SetMaskRules(LArquivo);
  MostrarRegras();
  Log(QStringLiteral("Regras de mascaramento gravadas em ") + QDir::toNativeSeparators(LArquivo) + QStringLiteral("."));
}

QString TCorvaneView::ArquivoDeRegras() {
  const QString LEscolhido = TUserSettings::MaskRules();
  return LEscolhido.isEmpty() ? TSettingsFolder::File(QStringLiteral("mascaramento.ini")) : LEscolhido;
}

void TCorvaneView::MostrarRegras() {
  const QString LArquivo = QDir::toNativeSeparators(ArquivoDeRegras());
  chkMascarar->setToolTip(QStringLiteral("Substitui nomes, CPF/CNPJ, e-mails, telefones e endereços conforme ") +
                          LArquivo + QStringLiteral("."));
  btnRegras->setToolTip(QStringLiteral("Regras de mascaramento das exportações: ") + LArquivo +
                        QStringLiteral(". Escolha outro arquivo; a escolha é lembrada."));
}

void TCorvaneView::btnRegrasClick() {
  if (FExporting) return;
  TOpenFileRequest LRequest;
  LRequest.Title = QStringLiteral("Regras de mascaramento");
  LRequest.Filter = QStringLiteral("Regras de mascaramento (*.ini)");
  LRequest.Directory = QFileInfo(ArquivoDeRegras()).absolutePath();
  QString LArquivo;
  if (!TDialogs::Current().OpenFile(this, LRequest, &LArquivo)) return;
  try {
    // Loading here only checks the file: the rules are read again by each export, and a file that
    // throws is not remembered.
    TMaskRules::Load(LArquivo);  // a file that cannot be used is not remembered
  } catch (...) {
    Log(QStringLiteral("ERRO: ") + CurrentErrorMessage());
    return;
  }
  TUserSettings::SetMaskRules(LArquivo);
  MostrarRegras();
  Log(QStringLiteral("Regras de mascaramento das exportações: ") + QDir::toNativeSeparators(LArquivo) + QStringLiteral("."));
}

void TCorvaneView::ExportarMascarado(const TMaskRulesPtr& aMask, const QString& aFileName,
                                     const std::function<ISliceExporterPtr(TDbConnection*)>& aFactory) {
  const QPointer<TCorvaneView> LSelf(this);
  // The stored rerun keeps the factory; each call records the rules and file in FRegras and
  // FArquivoPedido and starts a new export. Every exporter the factory makes is masked by the
  // rules given. The QPointer makes a call after the window is gone do nothing, and the callbacks
  // check it again.
  FExportarDeNovo = [LSelf, aFactory](const TMaskRulesPtr& aRules, const QString& aFile) {
    if (!LSelf) return;
    LSelf->FRegras = aRules;
    LSelf->FArquivoPedido = aFile;
    LSelf->StartExport([&](const QString& aParameters) {
      return TSliceExportTask::RunScenario(
          aParameters, aFile,
          [aFactory, aRules](TDbConnection* aConnection) { return aFactory(aConnection)->Masking(aRules); },
          [LSelf](const QString& aFileName, const QString& aErrorMessage) {
            if (LSelf) LSelf->ExportFinished(aFileName, aErrorMessage);
          },
          [LSelf](const QString& aMessage) {
            if (LSelf) LSelf->LogProgress(aMessage);
          });
    });
  };
  // The first run, with the rules and file asked for.
  FExportarDeNovo(aMask, aFileName);
}

void TCorvaneView::MostrarForaDasRegras() {
  const QStringList LAchados = FForaDasRegras;
  // FRegras is dereferenced unchecked, so this needs a masked export to have run first; the
  // findings are copied before the dialog and kept for the log line.
  const TForaDasRegras LEscolha = TDialogs::Current().ForaDasRegras(this, LAchados, FRegras->FileName());
  if (LEscolha == TForaDasRegras::frSugerirRegras) {
    btnSugerirRegrasClick();
    return;
  }
  if (LEscolha != TForaDasRegras::frGerarMesmoAssim) return;
  // Not named as masked: the header of the script says the masking is partial, and where.
  QString LBase = QFileInfo(FArquivoPedido).completeBaseName();
  // The masked suffix is removed from the proposed name: "nfse_mascarado.sql" gives the base
  // "nfse", proposed as "nfse.sql".
  if (LBase.endsWith(QStringLiteral("_mascarado"))) LBase.chop(QStringLiteral("_mascarado").size());
  QString LFileName;
  if (!AskScriptFile(LBase, &LFileName)) return;
  Log(QStringLiteral("Gerando mesmo assim, com mascaramento parcial: dados pessoais fora das regras em ") +
      QStringList(LAchados).replaceInStrings(QRegularExpression(QStringLiteral(":.*")), QString()).join(QStringLiteral(", ")) +
      QStringLiteral("."));
  // The same factory runs again with the rules no longer strict, so data outside the rules no
  // longer refuses the export.
  FExportarDeNovo(FRegras->WithStrict(false), LFileName);
}

}  // namespace Corvane
