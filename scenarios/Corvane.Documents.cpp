/*
 * Defines documents, each a root table, a key and the relations and references that reach the rows
 * written with it, and keeps them in a registry of built-in documents followed by those read from
 * an INI file. Relation and reference texts are parsed and checked when a file is read. Before an
 * export, Named rewrites every table and column the way the database spells it. CheckKeyIsUnique
 * then requires the key to cover a unique index, and Configure turns the document into a slice
 * exporter with its root keys typed. These reads share one transaction through TReadTransaction,
 * so an outer transaction is reused rather than nested.
 */
#include "Corvane.Documents.h"
#include "Corvane.Wording.h"

#include "Corvane.DocumentSearch.h"

#include "Corvane.Errors.h"
#include "Corvane.IniFile.h"
#include "Corvane.Literals.h"
#include "Corvane.SettingsFolder.h"
#include "Corvane.SqlText.h"
#include "Corvane.TypedNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace Corvane {

// ---------------------------------------------------------------------------------------
// Relations and their filters

QString FilterProblem(const QString& aFilter) { return ConditionProblem(aFilter); }

// Splits at no more than the first four colons, so a filter may hold colons of its own. For
// example, "A:B:C:D:X = 'a:b'" gives parts A, B, C and D and the filter "X = 'a:b'". "A:B:C:D"
// gives an empty filter, and "A:B:C" fails with only three parts.
TDocumentRelation TDocumentRelation::Parse(const QString& aText, const QString& aWhere) {
  QStringList LParts;
  qsizetype LStart = 0;
  for (int LPart = 0; LPart < 4; ++LPart) {
    const qsizetype LColon = aText.indexOf(u':', LStart);
    if (LColon < 0) {
      LParts << aText.mid(LStart);
      LStart = -1;
      break;
    }
    LParts << aText.mid(LStart, LColon - LStart);
    LStart = LColon + 1;
  }
  // Throws, so Parse never returns a relation that failed a check; each message ends with the
  // offending text.
  const auto LFail = [&](const QString& aWhat) {
    throw TCorvaneError(aWhere + ": " + aWhat + ": " + CommentText(aText));
  };
  if (LParts.size() < 4) LFail(QStringLiteral("espera PARENT:CHILD:FK_COLUMNS:PARENT_COLUMNS[:FILTER]"));
  for (const QString& LPart : LParts)
    if (LPart.trimmed().isEmpty()) LFail(QStringLiteral("parte vazia em PARENT:CHILD:FK_COLUMNS:PARENT_COLUMNS"));
  TDocumentRelation LRelation{LParts[0], LParts[1], LParts[2], LParts[3], LStart < 0 ? QString() : aText.mid(LStart),
                              aText};
  // Columns are paired by position, so "A,B" against "C" (two against one) is refused here rather
  // than cut short later by MaskLinks.
  if (ParseNameList(LRelation.ForeignKeys).size() != ParseNameList(LRelation.ParentKeys).size())
    LFail(QStringLiteral("FK_COLUMNS e PARENT_COLUMNS com quantidades diferentes de colunas"));
  const QString LProblem = FilterProblem(LRelation.Filter);
  if (!LProblem.isEmpty()) LFail("o filtro " + LProblem + " e precisa ser uma unica condicao");
  return LRelation;
}

// Unlike a relation, a reference has no filter and takes exactly four colon-separated parts, so
// any extra colon fails. Only the table names are trimmed; the column lists are kept as written.
TDocumentReference TDocumentReference::Parse(const QString& aText, const QString& aWhere) {
  const QStringList LParts = aText.split(u':');
  const auto LFail = [&](const QString& aWhat) {
    throw TCorvaneError(aWhere + ": " + aWhat + ": " + CommentText(aText));
  };
  if (LParts.size() != 4) LFail(QStringLiteral("espera CHILD:PARENT:CHILD_COLUMNS:PARENT_COLUMNS"));
  for (const QString& LPart : LParts)
    if (LPart.trimmed().isEmpty()) LFail(QStringLiteral("parte vazia em CHILD:PARENT:CHILD_COLUMNS:PARENT_COLUMNS"));
  const QStringList LColumns = ParseNameList(LParts[2]), LParents = ParseNameList(LParts[3]);
  // An empty entry in a list, as in "A,,B", is refused on its own, apart from the count check.
  if (LColumns.contains(QString()) || LParents.contains(QString()))
    LFail(QStringLiteral("coluna vazia em CHILD_COLUMNS ou PARENT_COLUMNS"));
  if (LColumns.size() != LParents.size())
    LFail(QStringLiteral("CHILD_COLUMNS e PARENT_COLUMNS com quantidades diferentes de colunas"));
  return TDocumentReference{LParts[0].trimmed(), LParts[1].trimmed(), LParts[2], LParts[3], aText};
}

