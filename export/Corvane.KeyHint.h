#pragma once
// What a person needs when the root row of an export is not found: what was looked for and,
// for text keys of fixed width, what the keys of that table look like ("NOTANUM 123 nao
// existe; nesta tabela os numeros tem 6 digitos, como 000123.").
#include "Corvane.Database.h"
#include "Corvane.Errors.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace Corvane {

// The root row is not there. Message() is the sentence the exporter has always given; the
// hint follows it where the run's outcome is shown to a person (Explained()).
class TNotFoundError : public TCorvaneError {
public:
  TNotFoundError(const QString& aMessage, const QString& aHint) : TCorvaneError(aMessage), FHint(aHint) {}
  const QString& Hint() const noexcept { return FHint; }
  QString Explained() const { return FHint.isEmpty() ? Message() : Message() + u' ' + FHint; }

private:
  QString FHint;
};

// Reads a few keys of aTable in the running transaction; never fails (an empty hint then).
QString MissingKeyHint(TDbConnection& aConnection, const QString& aTable, const QStringList& aColumns,
                       const QList<TValue>& aValues) noexcept;

// The message of a failure as the outcome of a run: with its hint when it has one.
QString OutcomeMessage(const TCorvaneError& aError);

}  // namespace Corvane
