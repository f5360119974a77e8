// corvane-cli mask-suggest: a rules file proposed from the catalogue and a sample of the tables
// of a document (or of the tables named, or of the whole database), read in the read-only
// snapshot an export uses.
#include "Corvane.CliMaskSuggest.h"
#include "Corvane.Wording.h"

#include "Corvane.Connection.h"
#include "Corvane.ConnectionErrors.h"
#include "Corvane.Documents.h"
#include "Corvane.Errors.h"
#include "Corvane.Exporter.h"
#include "Corvane.KeyHint.h"
#include "Corvane.MaskSuggest.h"
#include "Corvane.TypedNames.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QTime>
#include <cstdio>
#include <optional>

namespace Corvane::Cli {

namespace {

// PrintableText escapes control characters before writing. The flush after every line keeps
// progress on stderr in step with the summary on stdout.
void Print(FILE* aStream, const QString& aLine) {
  const QByteArray LBytes = (PrintableText(aLine) + u'\n').toUtf8();
  std::fwrite(LBytes.constData(), 1, std::size_t(LBytes.size()), aStream);
  std::fflush(aStream);
}

// A command-line mistake is thrown as this local type, so it exits with 2 and never mixes with
// TCorvaneError failures, which exit with 1.
struct TUsage {
  QString Message;
};

}  // namespace

// Parses its own options instead of using ParseArguments; any positional argument is refused.
int MaskSuggest(const QStringList& aArguments) {
  QString LDoc, LDocs, LOutput, LConfig;
  QStringList LTables;
  bool LQuiet = false;
  try {
    for (qsizetype I = 0; I < aArguments.size(); ++I) {
      QString LName = aArguments[I];
      QString LValue;
      // Only "--name=value" is split. section keeps everything after the first '=', including any
      // later '='.
      const bool LInline = LName.startsWith(QStringLiteral("--")) && LName.contains(u'=');
      if (LInline) {
        LValue = LName.section(u'=', 1);
        LName = LName.section(u'=', 0, 0);
      }
      const auto LTake = [&]() {
        if (LInline) return LValue;
        if (I + 1 >= aArguments.size()) throw TUsage{"falta o valor de " + LName};
        return aArguments[++I];
      };
      // Single-use options: a repeat or an empty value is a usage error. An empty value is caught
      // here whether it came inline or as the next argument.
      const auto LOnce = [&](QString& aTarget) {
        if (!aTarget.isNull()) throw TUsage{LName + " informado mais de uma vez"};
        aTarget = LTake();
        if (aTarget.isEmpty()) throw TUsage{LName + " sem valor"};
      };
      if (LName == u"--doc")
        LOnce(LDoc);
      else if (LName == u"--docs")
        LOnce(LDocs);
      else if (LName == u"-o" || LName == u"--output")
        LOnce(LOutput);
      else if (LName == u"--config")
        LOnce(LConfig);
      else if (LName == u"--table")
        LTables << LTake();
      else if (LName == u"--quiet" && !LInline)
        LQuiet = true;
      else
        throw TUsage{(LName.startsWith(u'-') ? "opcao desconhecida: " : "argumento inesperado: ") + aArguments[I]};
    }
    // With neither --doc nor --table, the request has no tables, which the origin text reports as
    // the whole database.
    if (!LDoc.isNull() && !LTables.isEmpty()) throw TUsage{QStringLiteral("use --doc ou --table, nao ambos")};
    if (LOutput.isEmpty()) throw TUsage{QStringLiteral("informe o arquivo de regras com -o RULES.ini")};
  } catch (const TUsage& aUsage) {
    Print(stderr, "corvane-cli: " + aUsage.Message);
    Print(stderr, QStringLiteral("Use corvane-cli --help para ver os comandos e as opcoes."));
    return 2;
  }
  const auto LLog = [&](const QString& aMessage) {
    if (!LQuiet) Print(stderr, QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) + " - " + aMessage);
  };
  // Must come before TSliceConnection::Instance() is used, so that the export parameters are read
  // from the named file.
  if (!LConfig.isNull()) TSliceConnection::SetConfigFile(LConfig);
  const QString LFileName = QFileInfo(LOutput).absoluteFilePath();
  QList<TMaskSuggestion> LSuggestions;
  QString LOrigin;
  try {
    std::optional<TDocument> LDocument;
    if (!LDoc.isNull()) {
      // Only an explicit --docs file must exist; without it, the default documents file is loaded.
      if (!LDocs.isNull() && !QFileInfo::exists(LDocs))
        throw TCorvaneError("Arquivo de documentos nao encontrado: " + LDocs);
      const TDocumentRegistry LRegistry = TDocumentRegistry::Load(LDocs.isNull() ? TDocumentRegistry::DefaultFile() : LDocs);
      const TDocument* LFound = LRegistry.Find(LDoc);
      if (!LFound) throw TCorvaneError("Documento desconhecido: " + LDoc + " (veja corvane-cli docs)");
      LDocument = *LFound;
    }
    const QString LParameters = TSliceConnection::Instance().ExportParameters();
    LLog(QStringLiteral("Conectando ao banco de origem..."));
    TDbConnection LConnection;
    OpenSource(LConnection, LParameters, TSliceConnection::ConfigFile());
    TMaskSuggestRequest LRequest;
    if (LDocument) {
      // The document's tables and every table their foreign keys reach, as its export would.
      const TDocument LNamed = LDocument->Named(LConnection);
      LRequest.Tables = LNamed.Tables();
      LRequest.Parents = LNamed.Dependencies;
      LRequest.Relations += LNamed.MaskLinks();
      LOrigin = "documento " + LNamed.Name + " (" + LRequest.Tables.join(QStringLiteral(", ")) +
                (LRequest.Parents ? QStringLiteral(" e as tabelas de que dependem)") : QStringLiteral(")"));
    } else {
      TTypedNames LNames(LConnection);
      // Each typed name is turned into the database's own table name, and those names appear in
      // the origin text.
      for (const QString& LTable : std::as_const(LTables)) LRequest.Tables << LNames.Table(LTable);
      LOrigin = LTables.isEmpty() ? QStringLiteral("todas as tabelas do banco")
                                  : "tabelas " + LRequest.Tables.join(QStringLiteral(", "));
    }
    LLog("Lendo o catalogo e ate " + QString::number(LRequest.Sample) + " registros de cada tabela: " + LOrigin + "...");
    // The suggestion only reads, so the transaction is rolled back and nothing is ever committed
    // to the source.
    LConnection.StartTransaction();
    LSuggestions = SuggestMaskRules(LConnection, LRequest);
    LConnection.Rollback();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier rules file as it was.
    QSaveFile LFile(LFileName);
    const QByteArray LText = MaskRulesText(LSuggestions, LOrigin);
    if (!LFile.open(QIODevice::WriteOnly) || LFile.write(LText) != LText.size() || !LFile.commit())
      throw TCorvaneError("Nao foi possivel gravar o arquivo " + LFileName + ": " + SystemText(LFile.errorString()));
  } catch (const TCorvaneError& aError) {
    // The shared connection is released on the failure path too, before the error is printed.
    TSliceConnection::Release();
    Print(stderr, "ERRO: " + OutcomeMessage(aError));
    return 1;
  }
  TSliceConnection::Release();
  // Adding a bool counts the sure rules as 0 or 1 each. With 5 suggestions of which 3 are sure,
  // the summary reads "3 regras e 2 colunas duvidosas".
  int LSure = 0;
  for (const TMaskSuggestion& LSuggestion : std::as_const(LSuggestions)) {
    LSure += LSuggestion.Sure;
    LLog((LSuggestion.Sure ? QString() : QStringLiteral("(duvidosa) ")) +
         Masking::ColumnName(LSuggestion.Table, LSuggestion.Column) + "=" + MaskKindName(LSuggestion.Kind) + ": " +
         LSuggestion.Reason);
  }
  // The summary goes to stdout even with --quiet, which silences only the log lines.
  Print(stdout, QString::number(LSure) + " regras e " + QString::number(LSuggestions.size() - LSure) +
                    " colunas duvidosas (comentadas) gravadas em: " + LFileName);
  return 0;
}

}  // namespace Corvane::Cli
