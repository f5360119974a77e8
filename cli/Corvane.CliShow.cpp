// corvane-cli show SCRIPT [--table TABLE] [--key COLUMN=VALUE]... [--json | --resumo]
// Each record: a line with its number, table, key and reason, then "COLUMN = value" per column;
// --json: one object per record and line; --resumo: rows per table and the tree of tables.
#include "Corvane.CliShow.h"

#include "Corvane.Errors.h"
#include "Corvane.Masking.h"
#include "Corvane.SchemaNote.h"
#include "Corvane.ScriptFormat.h"
#include "Corvane.ScriptModel.h"
#include "Corvane.Values.h"
#include "Corvane.Wording.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cstdio>
#include <optional>

namespace Corvane::Cli {

namespace {

// Output in large blocks: a big script has millions of lines.
class TOutput {
public:
  // Writes are collected in FBuffer and go out in one fwrite when the buffer passes 1 MiB and when
  // the object is destroyed.
  explicit TOutput(FILE* aStream) : FStream(aStream) {}
  ~TOutput() { Flush(); }
  // A line of the program's own: control characters in names and values escaped.
  void Line(const QString& aText) {
    FBuffer += PrintableText(aText).toUtf8();
    FBuffer += '\n';
    // The threshold is checked after appending, so the buffer can exceed 1,048,576 bytes by one
    // line before it is written.
    if (FBuffer.size() > (1 << 20)) Flush();
  }
  // A line already safe (JSON escapes every control character itself).
  void Raw(const QByteArray& aLine) {
    FBuffer += aLine;
    FBuffer += '\n';
    if (FBuffer.size() > (1 << 20)) Flush();
  }
  void Flush() {
    std::fwrite(FBuffer.constData(), 1, std::size_t(FBuffer.size()), FStream);
    std::fflush(FStream);
    FBuffer.clear();
  }

private:
  FILE* FStream;
  QByteArray FBuffer;
};

// Usage mistakes get the "corvane-cli:" prefix and the --help hint; other errors get "ERRO:".
// LError's destructor writes both lines when the function returns.
void Fail(const QString& aMessage, bool aUsage) {
  TOutput LError(stderr);
  LError.Line(aUsage ? "corvane-cli: " + aMessage : "ERRO: " + aMessage);
  if (aUsage) LError.Line(QStringLiteral("Use corvane-cli --help para ver os comandos e as opcoes."));
}

struct TShowOptions {
  QString Script;
  QString Table;
  QList<QPair<QString, QString>> Keys;
  bool Json = false;
  bool Summary = false;
};

// The masked columns: from the script's header, or (a script of an earlier version) when the
// rules file the script names can be read here.
// The note names the file as the export was given it: relative to where it ran, which may be
// the script's folder as well.
QString LoadMaskedColumns(TScriptModel& aModel, const QString& aScript) {
  // A script that was not masked gives an empty text, and Facts then prints no masking line.
  if (!aModel.Masked()) return {};
  const QString LFile = aModel.MaskRulesFile();
  // The header lists them: the script alone says what was masked.
  if (aModel.MaskedColumnsListed()) {
    QStringList LNames;
    for (const auto& [LTable, LColumn] : aModel.Script().MaskedColumns()) LNames << LTable + u'.' + LColumn;
    // Written although personal data was found outside the rules: the note says where.
    const QString LNote = aModel.MaskNote();
    // When the partial-mask note is present, the text from it up to the marker where the column
    // list starts is shown. If that marker is absent, indexOf gives -1, the length becomes
    // negative, and mid takes the rest of the note.
    const qsizetype LPartial = LNote.indexOf(Masking::PartialMaskNote());
    const QString LOutside =
        LPartial < 0 ? QString()
                     : u'\n' + LNote.mid(LPartial, LNote.indexOf(ScriptFormat::CMaskColumnsStart, LPartial) - LPartial);
    return "Mascarado pelas regras de " + LFile + ": " +
           (LNames.isEmpty() ? QStringLiteral("nenhuma coluna") : LNames.join(QStringLiteral(", "))) + LOutside;
  }
  // Candidates are tried in order: the path as given, that path under the script's folder, then
  // the bare file name in the script's folder. If none is a file, LFound keeps the name as given
  // and the load below fails.
  QString LFound = LFile;
  for (const QString& LCandidate : {LFile, QFileInfo(aScript).dir().filePath(LFile),
                                    QFileInfo(aScript).dir().filePath(QFileInfo(LFile).fileName())})
    if (QFileInfo(LCandidate).isFile()) {
      LFound = LCandidate;
      break;
    }
  try {
    const TMaskRulesPtr LRules = TMaskRules::Load(LFound);
    QList<QPair<QString, QString>> LColumns;
    QStringList LNames;
    for (const TMaskRule& LRule : LRules->Rules()) {
      LColumns.append({LRule.Table, LRule.Column});
      // A rule without a table is shown as "*.COLUMN".
      LNames << (LRule.Table.isEmpty() ? QStringLiteral("*") : LRule.Table) + u'.' + LRule.Column;
    }
    // Stores in the model the columns that a newer header would have listed.
    aModel.SetMaskedColumns(LColumns);
    return "Mascarado pelas regras de " + LFile + ": " + LNames.join(QStringLiteral(", "));
  } catch (const TCorvaneError&) {
    return "Mascarado pelas regras de " + LFile + " (arquivo nao encontrado aqui: as colunas mascaradas nao sao conhecidas)";
  }
}

// What a column shows after "=".
QString ShownValue(const TScriptValue& aValue) {
  const TScriptLiteral& LLiteral = aValue.Literal;
  const QString LText = LiteralText(LLiteral);
  // Empty text is shown as '' so that it is still visible after "="; other forms show LiteralText
  // unchanged.
  if (LLiteral.Form == TScriptLiteral::TForm::lfText || LLiteral.Form == TScriptLiteral::TForm::lfTextBlob ||
      LLiteral.Form == TScriptLiteral::TForm::lfBinaryText || LLiteral.Form == TScriptLiteral::TForm::lfBinaryTextBlob)
    return LText.isEmpty() ? QStringLiteral("''") : LText;
  return LText;
}

// For example, a masked key held as an untranslated long text gives " [chave, mascarado, CHARACTER
// SET NONE, texto longo]".
QString ColumnTags(const TScriptValue& aValue) {
  QStringList LTags;
  if (aValue.Key) LTags << QStringLiteral("chave");
  if (aValue.Masked) LTags << QStringLiteral("mascarado");
  if (aValue.Literal.Form == TScriptLiteral::TForm::lfBinaryText ||
      aValue.Literal.Form == TScriptLiteral::TForm::lfBinaryTextBlob)
    LTags << QStringLiteral("CHARACTER SET NONE");
  if (aValue.Literal.Form == TScriptLiteral::TForm::lfTextBlob || aValue.Literal.Form == TScriptLiteral::TForm::lfBinaryTextBlob)
    LTags << QStringLiteral("texto longo");
  return LTags.isEmpty() ? QString() : " [" + LTags.join(QStringLiteral(", ")) + u']';
}

QJsonObject JsonValue(const TScriptValue& aValue) {
  using TForm = TScriptLiteral::TForm;
  const TScriptLiteral& LLiteral = aValue.Literal;
  QJsonObject LObject{{QStringLiteral("nome"), aValue.Column}, {QStringLiteral("tipo"), LiteralFormName(LLiteral)}};
  switch (LLiteral.Form) {
    case TForm::lfNull: LObject.insert(QStringLiteral("valor"), QJsonValue::Null); break;
    case TForm::lfBoolean: LObject.insert(QStringLiteral("valor"), LLiteral.Value.AsBoolean()); break;
    case TForm::lfBytes:
      // QJsonValue stores numbers as double, so the byte count is converted explicitly.
      LObject.insert(QStringLiteral("tamanho"), double(LLiteral.Bytes.size()));
      LObject.insert(QStringLiteral("base64"), QString::fromLatin1(LLiteral.Bytes.toBase64()));
      break;
    case TForm::lfText:
    case TForm::lfTextBlob:
      // Text values carry their character set, unlike the untranslated forms below, which are
      // always tagged NONE.
      LObject.insert(QStringLiteral("conjunto"), QString(LLiteral.CharacterSet));
      LObject.insert(QStringLiteral("valor"), LiteralText(LLiteral));
      break;
    case TForm::lfBinaryText:
    case TForm::lfBinaryTextBlob:
      // Untranslated bytes: the bytes are the value; the text is only their reading.
      LObject.insert(QStringLiteral("conjunto"), QStringLiteral("NONE"));
      LObject.insert(QStringLiteral("valor"), LiteralText(LLiteral));
      LObject.insert(QStringLiteral("base64"), QString::fromLatin1(LLiteral.Bytes.toBase64()));
      break;
    default: LObject.insert(QStringLiteral("valor"), LiteralText(LLiteral)); break;  // numbers as text: exact
  }
  if (aValue.Masked) LObject.insert(QStringLiteral("mascarado"), true);
  return LObject;
}

QString ReasonKindName(TReasonKind aKind) {
  switch (aKind) {
    case TReasonKind::rkRoot: return QStringLiteral("principal");
    case TReasonKind::rkReferenced: return QStringLiteral("referenciado");
    case TReasonKind::rkChild: return QStringLiteral("filho");
    case TReasonKind::rkCompletion: return QStringLiteral("completa_referencia");
    case TReasonKind::rkOther: break;
  }
  return QStringLiteral("outro");
}

QByteArray JsonRecord(const TScriptModel& aModel, const TScriptRow& aRow) {
  QJsonObject LKey;
  // Builds the key in the order of Matching, taking each column's value from Values. A NULL key
  // column becomes JSON null, and other values become their literal text.
  for (const QString& LColumn : aRow.Matching)
    for (const TScriptValue& LValue : aRow.Values)
      if (LValue.Column == LColumn) LKey.insert(LColumn, LValue.Literal.Form == TScriptLiteral::TForm::lfNull
                                                             ? QJsonValue(QJsonValue::Null)
                                                             : QJsonValue(LiteralText(LValue.Literal)));
  QJsonObject LReason{{QStringLiteral("tipo"), ReasonKindName(aRow.Reason.Kind)},
                      {QStringLiteral("texto"), aRow.Reason.Text},
                      {QStringLiteral("resumo"), aRow.Reason.Summary()}};
  if (!aRow.Reason.Row.isEmpty()) LReason.insert(QStringLiteral("registro_de_origem"), aRow.Reason.Row);
  // A negative Bringer means no record brought this one. Otherwise it is given 1-based, like
  // "registro".
  const int LBringer = aModel.Bringer(aRow.Index);
  LReason.insert(QStringLiteral("trazido_por"), LBringer < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(LBringer + 1));
  if (!aRow.Reason.ForeignKey.isEmpty()) LReason.insert(QStringLiteral("fk"), aRow.Reason.ForeignKey);
  if (!aRow.Reason.Link.isEmpty()) LReason.insert(QStringLiteral("vinculo"), aRow.Reason.Link);
  if (!aRow.Reason.Deferred.isEmpty())
    LReason.insert(QStringLiteral("referencias_adiadas"), QJsonArray::fromStringList(aRow.Reason.Deferred));
  QJsonArray LColumns;
  for (const TScriptValue& LValue : aRow.Values) LColumns.append(JsonValue(LValue));
  const QJsonObject LRecord{{QStringLiteral("registro"), aRow.Index + 1},
                            {QStringLiteral("linha"), aRow.Line},
                            {QStringLiteral("tabela"), aRow.Table},
                            {QStringLiteral("chave"), LKey},
                            {QStringLiteral("descricao"), aRow.Description},
                            {QStringLiteral("motivo"), LReason},
                            {QStringLiteral("campos"), LColumns}};
  // Compact JSON has no line breaks, so each record stays on one output line, as Raw expects.
  return QJsonDocument(LRecord).toJson(QJsonDocument::Compact);
}

// The tables as the walk went from one to the next: each table once, with the tables its
// rows brought and how many rows each link brought.
void TableTree(const TScriptModel& aModel, TOutput& aOut) {
  // The root table starts first. After it comes each table that is the source of a link but the
  // target of none, in link order.
  QStringList LStarts;
  const QString LRoot = aModel.Script().RootTable();
  if (!LRoot.isEmpty()) LStarts << LRoot;
  QSet<QString> LReached;
  for (const TScriptLink& LLink : aModel.Links()) LReached.insert(LLink.To);
  for (const TScriptLink& LLink : aModel.Links())
    if (!LReached.contains(LLink.From) && !LStarts.contains(LLink.From)) LStarts << LLink.From;
  QSet<QString> LShown;
  struct TStep {
    QString Table;
    int Depth;
    QString Line;
  };
  for (const QString& LStart : std::as_const(LStarts)) {
    // Depth-first walk with an explicit stack, so a deep chain of tables cannot exhaust the call
    // stack.
    std::vector<TStep> LStack{{LStart, 0, LStart + " (" + Plural(aModel.TableCount(LStart), "registro", "registros") + ")"}};
    while (!LStack.empty()) {
      const TStep LStep = LStack.back();
      LStack.pop_back();
      // A table already shown is printed again with "(veja acima)" but not expanded, so cycles in
      // the links end the walk.
      const bool LAgain = LShown.contains(LStep.Table);
      // Indentation is 2 spaces plus 2 per level: a table reached through two links is indented 6
      // spaces.
      aOut.Line(QString(2 + 2 * LStep.Depth, u' ') + LStep.Line + (LAgain ? QStringLiteral(" (veja acima)") : QString()));
      if (LAgain) continue;
      LShown.insert(LStep.Table);
      std::vector<TStep> LNext;
      for (const TScriptLink& LLink : aModel.Links())
        if (LLink.From == LStep.Table)
          LNext.push_back({LLink.To, LStep.Depth + 1,
                           LLink.To + ": " + Plural(LLink.Records, "registro", "registros") +
                               (LLink.Relation ? (LLink.Records == 1 ? QStringLiteral(" filho") : QStringLiteral(" filhos")) : " pela FK " + LLink.ForeignKey)});
      // Pushed in reverse, so they are popped and printed in the order of the links.
      LStack.insert(LStack.end(), LNext.rbegin(), LNext.rend());
    }
  }
}

// The facts of the header and the size of the script.
void Facts(const TShowOptions& aOptions, const TScriptModel& aModel, const QString& aMasking, TOutput& aOut) {
  aOut.Line("Script: " + QFileInfo(aOptions.Script).absoluteFilePath());
  aOut.Line("Registros: " + QString::number(aModel.Count()) + " em " +
            Plural(aModel.Tables().size(), "tabela", "tabelas") +
            (aModel.Script().RootTable().isEmpty() ? QString() : ", documento de " + aModel.Script().RootTable()));
  if (!aMasking.isEmpty())
    for (const QString& LLine : aMasking.split(u'\n')) aOut.Line(LLine);
  if (aModel.DefersCycles())
    aOut.Line(QStringLiteral("Ciclos de chaves estrangeiras: registros gravados antes sem uma referencia e completados adiante"));
  if (const std::optional<TSchemaNote> LSchema = TSchemaNote::Parse(aModel.Script().SchemaNote())) {
    // The schema file named in the note is looked for in the script's folder, whatever the current
    // folder is.
    const bool LBeside = QFileInfo(QFileInfo(aOptions.Script).dir().filePath(LSchema->File)).isFile();
    aOut.Line("Acompanhado do schema do cliente: " + LSchema->File +
              (LBeside ? QString() : QStringLiteral(" (arquivo nao encontrado ao lado do script)")));
    // The schema version is shown only with --resumo.
    if (aOptions.Summary)
      aOut.Line("Versao do schema: Firebird " + LSchema->Version + ", ODS " + LSchema->Ods());
  }
}

void Resumo(const TScriptModel& aModel, TOutput& aOut) {
  aOut.Line(QStringLiteral("Registros por tabela:"));
  qsizetype LWidth = 0;
  // The column width is the longest table name, so the counts, right-justified in 8 characters,
  // line up.
  for (const QString& LTable : aModel.Tables()) LWidth = qMax(LWidth, LTable.size());
  for (const QString& LTable : aModel.Tables())
    aOut.Line("  " + LTable.leftJustified(LWidth) + "  " + QString::number(aModel.TableCount(LTable)).rightJustified(8));
  aOut.Line(QStringLiteral("Arvore de tabelas (o que os registros de cada tabela trouxeram):"));
  TableTree(aModel, aOut);
}

// Why nothing matched, naming what is not in the script: the table, a key's column, or its value.
QString NothingFound(const TShowOptions& aOptions, const TScriptModel& aModel) {
  QString LTable;
  // An exact match wins over a case-insensitive one. With tables "Cliente" then "CLIENTE" and
  // --table CLIENTE, LTable ends as "CLIENTE".
  for (const QString& LName : aModel.Tables())
    if (LName == aOptions.Table || (LTable.isEmpty() && LName.compare(aOptions.Table, Qt::CaseInsensitive) == 0)) LTable = LName;
  if (!aOptions.Table.isEmpty() && LTable.isEmpty())
    return "Nenhum registro da tabela " + aOptions.Table + " no script. Tabelas do script: " +
           aModel.Tables().join(QStringLiteral(", ")) + ".";
  const QString LWhere = LTable.isEmpty() ? QStringLiteral("do script") : "de " + LTable;
  // A key's column that no record of the table (or of the script) has.
  for (const auto& LKey : aOptions.Keys) {
    bool LKnown = false;
    for (int I = 0; I < aModel.Count() && !LKnown; ++I) {
      if (!LTable.isEmpty() && aModel.Table(I) != LTable) continue;
      for (const TScriptValue& LValue : aModel.Row(I).Values)
        if (LValue.Column.compare(LKey.first, Qt::CaseInsensitive) == 0) LKnown = true;
    }
    if (!LKnown) return "Nenhum registro " + LWhere + " tem a coluna " + LKey.first + ".";
  }
  QStringList LKeys;
  for (const auto& LKey : aOptions.Keys) LKeys << LKey.first + u'=' + LKey.second;
  // Every column exists somewhere, so the message names all the keys together.
  return "Nenhum registro " + LWhere + " com " + LKeys.join(QStringLiteral(", ")) + ".";
}

bool Matches(const TShowOptions& aOptions, const TScriptModel& aModel, int aIndex, std::optional<TScriptRow>& aRow) {
  // The table is compared case-insensitively. The row is not built unless keys need it.
  if (!aOptions.Table.isEmpty()) {
    const QString LTable = aModel.Table(aIndex);
    if (LTable != aOptions.Table && LTable.compare(aOptions.Table, Qt::CaseInsensitive) != 0) return false;
  }
  if (aOptions.Keys.isEmpty()) return true;
  // The built row is handed back through aRow so the caller does not decode it a second time.
  aRow = aModel.Row(aIndex);
  for (const auto& LKey : aOptions.Keys) {
    bool LFound = false;
    for (const TScriptValue& LValue : aRow->Values)
      if ((LValue.Column == LKey.first || LValue.Column.compare(LKey.first, Qt::CaseInsensitive) == 0) &&
          LValue.Literal.Form != TScriptLiteral::TForm::lfNull && LiteralText(LValue.Literal) == LKey.second)
        LFound = true;
    if (!LFound) return false;
  }
  return true;
}

}  // namespace

int RunShow(const QStringList& aArguments) {
  TShowOptions LOptions;
  for (qsizetype I = 0; I < aArguments.size(); ++I) {
    const QString LArgument = aArguments[I];
    QString LName = LArgument, LValue;
    bool LHasValue = false;
    // Only "--name=value" is split; after the first '=', the whole rest is the value.
    if (LArgument.startsWith(QStringLiteral("--")) && LArgument.contains(u'=')) {
      LName = LArgument.section(u'=', 0, 0);
      LValue = LArgument.section(u'=', 1);
      LHasValue = true;
    }
    const auto LTake = [&]() {
      if (LHasValue) return LValue;
      if (I + 1 >= aArguments.size()) throw TCorvaneError("falta o valor de " + LName);
      return aArguments[++I];
    };
    try {
      if (LName == QStringLiteral("--table")) {
        if (!LOptions.Table.isEmpty()) throw TCorvaneError(QStringLiteral("--table informado mais de uma vez"));
        LOptions.Table = LTake();
      } else if (LName == QStringLiteral("--key")) {
        const QString LPair = LTake();
        const qsizetype LEqual = LPair.indexOf(u'=');
        if (LEqual <= 0) throw TCorvaneError("--key espera COLUMN=VALUE: " + LPair);
        LOptions.Keys.append({LPair.left(LEqual), LPair.mid(LEqual + 1)});
      } else if (LName == QStringLiteral("--json") && !LHasValue) {
        LOptions.Json = true;
      } else if (LName == QStringLiteral("--resumo") && !LHasValue) {
        LOptions.Summary = true;
      } else if (LArgument.startsWith(u'-') && LArgument != QStringLiteral("-")) {
        throw TCorvaneError("opcao desconhecida: " + LArgument);
      } else if (LOptions.Script.isEmpty()) {
        LOptions.Script = LArgument;
      } else {
        throw TCorvaneError("argumento inesperado: " + LArgument);
      }
    } catch (const TCorvaneError& aError) {
      Fail(aError.Message(), true);
      return 2;
    }
  }
  if (LOptions.Script.isEmpty()) {
    Fail(QStringLiteral("informe o script"), true);
    return 2;
  }
  if (LOptions.Json && LOptions.Summary) {
    Fail(QStringLiteral("use --json ou --resumo, nao ambos"), true);
    return 2;
  }
  std::optional<TScriptModel> LModel;
  try {
    // A script that cannot be read also exits with 2, but with the "ERRO:" prefix and no --help
    // hint.
    LModel = TScriptModel::ReadFile(LOptions.Script);
  } catch (const TCorvaneError& aError) {
    Fail(aError.Message(), false);
    return 2;
  }
  const QString LMasking = LoadMaskedColumns(*LModel, LOptions.Script);
  TOutput LOut(stdout);
  // --resumo prints only the facts and the per-table summary; --table and --key do not filter it.
  if (LOptions.Summary) {
    Facts(LOptions, *LModel, LMasking, LOut);
    Resumo(*LModel, LOut);
    return 0;
  }
  // In JSON mode the facts are skipped, so stdout carries nothing but one JSON object per line.
  if (!LOptions.Json) Facts(LOptions, *LModel, LMasking, LOut);
  int LShown = 0;
  for (int I = 0; I < LModel->Count(); ++I) {
    std::optional<TScriptRow> LRow;
    if (!Matches(LOptions, *LModel, I, LRow)) continue;
    if (!LRow) LRow = LModel->Row(I);
    ++LShown;
    if (LOptions.Json) {
      LOut.Raw(JsonRecord(*LModel, *LRow));
      continue;
    }
    LOut.Line(QString());
    // The record number is 1-based and the script line comes from the model, so both can be used
    // to find the record in the script file.
    LOut.Line("Registro " + QString::number(I + 1) + " (linha " + QString::number(LRow->Line) + "): " + LRow->Table +
              " | " + LRow->KeyText() + " - " + LRow->Reason.Summary());
    for (const TScriptValue& LValue : LRow->Values)
      LOut.Line("  " + LValue.Column + ColumnTags(LValue) + " = " + ShownValue(LValue));
  }
  // The count, or the reason nothing matched, is printed only when a filter was given and the
  // output is not JSON.
  if (!LOptions.Json && (!LOptions.Table.isEmpty() || !LOptions.Keys.isEmpty())) {
    LOut.Line(QString());
    LOut.Line(LShown ? Plural(LShown, "registro mostrado", "registros mostrados") + "." : NothingFound(LOptions, *LModel));
  }
  return 0;
}

}  // namespace Corvane::Cli