// Grows the set of reachable tables until it stops changing, so the order of the relations does
// not matter. With root NOTAFI and [NOTAPRO->ITEM, NOTAFI->NOTAPRO], the first pass reaches
// NOTAPRO and the second reaches ITEM. Table names are compared exactly, case included.
const TDocumentRelation* UnreachedRelation(const QString& aRoot, const QList<TDocumentRelation>& aRelations) {
  QSet<QString> LReached{aRoot.trimmed()};
  QList<const TDocumentRelation*> LWaiting;
  for (const TDocumentRelation& LRelation : aRelations) LWaiting << &LRelation;
  // Each pass either removes a waiting relation or ends the loop, so it ends after at most one
  // pass per relation plus one.
  for (bool LGrown = true; LGrown;) {
    LGrown = false;
    for (qsizetype I = 0; I < LWaiting.size();) {
      if (LReached.contains(LWaiting[I]->Parent)) {
        LReached.insert(LWaiting[I]->Child);
        LWaiting.removeAt(I);
        LGrown = true;
      } else {
        ++I;
      }
    }
  }
  // Points into aRelations itself, which lets a caller turn it into an index by subtracting
  // constData().
  return LWaiting.isEmpty() ? nullptr : LWaiting.first();
}

namespace {

// The reads that prepare an export share one transaction when the caller holds one, and
// otherwise take their own: over a slow link each start and rollback is a round trip.
class TReadTransaction {
public:
  // Starts a transaction only when none is open; inside a caller's transaction, this object does
  // nothing.
  explicit TReadTransaction(TDbConnection& aConnection) : FConnection(aConnection), FOwn(!aConnection.InTransaction()) {
    if (FOwn) FConnection.StartTransaction();
  }
  ~TReadTransaction() {
    // Rolls back only a transaction it started itself and only if that transaction is still open.
    if (!FOwn || !FConnection.InTransaction()) return;
    try {
      FConnection.Rollback();
    } catch (...) {
      // A read-only transaction: nothing of it needs to stay, not even its failure to end.
    }
  }
  TReadTransaction(const TReadTransaction&) = delete;
  TReadTransaction& operator=(const TReadTransaction&) = delete;

private:
  TDbConnection& FConnection;
  bool FOwn;
};

}  // namespace

// Key texts as values of their columns' types, so that a date or a number is compared
// as one. When the server cannot describe the columns the texts stay texts, and the export
// reports what is wrong as it does for any key.
QList<TValue> KeyValuesOf(TDbConnection& aConnection, const QString& aTable, const QList<QPair<QString, QString>>& aKeys) {
  // The texts are kept as the fallback result in case the column types cannot be read.
  QList<TValue> LValues;
  for (const auto& LKey : aKeys) LValues << TValue::Text(LKey.second);
  QList<TValueKind> LKinds;
  try {
    QString LColumns;
    for (const auto& LKey : aKeys) LColumns += (LColumns.isEmpty() ? "" : ", ") + TSqlLiterals::QuoteName(LKey.first);
    TReadTransaction LTransaction(aConnection);
    TDbQuery LQuery(aConnection);
    // With WHERE 1 = 0 the query returns no rows, and preparing it is enough to learn the types of
    // the listed columns in the same order.
    LQuery.SetSQL("SELECT " + LColumns + " FROM " + TSqlLiterals::QuoteName(aTable) + " WHERE 1 = 0");
    LQuery.Prepare();  // the columns' types are all it needs
    for (int I = 0; I < LQuery.FieldCount(); ++I) LKinds << LQuery.Field(I).Kind();
  } catch (const TCorvaneError&) {
    // Only a failure to describe the columns is caught; the conversion failure below is outside
    // the try block and is thrown to the caller.
    return LValues;
  }
  // Converts only as far as both lists reach; a text that does not fit its column's type fails
  // with that column's expected form.
  for (qsizetype I = 0; I < aKeys.size() && I < LKinds.size(); ++I)
    if (!ValueFromText(aKeys[I].second, LKinds[I], LValues[I]))
      throw TCorvaneError("Valor invalido para a chave " + aKeys[I].first + ": " + aKeys[I].second + " (esperado " +
                          ValueTextForm(LKinds[I]) + ").");
  return LValues;
}

// ---------------------------------------------------------------------------------------
// One document

ISliceExporterPtr TDocument::Configure(TDbConnection* aConnection) const {
  // Relations are passed in list order, which is the order in which related rows are written.
  // References, dependencies and the optional switches follow.
  ISliceExporterPtr LExporter = TSliceExporter::New(aConnection)->Table(Table);
  for (const TDocumentRelation& LRelation : Relations)
    LExporter->IncludeRelated(LRelation.Parent, LRelation.Child, LRelation.ForeignKeys, LRelation.ParentKeys,
                              LRelation.Filter);
  for (const TDocumentReference& LReference : References)
    LExporter->Reference(LReference.Child, LReference.Parent, LReference.Columns, LReference.ParentColumns);
  LExporter->Dependencies(Dependencies);
  // Options beyond the built-in documents: set only when asked, so the built-in ones configure
  // exactly as they always have.
  if (DeferCycles) LExporter->DeferCycles(true);
  if (SkipArrays) LExporter->SkipArrays(true);
  if (Booleans) LExporter->Booleans(true);
  if (UnlimitedChains) LExporter->UnlimitedChains(true);
  if (!MaskRules.isEmpty()) LExporter->Masking(TMaskRules::Load(MaskRules));
  return LExporter;
}

