// References the schema does not declare: links between rows that the application keeps.
// The catalogue adds them to the foreign keys of their tables, so the walk, the reading ahead,
// cycles, deferral and masking treat them as foreign keys. What differs is said here: the run
// checks that each one names existing columns and a key of its parent table, and a row one
// points to that does not exist is a warning, since legacy data has such links and the
// support database should then look like the customer's.
#include "Corvane.Catalogue.h"
#include "Corvane.Errors.h"
#include "Corvane.Exporter.h"

namespace Corvane {

namespace {

// The warnings repeated at the end of a run, at most: the walk has said each one already.
constexpr qsizetype CMostListed = 20;

QString Listed(const QStringList& aColumns) { return aColumns.join(QLatin1String(", ")); }

}  // namespace

ISliceExporterPtr TSliceExporter::Reference(const QString& aTable, const QString& aParentTable, const QString& aColumns,
                                            const QString& aParentColumns) {
  TDeclaredReference LReference{aTable.trimmed(), aParentTable.trimmed(), ParseNameList(aColumns),
                                ParseNameList(aParentColumns), QString()};
  LReference.Name = LReference.Table + u':' + LReference.ParentTable + u':' + LReference.Columns.join(u',') + u':' +
                    LReference.ParentColumns.join(u',');
  FReferences.append(LReference);
  return shared_from_this();
}

void TSliceExporter::CheckReferences() {
  // The root table first: the catalogue reads it with the tables the run expects, the
  // references' included, in the run's first round trips.
  FCatalogue->ColumnNames(FTable);
  for (const TDeclaredReference& LReference : std::as_const(FReferences)) {
    const QString LWhere = "Referencia " + LReference.Name + ": ";
    if (LReference.Columns.isEmpty() || LReference.Columns.size() != LReference.ParentColumns.size() ||
        LReference.Columns.contains(QString()) || LReference.ParentColumns.contains(QString()))
      throw TCorvaneError(LWhere + "CHILD_COLUMNS e PARENT_COLUMNS com quantidades diferentes de colunas.");
    for (const auto& [LTable, LColumns] : {std::pair{LReference.Table, LReference.Columns},
                                           std::pair{LReference.ParentTable, LReference.ParentColumns}}) {
      const QStringList LHas = FCatalogue->ColumnNames(LTable);
      if (LHas.isEmpty()) throw TCorvaneError(LWhere + "a tabela " + LTable + " nao existe.");
      for (const QString& LColumn : LColumns)
        if (!LHas.contains(LColumn))
          throw TCorvaneError(LWhere + "campo " + LColumn + " nao existe na tabela " + LTable + ".");
    }
    // The parent row must be one: its columns cover the primary key or a unique key. The
    // primary key is known already; unique keys cost a query, only when needed.
    const auto LLacking = [&LReference](const QStringList& aKey) {
      QStringList LMissing;
      for (const QString& LColumn : aKey)
        if (!LReference.ParentColumns.contains(LColumn)) LMissing << LColumn;
      return LMissing;
    };
    QStringList LPrimary;
    try {
      LPrimary = FCatalogue->PrimaryKey(LReference.ParentTable);
    } catch (const TCorvaneError&) {
      // a table without primary key may still have a unique key
    }
    if (!LPrimary.isEmpty() && LLacking(LPrimary).isEmpty()) continue;
    const QList<QStringList> LKeys = FCatalogue->UniqueKeys(LReference.ParentTable);
    QStringList LClosest;
    bool LFound = false;
    for (const QStringList& LKey : LKeys) {
      const QStringList LMissing = LLacking(LKey);
      if (LMissing.isEmpty()) {
        LFound = true;
        break;
      }
      if (LClosest.isEmpty() || LMissing.size() < LClosest.size()) LClosest = LMissing;
    }
    if (LFound) continue;
    if (LKeys.isEmpty())
      throw TCorvaneError(LWhere + "a tabela " + LReference.ParentTable +
                          " nao tem chave primaria nem chave unica; PARENT_COLUMNS precisa ser uma delas.");
    throw TCorvaneError(LWhere + "PARENT_COLUMNS " + Listed(LReference.ParentColumns) +
                        " nao cobre a chave primaria nem uma chave unica de " + LReference.ParentTable +
                        "; faltam: " + Listed(LClosest) + ".");
  }
}

// Said in its place among the rows (through the writer's order) and kept for the end.
void TSliceExporter::Dangling(const TForeignKey& aReference, const QString& aTable, const TDbRow& aRow) {
  QString LValues;
  for (const TForeignKeyLink& LLink : aReference.Links) {
    const TDbField& LField = aRow.FieldByName(LLink.ChildField);
    // A masked column shows its masked value: messages carry no real value either.
    const TMasker::TColumn* LMask = FMasker ? FMasker->Find(aTable, LField.Name()) : nullptr;
    LValues += (LValues.isEmpty() ? QString() : QStringLiteral(", ")) + LLink.ParentField + u'=' +
               CommentText(LMask ? FMasker->Masked(*LMask, LField.Value()).TextForm() : LField.TextForm());
  }
  const QString LWarning = "AVISO: Registro referenciado nao encontrado: " + CommentText(aReference.ParentTable) +
                           " | " + LValues + ", referenciado por " + RowDescription(aTable, aRow) + " (referencia " +
                           CommentText(aReference.Name) + "); o registro vai para o script sem ele.";
  FDangling.append(LWarning);
  Emit(TWriteItem{QString(), QStringList(), TDbRow(), LWarning, {}});
}

void TSliceExporter::ReportDangling() {
  if (FDangling.isEmpty()) return;
  Report("AVISO: " + QString::number(FDangling.size()) +
         (FDangling.size() == 1 ? QStringLiteral(" referencia aponta") : QStringLiteral(" referencias apontam")) +
         " para registros que nao existem no banco de origem:");
  for (qsizetype I = 0; I < FDangling.size() && I < CMostListed; ++I) Report(FDangling[I]);
  if (FDangling.size() > CMostListed)
    Report("AVISO: e mais " + QString::number(FDangling.size() - CMostListed) + " (listadas durante a exportacao).");
}

}  // namespace Corvane
