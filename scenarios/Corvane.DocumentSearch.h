#pragma once
// Documents found by what the customer reads (an invoice's number and series, an access key,
// the customer's CPF or CNPJ) rather than by their internal key: the search columns of a
// document (Busca=) name its root rows. A search column is a column of the root table or,
// written TABLE.COLUMN, of a table the root references through a foreign key (or through a
// reference of the document), e.g. CLIENTE.CPF_CNPJ.
#include "Corvane.Documents.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace Corvane {

struct TDocumentMatch {
  QList<TValue> Keys;  // the row's key values, in the order of the document's Chave
  // "NFSID=1001, DATA_EMISSAO=2024-03-05, NUMERO_NFSE=202400000123, VALOR_SERVICOS=2730.00":
  // the key, the columns the document lists (Lista=) and those searched, for a list to pick from.
  QString Shown;
};

// At most CMostMatches + 1 root rows of aDocument (named as the database has it) whose columns
// hold aBy (column=text pairs, each a search column). A value typed as people print a number
// (digits with . - / ( ) + or blanks, as in 11.222.333/0001-81) matches a text column by its
// digits, on both sides and leading zeros aside, so that a CNPJ, CPF, CEP, phone or access key
// is found whether the column keeps the punctuation or not; other values are read as the
// column's type. Starts and rolls back a transaction of its own; a column that is not a search
// column fails, naming them.
constexpr int CMostMatches = 20;
QList<TDocumentMatch> SearchDocument(TDbConnection& aConnection, const TDocument& aDocument,
                                     const QList<QPair<QString, QString>>& aBy);

// aText looked for in each search column of aDocument alone (its key columns aside), for a value
// given where the internal key was expected: the columns that hold it, with their rows. A column
// whose type cannot hold aText is passed over.
struct TColumnMatches {
  QString Column;
  QList<TDocumentMatch> Matches;
};
QList<TColumnMatches> SearchEveryColumn(TDbConnection& aConnection, const TDocument& aDocument, const QString& aText);

// "NUMERO_RPS=5, SERIE_RPS=A": what a search looked for, for messages.
QString SearchText(const QList<QPair<QString, QString>>& aBy);

// "CLIENTE.CPF_CNPJ" as {"CLIENTE", "CPF_CNPJ"}, "NUMERO_NFSE" as {"", "NUMERO_NFSE"}; a dot
// inside double quotes belongs to the name.
QPair<QString, QString> SplitQualified(const QString& aName);

}  // namespace Corvane

namespace Corvane {

// A value given where a document's internal key (of one column) was expected.
struct TKeyLookup {
  bool Found = false;  // a root row has it as its key
  bool Valid = true;   // the key column's type can hold it
  QList<TColumnMatches> Printed;  // when not Found: the search columns that hold it (SearchEveryColumn)
};
TKeyLookup LookUpKey(TDbConnection& aConnection, const TDocument& aDocument, const QString& aText);

// The rows of aMatches, one a line indented, for messages.
QString MatchLines(const QList<TDocumentMatch>& aMatches);

}  // namespace Corvane
