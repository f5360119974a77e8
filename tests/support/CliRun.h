#pragma once
// The built corvane-cli program run as a user runs it, for the tests that check its exit status
// and what it prints.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace Corvane::Testing {

// build/tests/<program> -> build/cli/corvane-cli, unless CORVANE_CLI names another.
QString CliPath();

struct TRun {
  int ExitCode = -1;  // -1: crashed or did not finish
  QString Out;
  QString Err;
};

TRun RunCli(const QStringList& aArguments, const QString& aFolder = {}, const QString& aProgram = CliPath(),
            const QProcessEnvironment& aEnvironment = QProcessEnvironment::systemEnvironment());

}  // namespace Corvane::Testing
