/*
 * Finds a document's rows in a database from typed values of its search columns. Search maps each
 * typed name to a search column of the document and asks TSearchQuery for its expression, joining
 * any table reached through a foreign key or a document reference. It prepares a probe statement
 * to learn the compared columns' types, then compares a printed number digit by digit and any
 * other value as its type reads it. SearchDocument, SearchEveryColumn and LookUpKey run their
 * reads in a transaction of their own that is always rolled back. MatchLines prints the matches,
 * cutting the list at CMostMatches.
 */
#include "Corvane.DocumentSearch.h"

#include "Corvane.Errors.h"
#include "Corvane.Literals.h"
#include "Corvane.SqlText.h"

#include <QRegularExpression>

namespace Corvane {

// Joins the pairs as COLUMN=VALUE with ", " between them: {{"CPF","123"},{"NOME","ANA"}} gives
// "CPF=123, NOME=ANA", and an empty list gives an empty string.
QString SearchText(const QList<QPair<QString, QString>>& aBy) {
  QStringList LParts;
  for (const auto& LPair : aBy) LParts << LPair.first + u'=' + LPair.second;
  return LParts.join(QStringLiteral(", "));
}

// Splits at the first dot outside double quotes, each quote flipping the state. "\"A.B\".C" skips
// the quoted dot and gives "\"A.B\"" and "C". With no such dot, the qualifier is empty.
QPair<QString, QString> SplitQualified(const QString& aName) {
  bool LQuoted = false;
  for (qsizetype I = 0; I < aName.size(); ++I) {
    if (aName[I] == u'"') LQuoted = !LQuoted;
    if (aName[I] == u'.' && !LQuoted) return {aName.left(I).trimmed(), aName.mid(I + 1).trimmed()};
  }
  return {QString(), aName.trimmed()};
}

namespace {

// A number as people print it: digits, with or without the marks around them.
bool IsPrintedNumber(const QString& aText) {
  // Needs at least one digit, with only digits, spaces, dots, parentheses, slashes, plus and minus
  // around it: "(11) 98765-4321" matches and "12a" does not.
  static const QRegularExpression LPattern(QStringLiteral("^[0-9 .()/+-]*[0-9][0-9 .()/+-]*$"));
  return LPattern.match(aText).hasMatch();
}

QString DigitsOf(const QString& aText) {
  QString LDigits;
  for (const QChar LChar : aText)
    if (LChar >= u'0' && LChar <= u'9') LDigits += LChar;
  return LDigits;
}

// "000123" gives "123" and "000" gives an empty string, which Search takes to mean there are no
// digits to compare.
QString WithoutLeadingZeros(const QString& aDigits) {
  qsizetype LFirst = 0;
  while (LFirst < aDigits.size() && aDigits[LFirst] == u'0') ++LFirst;
  return aDigits.mid(LFirst);
}

// The column's digits in the query itself, so that the server compares every row: the marks a
// printed number carries removed, then the leading zeros.
QString DigitsExpression(const QString& aColumn) {
  // Wraps one REPLACE per mark around the column, then trims leading zeros. The stored "012.345-6"
  // thus becomes "123456", the same text DigitsOf and WithoutLeadingZeros make of a typed
  // "12345-6".
  QString LExpression = aColumn;
  for (const char* LMark : {".", "-", "/", "(", ")", " ", "+"})
    LExpression = "REPLACE(" + LExpression + ", '" + QLatin1String(LMark) + "', '')";
  return "TRIM(LEADING '0' FROM " + LExpression + ")";
}

// A foreign key (or a reference of the document) from the root table to another table.
struct TLink {
  QString Name;  // the constraint's name, or the reference as written
  QString Table;
  QStringList Columns;  // of the root
  QStringList ParentColumns;
};

// The system tables give one row per key column, ordered by constraint name and then column
// position. The document's references whose child names the root table are appended after the
// declared keys.
QList<TLink> LinksOf(TDbConnection& aConnection, const TDocument& aDocument) {
  QList<TLink> LLinks;
  TDbQuery LQuery(aConnection);
  LQuery.SetSQL(QStringLiteral(
      "SELECT TRIM(C.RDB$CONSTRAINT_NAME), TRIM(P.RDB$RELATION_NAME), TRIM(S.RDB$FIELD_NAME), TRIM(PS.RDB$FIELD_NAME) "
      "FROM RDB$RELATION_CONSTRAINTS C "
      "JOIN RDB$REF_CONSTRAINTS R ON R.RDB$CONSTRAINT_NAME = C.RDB$CONSTRAINT_NAME "
      "JOIN RDB$RELATION_CONSTRAINTS P ON P.RDB$CONSTRAINT_NAME = R.RDB$CONST_NAME_UQ "
      "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = C.RDB$INDEX_NAME "
      "JOIN RDB$INDEX_SEGMENTS PS ON PS.RDB$INDEX_NAME = P.RDB$INDEX_NAME AND PS.RDB$FIELD_POSITION = S.RDB$FIELD_POSITION "
      "WHERE C.RDB$RELATION_NAME = :T AND C.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY' "
      "ORDER BY 1, S.RDB$FIELD_POSITION"));
  LQuery.SetParam(QStringLiteral("T"), TValue::Text(aDocument.Table));
  for (LQuery.Open(); !LQuery.Eof(); LQuery.Next()) {
    const QString LName = LQuery.Field(0).TextForm();
    // Because of ORDER BY 1, a constraint's columns arrive together, so a new name starts a new
    // link and each following row adds one column pair to it.
    if (LLinks.isEmpty() || LLinks.last().Name != LName) LLinks.append(TLink{LName, LQuery.Field(1).TextForm(), {}, {}});
    LLinks.last().Columns << LQuery.Field(2).TextForm();
    LLinks.last().ParentColumns << LQuery.Field(3).TextForm();
  }
  LQuery.Close();
  for (const TDocumentReference& LReference : aDocument.References)
    if (NamesTable(LReference.Child, aDocument.Table))
      LLinks.append(TLink{LReference.Text, LReference.Parent.trimmed(), ParseNameList(LReference.Columns),
                          ParseNameList(LReference.ParentColumns)});
  return LLinks;
}

// A search column of the document that the typed name denotes, as the document writes it;
// empty when none does. An unqualified name may denote a qualified column of that name.
QString SearchColumnOf(const TDocument& aDocument, const QString& aTyped) {
  // The column part must match first. Agreeing qualifiers (both empty, or both naming the same
  // table) return at once. A bare typed name that matches a qualified column is only kept as a
  // fallback, the first one found, so an unqualified column of that name wins over it.
  const auto [LQualifier, LColumn] = SplitQualified(aTyped);
  QString LLoose;
  for (const QString& LSearch : aDocument.Search) {
    const auto [LSearchQualifier, LSearchColumn] = SplitQualified(LSearch);
    if (!NamesTable(LColumn, LSearchColumn)) continue;
    if (LQualifier.isEmpty() && LSearchQualifier.isEmpty()) return LSearch;
    if (!LQualifier.isEmpty() && !LSearchQualifier.isEmpty() && NamesTable(LQualifier, LSearchQualifier)) return LSearch;
    if (LQualifier.isEmpty() && LLoose.isEmpty()) LLoose = LSearch;
  }
  return LLoose;
}

// Builds column expressions and the FROM clause together: the root table is R, and each linked
// table is joined once as J plus its index among the links. Joins pile up with each Expression
// call, so From must come after the last one.
class TSearchQuery {
public:
  TSearchQuery(TDbConnection& aConnection, const TDocument& aDocument) : FConnection(aConnection), FDocument(aDocument) {}

