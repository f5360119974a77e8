#pragma once
// SQL text that Corvane places inside statements of its own (the filter of a relation), read
// token by token as Firebird's parser reads it: plain literals with doubled quotes, q'<...>'
// literals with each of their delimiters, X'...' binary literals, double-quoted names with
// doubled quotes, words, numbers and comments.
#include <QString>
#include <QStringList>

namespace Corvane {

// Whether aCondition, put between parentheses into a statement, stays one condition there:
// every literal and quoted name closed, parentheses balanced outside them, and no statement
// terminator, comment, parameter marker, control character or non-ASCII character outside
// them. Empty when it does, else the reason, worded to follow "o filtro ".
QString ConditionProblem(const QString& aCondition);

// Splits a comma list of column names: blanks (codes 1..32) around and between items,
// double-quoted items with "" for one quote.
QStringList ParseNameList(const QString& aList);

}  // namespace Corvane
