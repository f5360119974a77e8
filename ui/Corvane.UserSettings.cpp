/*
 * Keeps the desktop's remembered choices in one INI file and opens a fresh QSettings on it for
 * each read or write. The file is the one given to SetFile, or corvane.ini in the user's settings
 * folder when none was given. Paths are stored absolute. The getters for folders, the rules file
 * and the last target return empty when the stored entry is missing or no longer exists on disk.
 * The recent scripts keep the most recent first and are capped at CMostRecent.
 */
#include "Corvane.UserSettings.h"

#include "Corvane.SettingsFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace Corvane {

namespace {

QString GFile;  // empty: the user's configuration folder

// File() is read on every call, so a change made through SetFile applies at the next read or
// write; each QSettings writes its changes when it goes out of scope.
QSettings Open() { return QSettings(TUserSettings::File(), QSettings::IniFormat); }

QString ExistingFolder(const QString& aKey) {
  const QString LFolder = Open().value(aKey).toString();
  // Only a stored path that is an existing directory is returned; a file at that path gives empty.
  return !LFolder.isEmpty() && QFileInfo(LFolder).isDir() ? LFolder : QString();
}

}  // namespace

void TUserSettings::SetFile(const QString& aFileName) { GFile = aFileName; }

QString TUserSettings::File() {
  if (!GFile.isEmpty()) return GFile;
  // Beside the settings of an installed program, by the same rules for XDG_CONFIG_HOME.
  return QDir(TSettingsFolder::UserFolder()).filePath(QStringLiteral("corvane.ini"));
}

QString TUserSettings::SaveFolder() { return ExistingFolder(QStringLiteral("Pastas/Salvar")); }

void TUserSettings::SetSaveFolder(const QString& aFolder) {
  Open().setValue(QStringLiteral("Pastas/Salvar"), QFileInfo(aFolder).absoluteFilePath());
}

QString TUserSettings::OpenFolder() { return ExistingFolder(QStringLiteral("Pastas/Abrir")); }

void TUserSettings::SetOpenFolder(const QString& aFolder) {
  Open().setValue(QStringLiteral("Pastas/Abrir"), QFileInfo(aFolder).absoluteFilePath());
}

QStringList TUserSettings::RecentScripts() {
  QStringList LResult;
  for (const QString& LFile : Open().value(QStringLiteral("Recentes/Scripts")).toStringList())
    if (QFileInfo::exists(LFile) && LResult.size() < CMostRecent) LResult << LFile;
  return LResult;
}

void TUserSettings::AddRecentScript(const QString& aFileName) {
  const QString LFile = QFileInfo(aFileName).absoluteFilePath();
  // Starting from RecentScripts drops vanished files first; removing the earlier copy and then
  // prepending moves a repeated script to the front instead of listing it twice.
  QStringList LList = RecentScripts();
  LList.removeAll(LFile);
  LList.prepend(LFile);
  while (LList.size() > CMostRecent) LList.removeLast();
  Open().setValue(QStringLiteral("Recentes/Scripts"), LList);
}

QString TUserSettings::MaskRules() {
  const QString LFile = Open().value(QStringLiteral("Mascaramento/Regras")).toString();
  return !LFile.isEmpty() && QFileInfo::exists(LFile) ? LFile : QString();
}

void TUserSettings::SetMaskRules(const QString& aFileName) {
  Open().setValue(QStringLiteral("Mascaramento/Regras"), QFileInfo(aFileName).absoluteFilePath());
}

bool TUserSettings::Masking() { return Open().value(QStringLiteral("Mascaramento/Mascarar"), false).toBool(); }

void TUserSettings::SetMasking(bool aValue) { Open().setValue(QStringLiteral("Mascaramento/Mascarar"), aValue); }

QStringList TUserSettings::LastDocument(const QString& aKind) {
  return Open().value(QStringLiteral("Documentos/Valores/") + aKind).toStringList();
}

void TUserSettings::SetLastDocument(const QString& aKind, const QStringList& aValues) {
  Open().setValue(QStringLiteral("Documentos/Valores/") + aKind, aValues);
}

QString TUserSettings::LastDocumentKind() { return Open().value(QStringLiteral("Documentos/Ultimo")).toString(); }

void TUserSettings::SetLastDocumentKind(const QString& aKind) {
  Open().setValue(QStringLiteral("Documentos/Ultimo"), aKind);
}

QString TUserSettings::ScriptFolder() {
  const QString LOpened = OpenFolder();
  return !LOpened.isEmpty() ? LOpened : SaveFolder();
}

QString TUserSettings::LastTarget() {
  const QString LFile = Open().value(QStringLiteral("Destinos/Ultimo")).toString();
  return !LFile.isEmpty() && QFileInfo::exists(LFile) ? LFile : QString();
}

void TUserSettings::SetLastTarget(const QString& aFileName) {
  // An empty name removes the key rather than storing an empty path.
  if (aFileName.isEmpty()) return Open().remove(QStringLiteral("Destinos/Ultimo"));  // forgotten
  Open().setValue(QStringLiteral("Destinos/Ultimo"), QFileInfo(aFileName).absoluteFilePath());
}

}  // namespace Corvane
