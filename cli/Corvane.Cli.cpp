// corvane-cli: the slice exports of the desktop program for scripts and support work.
// Exit status: 0 success, 1 the export failed (no file written), 2 bad command line, 3 a masked
// script written with personal data found outside the rules, 128 plus the signal's number when
// SIGINT, SIGTERM or SIGHUP stopped the run (130, 143, 129).
#include "Corvane.CliArguments.h"
#include "Corvane.CliShow.h"
#include "Corvane.CliMaskSuggest.h"
#include "Corvane.Connection.h"
#include "Corvane.ConnectionErrors.h"
#include "Corvane.DocumentSearch.h"
#include "Corvane.Documents.h"
#include "Corvane.Errors.h"
#include "Corvane.ExportTask.h"
#include "Corvane.Exporter.h"
#include "Corvane.KeyHint.h"
#include "Corvane.Literals.h"
#include "Corvane.MaskCatalog.h"
#include "Corvane.Masking.h"
#include "Corvane.ReplayTask.h"
#include "Corvane.Replayer.h"
#include "Corvane.SchemaTarget.h"
#include "Corvane.SettingsFolder.h"
#include "Corvane.Scenario.NFSe.h"
#include "Corvane.Scenario.NotaFiscal.h"
#include "Corvane.StopSignals.h"
#include "Corvane.TypedNames.h"
#include "Corvane.Version.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QTime>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <unistd.h>

using namespace Corvane;
using namespace Corvane::Cli;

namespace {

enum TExit { exOk = 0, exFailed = 1, exUsage = 2, exPersonalData = 3 };

// The stop request of this process's one run, set by the signal watcher.
const TCancellationPtr GStop = std::make_shared<TCancellation>();

// The exit status of a run that a signal stopped.
int StoppedExit() { return 128 + (Cli::StopSignal() ? Cli::StopSignal() : SIGINT); }

// On a terminal the row lines of a run become one line rewritten in place: rows written,
// tables met and the time since the run began. Any other line ends it first.
class TProgressLine {
public:
  TProgressLine() { FTimer.start(); }
  bool FEnabled = false;
  QString FVerb = QStringLiteral(" registros gravados, ");  // a dry run checks, it writes nothing

  // True when aMessage was a row line and is shown in place.
  bool Take(const QString& aMessage) {
    static const QString LPrefix = QStringLiteral("Registro ");
    // The walk's steps from row to row come as often as rows do: folded in as well.
    static const QString LStep = QStringLiteral("Consultando registros relacionados em ");
    if (FEnabled && aMessage.startsWith(LStep)) {
      if (!FShown || !FLastDraw.isValid() || FLastDraw.elapsed() >= 100) Draw();
      return true;
    }
    if (!FEnabled || !aMessage.startsWith(LPrefix)) return false;
    const qsizetype LColon = aMessage.indexOf(u':');
    if (LColon < 0) return false;
    ++FRows;
    // "Registro N: TABLE exportado." or, replaying, "Registro N: TABLE | KEY=... - state."
    QString LTable = aMessage.mid(LColon + 2);
    const qsizetype LBar = LTable.indexOf(QStringLiteral(" | "));
    LTable = LBar >= 0 ? LTable.left(LBar) : LTable.section(u' ', 0, 0);
    FTables.insert(LTable);
    if (FShown && FLastDraw.isValid() && FLastDraw.elapsed() < 100) return true;
    Draw();
    return true;
  }
  // Ends the line in place, leaving its last state on screen.
  void End() {
    if (!FShown) return;
    Draw();
    std::fputc('\n', stderr);
    std::fflush(stderr);
    FShown = false;
  }

private:
  void Draw() {
    const qint64 LSeconds = FTimer.elapsed() / 1000;
    const QString LLine = QString::number(FRows) + FVerb + QString::number(FTables.size()) +
                          " tabelas, " + QString::asprintf("%lld:%02lld", LSeconds / 60, LSeconds % 60) +
                          " decorridos";
    const QByteArray LBytes = ("\r\033[K" + LLine).toUtf8();
    std::fwrite(LBytes.constData(), 1, static_cast<size_t>(LBytes.size()), stderr);
    std::fflush(stderr);
    FShown = true;
    FLastDraw.start();
  }

  qint64 FRows = 0;
  QSet<QString> FTables;
  QElapsedTimer FTimer;
  QElapsedTimer FLastDraw;
  bool FShown = false;
};

TProgressLine GProgressLine;

// Whatever a line carries (keys, names, server messages), it stays one harmless line.
void Write(FILE* aStream, const QString& aLine) {
  GProgressLine.End();
  const QByteArray LBytes = (PrintableText(aLine) + u'\n').toUtf8();
  std::fwrite(LBytes.constData(), 1, static_cast<size_t>(LBytes.size()), aStream);
  std::fflush(aStream);
}

void Log(const QString& aMessage) {
  if (GProgressLine.Take(aMessage)) return;
  Write(stderr, QTime::currentTime().toString("hh:mm:ss") + " - " + aMessage);
}

// The NFSID check of the main window: a whole signed 64-bit number above zero.
std::optional<qint64> ParseNFSID(const QString& aText) {
  bool LOk = false;
  const qint64 LValue = TrimBlanks(aText).toLongLong(&LOk, 10);
  if (!LOk || LValue <= 0) return std::nullopt;
  return LValue;
}

QString UnreachedMessage(const TCommand& aCommand, const TDocumentRelation& aTyped) {
  return "--related " + aTyped.Text + " nunca seria percorrido: PARENT " + aTyped.Parent + " nao e a tabela " +
         (aCommand.Name == "replay" ? QStringLiteral("do registro principal do script") : QStringLiteral("de --table")) +
         " nem o CHILD de outro --related (maiusculas e minusculas contam)";
}

// The exporter walks a relation only from rows of its PARENT table reached as root or child
// rows: a relation that no chain from the root table reaches would be left out silently.
void CheckRelationsReachable(const TCommand& aCommand, const QString& aRoot) {
  if (const TDocumentRelation* LUnreached = UnreachedRelation(aRoot, aCommand.Related))
    throw TUsageError(UnreachedMessage(aCommand, *LUnreached));
}

// What every spelling of a typed name has in common: quotes taken off, case aside.
QString LooseName(const QString& aTyped) {
  const QString LTyped = aTyped.trimmed();
  if (LTyped.size() >= 2 && LTyped.startsWith(u'"') && LTyped.endsWith(u'"'))
    return LTyped.mid(1, LTyped.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\"")).toUpper();
  return LTyped.toUpper();
}

