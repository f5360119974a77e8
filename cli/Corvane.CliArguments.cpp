/*
 * Holds the command line of corvane-cli: the usage text, the help for one command cut out of that
 * text, and the parse of the arguments into a TCommand. CommandHelp reads CUsage back by its
 * layout, so the help text and the per-command help come from one source. ParseArguments walks the
 * arguments once. It sends each one either to the positional list or to an option, and accepts an
 * option only for the commands whose names allow it. Any mistake ends the parse with a
 * TUsageError. RequirePositional runs afterwards, on the finished TCommand, to check how many
 * positional arguments were given.
 */
#include "Corvane.CliArguments.h"

#include "Corvane.Errors.h"

#include <QRegularExpression>
#include <QSet>

namespace Corvane::Cli {

// CommandHelp depends on this layout. The "Uso:" line comes first, then the forms up to the first
// blank line, then the descriptions up to the next blank line, then the exit codes. Entries begin
// with exactly two spaces, and their continuations are indented deeper. Changing the indentation
// or the blank lines changes what each command's help shows.
const char* const CUsage =
    "Uso:\n"
    "  corvane-cli nfse NFSID... -o FILE [--mask FILE [--mask-strict]] [--with-schema] [--config FILE] [--quiet]\n"
    "  corvane-cli nota NOTANUM... -o FILE [--mask FILE [--mask-strict]] [--with-schema] [--config FILE] [--quiet]\n"
    "  corvane-cli nfse|nota --by COLUMN=VALUE [--by COLUMN=VALUE]... -o FILE [...]\n"
    "  corvane-cli tables [--config FILE] [--all]\n"
    "  corvane-cli export --table TABLE --key COLUMN=VALUE [--key COLUMN=VALUE]...\n"
    "                     [--related PARENT:CHILD:FK_COLUMNS:PARENT_COLUMNS[:FILTER]]...\n"
    "                     [--reference CHILD:PARENT:CHILD_COLUMNS:PARENT_COLUMNS]...\n"
    "                     [--no-dependencies] [--defer-cycles] [--skip-arrays]\n"
    "                     -o FILE [--mask FILE [--mask-strict]] [--with-schema] [--config FILE] [--quiet]\n"
    "  corvane-cli replay SCRIPT --config TARGET.ini [--create] [--dry-run] [--mirror] [--skip-missing-columns]\n"
    "                     [--allow-source] [--related PARENT:CHILD:FK_COLUMNS:PARENT_COLUMNS[:FILTER]]... [--doc NAME] [--docs FILE] [--quiet]\n"
    "  corvane-cli show SCRIPT [--table TABLE] [--key COLUMN=VALUE]... [--json | --resumo]\n"
    "  corvane-cli docs [--docs FILE]\n"
    "  corvane-cli doc NAME VALUE... -o FILE [--mask FILE [--mask-strict]] [--with-schema] [--docs FILE] [--config FILE] [--quiet]\n"
    "  corvane-cli doc NAME --by COLUMN=VALUE [--by COLUMN=VALUE]... -o FILE [...]\n"
    "  corvane-cli mask-suggest [--doc NAME [--docs FILE] | --table TABLE...] -o RULES.ini [--config FILE] [--quiet]\n"
    "  corvane-cli --help | --version\n"
    "\n"
    "  nfse     exporta a NFSe (NFSRES) de codigo interno NFSID\n"
    "  nota     exporta a nota fiscal propria (NOTAFI) de numero NOTANUM\n"
    "  tables   lista as tabelas contempladas pelos dois cenarios (--all: todas as tabelas do banco)\n"
    "  export   exporta um registro de qualquer tabela com os relacionamentos informados; nomes\n"
    "           sem aspas valem em qualquer caixa, campos BOOLEAN sao gravados como TRUE/FALSE e\n"
    "           cadeias de dependencias nao tem limite de comprimento\n"
    "  show     mostra o que o script traz, sem banco: cada registro com tabela, chave, motivo e\n"
    "           valores decodificados (--json: um objeto por linha; --resumo: registros por tabela\n"
    "           e a arvore de tabelas)\n"
    "  docs     lista os documentos: os dois embutidos e os de documentos.ini\n"
    "  doc      exporta o documento NAME de chave VALUE... (na ordem da Chave do documento); com\n"
    "           --by, acha-o pelas colunas de busca (Busca=) e lista as chaves quando varios casam\n"
    "  --by     acha o documento pelo que o cliente le: NFSe por NUMERO_NFSE, NUMERO_RPS, SERIE_RPS,\n"
    "           CODIGO_VERIFICACAO ou CLIENTE.CPF_CNPJ; nota por NOTANUM, SERIE, CHAVE_ACESSO ou\n"
    "           CLIENTE.CPF_CNPJ; CPF, CNPJ, CEP, telefone e chave de acesso com ou sem pontuacao\n"
    "  mask-suggest  sugere regras de mascaramento: le o catalogo e uma amostra das tabelas do documento\n"
    "           (ou das tabelas informadas, ou de todas) e grava cada regra com o motivo; as colunas\n"
    "           duvidosas ficam comentadas\n"
    "  --reference  um vinculo que o banco nao declara, seguido como chave estrangeira: os registros\n"
    "           de CHILD apontam para o registro de PARENT cujas PARENT_COLUMNS (chave primaria ou\n"
    "           unica) valem CHILD_COLUMNS; um registro apontado que nao existe e um aviso\n"
    "  --docs   arquivo de documentos (padrao: documentos.ini da pasta de configuracao)\n"
    "  --defer-cycles  registros em ciclos de chaves estrangeiras sao gravados antes sem uma\n"
    "                  referencia anulavel do ciclo e completados depois\n"
    "  --skip-arrays   deixa campos ARRAY de fora do script\n"
    "  --mask   mascara dados pessoais pelas regras do arquivo (secao [Mascaramento]); a chave\n"
    "           vem de Chave= ou de CORVANE_CHAVE_MASCARA, senao e sorteada a cada exportacao; o fim da\n"
    "           exportacao lista as colunas mascaradas e os dados pessoais achados fora das regras\n"
    "  --mask-strict  nao grava o script se houver dados pessoais fora das regras (como Estrito=Sim)\n"
    "           sem ele, o script e gravado, o aviso sai mesmo com --quiet e o codigo de saida e 3\n"
    "  --with-schema  grava ao lado do script o schema do cliente (NOME.schema.fbk: os metadados do banco\n"
    "           de origem, sem registros, copiados pelo servidor); o cabecalho do script o nomeia\n"
    "  replay   reproduz um script do Corvane no banco de destino: confere a estrutura, mostra o que\n"
    "           cada registro muda, grava tudo numa transacao e confere o que foi gravado\n"
    "  --create   cria o banco do destino (que nao pode existir) a partir do schema que acompanha o\n"
    "             script, no servidor do destino, e reproduz o script nele\n"
    "  --dry-run  faz tudo isso e desfaz a transacao: a previa do que o script faria\n"
    "  --mirror   exclui, na mesma transacao, os registros das relacoes do documento que so o\n"
    "             destino tem (NFSe e nota fiscal: relacoes conhecidas; export: repita os --related)\n"
    "  --skip-missing-columns  deixa de fora os campos que o destino nao tem\n"
    "  --config arquivo de configuracao (padrao: config.ini da pasta de configuracao)\n"
    "  --quiet  nao mostra o progresso\n"
    "  --verbose  num terminal, uma linha por registro em vez da linha de progresso\n"
    "\n"
    "Saida: 0 sucesso, 1 falha (nenhum arquivo gravado), 2 linha de comando invalida, 3 script\n"
    "mascarado gravado com dados pessoais fora das regras, 128 mais o numero do sinal quando\n"
    "SIGINT, SIGTERM ou SIGHUP interrompe (130, 143, 129).\n";

// Each name here is compared by CommandHelp with the word that follows "corvane-cli" in a usage
// form.
const QStringList CCommands{"nfse", "nota", "tables", "export", "replay", "show", "docs", "doc", "mask-suggest"};

// One command's part of the usage: its forms, what it does, the options its forms name and the
// exit codes. Taken from the whole text, so the two never differ.
QString CommandHelp(const QString& aCommand) {
  // Splitting on newlines leaves a final empty string after the last "\n", and that empty string
  // stops the loop that reads the exit codes.
  const QStringList LLines = QString::fromUtf8(CUsage).split(u'\n');
  // Entries start at two spaces and a word; deeper lines continue the entry above.
  const auto LEntries = [&](qsizetype aFrom, qsizetype* aEnd) {
    QList<QStringList> LResult;
    qsizetype I = aFrom;
    for (; I < LLines.size() && !LLines[I].isEmpty(); ++I) {
      // A line with exactly two leading spaces starts an entry. Any other line, deeper or not
      // indented, joins the entry above it, and is dropped if no entry has started yet.
      if (LLines[I].startsWith(QStringLiteral("  ")) && !LLines[I].startsWith(QStringLiteral("   ")))
        LResult.append(QStringList{LLines[I]});
      else if (!LResult.isEmpty())
        LResult.last() << LLines[I];
    }
    *aEnd = I;
    return LResult;
  };
  qsizetype LEnd = 0;
  // Starts at index 1 to skip the "Uso:" header; LEnd then points at the blank line after the
  // forms.
  const QList<QStringList> LForms = LEntries(1, &LEnd);  // after "Uso:"
  // Reads the descriptions; afterwards LEnd points at the blank line before the exit codes.
  const QList<QStringList> LDescriptions = LEntries(LEnd + 1, &LEnd);
  QStringList LHelp{QStringLiteral("Uso:")};
  QSet<QString> LOptions;
  // Matches only double-hyphen names such as --mask-strict, so "-o" never picks up a description.
  // The pattern is static, so it is compiled only once.
  static const QRegularExpression LOption(QStringLiteral("--[a-z][a-z-]*"));
  for (const QStringList& LForm : LForms) {
    // The two leading spaces give two empty fields, so field 3 is the word after "corvane-cli".
    // For example, "  corvane-cli tables [--config FILE] [--all]" gives "tables".
    if (LForm.first().section(u' ', 3, 3) != aCommand) continue;
    LHelp += LForm;
    // Options are gathered from continuation lines too, so the export form's --related,
    // --defer-cycles and --mask all count.
    for (const QString& LLine : LForm)
      for (const QRegularExpressionMatch& LMatch : LOption.globalMatch(LLine)) LOptions.insert(LMatch.captured());
  }
  LHelp << QString();
  // Two passes: the command's own description comes first, then the descriptions of its options,
  // each pass in the order of the usage text. An option without a description entry adds nothing.
  for (const bool LCommand : {true, false})
    for (const QStringList& LDescription : LDescriptions) {
      // The entry's first word, for example "--mask-strict" from "  --mask-strict  nao grava o
      // script...".
      const QString LName = LDescription.first().trimmed().section(u' ', 0, 0);
      if (LCommand ? LName == aCommand : LOptions.contains(LName)) LHelp += LDescription;
    }
  LHelp << QString();
  // Copies the exit-code paragraph, which runs from the line after the second blank line to the
  // next empty line.
  for (qsizetype I = LEnd + 1; I < LLines.size() && !LLines[I].isEmpty(); ++I) LHelp << LLines[I];
  return LHelp.join(u'\n') + u'\n';
}

// Options may come in any order after the command; "--" ends them, so a NOTANUM that begins
// with a hyphen can still be given.
TCommand ParseArguments(const QStringList& aArguments) {
  TCommand LCommand;
  // With no arguments, Name is empty and the loop does nothing. Options that no command name
  // restricts (-o, --config, --quiet, --verbose) are accepted under any name.
  LCommand.Name = aArguments.value(0);
  bool LOptionsEnded = false;
  // An inline value after '=' is used even when it is empty. Otherwise the next argument is
  // consumed, whatever it looks like, so "-o --quiet" sets the output to "--quiet". The caller's
  // index advances, so that argument is not read again.
  auto LTakeValue = [&](qsizetype& aIndex, const QString& aOption, QString aInline, bool aHasInline) {
    if (aHasInline) return aInline;
    if (aIndex + 1 >= aArguments.size()) throw TUsageError("falta o valor de " + aOption);
    return aArguments[++aIndex];
  };
  // Relies on an unset QString being null. A first "--config=" stores an empty but non-null value,
  // so a second --config is still refused.
  auto LSetOnce = [](QString& aTarget, const QString& aOption, const QString& aValue) {
    if (!aTarget.isNull()) throw TUsageError(aOption + " informado mais de uma vez");
    aTarget = aValue;
  };

  const bool LIsExport = LCommand.Name == "export";
  const bool LIsReplay = LCommand.Name == "replay";
  for (qsizetype LIndex = 1; LIndex < aArguments.size(); ++LIndex) {
    const QString LArgument = aArguments[LIndex];
    // No option begins with a digit: -5 is a (refused) NFSID, not an unknown option.
    const bool LNegativeNumber = LArgument.size() > 1 && LArgument[1].isDigit();
    // A lone "-" is kept as positional. After "--", every argument is positional, including a
    // second "--".
    if (LOptionsEnded || !LArgument.startsWith('-') || LArgument == "-" || LNegativeNumber) {
      LCommand.Positional << LArgument;
      continue;
    }
    if (LArgument == "--") {
      LOptionsEnded = true;
      continue;
    }
    QString LName = LArgument;
    QString LInline;
    bool LHasInline = false;
    // Only double-hyphen options may carry "=value"; "-o=x" keeps its full text as the name and
    // ends up as an unknown option.
    if (LArgument.startsWith("--")) {
      const qsizetype LEqual = LArgument.indexOf('=');
      if (LEqual > 0) {
        LName = LArgument.left(LEqual);
        LInline = LArgument.mid(LEqual + 1);
        LHasInline = true;
      }
    }
    // Both spellings are stored once, and the repeat message names "-o" for either one.
    if (LName == "-o" || LName == "--output") {
      LSetOnce(LCommand.Output, "-o", LTakeValue(LIndex, LName, LInline, LHasInline));
    } else if (LName == "--config") {
      LSetOnce(LCommand.Config, "--config", LTakeValue(LIndex, LName, LInline, LHasInline));
    } else if (LName == "--doc" && LCommand.Name == "replay") {
      LSetOnce(LCommand.Doc, "--doc", LTakeValue(LIndex, LName, LInline, LHasInline));
    } else if (LName == "--docs" && (LCommand.Name == "docs" || LCommand.Name == "doc" || LCommand.Name == "replay")) {
      LSetOnce(LCommand.Docs, "--docs", LTakeValue(LIndex, LName, LInline, LHasInline));
    } else if (LName == "--all" && LCommand.Name == "tables" && !LHasInline) {
      LCommand.AllTables = true;
    } else if (LName == "--quiet" && !LHasInline) {
      LCommand.Quiet = true;
    } else if (LName == "--verbose" && !LHasInline) {
      LCommand.Verbose = true;
    } else if (LIsExport && LName == "--table") {
      LSetOnce(LCommand.Table, "--table", LTakeValue(LIndex, LName, LInline, LHasInline));
    } else if ((LCommand.Name == "doc" || LCommand.Name == "nfse" || LCommand.Name == "nota") && LName == "--by") {
      const QString LValue = LTakeValue(LIndex, LName, LInline, LHasInline);
      const qsizetype LEqual = LValue.indexOf('=');
      // Splits at the first '=', so the value may itself hold '=', and "CPF=" gives an empty
      // value. The column must not be empty.
      if (LEqual <= 0) throw TUsageError("--by espera COLUNA=VALOR: " + LValue);
      LCommand.By.append({LValue.left(LEqual), LValue.mid(LEqual + 1)});
    } else if (LIsExport && LName == "--key") {
      const QString LValue = LTakeValue(LIndex, LName, LInline, LHasInline);
      const qsizetype LEqual = LValue.indexOf('=');
      // Here only the presence of '=' is checked. For example, "CODIGO=a=b" gives column CODIGO
      // and value "a=b".
      if (LEqual < 0) throw TUsageError("--key espera COLUMN=VALUE: " + LValue);
      LCommand.Keys.append({LValue.left(LEqual), LValue.mid(LEqual + 1)});
    } else if ((LIsExport || LIsReplay) && LName == "--related") {
      const QString LValue = LTakeValue(LIndex, LName, LInline, LHasInline);
      // A malformed relation becomes a usage error (exit 2) instead of a failure, with the
      // parser's own message.
      try {
        LCommand.Related.append(TDocumentRelation::Parse(LValue, QStringLiteral("--related")));
      } catch (const TCorvaneError& aError) {
        throw TUsageError(aError.Message());
      }
    } else if (LIsExport && LName == "--reference") {
      const QString LValue = LTakeValue(LIndex, LName, LInline, LHasInline);
      try {
        LCommand.References.append(TDocumentReference::Parse(LValue, QStringLiteral("--reference")));
      } catch (const TCorvaneError& aError) {
        throw TUsageError(aError.Message());
      }
    } else if (LIsExport && LName == "--no-dependencies" && !LHasInline) {
      LCommand.Dependencies = false;
    } else if (LName == "--mask" && (LIsExport || LCommand.Name == "nfse" || LCommand.Name == "nota" ||
                                     LCommand.Name == "doc")) {
      LSetOnce(LCommand.Mask, "--mask", LTakeValue(LIndex, LName, LInline, LHasInline));
      // The file is stored first, so "--mask=" is caught here as empty rather than as missing.
      if (LCommand.Mask.isEmpty()) throw TUsageError("--mask sem arquivo");
    } else if (LName == "--mask-strict" && !LHasInline &&
               (LIsExport || LCommand.Name == "nfse" || LCommand.Name == "nota" || LCommand.Name == "doc")) {
      LCommand.MaskStrict = true;
    } else if (LName == "--with-schema" && !LHasInline &&
               (LIsExport || LCommand.Name == "nfse" || LCommand.Name == "nota" || LCommand.Name == "doc")) {
      LCommand.WithSchema = true;
    } else if (LIsReplay && LName == "--create" && !LHasInline) {
      LCommand.Create = true;
    } else if (LIsExport && LName == "--defer-cycles" && !LHasInline) {
      LCommand.DeferCycles = true;
    } else if (LIsExport && LName == "--skip-arrays" && !LHasInline) {
      LCommand.SkipArrays = true;
    } else if (LIsReplay && LName == "--dry-run" && !LHasInline) {
      LCommand.DryRun = true;
    } else if (LIsReplay && LName == "--mirror" && !LHasInline) {
      LCommand.Mirror = true;
    } else if (LIsReplay && LName == "--skip-missing-columns" && !LHasInline) {
      LCommand.SkipMissingColumns = true;
    } else if (LIsReplay && LName == "--allow-source" && !LHasInline) {
      LCommand.AllowSource = true;
    } else {
      // Also reached by a known option given to a command that does not take it, for example
      // "tables --mask x".
      throw TUsageError("opcao desconhecida: " + LArgument);
    }
  }
  // Required options and positional counts are not checked here; that is left to the caller, for
  // example through RequirePositional.
  return LCommand;
}

void RequirePositional(const TCommand& aCommand, qsizetype aCount, const QString& aWhat) {
  // Exactly aCount positional arguments are needed. With a count of 1 and the arguments "a b", the
  // error names "b".
  if (aCommand.Positional.size() < aCount) throw TUsageError("informe " + aWhat);
  if (aCommand.Positional.size() > aCount) throw TUsageError("argumento inesperado: " + aCommand.Positional.value(aCount));
}

}  // namespace Corvane::Cli