  // The expression of a search or listed column, joining the table it belongs to when needed.
  QString Expression(const QString& aColumn) {
    const auto [LQualifier, LName] = SplitQualified(aColumn);
    const QString LColumn = TSqlLiterals::QuoteName(Unquoted(LName));
    if (LQualifier.isEmpty()) return "R." + LColumn;
    // Links are read only once, and only when a qualified column appears, so a document without
    // such columns never queries the system tables.
    if (!FLinksRead) {
      FLinks = LinksOf(FConnection, FDocument);
      FLinksRead = true;
    }
    QList<const TLink*> LFound;
    for (const TLink& LLink : std::as_const(FLinks))
      if (NamesTable(LQualifier, LLink.Table) || NamesTable(LQualifier, LLink.Name)) LFound << &LLink;
    if (LFound.isEmpty())
      throw TArgumentError(aColumn + ": " + LQualifier + " nao e tabela referenciada por " + FDocument.Table +
                           " (chave estrangeira ou Referencia do documento).");
    if (LFound.size() > 1) {
      QStringList LNames;
      for (const TLink* LLink : LFound) LNames << LLink->Name;
      throw TArgumentError(aColumn + ": " + FDocument.Table + " referencia " + LQualifier + " por mais de uma chave (" +
                           LNames.join(QStringLiteral(", ")) + "); use o nome da chave, como " + LNames.first() + "." +
                           LName + ".");
    }
    // The link's index, taken from its position in FLinks, which no longer changes once read,
    // names the alias. Several columns through the same link then share one join: J0, J1, and so
    // on.
    const qsizetype LIndex = LFound.first() - FLinks.constData();
    const QString LAlias = "J" + QString::number(LIndex);
    if (!FJoined.contains(LIndex)) {
      FJoined << LIndex;
      const TLink& LLink = *LFound.first();
      QStringList LOn;
      // Pairs child and parent columns up to the shorter list, joined with AND.
      for (qsizetype I = 0; I < LLink.Columns.size() && I < LLink.ParentColumns.size(); ++I)
        LOn << LAlias + "." + TSqlLiterals::QuoteName(Unquoted(LLink.ParentColumns[I])) + " = R." +
                   TSqlLiterals::QuoteName(Unquoted(LLink.Columns[I]));
      FJoins += " JOIN " + TSqlLiterals::QuoteName(Unquoted(LLink.Table)) + " " + LAlias + " ON " +
                LOn.join(QStringLiteral(" AND "));
    }
    return LAlias + "." + LColumn;
  }

