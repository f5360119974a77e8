#pragma once
// Where the settings files live (config.ini, documentos.ini, mascaramento.ini). A config.ini
// beside the executable makes that folder the settings folder, as a build folder or a copied
// program has it; otherwise they live in the user's configuration folder
// ($XDG_CONFIG_HOME/Corvane, by default ~/.config/Corvane), since an installed program's
// folder is not the user's to write.
#include <QString>

namespace Corvane {

// The paragraph of both programs' --help (and so of their manual pages) on these places.
inline constexpr char CSettingsFolderHelp[] =
    "Pasta de configuracao: a do executavel, quando ha nela um config.ini; senao\n"
    "$XDG_CONFIG_HOME/Corvane (padrao: ~/.config/Corvane). Dela vem config.ini (o banco de\n"
    "origem), documentos.ini (os documentos definidos) e mascaramento.ini (as regras de\n"
    "mascaramento); exemplos comentados em /usr/share/doc/corvane/examples.\n";

class TSettingsFolder {
public:
  TSettingsFolder() = delete;
  static QString ExecutableFolder();  // of the running program
  static QString UserFolder();        // $XDG_CONFIG_HOME/Corvane or ~/.config/Corvane
  // The executable's folder when config.ini lies there, else the user's folder.
  static QString Path();
  // aName in the settings folder: what the programs read and the desktop writes.
  static QString File(const QString& aName);
  // Where file dialogs start when nothing is remembered: the executable's folder when the user
  // may write there (a build or a copied program), else the user's home (an installed one).
  static QString WorkFolder();
};

}  // namespace Corvane