// A replay's relations against the script's root table, which has the name the database gives
// it. Before connecting (aResolved null), names are compared as any spelling of them could
// resolve; once the target resolves them as the export does, exactly. Empty when every
// relation is reached, else the message.
QString UnreachedReplayRelation(const TCommand& aCommand, const QString& aRoot,
                                const QList<TReplayRelation>* aResolved) {
  QList<TDocumentRelation> LNamed = aCommand.Related;
  for (qsizetype I = 0; I < LNamed.size(); ++I) {
    LNamed[I].Parent = aResolved ? aResolved->at(I).Parent : LooseName(LNamed[I].Parent);
    LNamed[I].Child = aResolved ? aResolved->at(I).Child : LooseName(LNamed[I].Child);
  }
  const TDocumentRelation* LUnreached = UnreachedRelation(aResolved ? aRoot : LooseName(aRoot), LNamed);
  if (!LUnreached) return {};
  return UnreachedMessage(aCommand, aCommand.Related[LUnreached - LNamed.constData()]);
}

// The typed names of an export as the database has them; a key column the table does not have
// is named before any row is read.
TCommand ResolveNames(TDbConnection& aConnection, const TCommand& aCommand) {
  TCommand LCommand = aCommand;
  TTypedNames LNames(aConnection);
  LCommand.Table = LNames.Table(aCommand.Table);
  const bool LTableFound = !LNames.Columns(LCommand.Table).isEmpty();
  for (auto& LKey : LCommand.Keys) {
    LKey.first = LNames.Column(LCommand.Table, LKey.first);
    if (LTableFound && !LNames.Columns(LCommand.Table).contains(LKey.first))
      throw TCorvaneError("Campo " + LKey.first + " nao existe na tabela " + LCommand.Table + ".");
  }
  for (TDocumentRelation& LRelated : LCommand.Related) {
    LRelated.Parent = LNames.Table(LRelated.Parent);
    LRelated.Child = LNames.Table(LRelated.Child);
    LRelated.ForeignKeys = LNames.ColumnList(LRelated.Child, LRelated.ForeignKeys);
    LRelated.ParentKeys = LNames.ColumnList(LRelated.Parent, LRelated.ParentKeys);
  }
  for (TDocumentReference& LReference : LCommand.References) {
    LReference.Parent = LNames.Table(LReference.Parent);
    LReference.Child = LNames.Table(LReference.Child);
    LReference.Columns = LNames.ColumnList(LReference.Child, LReference.Columns);
    LReference.ParentColumns = LNames.ColumnList(LReference.Parent, LReference.ParentColumns);
  }
  return LCommand;
}

// One export as the background task runs it: a connection of its own from the parameter list,
// no login dialog, silent, read-only snapshot transactions; the connection is gone before the
// outcome is reported.
// The failures that an option of the export command gets past, with the line that says so.
QString OptionHint(const TCommand& aCommand, const QString& aError) {
  if (aCommand.Name != "export") return {};
  if (!aCommand.DeferCycles && aError.startsWith("Dependencia ciclica encontrada em "))
    return QStringLiteral("Dica: --defer-cycles grava os registros do ciclo e os completa depois.");
  if (!aCommand.SkipArrays && aError.startsWith("Campo ARRAY ainda nao suportado: "))
    return QStringLiteral("Dica: --skip-arrays deixa os campos ARRAY de fora do script.");
  return {};
}

// Runs aWork; the message of the error that ends it, or nothing when it succeeds.
QString FailureOf(const std::function<void()>& aWork) {
  try {
    aWork();
    return {};
  } catch (const TCorvaneError& aError) {
    return OutcomeMessage(aError);
  } catch (const std::exception& aError) {
    const QString LMessage = QString::fromUtf8(aError.what());
    return LMessage.isEmpty() ? QStringLiteral("Falha inesperada.") : LMessage;
  }
}