  QString From() const { return TSqlLiterals::QuoteName(FDocument.Table) + " R" + FJoins; }

private:
  // Names as the database has them (the document is Named); a quoted one as it stands inside the quotes.
  static QString Unquoted(const QString& aName) {
    // "\"A\"\"B\"" becomes A"B, which QuoteName then quotes again. A name without quotes stays as
    // it is.
    const QString LName = aName.trimmed();
    if (LName.size() >= 2 && LName.startsWith(u'"') && LName.endsWith(u'"'))
      return LName.mid(1, LName.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return LName;
  }

  TDbConnection& FConnection;
  const TDocument& FDocument;
  QList<TLink> FLinks;
  bool FLinksRead = false;
  QList<qsizetype> FJoined;
  QString FJoins;
};

// Opens no transaction of its own: the callers wrap it in InReadTransaction.
QList<TDocumentMatch> Search(TDbConnection& aConnection, const TDocument& aDocument,
                             const QList<QPair<QString, QString>>& aBy) {
  if (aDocument.Search.isEmpty())
    throw TArgumentError(aDocument.Describe() + " nao tem colunas de busca (Busca=); informe a chave: " +
                         aDocument.Keys.join(QStringLiteral(", ")) + ".");
  if (aBy.isEmpty()) throw TArgumentError(QStringLiteral("Informe ao menos uma coluna de busca."));
  QList<QPair<QString, QString>> LBy;
  for (const auto& LPair : aBy) {
    const QString LColumn = SearchColumnOf(aDocument, LPair.first);
    if (LColumn.isEmpty())
      throw TArgumentError(LPair.first + " nao e coluna de busca de " + aDocument.Describe() + " (colunas: " +
                           aDocument.Search.join(QStringLiteral(", ")) + ").");
    LBy.append({LColumn, LPair.second});
  }
  TSearchQuery LSql(aConnection, aDocument);
  // The key, the columns the document lists, then those searched: each once, with its caption.
  QStringList LShownNames, LSelect;
  // Skips a name already shown, so each column is selected once. Keys come first, so the first
  // Keys.size() select entries are the key expressions, which the ordering and the match keys rely
  // on.
  const auto LShow = [&](const QString& aColumn) {
    for (const QString& LName : std::as_const(LShownNames))
      if (LName == aColumn) return;
    LShownNames << aColumn;
    LSelect << LSql.Expression(aColumn);
  };
  for (const QString& LKey : aDocument.Keys) LShow(LKey);
  for (const QString& LListed : aDocument.Listed) LShow(LListed);
  for (const auto& LPair : std::as_const(LBy)) LShow(LPair.first);
  QStringList LCompared;
  for (const auto& LPair : std::as_const(LBy)) LCompared << LSql.Expression(LPair.first);
  // The compared columns' types, from the statement alone.
  QList<TValueKind> LKinds;
  {
    TDbQuery LQuery(aConnection);
    // Prepared but never opened: WHERE 1 = 0 lets the server describe the compared expressions'
    // types without reading a row. An unknown column or link also fails here.
    LQuery.SetSQL("SELECT " + LCompared.join(QStringLiteral(", ")) + " FROM " + LSql.From() + " WHERE 1 = 0");
    LQuery.Prepare();
    for (int I = 0; I < LQuery.FieldCount(); ++I) LKinds << LQuery.Field(I).Kind();
  }
  QStringList LWhere;
  QList<TValue> LValues;
  for (qsizetype I = 0; I < LBy.size(); ++I) {
    const QString LText = LBy[I].second.trimmed();
    // Falls back to text when the statement gives fewer fields than there are compared columns.
    const TValueKind LKind = LKinds.value(I, TValueKind::vkText);
    const QString LParam = ":B" + QString::number(I);
    // All zeros has no digits left to compare: such a value is compared as typed.
    if (LKind == TValueKind::vkText && IsPrintedNumber(LText) && !WithoutLeadingZeros(DigitsOf(LText)).isEmpty()) {
      // A typed "123.456.789-01" on a text column is sent as "12345678901" and matches a stored
      // value with or without marks or leading zeros. The CAST fixes the parameter's type to text.
      LWhere << DigitsExpression(LCompared[I]) + " = CAST(" + LParam + " AS VARCHAR(254))";
      LValues << TValue::Text(WithoutLeadingZeros(DigitsOf(LText)));
      continue;
    }
    TValue LValue;
    // A value that its type does not read as typed is retried with its digits alone when it looks
    // like a printed number, so "(42)" can still be read as 42.
    if (!ValueFromText(LText, LKind, LValue) && !(IsPrintedNumber(LText) && ValueFromText(DigitsOf(LText), LKind, LValue)))
      throw TArgumentError("Valor invalido para a coluna de busca " + LBy[I].first + ": " + LText + " (esperado " +
                           ValueTextForm(LKind) + ").");
    LWhere << LCompared[I] + " = " + LParam;
    LValues << LValue;
  }
  QStringList LOrder;
  // Orders by the key expressions, the first entries of LSelect.
  for (qsizetype I = 0; I < aDocument.Keys.size(); ++I) LOrder << LSelect[I];
  TDbQuery LQuery(aConnection);
  // Fetches one row more than CMostMatches, so MatchLines can tell that more rows exist without
  // counting them.
  LQuery.SetSQL("SELECT FIRST " + QString::number(CMostMatches + 1) + " " + LSelect.join(QStringLiteral(", ")) +
                " FROM " + LSql.From() + " WHERE " + LWhere.join(QStringLiteral(" AND ")) + " ORDER BY " +
                LOrder.join(QStringLiteral(", ")));
  for (qsizetype I = 0; I < LBy.size(); ++I) {
    LQuery.SetParam("B" + QString::number(I), LValues[I]);
    LQuery.SetParamCaption("B" + QString::number(I), LBy[I].first);
  }
  QList<TDocumentMatch> LMatches;
  for (LQuery.Open(); !LQuery.Eof(); LQuery.Next()) {
    TDocumentMatch LMatch;
    QStringList LShown;
    // The first Keys.size() fields become the match's key values, and every field is shown as
    // NAME=VALUE under the name as the document writes it.
    for (int I = 0; I < LQuery.FieldCount() && I < LShownNames.size(); ++I) {
      if (I < aDocument.Keys.size()) LMatch.Keys << LQuery.Field(I).Value();
      LShown << LShownNames[I] + u'=' + LQuery.Field(I).TextForm();
    }
    LMatch.Shown = LShown.join(QStringLiteral(", "));
    LMatches << LMatch;
  }
  LQuery.Close();
  return LMatches;
}

// The search's reads in one transaction of its own, rolled back whatever happens.
template <typename TRead>
auto InReadTransaction(TDbConnection& aConnection, TRead aRead) {
  // Rolls back on success too, since only reads run here. A failing rollback after an error is
  // ignored, so the original exception is the one that propagates.
  aConnection.StartTransaction();
  try {
    auto LResult = aRead();
    aConnection.Rollback();
    return LResult;
  } catch (...) {
    try {
      aConnection.Rollback();
    } catch (...) {
    }
    throw;
  }
}

}  // namespace

QList<TDocumentMatch> SearchDocument(TDbConnection& aConnection, const TDocument& aDocument,
                                     const QList<QPair<QString, QString>>& aBy) {
  return InReadTransaction(aConnection, [&] { return Search(aConnection, aDocument, aBy); });
}

QList<TColumnMatches> SearchEveryColumn(TDbConnection& aConnection, const TDocument& aDocument, const QString& aText) {
  // Tries the text against each search column separately, all in one transaction. Only columns
  // with at least one match are returned.
  return InReadTransaction(aConnection, [&] {
    QList<TColumnMatches> LFound;
    for (const QString& LColumn : aDocument.Search) {
      // The key itself is no other way to read the value (NOTANUM 123 for 000123 is said by the export).
      if (aDocument.Keys.contains(LColumn)) continue;
      QList<TDocumentMatch> LMatches;
      // An error on one column skips that column instead of failing the whole search.
      try {
        LMatches = Search(aConnection, aDocument, {{LColumn, aText}});
      } catch (const TArgumentError&) {
        continue;  // a value this column's type cannot hold
      } catch (const TCorvaneError&) {
        continue;  // nor its size, or a column this database lacks
      }
      if (!LMatches.isEmpty()) LFound.append(TColumnMatches{LColumn, LMatches});
    }
    return LFound;
  });
}

}  // namespace Corvane

namespace Corvane {

TKeyLookup LookUpKey(TDbConnection& aConnection, const TDocument& aDocument, const QString& aText) {
  TKeyLookup LLookup;
  try {
    // Checks only the first key column, converted from the text by KeyValuesOf, for an exact
    // match. Any TCorvaneError, from conversion or query, marks the text as not valid for the key.
    LLookup.Found = InReadTransaction(aConnection, [&] {
      const QList<TValue> LValues = KeyValuesOf(aConnection, aDocument.Table, {{aDocument.Keys.value(0), aText}});
      TDbQuery LQuery(aConnection);
      LQuery.SetSQL("SELECT 1 FROM " + TSqlLiterals::QuoteName(aDocument.Table) + " WHERE " +
                    TSqlLiterals::QuoteName(aDocument.Keys.value(0)) + " = :K");
      LQuery.SetParam(QStringLiteral("K"), LValues.value(0));
      LQuery.SetParamCaption(QStringLiteral("K"), aDocument.Keys.value(0));
      LQuery.Open();
      const bool LFound = !LQuery.Eof();
      LQuery.Close();
      return LFound;
    });
  } catch (const TCorvaneError&) {
    LLookup.Valid = false;  // not a value of the key's type or size
  }
  // When the key does not match, every search column is tried in a separate read transaction, so a
  // printed form of the value can still point to the document.
  if (!LLookup.Found && !aDocument.Search.isEmpty()) LLookup.Printed = SearchEveryColumn(aConnection, aDocument, aText);
  return LLookup;
}

QString MatchLines(const QList<TDocumentMatch>& aMatches) {
  QStringList LLines;
  // Shows at most CMostMatches indented lines and adds "  ..." when Search returned its extra row.
  for (qsizetype I = 0; I < aMatches.size() && I < CMostMatches; ++I) LLines << "  " + aMatches[I].Shown;
  if (aMatches.size() > CMostMatches) LLines << QStringLiteral("  ...");
  return LLines.join(u'\n');
}

}  // namespace Corvane