namespace {

// A relation with its names as the database has them, as `--related` takes them.
void NameRelation(TTypedNames& aNames, QString& aParent, QString& aChild, QString& aForeignKeys, QString& aParentKeys) {
  // The tables are renamed first, because the column lists are then looked up in the child and
  // parent under their database names.
  aParent = aNames.Table(aParent);
  aChild = aNames.Table(aChild);
  aForeignKeys = aNames.ColumnList(aChild, aForeignKeys);
  aParentKeys = aNames.ColumnList(aParent, aParentKeys);
}

// A search or listed column as the database has it: of the root, or TABLE.COLUMN of a table the
// root references (a foreign key's name in place of the table stays as written).
QString NamedColumn(TTypedNames& aNames, const QString& aRoot, const QString& aColumn) {
  // A plain name is a column of the root. A qualified name whose table has no known columns, such
  // as a foreign key's name, is returned exactly as written.
  const auto [LQualifier, LColumn] = SplitQualified(aColumn);
  if (LQualifier.isEmpty()) return aNames.Column(aRoot, LColumn);
  const QString LTable = aNames.Table(LQualifier);
  if (aNames.Columns(LTable).isEmpty()) return aColumn;
  // Quotes only a name that contains a dot, so that a later SplitQualified still splits at the
  // right dot, for example "\"A.B\".COL".
  const auto LQuoted = [](const QString& aName) {
    return aName.contains(u'.') ? TSqlLiterals::QuoteName(aName) : aName;
  };
  return LQuoted(LTable) + u'.' + LQuoted(aNames.Column(LTable, LColumn));
}

}  // namespace

// Works on a copy, so the registry's documents keep their written names. Preload fetches the names
// of every table of the document in one pass.
TDocument TDocument::Named(TDbConnection& aConnection) const {
  TDocument LDocument = *this;
  if (BuiltIn) return LDocument;  // written as the database has them
  TTypedNames LNames(aConnection);
  LNames.Preload(Tables());
  // Runs before the keys are renamed, since the keys are looked up in the root under its database
  // name.
  LDocument.Table = LNames.Table(Table);
  for (QString& LKey : LDocument.Keys) LKey = LNames.Column(LDocument.Table, LKey);
  for (QStringList* LColumns : {&LDocument.Search, &LDocument.Listed})
    for (QString& LColumn : *LColumns) LColumn = NamedColumn(LNames, LDocument.Table, LColumn);
  for (TDocumentRelation& LRelation : LDocument.Relations)
    NameRelation(LNames, LRelation.Parent, LRelation.Child, LRelation.ForeignKeys, LRelation.ParentKeys);
  for (TDocumentReference& LReference : LDocument.References)
    NameRelation(LNames, LReference.Parent, LReference.Child, LReference.Columns, LReference.ParentColumns);
  return LDocument;
}

ISliceExporterPtr TDocument::Exporter(TDbConnection* aConnection, const QStringList& aValues) const {
  // Keeps naming, the uniqueness check and key typing inside one transaction; KeyValuesOf's own
  // TReadTransaction reuses it.
  TReadTransaction LTransaction(*aConnection);
  const TDocument LDocument = Named(*aConnection);
  LDocument.CheckKeyIsUnique(*aConnection);
  ISliceExporterPtr LExporter = LDocument.Configure(aConnection);
  // In groups of the key's size: each group is one more document of the script.
  const qsizetype LSize = LDocument.Keys.size();
  // The first group always runs, even when fewer values than key columns are given. With a
  // one-column key and values 10, 11, 12, value 10 sets Key and 11 and 12 each add AnotherRoot.
  // With a two-column key and three values, the third value is dropped because 2+2 exceeds 3.
  for (qsizetype LStart = 0; LStart == 0 || LStart + LSize <= aValues.size(); LStart += LSize) {
    QList<QPair<QString, QString>> LKeys;
    for (qsizetype I = 0; I < LSize && LStart + I < aValues.size(); ++I)
      LKeys.append({LDocument.Keys[I], aValues[LStart + I]});
    const QList<TValue> LTyped = KeyValuesOf(*aConnection, LDocument.Table, LKeys);
    if (LStart == 0)
      for (qsizetype I = 0; I < LKeys.size(); ++I) LExporter->Key(LKeys[I].first, LTyped[I]);
    else
      LExporter->AnotherRoot(LTyped);
  }
  return LExporter;
}