// aExplain, when given, is asked after a failure for a message that says more than the
// export's own (a value that is not the key but what the customer reads); empty keeps it.
int RunExport(const TCommand& aCommand, const TSliceExporterFactory& aFactory,
              const std::function<QString()>& aExplain = {}) {
  // Personal data outside the rules is said even with --quiet, and sets the exit status, so
  // that whoever ships the script is told.
  bool LOutsideRules = false;
  const TSliceProgress LProgress = [&](const QString& aMessage) {
    const bool LOutside = aMessage.startsWith(Masking::OutsideRulesWarning());
    LOutsideRules = LOutsideRules || LOutside;
    if (!aCommand.Quiet)
      Log(aMessage);
    else if (LOutside)
      Write(stderr, aMessage);
  };
  auto LReport = [&](const QString& aMessage) {
    if (!aCommand.Quiet) Log(aMessage);
  };
  const QString LFileName = QFileInfo(aCommand.Output).absoluteFilePath();
  const QString LError = FailureOf([&] {
    // The rules are read before connecting: a bad file fails at once.
    TMaskRulesPtr LMask = aCommand.Mask.isNull() ? TMaskRulesPtr() : TMaskRules::Load(aCommand.Mask);
    if (LMask && aCommand.MaskStrict) LMask = LMask->WithStrict(true);
    const QString LParameters = TSliceConnection::Instance().ExportParameters();
    LReport("Conectando ao banco de origem...");
    ISliceExporterPtr LExporter;
    {
      TDbConnection LConnection;
      LConnection.SetCancellation(GStop);
      OpenSource(LConnection, LParameters, TSliceConnection::ConfigFile());
      GStop->Check(CExportStopped);
      LReport("Conexao estabelecida. Gerando script...");
      LExporter = aFactory(&LConnection);
      if (LMask) LExporter->Masking(LMask);
      if (aCommand.WithSchema) LExporter->WithSchema(true);
      if (LMask || !aCommand.Quiet) LExporter->Progress(LProgress);
      LExporter->Cancellation(GStop);
      LExporter->SaveToFile(LFileName);
    }
    LExporter.reset();
  });
  TSliceConnection::Release();
  if (!LError.isEmpty() && GStop->Requested()) {
    Write(stderr, CExportStopped + " Nenhum arquivo foi gravado.");
    return StoppedExit();
  }
  const QString LExplained = LError.isEmpty() || !aExplain ? QString() : aExplain();
  if (!LExplained.isEmpty()) {
    for (const QString& LLine : QString("ERRO: " + LExplained).split(u'\n')) Write(stderr, LLine);
    return exFailed;
  }
  if (!LError.isEmpty()) {
    Write(stderr, "ERRO: " + LError);
    const QString LHint = OptionHint(aCommand, LError);
    if (!LHint.isEmpty()) Write(stderr, LHint);
    return exFailed;
  }
  Write(stdout, "Script gerado em: " + LFileName);
  return LOutsideRules ? exPersonalData : exOk;
}

// The tables of both scenarios, or with aAll every table of the database (what the shell's
// completion offers after --table).
int ListTables(bool aAll) {
  QStringList LTables;
  const QString LError = FailureOf([&] {
    TDbConnection& LConnection = TSliceConnection::Instance().Connection();
    if (aAll) {
      LConnection.StartTransaction();
      for (const QList<TValue>& LRow : Masking::ReadRows(
               LConnection, QStringLiteral("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE "
                                           "COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$VIEW_BLR IS NULL ORDER BY 1")))
        LTables << Masking::TextOf(LRow.value(0));
      LConnection.Rollback();
      return;
    }
    TNFSeSlice::Configure(&LConnection)->ListTables(&LTables);
    TNotaFiscalSlice::Configure(&LConnection)->ListTables(&LTables);
  });
  TSliceConnection::Release();
  if (!LError.isEmpty()) {
    Write(stderr, "ERRO: " + LError);
    return exFailed;
  }
  for (const QString& LTable : LTables) Write(stdout, LTable);
  Write(stdout, "Total: " + QString::number(LTables.size()));
  return exOk;
}

// The documents: the built-in ones and those of --docs FILE (which must exist) or of
// documentos.ini beside the program (which may be missing). A bad file is reported; nothing.
std::optional<TDocumentRegistry> LoadDocuments(const TCommand& aCommand) {
  try {
    if (!aCommand.Docs.isNull() && !QFileInfo::exists(aCommand.Docs))
      throw TCorvaneError("Arquivo de documentos nao encontrado: " + aCommand.Docs);
    return TDocumentRegistry::Load(aCommand.Docs.isNull() ? TDocumentRegistry::DefaultFile() : aCommand.Docs);
  } catch (const TCorvaneError& aError) {
    Write(stderr, "ERRO: " + aError.Message());
    return std::nullopt;
  }
}

int ListDocuments(const TDocumentRegistry& aRegistry) {
  for (const TDocument& LDocument : aRegistry.Documents()) {
    Write(stdout, LDocument.Name + (LDocument.BuiltIn ? QStringLiteral(" (embutido)") : QString()) + ": " +
                      LDocument.Title);
    Write(stdout, "  tabela " + LDocument.Table + ", chave " + LDocument.Keys.join(QLatin1String(", ")) +
                      (LDocument.Search.isEmpty() ? QString() : ", busca " + LDocument.Search.join(QLatin1String(", "))));
    Write(stdout, "  tabelas: " + LDocument.Tables().join(QLatin1String(", ")));
    QStringList LReferences;
    for (const TDocumentReference& LReference : LDocument.References) LReferences << LReference.Text;
    if (!LReferences.isEmpty()) Write(stdout, "  referencias: " + LReferences.join(QLatin1String("; ")));
  }
  Write(stdout, "Total: " + QString::number(aRegistry.Documents().size()));
  return exOk;
}

