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

  // Whether the exports mask personal data (the main window's check box).
  static bool Masking();
  static void SetMasking(bool aValue);

  // What was last typed for a kind of document ("NFSe", "NotaFiscal", or the name of one of
  // documentos.ini): its values, in the order of its boxes; and the document of the panel.
  static QStringList LastDocument(const QString& aKind);
  static void SetLastDocument(const QString& aKind, const QStringList& aValues);
  static QString LastDocumentKind();
  static void SetLastDocumentKind(const QString& aKind);

  // Where a dialog that opens a script starts: the folder last opened from, else the one
  // last saved to (the scripts the exports wrote); empty when neither is known.
  static QString ScriptFolder();

  // The settings file of the last replay target chosen; empty when none or gone.
  static QString LastTarget();
  static void SetLastTarget(const QString& aFileName);
};

}  // namespace Corvane