ISliceExporterPtr TDocument::Exporter(TDbConnection* aConnection, const QList<TValue>& aTyped) const {
  TReadTransaction LTransaction(*aConnection);
  const TDocument LDocument = Named(*aConnection);
  LDocument.CheckKeyIsUnique(*aConnection);
  ISliceExporterPtr LExporter = LDocument.Configure(aConnection);
  // The values are already typed, so no conversion runs; pairing stops at the shorter list.
  for (qsizetype I = 0; I < LDocument.Keys.size() && I < aTyped.size(); ++I) LExporter->Key(LDocument.Keys[I], aTyped[I]);
  return LExporter;
}

// Names the tables and columns of relations given apart from any document, loading the names of
// every parent and child first.
QList<TReplayRelation> NamedRelations(TDbConnection& aConnection, const QList<TReplayRelation>& aRelations) {
  TTypedNames LNames(aConnection);
  QStringList LTables;
  for (const TReplayRelation& LRelation : aRelations) LTables << LRelation.Parent << LRelation.Child;
  LNames.Preload(LTables);
  QList<TReplayRelation> LRelations = aRelations;
  for (TReplayRelation& LRelation : LRelations)
    NameRelation(LNames, LRelation.Parent, LRelation.Child, LRelation.ForeignKeys, LRelation.ParentKeys);
  return LRelations;
}

// aTyped is a name as a user wrote it. A quoted name must match exactly after unquoting, so
// "\"Nota\"\"X\"" becomes Nota"X. An unquoted name matches as written or in upper case, so notafi
// matches NOTAFI.
bool NamesTable(const QString& aTyped, const QString& aTable) {
  const QString LTyped = aTyped.trimmed();
  // Requiring at least three characters means that "" by itself is never read as an empty quoted
  // name.
  if (LTyped.size() >= 3 && LTyped.startsWith(u'"') && LTyped.endsWith(u'"'))
    return LTyped.mid(1, LTyped.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\"")) == aTable;
  return LTyped == aTable || LTyped.toUpper() == aTable;
}

// References become replay relations with no filter and with their last flag set, which keeps them
// apart from relations.
QList<TReplayRelation> TDocument::ReplayRelations() const {
  QList<TReplayRelation> LRelations;
  for (const TDocumentRelation& LRelation : Relations)
    LRelations.append(TReplayRelation{LRelation.Parent, LRelation.Child, LRelation.ForeignKeys, LRelation.ParentKeys,
                                      LRelation.Filter});
  for (const TDocumentReference& LReference : References)
    LRelations.append(
        TReplayRelation{LReference.Parent, LReference.Child, LReference.Columns, LReference.ParentColumns, {}, true});
  return LRelations;
}

// Produces one link for each paired column; if the lists differ in length, the extra columns on
// the longer side are dropped.
QList<TMaskLink> TDocument::MaskLinks() const {
  QList<TMaskLink> LLinks;
  for (const TDocumentRelation& LRelation : Relations) {
    const QStringList LColumns = ParseNameList(LRelation.ForeignKeys);
    const QStringList LParents = ParseNameList(LRelation.ParentKeys);
    for (qsizetype I = 0; I < LColumns.size() && I < LParents.size(); ++I)
      LLinks.append({LRelation.Child, LColumns[I], LRelation.Parent, LParents[I]});
  }
  for (const TDocumentReference& LReference : References) {
    const QStringList LColumns = ParseNameList(LReference.Columns);
    const QStringList LParents = ParseNameList(LReference.ParentColumns);
    for (qsizetype I = 0; I < LColumns.size() && I < LParents.size(); ++I)
      LLinks.append({LReference.Child, LColumns[I], LReference.Parent, LParents[I], true});
  }
  return LLinks;
}

// The root comes first; tables are added without duplicates, compared exactly.
QStringList TDocument::Tables() const {
  QStringList LTables{Table};
  for (const TDocumentRelation& LRelation : Relations)
    for (const QString& LTable : {LRelation.Parent, LRelation.Child})
      if (!LTables.contains(LTable)) LTables << LTable;
  for (const TDocumentReference& LReference : References)
    for (const QString& LTable : {LReference.Child, LReference.Parent})
      if (!LTables.contains(LTable)) LTables << LTable;
  return LTables;
}

QString TDocument::Describe() const {
  return BuiltIn ? "Documento " + Name : "Documento " + Name + " (" + QDir::toNativeSeparators(Source) + ")";
}