// What exports aDocument on the command line: "nfse", "nota" or "doc NAME".
QString CommandOf(const TDocument& aDocument) {
  if (aDocument.BuiltIn) return aDocument.Table == TDocumentRegistry::NFSe().Table ? QStringLiteral("nfse") : QStringLiteral("nota");
  return "doc " + aDocument.Name;
}

// After a failed export of a document by its keys (a built-in one, or one of the documents file
// with search columns and a key of one column): the first value that is not the key of a row,
// said as what it is when the customer reads it in a search column ("202400000123 nao e um
// NFSID ... e o NUMERO_NFSE de ..."), or as no key nor printed value when its type cannot be the
// key's. Empty when every value is a key, or when the export's own message says enough (a key of
// the right type that no row has nor any search column holds).
QString ExplainKeys(const TDocument& aDocument, const QStringList& aValues, bool aSayNone = true) {
  if (aDocument.Search.isEmpty() || aDocument.Keys.size() != 1) return {};
  QString LMessage;
  const QString LError = FailureOf([&] {
    TDbConnection& LConnection = TSliceConnection::Instance().Connection();
    // The file's names as the database has them (pedres for PEDRES).
    const TDocument LDocument = aDocument.Named(LConnection);
    for (const QString& LValue : aValues) {
      if (TrimBlanks(LValue).isEmpty()) continue;
      const TKeyLookup LLookup = LookUpKey(LConnection, LDocument, LValue);
      if (LLookup.Found || (LLookup.Valid && LLookup.Printed.isEmpty())) continue;
      const QString LKey = LDocument.Keys.value(0);
      const QString LNoun =
          LDocument.Table == TDocumentRegistry::NFSe().Table ? LDocument.Name : QStringLiteral("nota fiscal");
      const QString LNot = LValue + " nao e um " + LKey +
                           (LDocument.BuiltIn ? " (o codigo interno da " + LNoun + ")"
                                              : " (o codigo interno do documento " + LDocument.Name + ")");
      if (LLookup.Printed.isEmpty()) {
        if (!aSayNone) continue;
        LMessage = LNot + " nem " + LDocument.Search.join(QStringLiteral(", ")) +
                   (LDocument.BuiltIn ? " de uma " + LNoun : " de um registro de " + LDocument.Table) +
                   ". Para achar pelo que o cliente le: corvane-cli " + CommandOf(aDocument) +
                   " --by COLUNA=VALOR -o FILE (colunas: " + LDocument.Search.join(QStringLiteral(", ")) + ").";
        return;
      }
      QStringList LParts;
      for (const TColumnMatches& LColumn : LLookup.Printed)
        LParts << LColumn.Column + " de " +
                      (LColumn.Matches.size() == 1 ? QStringLiteral("1 registro")
                                                   : (LColumn.Matches.size() > CMostMatches ? "mais de " + QString::number(CMostMatches)
                                                                                            : QString::number(LColumn.Matches.size())) +
                                                         " registros") +
                      ":\n" + MatchLines(LColumn.Matches);
      const TColumnMatches& LFirst = LLookup.Printed.first();
      // Quoted when it has blanks, so that the command can be copied as it is.
      QString LBy = LFirst.Column + "=" + LValue;
      if (LValue.contains(u' ')) LBy = u'"' + LBy + u'"';
      LMessage = LNot + "; e " + LParts.join(QStringLiteral("\ne ")) + "\nExporte pelo que o cliente le com corvane-cli " +
                 CommandOf(aDocument) + " --by " + LBy + " -o FILE" +
                 (LFirst.Matches.size() == 1 ? QString(" (ou pela chave: corvane-cli " + CommandOf(aDocument) + " " +
                                                       LFirst.Matches.first().Keys.value(0).TextForm() + ")")
                                             : QString()) +
                 ".";
      return;
    }
  });
  TSliceConnection::Release();
  return LError.isEmpty() ? LMessage : QString();
}

// A document found by its search columns: one row is exported; none is a failure that says
// what was looked for; several are listed (their keys and the columns searched) and exit 2.
int ExportFoundDocument(const TCommand& aCommand, const TDocument& aDocument) {
  QList<TDocumentMatch> LMatches;
  const QString LError = FailureOf([&] {
    TDbConnection& LConnection = TSliceConnection::Instance().Connection();
    LMatches = SearchDocument(LConnection, aDocument.Named(LConnection), aCommand.By);
  });
  TSliceConnection::Release();
  if (!LError.isEmpty()) {
    Write(stderr, "ERRO: " + LError);
    return exFailed;
  }
  if (LMatches.isEmpty()) {
    Write(stderr, "ERRO: Nenhum registro de " + aDocument.Table + " com " + SearchText(aCommand.By) + ".");
    return exFailed;
  }
  if (LMatches.size() > 1) {
    for (qsizetype I = 0; I < LMatches.size() && I < CMostMatches; ++I) Write(stdout, "  " + LMatches[I].Shown);
    Write(stderr, "ERRO: " + (LMatches.size() > CMostMatches ? "mais de " + QString::number(CMostMatches)
                                                                : QString::number(LMatches.size())) +
                      " registros de " + aDocument.Table + " com " + SearchText(aCommand.By) +
                      ": exporte um deles pela chave (corvane-cli " + CommandOf(aDocument) + " " +
                      (aDocument.BuiltIn ? aDocument.Keys.join(u' ') : QStringLiteral("VALOR...")) + ").");
    return exUsage;
  }
  const QList<TValue> LKey = LMatches.first().Keys;
  if (!aCommand.Quiet) Log("Iniciando " + aDocument.Name + " " + LMatches.first().Shown + ". Aguarde...");
  return RunExport(aCommand, [aDocument, LKey](TDbConnection* aConnection) { return aDocument.Exporter(aConnection, LKey); });
}

