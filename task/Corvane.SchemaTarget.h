#pragma once
// A replay into a database made for it: the database the target's settings name, created on the
// target's server from the schema file a script travels with. An existing database is never
// touched, and a creation that does not end in a replay that went well leaves nothing behind.
#include "Corvane.Cancellation.h"
#include "Corvane.SchemaNote.h"

#include <QString>
#include <functional>

namespace Corvane {

class TSliceScript;

class TSchemaTarget {
public:
  using TProgress = std::function<void(const QString& aMessage)>;
  // Checks, before anything is done: the script names its schema and the file is beside it, the
  // target database does not exist, and the target's server reads the schema's structure.
  // aParameters: the target's connection parameters.
  TSchemaTarget(const QString& aScriptFile, const TSliceScript& aScript, const QString& aParameters,
                const TCancellationPtr& aCancellation, const TProgress& aProgress);
  ~TSchemaTarget();  // a database created and not kept is dropped
  TSchemaTarget(const TSchemaTarget&) = delete;
  TSchemaTarget& operator=(const TSchemaTarget&) = delete;

  // Restores the schema into the new database; a failure or a stop drops what was begun (and
  // the error says so, or names the database when it cannot be dropped).
  void Create();
  // The replay went well: the database stays.
  void Keep() { FKeep = true; }
  // Drops the database created; the sentence that says what became of it.
  QString Abandon() noexcept;
  const TSchemaNote& Note() const { return FNote; }

private:
  QString FSchemaFile;
  QString FParameters;
  QString FShown;  // the database as messages name it
  TSchemaNote FNote;
  TCancellationPtr FCancellation;
  TProgress FProgress;
  bool FBegun = false;  // the server may have made the file
  bool FKeep = false;
};

}  // namespace Corvane
