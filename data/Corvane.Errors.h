#pragma once
// The two families of failure: argument errors (a missing or bad argument of a call) and
// general errors (everything else, database errors included). Each carries one sentence
// that travels unchanged up to the front ends.
#include <QByteArray>
#include <QList>
#include <QString>
#include <exception>

namespace Corvane {

class TCorvaneError : public std::exception {
public:
  explicit TCorvaneError(const QString& aMessage) : FMessage(aMessage), FUtf8(aMessage.toUtf8()) {}
  const QString& Message() const noexcept { return FMessage; }
  const char* what() const noexcept override { return FUtf8.constData(); }

private:
  QString FMessage;
  QByteArray FUtf8;
};

class TArgumentError : public TCorvaneError {
public:
  using TCorvaneError::TCorvaneError;
};

// A value that a statement's parameter cannot take, told apart so that a caller binding many
// values at once knows which: Parameter() is its number among the statement's distinct names.
class TParameterError : public TCorvaneError {
public:
  TParameterError(const QString& aMessage, int aParameter) : TCorvaneError(aMessage), FParameter(aParameter) {}
  int Parameter() const noexcept { return FParameter; }

private:
  int FParameter;
};

// A failure the database server or its client library reported, with the error codes of its
// status so that the callers who know the context can tell the cases apart.
class TDatabaseError : public TCorvaneError {
public:
  TDatabaseError(const QString& aMessage, QList<long> aCodes) : TCorvaneError(aMessage), FCodes(std::move(aCodes)) {}
  const QList<long>& Codes() const noexcept { return FCodes; }

private:
  QList<long> FCodes;
};

}  // namespace Corvane