void TDocument::CheckKeyIsUnique(TDbConnection& aConnection) const {
  // Every active unique index of the table: primary keys and unique constraints have one, and
  // a unique index alone makes a key just as well.
  QList<QStringList> LUniqueKeys;
  {
    // The braces end the transaction before the checks and throws that follow.
    TReadTransaction LTransaction(aConnection);
    TDbQuery LQuery(aConnection);
    // Lists the columns of active unique indexes that are not built on expressions. The third
    // column is 1 only for the primary key's index, so ORDER BY 3 DESC puts it first; segments
    // come in their order within each index.
    LQuery.SetSQL(QStringLiteral(
        "SELECT TRIM(I.RDB$INDEX_NAME), TRIM(S.RDB$FIELD_NAME), "
        "(SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS C WHERE C.RDB$INDEX_NAME = I.RDB$INDEX_NAME AND "
        "C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY') "
        "FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
        "WHERE I.RDB$RELATION_NAME = :T AND I.RDB$UNIQUE_FLAG = 1 AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0 "
        "AND I.RDB$EXPRESSION_BLR IS NULL ORDER BY 3 DESC, 1, S.RDB$FIELD_POSITION"));
    LQuery.SetParam(QStringLiteral("T"), TValue::Text(Table));
    QString LIndex;
    // Starts a new list whenever the index name changes, which works because the ORDER BY keeps
    // the rows of each index together.
    for (LQuery.Open(); !LQuery.Eof(); LQuery.Next()) {
      if (LQuery.Field(0).TextForm() != LIndex) {
        LIndex = LQuery.Field(0).TextForm();
        LUniqueKeys.append(QStringList());
      }
      LUniqueKeys.last() << LQuery.Field(1).TextForm();
    }
  }
  QStringList LKeys;
  for (const QString& LKey : Keys) LKeys << LKey.trimmed();
  const QStringList* LClosest = nullptr;
  QStringList LMissing;
  for (const QStringList& LUnique : std::as_const(LUniqueKeys)) {
    QStringList LLacking;
    for (const QString& LColumn : LUnique)
      if (!LKeys.contains(LColumn)) LLacking << LColumn;
    // A key that contains every column of some unique index is unique, even if it has extra
    // columns.
    if (LLacking.isEmpty()) return;
    // The primary key comes first; otherwise the key that lacks fewest columns.
    if (!LClosest || LLacking.size() < LMissing.size()) {
      LClosest = &LUnique;
      LMissing = LLacking;
    }
  }
  if (!LClosest)
    throw TCorvaneError(Describe() + ": a tabela " + Table +
                        " nao tem chave primaria nem chave unica; a Chave nao identifica um unico registro.");
  throw TCorvaneError(Describe() + ": a Chave " + Keys.join(QLatin1Char(',')) +
                      " nao cobre a chave primaria nem uma chave unica de " + Table + "; faltam: " +
                      LMissing.join(QLatin1String(", ")) + ".");
}

// ---------------------------------------------------------------------------------------
// The registry

