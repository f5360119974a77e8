#include "Corvane.DocumentSearch.h"

#include "Corvane.Errors.h"
#include "Corvane.Literals.h"
#include "Corvane.TypedNames.h"

namespace Corvane {

QString SearchText(const QList<QPair<QString, QString>>& aBy) {
  QStringList LParts;
  for (const auto& LPair : aBy) LParts << LPair.first + u'=' + LPair.second;
  return LParts.join(QStringLiteral(", "));
}

QList<TDocumentMatch> SearchDocument(TDbConnection& aConnection, const TDocument& aDocument,
                                     const QList<QPair<QString, QString>>& aBy) {
  if (aDocument.Search.isEmpty())
    throw TArgumentError(aDocument.Describe() + " nao tem colunas de busca (Busca=); informe a chave: " +
                         aDocument.Keys.join(QStringLiteral(", ")) + ".");
  if (aBy.isEmpty()) throw TArgumentError(QStringLiteral("Informe ao menos uma coluna de busca."));
  // Each column given is one of the document's search columns, as Firebird takes names.
  TTypedNames LNames(aConnection);
  QList<QPair<QString, QString>> LBy;
  for (const auto& LPair : aBy) {
    QString LColumn;
    for (const QString& LSearch : aDocument.Search)
      if (NamesTable(LPair.first, LSearch)) LColumn = LSearch;
    if (LColumn.isEmpty())
      throw TArgumentError(LPair.first + " nao e coluna de busca de " + aDocument.Describe() + " (colunas: " +
                           aDocument.Search.join(QStringLiteral(", ")) + ").");
    LBy.append({LColumn, LPair.second});
  }
  const QList<TValue> LValues = KeyValuesOf(aConnection, aDocument.Table, LBy);
  QStringList LSelect, LWhere;
  for (const QString& LKey : aDocument.Keys) LSelect << TSqlLiterals::QuoteName(LKey);
  for (const auto& LPair : std::as_const(LBy)) {
    if (!aDocument.Keys.contains(LPair.first)) LSelect << TSqlLiterals::QuoteName(LPair.first);
    LWhere << TSqlLiterals::QuoteName(LPair.first) + " = :B" + QString::number(LWhere.size());
  }
  QList<TDocumentMatch> LMatches;
  aConnection.StartTransaction();
  try {
    TDbQuery LQuery(aConnection);
    LQuery.SetSQL("SELECT FIRST " + QString::number(CMostMatches + 1) + " " + LSelect.join(QStringLiteral(", ")) +
                  " FROM " + TSqlLiterals::QuoteName(aDocument.Table) + " WHERE " + LWhere.join(QStringLiteral(" AND ")) +
                  " ORDER BY " + LSelect.mid(0, aDocument.Keys.size()).join(QStringLiteral(", ")));
    for (qsizetype I = 0; I < LBy.size(); ++I) {
      LQuery.SetParam("B" + QString::number(I), LValues[I]);
      LQuery.SetParamCaption("B" + QString::number(I), LBy[I].first);
    }
    for (LQuery.Open(); !LQuery.Eof(); LQuery.Next()) {
      TDocumentMatch LMatch;
      QStringList LShown;
      for (int I = 0; I < LQuery.FieldCount(); ++I) {
        if (I < aDocument.Keys.size()) LMatch.Keys << LQuery.Field(I).Value();
        LShown << LQuery.Field(I).Name() + u'=' + LQuery.Field(I).TextForm();
      }
      LMatch.Shown = LShown.join(QStringLiteral(", "));
      LMatches << LMatch;
    }
    LQuery.Close();
    aConnection.Rollback();
  } catch (...) {
    try {
      aConnection.Rollback();
    } catch (...) {
    }
    throw;
  }
  return LMatches;
}

}  // namespace Corvane