// One document of the registry, its key values given in the order of its Chave and read as
// the columns' types, as --key reads them.
int ExportDocument(const TCommand& aCommand, const TDocumentRegistry& aRegistry) {
  if (aCommand.Positional.isEmpty()) throw TUsageError("informe o documento e os valores da chave");
  const TDocument* LFound = aRegistry.Find(aCommand.Positional.first());
  if (!LFound) {
    Write(stderr, "ERRO: Documento desconhecido: " + aCommand.Positional.first() + " (veja corvane-cli docs)");
    return exUsage;
  }
  const TDocument LDocument = *LFound;
  const QStringList LValues = aCommand.Positional.mid(1);
  if (!aCommand.By.isEmpty()) {
    if (!LValues.isEmpty()) throw TUsageError("use --by ou os valores da chave, nao ambos");
    if (aCommand.Output.isEmpty()) throw TUsageError("informe o arquivo de saida com -o FILE");
    return ExportFoundDocument(aCommand, LDocument);
  }
  // Values in groups of the key's size: each group is one document of the script.
  if (LValues.isEmpty() || LValues.size() % LDocument.Keys.size() != 0)
    throw TUsageError("o documento " + LDocument.Name + " espera " + QString::number(LDocument.Keys.size()) +
                      " valor(es) de chave por documento: " + LDocument.Keys.join(QLatin1String(", ")));
  if (aCommand.Output.isEmpty()) throw TUsageError("informe o arquivo de saida com -o FILE");
  if (!aCommand.Quiet) Log("Iniciando " + LDocument.Name + " " + LValues.join(QLatin1Char(' ')) + ". Aguarde...");
  return RunExport(aCommand, [LDocument, LValues](TDbConnection* aConnection) {
    return LDocument.Exporter(aConnection, LValues);
  }, [LDocument, LValues] { return ExplainKeys(LDocument, LValues); });
}

// The settings beside the executable name the customer's database, the source: a replay
// writes there only when --allow-source says the user means it. A dry run writes nothing
// (sequences aside) and stays allowed. False when refused, after saying why.
bool TargetIsNotSource(const TCommand& aCommand) {
  QString LSource, LTarget;
  try {
    LSource = TSliceConnection::ParametersOf(aCommand.SourceConfig);
    LTarget = TSliceReplayTask::ParametersOf(aCommand.Config);
  } catch (...) {
    // Without source settings there is nothing to mistake the target for; a target that
    // cannot be read is reported where the replay reads it.
    return true;
  }
  if (aCommand.AllowSource || !SameDatabase(LSource, LTarget)) return true;
  const QString LWhere = DatabaseShown(LTarget) + " (" + QDir::toNativeSeparators(aCommand.SourceConfig) + ")";
  if (aCommand.DryRun) {
    Write(stderr, "AVISO: o destino e o proprio banco de origem, " + LWhere +
                      ": a simulacao nao grava registros, mas sequencias usadas por gatilhos podem avancar.");
    return true;
  }
  Write(stderr, "ERRO: o destino e o proprio banco de origem, " + LWhere +
                    ": informe a configuracao de um banco de suporte com --config, ou --allow-source se a "
                    "intencao e mesmo gravar na origem.");
  return false;
}