namespace {

// Built-in documents have a one-column key and no references, and their relations are not passed
// through Parse. Text is rebuilt as "P:C:FK:PK[:F]" for messages.
TDocument BuiltInDocument(const QString& aName, const QString& aTitle, const QString& aTable, const QString& aKey,
                          const QStringList& aSearch, const QStringList& aListed, const QList<QStringList>& aRelations) {
  TDocument LDocument;
  LDocument.Search = aSearch;
  LDocument.Listed = aListed;
  LDocument.Name = aName;
  LDocument.Title = aTitle;
  LDocument.Table = aTable;
  LDocument.Keys = QStringList{aKey};
  LDocument.BuiltIn = true;
  for (const QStringList& LParts : aRelations)
    LDocument.Relations.append(TDocumentRelation{LParts[0], LParts[1], LParts[2], LParts[3], LParts[4],
                                                 LParts.mid(0, 4).join(u':') +
                                                     (LParts[4].isEmpty() ? QString() : ":" + LParts[4])});
  return LDocument;
}

const QList<TDocument>& BuiltInDocuments() {
  // The order of the relations is the order in which each parent row's related rows are
  // written. In the COMISSAO_PAGAMENTO_INDIVID relation the parent row points to the related
  // row (GF_Y7_ID -> Y7_ID), unlike the two relations above it.
  static const QList<TDocument> LDocuments{
      BuiltInDocument(QStringLiteral("NFSe"), QStringLiteral("Nota Fiscal de Servico"), QStringLiteral("NFSRES"),
                      QStringLiteral("NFSID"),
                      {"NUMERO_NFSE", "NUMERO_RPS", "SERIE_RPS", "CODIGO_VERIFICACAO", "CLIENTE.CPF_CNPJ"},
                      {"DATA_EMISSAO", "NUMERO_NFSE", "NUMERO_RPS", "VALOR_SERVICOS"},
                      {{"NFSRES", "NFSPRO", "NFSID", "NFSID", ""}, {"NFSRES", "DUPREC", "E9_NFSID", "NFSID", ""}}),
      BuiltInDocument(
          QStringLiteral("NotaFiscal"), QStringLiteral("Nota Fiscal de Saida"), QStringLiteral("NOTAFI"),
          QStringLiteral("NOTANUM"), {"NOTANUM", "SERIE", "CHAVE_ACESSO", "CLIENTE.CPF_CNPJ"},
          {"DATA_EMISSAO", "SERIE", "VALOR_TOTAL"},
          {{"NOTAFI", "NOTAPRO", "NOTANUM", "NOTANUM", ""},
           {"NOTAFI", "PEDRES", "PEDNUM", "PEDNUM", ""},
           {"NOTAFI", "DUPREC", "E9_PEDNUM", "PEDNUM", ""},
           {"NOTAFI", "NOTA_ITEM", "NOTANUM", "NOTANUM", ""},
           {"NOTAPRO", "DOC_FISCAL_ITEM", "ER_NOTANUM,ER_PROCOD", "NOTANUM,PROCOD", ""},
           {"NOTAFI", "DEVOLUCAO_SAIDAS_ITEM", "DJ_ORIGEM_ID1", "NOTANUM", "DJ_ORIGEM = 'N'"},
           {"NOTAFI", "COMISSAO_MOVIMENTOS", "Y3_ORIGEM_ID1", "NOTANUM", "Y3_ORIGEM = 'N'"},
           {"NOTAFI", "ENTREGAFUTURA_CONTROLE", "BG_NOTANUM", "NOTANUM", ""},
           {"COMISSAO_MOVIMENTOS", "COMISSAO_DEVOLUCAO_ABATER", "GE_Y3_ID", "Y3_ID", ""},
           {"COMISSAO_DEVOLUCAO_ABATER", "COMISSAO_DEVOLUCAO_REFER", "GF_GE_ID", "GE_ID", ""},
           {"COMISSAO_DEVOLUCAO_REFER", "COMISSAO_PAGAMENTO_INDIVID", "Y7_ID", "GF_Y7_ID", ""},
           {"DEVOLUCAO_SAIDAS_ITEM", "DOCUMENTO_REFERENCIADO", "BH_BG_ID_ORIGEM,BH_PROCOD", "DJ_ID,DJ_PROCOD",
            "BH_TIPO_ORIGEM = 'DV'"},
           {"DOCUMENTO_REFERENCIADO", "DEVOLUCAO_ENTRADAS_ITEM", "DI_ID,DI_PROCOD", "BH_BG_ID_DESTINO,BH_PROCOD",
            ""}}),
  };
  return LDocuments;
}

// Sim/Nao values of the options.
bool ReadYesNo(const QString& aValue, bool* aResult) {
  // Trimmed and compared in lower case, so "SIM", " s " and "não" are accepted. On any other text,
  // *aResult is left untouched and false is returned.
  const QString LValue = aValue.trimmed().toLower();
  if (LValue == QLatin1String("sim") || LValue == QLatin1String("s") || LValue == QLatin1String("1")) {
    *aResult = true;
    return true;
  }
  if (LValue == QLatin1String("nao") || LValue == QString::fromUtf8("não") || LValue == QLatin1String("n") ||
      LValue == QLatin1String("0")) {
    *aResult = false;
    return true;
  }
  return false;
}

class TDocumentFileReader {
public:
  explicit TDocumentFileReader(const QString& aFile) : FFile(QDir::toNativeSeparators(aFile)) {}

  // Builds the message location from whichever of line, section and key are given, then throws.
  [[noreturn]] void Fail(const QString& aSection, const QString& aKey, const QString& aText, int aLine = 0) const {
    QString LWhere = "Arquivo de documentos " + FFile;
    if (aLine > 0) LWhere += ", linha " + QString::number(aLine);
    if (!aSection.isEmpty()) LWhere += ", secao [" + aSection + "]";
    if (!aKey.isEmpty()) LWhere += ", chave " + aKey;
    throw TCorvaneError(LWhere + ": " + aText);
  }

