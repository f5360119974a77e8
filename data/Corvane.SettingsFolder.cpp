#include "Corvane.SettingsFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace Corvane {

namespace {

const QString CConfigName = QStringLiteral("config.ini");

bool IsFile(const QString& aPath) {
  const QFileInfo LInfo(aPath);
  return LInfo.exists() && !LInfo.isDir();
}

}  // namespace

QString TSettingsFolder::ExecutableFolder() {
  if (QCoreApplication::instance() != nullptr) return QCoreApplication::applicationDirPath();
  // Tests and tools without an application object: the kernel knows the running image.
  return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

QString TSettingsFolder::UserFolder() {
  // The base directory rules: XDG_CONFIG_HOME when it is an absolute path (a relative one is
  // ignored), else ~/.config. The desktop's remembered choices live there as well.
  const QString LXdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  const QString LBase = !LXdg.isEmpty() && QDir::isAbsolutePath(LXdg) ? LXdg : QDir::homePath() + QStringLiteral("/.config");
  return QDir(LBase).filePath(QStringLiteral("Corvane"));
}

QString TSettingsFolder::Path() {
  const QString LBeside = ExecutableFolder();
  return IsFile(QDir(LBeside).filePath(CConfigName)) ? LBeside : UserFolder();
}

QString TSettingsFolder::File(const QString& aName) { return QDir(Path()).filePath(aName); }

QString TSettingsFolder::WorkFolder() {
  const QString LBeside = ExecutableFolder();
  return QFileInfo(LBeside).isWritable() ? LBeside : QDir::homePath();
}

}  // namespace Corvane
