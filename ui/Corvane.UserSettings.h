#pragma once
// What the desktop remembers between uses, in the user's own settings (the program's folder
// may be read-only and is shared): the last folders of the save and open dialogs, the recent
// scripts and the last replay target.
#include <QString>
#include <QStringList>

namespace Corvane {

class TUserSettings {
public:
  TUserSettings() = delete;
  // The file the settings live in: the user's configuration folder unless overridden (tests).
  static void SetFile(const QString& aFileName);
  static QString File();

  static QString SaveFolder();  // empty when none is remembered or it no longer exists
  static void SetSaveFolder(const QString& aFolder);
  static QString OpenFolder();
  static void SetOpenFolder(const QString& aFolder);

  // Most recent first, at most CMostRecent, only files that still exist.
  static constexpr int CMostRecent = 8;
  static QStringList RecentScripts();
  static void AddRecentScript(const QString& aFileName);

  // The masking rules file chosen for the exports; empty when none or gone.
  static QString MaskRules();
  static void SetMaskRules(const QString& aFileName);

  // The settings file of the last replay target chosen; empty when none or gone.
  static QString LastTarget();
  static void SetLastTarget(const QString& aFileName);
};

}  // namespace Corvane