  TDocument Read(const TIniFile& aIni, const QString& aSection) const {
    TDocument LDocument;
    LDocument.Name = aSection;
    LDocument.Source = FFile;
    // Documents read from a file start with Booleans and UnlimitedChains on; their Sim/Nao keys
    // can turn them off.
    LDocument.Booleans = true;
    LDocument.UnlimitedChains = true;
    const auto LValue = [&](const QString& aKey) { return aIni.ReadString(aSection, aKey).trimmed(); };
    if (aSection.isEmpty() || aSection.contains(QRegularExpression(QStringLiteral("[\\s:]"))))
      Fail(aSection, {}, QStringLiteral("o nome do documento nao pode ser vazio nem ter espacos ou dois-pontos."));
    // A Titulo key that is present but empty gives an empty title; only a missing key falls back
    // to the section name.
    LDocument.Title = aIni.HasKey(aSection, "Titulo") ? LValue("Titulo") : aSection;
    LDocument.Table = LValue("Tabela");
    if (LDocument.Table.isEmpty()) Fail(aSection, "Tabela", QStringLiteral("informe a tabela principal do documento."));
    LDocument.Keys = ParseNameList(LValue("Chave"));
    if (LDocument.Keys.isEmpty() || LDocument.Keys.contains(QString())) Fail(aSection, "Chave", QStringLiteral("informe as colunas da chave, separadas por virgula."));
    // Duplicates are found by comparing names exactly, so CHAVE and chave count as two columns.
    if (QSet<QString>(LDocument.Keys.begin(), LDocument.Keys.end()).size() != LDocument.Keys.size())
      Fail(aSection, "Chave", QStringLiteral("coluna repetida."));

    // Numbers must start with 1 to 9, so Relacao0 and Relacao01 do not match and are rejected
    // below as unknown keys.
    static const QRegularExpression LRelationKey(QStringLiteral("^Relacao([1-9][0-9]*)$"),
                                                 QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression LReferenceKey(QStringLiteral("^Referencia([1-9][0-9]*)$"),
                                                  QRegularExpression::CaseInsensitiveOption);
    // The maps keep keys in numeric order, so Relacao10 comes after Relacao2. The values are
    // parsed only after every key has been seen.
    QMap<int, QString> LRelations, LReferences;
    for (const QString& LKey : aIni.Keys(aSection)) {
      const auto LMatch = LRelationKey.match(LKey);
      if (LMatch.hasMatch()) {
        LRelations.insert(LMatch.captured(1).toInt(), LKey);
        continue;
      }
      const auto LReference = LReferenceKey.match(LKey);
      if (LReference.hasMatch()) {
        LReferences.insert(LReference.captured(1).toInt(), LKey);
        continue;
      }
      // Branches that handle their key themselves end with continue. The unknown-key branch
      // throws, so whenever 558 is reached LOption points at a field.
      bool* LOption = nullptr;
      if (LKey.compare(QLatin1String("Dependencias"), Qt::CaseInsensitive) == 0)
        LOption = &LDocument.Dependencies;
      else if (LKey.compare(QLatin1String("AdiarCiclos"), Qt::CaseInsensitive) == 0)
        LOption = &LDocument.DeferCycles;
      else if (LKey.compare(QLatin1String("IgnorarArrays"), Qt::CaseInsensitive) == 0)
        LOption = &LDocument.SkipArrays;
      else if (LKey.compare(QLatin1String("Booleanos"), Qt::CaseInsensitive) == 0)
        LOption = &LDocument.Booleans;
      else if (LKey.compare(QLatin1String("ProfundidadeIlimitada"), Qt::CaseInsensitive) == 0)
        LOption = &LDocument.UnlimitedChains;
      else if (LKey.compare(QLatin1String("Mascaramento"), Qt::CaseInsensitive) == 0) {
        const QString LRules = LValue(LKey);
        if (LRules.isEmpty()) Fail(aSection, LKey, QStringLiteral("informe o arquivo de regras de mascaramento."));
        // Relative to the documents file, so that the pair travels together.
        LDocument.MaskRules = QFileInfo(QFileInfo(FFile).absoluteDir(), LRules).absoluteFilePath();
        continue;
      } else if (LKey.compare(QLatin1String("Busca"), Qt::CaseInsensitive) == 0) {
        LDocument.Search = ParseNameList(LValue(LKey));
        if (LDocument.Search.isEmpty() || LDocument.Search.contains(QString()))
          Fail(aSection, LKey, QStringLiteral("informe as colunas de busca, separadas por virgula."));
        continue;
      } else if (LKey.compare(QLatin1String("Lista"), Qt::CaseInsensitive) == 0) {
        LDocument.Listed = ParseNameList(LValue(LKey));
        if (LDocument.Listed.isEmpty() || LDocument.Listed.contains(QString()))
          Fail(aSection, LKey, QStringLiteral("informe as colunas mostradas na lista de busca, separadas por virgula."));
        continue;
      } else if (LKey.compare(QLatin1String("Titulo"), Qt::CaseInsensitive) == 0 ||
               LKey.compare(QLatin1String("Tabela"), Qt::CaseInsensitive) == 0 ||
               LKey.compare(QLatin1String("Chave"), Qt::CaseInsensitive) == 0)
        continue;
      else
        Fail(aSection, LKey,
             QStringLiteral("chave desconhecida (conhecidas: Titulo, Tabela, Chave, Busca, Lista, Relacao1, Relacao2, ..., "
                            "Referencia1, Referencia2, ..., "
                            "Dependencias, AdiarCiclos, IgnorarArrays, Booleanos, ProfundidadeIlimitada, Mascaramento)."));
      if (!ReadYesNo(aIni.ReadString(aSection, LKey), LOption))
        Fail(aSection, LKey, QStringLiteral("use Sim ou Nao."));
    }
    // Relation numbers must run 1, 2, 3 without gaps; keys 1, 2 and 4 fail at 4 with "falta
    // Relacao3".
    int LExpected = 1;
    for (auto LAt = LRelations.cbegin(); LAt != LRelations.cend(); ++LAt, ++LExpected) {
      if (LAt.key() != LExpected)
        Fail(aSection, LAt.value(),
             "as relacoes sao numeradas a partir de 1, sem lacunas: falta Relacao" + QString::number(LExpected) + ".");
      const QString LWhere = "Arquivo de documentos " + FFile + ", secao [" + aSection + "], chave " + LAt.value();
      LDocument.Relations.append(TDocumentRelation::Parse(aIni.ReadString(aSection, LAt.value()), LWhere));
    }
    LExpected = 1;
    for (auto LAt = LReferences.cbegin(); LAt != LReferences.cend(); ++LAt, ++LExpected) {
      if (LAt.key() != LExpected)
        Fail(aSection, LAt.value(),
             "as referencias sao numeradas a partir de 1, sem lacunas: falta Referencia" + QString::number(LExpected) +
                 ".");
      const QString LWhere = "Arquivo de documentos " + FFile + ", secao [" + aSection + "], chave " + LAt.value();
      LDocument.References.append(TDocumentReference::Parse(aIni.ReadString(aSection, LAt.value()), LWhere));
    }
    // Runs after all relations are read, since a relation may be reached through one listed after
    // it.
    if (const TDocumentRelation* LUnreached = UnreachedRelation(LDocument.Table, LDocument.Relations)) {
      // Relations were appended in key order with no gaps, so index i belongs to key Relacao(i+1),
      // which is the key named in the message.
      const qsizetype LIndex = LUnreached - LDocument.Relations.constData();
      Fail(aSection, LRelations.value(int(LIndex) + 1),
           "a relacao nunca seria percorrida: " + LUnreached->Parent +
               " nao e a Tabela do documento nem a tabela filha de outra relacao (maiusculas e minusculas contam).");
    }
    return LDocument;
  }

private:
  QString FFile;
};

}  // namespace

TDocumentRegistry TDocumentRegistry::BuiltIn() {
  TDocumentRegistry LRegistry;
  LRegistry.FDocuments = BuiltInDocuments();
  return LRegistry;
}

// Relies on the order of BuiltInDocuments.
const TDocument& TDocumentRegistry::NFSe() { return BuiltInDocuments()[0]; }
const TDocument& TDocumentRegistry::NotaFiscal() { return BuiltInDocuments()[1]; }

QString TDocumentRegistry::DefaultFile() {
  return TSettingsFolder::File(QStringLiteral("documentos.ini"));
}

// A missing file gives the built-in documents only, while a file that exists but cannot be read
// fails. Any error aborts the whole load, so no partly loaded registry is returned.
TDocumentRegistry TDocumentRegistry::Load(const QString& aFile) {
  TDocumentRegistry LRegistry = BuiltIn();
  if (!QFileInfo::exists(aFile)) return LRegistry;
  const TDocumentFileReader LReader(aFile);
  QFile LFile(aFile);
  if (!LFile.open(QIODevice::ReadOnly)) LReader.Fail({}, {}, "nao foi possivel ler: " + SystemText(LFile.errorString()));
  const TIniFile LIni = TIniFile::Parse(LFile.readAll());
  if (!LIni.Problems().isEmpty()) {
    const TIniProblem& LProblem = LIni.Problems().first();
    // Only the first INI problem is reported, with its line.
    LReader.Fail(LProblem.Section, LProblem.Key, LProblem.Text + ".", LProblem.Line);
  }
  for (const QString& LSection : LIni.Sections()) {
    // Find ignores case, so a section cannot reuse the name of a built-in document or of an
    // earlier section in any case.
    if (LRegistry.Find(LSection))
      LReader.Fail(LSection, {}, QStringLiteral("ja existe um documento com esse nome."));
    LRegistry.FDocuments.append(LReader.Read(LIni, LSection));
  }
  return LRegistry;
}

// Trims the name asked for and ignores case; the first document with that name wins.
const TDocument* TDocumentRegistry::Find(const QString& aName) const {
  for (const TDocument& LDocument : FDocuments)
    if (LDocument.Name.compare(aName.trimmed(), Qt::CaseInsensitive) == 0) return &LDocument;
  return nullptr;
}

// Searches only the built-in documents, comparing the table name exactly.
QList<TReplayRelation> DocumentRelations(const QString& aRootTable) {
  for (const TDocument& LDocument : BuiltInDocuments())
    if (LDocument.Table == aRootTable) return LDocument.ReplayRelations();
  return {};
}

QList<const TDocument*> TDocumentRegistry::ByRoot(const QString& aTable) const {
  QList<const TDocument*> LDocuments;
  for (const TDocument& LDocument : FDocuments)
    if (NamesTable(LDocument.Table, aTable)) LDocuments << &LDocument;
  return LDocuments;
}

}  // namespace Corvane