// The replay of a script on the target of the settings: the script is checked before any
// connection, the connection speaks UTF8 (the script's encoding), and the outcome ends with
// the one summary line.
int Replay(const TCommand& aCommand) {
  const QString LFileName = aCommand.Positional.first();
  // Read as the viewer reads it: a failing record is then told with why it came.
  std::optional<TScriptModel> LScript;
  try {
    LScript = TScriptModel::ReadFile(LFileName);
  } catch (const TCorvaneError& aError) {
    Write(stderr, "ERRO: " + aError.Message());
    return exUsage;
  }
  // The document's relations: those given, else those of the document named by --doc, else
  // those of the one document whose root table is the script's root record's.
  const QString LRoot = LScript->Script().RootTable();
  QList<TReplayRelation> LRelations;
  for (const TDocumentRelation& LRelated : aCommand.Related)
    LRelations.append(TReplayRelation{LRelated.Parent, LRelated.Child, LRelated.ForeignKeys, LRelated.ParentKeys,
                                      LRelated.Filter});
  if (!aCommand.Doc.isNull() && !aCommand.Related.isEmpty()) throw TUsageError("use --doc ou --related, nao ambos");
  if (LRelations.isEmpty()) {
    const std::optional<TDocumentRegistry> LRegistry = LoadDocuments(aCommand);
    if (!LRegistry) return exUsage;
    if (!aCommand.Doc.isNull()) {
      const TDocument* LDocument = LRegistry->Find(aCommand.Doc);
      if (!LDocument) {
        Write(stderr, "ERRO: Documento desconhecido: " + aCommand.Doc + " (veja corvane-cli docs)");
        return exUsage;
      }
      if (!NamesTable(LDocument->Table, LRoot)) {
        Write(stderr, "ERRO: O script e de " + LRoot + ", e o documento " + LDocument->Name + " e de " +
                          LDocument->Table + ".");
        return exUsage;
      }
      LRelations = LDocument->ReplayRelations();
    } else {
      const QList<const TDocument*> LDocuments = LRegistry->ByRoot(LRoot);
      if (LDocuments.size() == 1) {
        LRelations = LDocuments.first()->ReplayRelations();
      } else if (LDocuments.size() > 1 && aCommand.Mirror) {
        QStringList LNames;
        for (const TDocument* LDocument : LDocuments) LNames << LDocument->Name;
        Write(stderr, "ERRO: Varios documentos tem a tabela " + LRoot + " (" + LNames.join(", ") +
                          "): informe qual com --doc para usar --mirror.");
        return exUsage;
      }
    }
  } else if (const QString LUnreached = UnreachedReplayRelation(aCommand, LRoot, nullptr); !LUnreached.isEmpty()) {
    Write(stderr, "corvane-cli: " + LUnreached);
    return exUsage;
  }
  if (LRelations.isEmpty() && aCommand.Mirror) {
    Write(stderr, "ERRO: as relacoes do documento de " + LRoot +
                      " nao sao conhecidas: informe-as com --related para usar --mirror.");
    return exUsage;
  }
  if (!TargetIsNotSource(aCommand)) return exUsage;
  GProgressLine.FVerb = aCommand.DryRun ? QStringLiteral(" registros conferidos, ") : GProgressLine.FVerb;
  const TSliceProgress LProgress = aCommand.Quiet ? TSliceProgress() : TSliceProgress(&Log);
  TReplayResult LResult;
  QString LCreated;  // what became of a database created for the replay
  QString LUnreached;
  const QString LError = FailureOf([&] {
    QString LParameters = TSliceConnection::Instance().ExportParameters();
    TSliceConnection::Release();
    std::optional<TSchemaTarget> LTarget;
    if (aCommand.Create) {
      LTarget.emplace(LFileName, LScript->Script(), LParameters, GStop, LProgress);
      LTarget->Create();
    }
    try {
      if (LProgress) LProgress("Conectando ao banco de destino...");
      TDbConnection LConnection;
      LConnection.SetCancellation(GStop);
      TSliceReplayer::OpenTarget(LConnection, LParameters, TSliceConnection::ConfigFile());
      TSliceReplayer LReplayer(LConnection);
      LReplayer.DryRun(aCommand.DryRun).Mirror(aCommand.Mirror).SkipMissingColumns(aCommand.SkipMissingColumns);
      const QList<TReplayRelation> LNamed = NamedRelations(LConnection, LRelations);
      if (!aCommand.Related.isEmpty()) {
        LUnreached = UnreachedReplayRelation(aCommand, LRoot, &LNamed);
        if (!LUnreached.isEmpty()) throw TCorvaneError(LUnreached);
      }
      LReplayer.Related(LNamed);
      LReplayer.Cancellation(GStop);
      if (LProgress) LReplayer.Progress(LProgress);
      LResult = LReplayer.Run(LScript->Script());
    } catch (...) {
      // The connection is gone: the database made for this replay can be dropped.
      if (LTarget) LCreated = LTarget->Abandon();
      throw;
    }
    if (LTarget) {
      LTarget->Keep();
      LCreated = "Banco criado a partir do schema do cliente: " + DatabaseShown(LParameters);
    }
  });
  TSliceConnection::Release();
  if (!LUnreached.isEmpty()) {
    Write(stderr, "corvane-cli: " + LUnreached);
    return exUsage;
  }
  if (!LError.isEmpty() && GStop->Requested() && !GStop->Committing()) {
    Write(stderr, LError.startsWith(CReplayStopped) ? LError : CReplayStopped);
    if (!LCreated.isEmpty()) Write(stderr, LCreated);
    return StoppedExit();
  }
  if (!LError.isEmpty()) {
    Write(stderr, "ERRO: " + LError);
    if (!LCreated.isEmpty()) Write(stderr, LCreated);
    const QString LReason = FailedRecordReason(*LScript, LError);
    if (!LReason.isEmpty()) Write(stderr, LReason);
    return exFailed;
  }
  for (const QString& LWarning : ReplayWarnings(LResult, !LRelations.isEmpty(), LRoot)) Write(stderr, LWarning);
  // --quiet hides the progress, never what the replay changes; a preview says what it would change.
  for (const TReplayTable& LTable : std::as_const(LResult.Tables)) {
    Write(stdout, ReplayTableLine(LTable, aCommand.Mirror, aCommand.DryRun));
    for (const TReplayChange& LChange : LTable.ChangedRows) {
      Write(stdout, (aCommand.DryRun ? QStringLiteral("  seria alterado: Registro ") : QStringLiteral("  alterado: Registro ")) +
                        QString::number(LChange.Record) + " (" + LChange.Description + ")");
      for (const TReplayColumnChange& LValue : LChange.Values)
        Write(stdout, "    " + LValue.Column + ": " + LValue.Old + " -> " + LValue.New);
    }
  }
  for (const TReplayTargetRow& LRow : std::as_const(LResult.TargetOnly))
    Write(stdout, (aCommand.Mirror ? (aCommand.DryRun ? QStringLiteral("  seria excluido: ") : QStringLiteral("  excluido: "))
                                   : QStringLiteral("  somente no destino: ")) +
                      LRow.Description);
  if (aCommand.DryRun) {
    QStringList LMoved;
    for (const TReplaySequence& LSequence : std::as_const(LResult.Sequences))
      LMoved << LSequence.Name + " " + QString::number(LSequence.Before) + " -> " + QString::number(LSequence.After);
    if (!LResult.Autonomous.isEmpty())
      Write(stdout, "Simulacao (--dry-run): os registros do script nao foram gravados no destino, mas gatilhos com "
                    "transacao autonoma podem ter gravado nele durante a simulacao, e o rollback nao desfaz: " +
                        LResult.Autonomous.join(", ") +
                        (LMoved.isEmpty() ? QString() : "; sequencias movidas: " + LMoved.join(", ")) + ".");
    else if (LMoved.isEmpty())
      Write(stdout, QStringLiteral("Simulacao (--dry-run): nada foi gravado no destino."));
    else
      Write(stdout, "Simulacao (--dry-run): nenhum registro foi gravado no destino, mas sequencias movidas durante a "
                    "simulacao nao voltam com o rollback: " + LMoved.join(", ") + ".");
  }
  // A stop that came once the commit had started let it finish: say so, plainly.
  if (LResult.Committed && GStop->Requested())
    Write(stderr, QStringLiteral("Interrupcao recebida durante a confirmacao: a transacao foi confirmada e todos os "
                                 "registros foram gravados no destino."));
  if (!LCreated.isEmpty()) Write(stdout, LCreated);
  Write(stdout, ReplaySummary(LResult, aCommand.Mirror, aCommand.DryRun));
  return exOk;
}

