/*
 * Finds the built command-line program and runs it to completion, returning its exit status and
 * both output streams as UTF-8 text. RunCli uses CliPath as its default program and blocks the
 * calling thread until the child ends or times out.
 */
#include "CliRun.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace Corvane::Testing {

QString CliPath() {
  const QString LOverride = qEnvironmentVariable("CORVANE_CLI");
  if (!LOverride.isEmpty()) return LOverride;
  // /proc/self/exe links to the running test binary, so a binary in build/tests resolves to
  // build/cli/corvane-cli.
  const QString LTests = QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath();
  return QDir(LTests).absoluteFilePath("../cli/corvane-cli");
}

TRun RunCli(const QStringList& aArguments, const QString& aFolder, const QString& aProgram,
            const QProcessEnvironment& aEnvironment) {
  TRun LRun;
  QProcess LProcess;
  if (!aFolder.isEmpty()) LProcess.setWorkingDirectory(aFolder);
  LProcess.setProcessEnvironment(aEnvironment);
  LProcess.start(aProgram, aArguments);
  // The limit is 300000 ms, five minutes. On timeout the child is killed and reaped, ExitCode
  // stays -1 and no output is collected.
  if (!LProcess.waitForFinished(300000)) {
    LProcess.kill();
    LProcess.waitForFinished();
    LRun.Err = "did not finish: " + LProcess.errorString();
    return LRun;
  }
  // A child ended by a signal also reports -1, the same as a timeout.
  LRun.ExitCode = LProcess.exitStatus() == QProcess::NormalExit ? LProcess.exitCode() : -1;
  LRun.Out = QString::fromUtf8(LProcess.readAllStandardOutput());
  LRun.Err = QString::fromUtf8(LProcess.readAllStandardError());
  return LRun;
}

}  // namespace Corvane::Testing
