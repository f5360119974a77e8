// The program body: the application and its main window; nothing else is created at start.
// The connection settings are read at their first use and freed at exit; a first run, with
// none anywhere, opens the form of the source database.
#include "Corvane.Application.h"
#include "Corvane.Connection.h"
#include "Corvane.MainForm.h"
#include "Corvane.SettingsFolder.h"
#include "Corvane.Version.h"

#include <QTimer>
#include <cstdio>
#include <cstring>

namespace {

const char* const CHelp =
    "Uso:\n"
    "  corvane\n"
    "  corvane --help | --version\n"
    "\n"
    "O programa desktop do Corvane: exporta um documento do Firebird (a NFSe, a nota fiscal de\n"
    "saida ou um documento de documentos.ini) com todas as linhas de que precisa para um script\n"
    "SQL, mostra o que um script traz e o reproduz num banco de suporte. Os mesmos trabalhos,\n"
    "na linha de comando: corvane-cli.\n"
    "\n"
    "Na primeira vez, sem config.ini em nenhum dos dois lugares abaixo, o programa abre o\n"
    "formulario do banco de origem (\"Origem: banco do cliente\"), que testa a conexao e grava\n"
    "o config.ini na pasta do usuario.\n";

}  // namespace

int main(int argc, char** argv) {
  // Answered before any window system is needed (the manual page is made from them).
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(CHelp, stdout);
    std::fputs("\n", stdout);
    std::fputs(Corvane::CSettingsFolderHelp, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("corvane %s\n", Corvane::CVersion);
    return 0;
  }
  int LResult = 0;
  {
    Corvane::TCorvaneApplication LApplication(argc, argv);
    Corvane::TCorvaneView LView;
    Corvane::CorvaneView = &LView;
    LView.show();
    // Once the window is on screen: with no settings anywhere, the form of the source database.
    QTimer::singleShot(0, &LView, [&LView] { LView.PrimeiroUso(); });
    LResult = LApplication.exec();
    Corvane::CorvaneView = nullptr;
  }
  Corvane::TSliceConnection::Release();
  return LResult;
}