int Run(const QStringList& aArguments) {
  if (aArguments.isEmpty()) throw TUsageError("informe um comando");
  const QString LName = aArguments.first();
  if (LName == "--help" || LName == "-h" || (LName == "help" && aArguments.size() < 2)) {
    std::fputs(CUsage, stdout);
    std::fputs("\n", stdout);
    std::fputs(CSettingsFolderHelp, stdout);
    return exOk;
  }
  if (LName == "--version") {
    Write(stdout, QStringLiteral("corvane-cli ") + QLatin1String(CVersion));
    return exOk;
  }
  // "COMMAND --help" (or "help COMMAND"): that command's part of the usage.
  if (CCommands.contains(LName) && (aArguments.contains(QStringLiteral("--help")) || aArguments.contains(QStringLiteral("-h")))) {
    std::fputs(CommandHelp(LName).toUtf8().constData(), stdout);
    return exOk;
  }
  if (LName == "help" && aArguments.size() == 2 && CCommands.contains(aArguments[1])) {
    std::fputs(CommandHelp(aArguments[1]).toUtf8().constData(), stdout);
    return exOk;
  }
  // show reads a script alone: no settings, no database.
  if (LName == "show") return Cli::RunShow(aArguments.mid(1));
  if (LName == "mask-suggest") return Cli::MaskSuggest(aArguments.mid(1));
  if (LName != "nfse" && LName != "nota" && LName != "tables" && LName != "export" && LName != "replay" &&
      LName != "docs" && LName != "doc")
    throw TUsageError("comando desconhecido: " + LName);

  TCommand LCommand = ParseArguments(aArguments);
  if (LCommand.MaskStrict && LCommand.Mask.isNull()) throw TUsageError("--mask-strict precisa de --mask FILE");
  LCommand.SourceConfig = TSliceConnection::ConfigFile();
  // A pipe or a file gets every line; a person at a terminal gets the line in place.
  GProgressLine.FEnabled = !LCommand.Verbose && isatty(fileno(stderr));
  if (!LCommand.Config.isNull()) {
    if (LCommand.Config.isEmpty()) throw TUsageError("--config sem arquivo");
    TSliceConnection::SetConfigFile(LCommand.Config);
  }

  if (LName == "tables") {
    RequirePositional(LCommand, 0, "");
    if (!LCommand.Output.isNull() || LCommand.Quiet) throw TUsageError("tables aceita apenas --config");
    return ListTables(LCommand.AllTables);
  }
  if (LName == "docs" || LName == "doc") {
    const std::optional<TDocumentRegistry> LRegistry = LoadDocuments(LCommand);
    if (!LRegistry) return exUsage;
    if (LName == "docs") {
      RequirePositional(LCommand, 0, "");
      if (!LCommand.Output.isNull() || LCommand.Quiet) throw TUsageError("docs aceita apenas --docs e --config");
      return ListDocuments(*LRegistry);
    }
    return ExportDocument(LCommand, *LRegistry);
  }
  if (LName == "replay") {
    RequirePositional(LCommand, 1, "o script");
    if (!LCommand.Output.isNull()) throw TUsageError("replay nao grava arquivo: -o nao se aplica");
    if (LCommand.Create && LCommand.DryRun)
      throw TUsageError("--create cria o banco e grava nele: nao combina com --dry-run");
    if (LCommand.Config.isNull()) throw TUsageError("informe o destino com --config TARGET.ini");
    return Replay(LCommand);
  }
  if (LCommand.Output.isEmpty()) throw TUsageError("informe o arquivo de saida com -o FILE");

  // Found by what the customer reads; a value given as the key is always the internal key.
  if ((LName == "nfse" || LName == "nota") && !LCommand.By.isEmpty()) {
    if (!LCommand.Positional.isEmpty()) throw TUsageError("use --by ou os valores da chave, nao ambos");
    return ExportFoundDocument(LCommand, LName == "nfse" ? TDocumentRegistry::NFSe() : TDocumentRegistry::NotaFiscal());
  }
  // Several identifiers make one script of several documents.
  if (LName == "nfse") {
    if (LCommand.Positional.isEmpty()) throw TUsageError("informe o NFSID");
    QList<qint64> LNFSIDs;
    for (const QString& LText : std::as_const(LCommand.Positional)) {
      const std::optional<qint64> LNFSID = ParseNFSID(LText);
      // The first is checked as the main window checks it; a later one is an argument out of place.
      if (!LNFSID && !LNFSIDs.isEmpty()) throw TUsageError("argumento inesperado: " + LText);
      if (!LNFSID) {
        // Not a number at all: perhaps what the customer reads (a CNPJ, an RPS series).
        const QString LExplained = ExplainKeys(TDocumentRegistry::NFSe(), {LText}, false);
        for (const QString& LLine :
             (LExplained.isEmpty() ? QStringLiteral("ERRO: Informe um NFSID válido.") : "ERRO: " + LExplained).split(u'\n'))
          Write(stderr, LLine);
        return exUsage;
      }
      LNFSIDs << *LNFSID;
    }
    QStringList LShown;
    for (const qint64 LValue : std::as_const(LNFSIDs)) LShown << QString::number(LValue);
    if (!LCommand.Quiet) Log("Iniciando NFSe " + LShown.join(u' ') + ". Aguarde...");
    return RunExport(LCommand, [LNFSIDs](TDbConnection* aConnection) {
      ISliceExporterPtr LExporter = TNFSeSlice::New(aConnection, LNFSIDs.first());
      for (qsizetype I = 1; I < LNFSIDs.size(); ++I) LExporter->AnotherRoot({TValue::Integer(LNFSIDs[I])});
      return LExporter;
    }, [LShown] { return ExplainKeys(TDocumentRegistry::NFSe(), LShown); });
  }
  if (LName == "nota") {
    if (LCommand.Positional.isEmpty()) throw TUsageError("informe o NOTANUM");
    QStringList LNotaNums;
    for (const QString& LText : std::as_const(LCommand.Positional)) {
      LNotaNums << TrimBlanks(LText);
      if (LNotaNums.last().isEmpty()) {
        Write(stderr, QStringLiteral("ERRO: Informe o NOTANUM."));
        return exUsage;
      }
    }
    if (!LCommand.Quiet) Log("Iniciando nota fiscal " + LNotaNums.join(u' ') + ". Aguarde...");
    return RunExport(LCommand, [LNotaNums](TDbConnection* aConnection) {
      ISliceExporterPtr LExporter = TNotaFiscalSlice::New(aConnection, LNotaNums.first());
      for (qsizetype I = 1; I < LNotaNums.size(); ++I) LExporter->AnotherRoot({TValue::Text(LNotaNums[I])});
      return LExporter;
    }, [LNotaNums] {
      // A number too long or not found says so already, with how the table writes its numbers.
      return ExplainKeys(TDocumentRegistry::NotaFiscal(), LNotaNums, false);
    });
  }

  // export
  RequirePositional(LCommand, 0, "");
  if (LCommand.Table.isEmpty()) throw TUsageError("informe a tabela com --table");
  if (LCommand.Keys.isEmpty()) throw TUsageError("informe ao menos um --key COLUMN=VALUE");
  CheckRelationsReachable(LCommand, LCommand.Table.trimmed());
  if (!LCommand.Quiet) Log("Iniciando " + LCommand.Table + ". Aguarde...");
  return RunExport(LCommand, [aTyped = LCommand](TDbConnection* aConnection) {
    const TCommand LCommand = ResolveNames(*aConnection, aTyped);
    ISliceExporterPtr LExporter = TSliceExporter::New(aConnection);
    LExporter->Table(LCommand.Table);
    const QList<TValue> LValues = KeyValuesOf(*aConnection, LCommand.Table.trimmed(), LCommand.Keys);
    for (qsizetype I = 0; I < LCommand.Keys.size(); ++I) LExporter->Key(LCommand.Keys[I].first, LValues[I]);
    for (const TDocumentRelation& LRelated : LCommand.Related)
      LExporter->IncludeRelated(LRelated.Parent, LRelated.Child, LRelated.ForeignKeys, LRelated.ParentKeys,
                                LRelated.Filter);
    for (const TDocumentReference& LReference : LCommand.References)
      LExporter->Reference(LReference.Child, LReference.Parent, LReference.Columns, LReference.ParentColumns);
    LExporter->Dependencies(LCommand.Dependencies);
    LExporter->DeferCycles(LCommand.DeferCycles);
    LExporter->SkipArrays(LCommand.SkipArrays);
    // Beyond the engine's defaults: every Firebird 3 value and chains of any length.
    LExporter->Booleans(true);
    LExporter->UnlimitedChains(true);
    return LExporter;
  });
}

}  // namespace

int main(int argc, char* argv[]) {
  Cli::BlockStopSignals();
  Cli::WatchStopSignals(GStop);
  QCoreApplication LApplication(argc, argv);
  QStringList LArguments = LApplication.arguments();
  LArguments.removeFirst();
  try {
    return Run(LArguments);
  } catch (const TUsageError& aError) {
    // One wrong argument is one line, and a pointer to the whole usage.
    Write(stderr, "corvane-cli: " + aError.Message());
    Write(stderr, QStringLiteral("Use corvane-cli --help para ver os comandos e as opcoes."));
    return exUsage;
  }
}
