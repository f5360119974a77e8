#pragma once
// Documents found by what the customer reads (an invoice's number and series, an access key)
// rather than by their internal key: the search columns of a document (Busca=) name its root rows.
#include "Corvane.Documents.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace Corvane {

struct TDocumentMatch {
  QList<TValue> Keys;  // the row's key values, in the order of the document's Chave
  QString Shown;       // "NOTANUM=000123, SERIE=1": the key and the search columns, for a list
};

// At most CMostMatches + 1 root rows of aDocument (named as the database has it) whose columns
// hold aBy (column=text pairs, each a search column, read as the column's type). Starts and
// rolls back a transaction of its own; a column that is not a search column fails, naming them.
constexpr int CMostMatches = 20;
QList<TDocumentMatch> SearchDocument(TDbConnection& aConnection, const TDocument& aDocument,
                                     const QList<QPair<QString, QString>>& aBy);

// "NUMERO_RPS=5, SERIE_RPS=A": what a search looked for, for messages.
QString SearchText(const QList<QPair<QString, QString>>& aBy);

}  // namespace Corvane
