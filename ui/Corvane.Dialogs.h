#pragma once
// Modal dialogs behind one replaceable seam: the windows ask through TDialogs::Current(),
// and tests install their own answers so that nothing ever blocks on a dialog.
#include "Corvane.Destinos.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QInputDialog;
class QWidget;

namespace Corvane {

// What a save dialog is asked to offer.
struct TSaveFileRequest {
  QString Filter;          // one entry, e.g. "Script SQL (*.sql)"
  QString DefaultSuffix;   // appended when the typed name has none
  QString Directory;       // starting folder
  QString ProposedFile;    // full path proposed to the operator
};

// What an open dialog is asked to offer.
struct TOpenFileRequest {
  QString Title;
  QString Filter;     // e.g. "Script SQL (*.sql)"
  QString Directory;  // starting folder
};

// What the analyst does when a masked export finds personal data outside its rules.
enum class TForaDasRegras { frFechar, frSugerirRegras, frGerarMesmoAssim };

class IDialogs {
public:
  virtual ~IDialogs() = default;
  // Warning box with the standard warning title and icon and one OK button.
  virtual void Warning(QWidget* aParent, const QString& aText) = 0;
  // Error box with the standard error title and icon.
  virtual void Error(QWidget* aParent, const QString& aText) = 0;
  // Save dialog; false when cancelled. Confirms before replacing an existing file.
  virtual bool SaveFile(QWidget* aParent, const TSaveFileRequest& aRequest, QString* aFileName) = 0;
  // A question before an action that cannot be undone; true when the operator goes on.
  // Answers that install no question decline, so that nothing is written unasked.
  virtual bool Confirm(QWidget* aParent, const QString& aText, const QString& aAction) {
    (void)aParent, (void)aText, (void)aAction;
    return false;
  }
  // The form of a support database; true when it was saved (aDestino then holds it, with its
  // file). Answers that install no form cancel.
  virtual bool EditarDestino(QWidget* aParent, TDestino* aDestino) {
    (void)aParent, (void)aDestino;
    return false;
  }
  // The form of the source database on a first run, saved as the program's config.ini; true
  // when it was saved. Answers that install no form cancel.
  virtual bool EditarOrigem(QWidget* aParent, TDestino* aOrigem) {
    (void)aParent, (void)aOrigem;
    return false;
  }
  // "Sobre": the program's name, version and where its settings live.
  virtual void Sobre(QWidget* aParent, const QString& aText) { (void)aParent, (void)aText; }
  // One of aItems picked from a list; false when cancelled. Answers that install no list cancel.
  virtual bool Choose(QWidget* aParent, const QString& aText, const QStringList& aItems, int* aIndex) {
    (void)aParent, (void)aText, (void)aItems, (void)aIndex;
    return false;
  }
  // Asks for a password that was not remembered; false when cancelled.
  virtual bool Senha(QWidget* aParent, const QString& aText, QString* aSenha) {
    (void)aParent, (void)aText, (void)aSenha;
    return false;
  }
  // Shows the masking rules suggested (aTexto, the file as it would be written) side by side
  // with what they change in the current rules aArquivo (aComparacao), and whether to save them
  // (where, the save dialog asks); true when the operator accepts. Answers that install no view
  // decline, so that no rules file is written unasked.
  virtual bool RegrasSugeridas(QWidget* aParent, const QString& aTexto, const QString& aArquivo, const QString& aResumo,
                               const QString& aComparacao) {
    (void)aParent, (void)aTexto, (void)aArquivo, (void)aResumo, (void)aComparacao;
    return false;
  }
  // The panel of a masked export refused for personal data outside its rules: aAchados, one
  // "TABELA.COLUNA: what was found" a line, and the rules file. Answers that install no panel
  // close it, so that nothing is written unasked.
  virtual TForaDasRegras ForaDasRegras(QWidget* aParent, const QStringList& aAchados, const QString& aRegras) {
    (void)aParent, (void)aAchados, (void)aRegras;
    return TForaDasRegras::frFechar;
  }
  // Open dialog for an existing file; false when cancelled. Answers that install no chooser
  // cancel, so that nothing blocks.
  virtual bool OpenFile(QWidget* aParent, const TOpenFileRequest& aRequest, QString* aFileName) {
    (void)aParent, (void)aRequest, (void)aFileName;
    return false;
  }
};

class TDialogs {
public:
  TDialogs() = delete;
  static IDialogs& Current();
  // Replaces the dialogs; an empty pointer restores the real ones. Returns the previous.
  static std::shared_ptr<IDialogs> Install(std::shared_ptr<IDialogs> aDialogs);
};

// The box of IDialogs::Choose: aText over a list of aItems, the first selected.
std::unique_ptr<QInputDialog> NewChooser(QWidget* aParent, const QString& aText, const QStringList& aItems);

// The program's top-level error handling: runs aAction and shows anything that escapes it in
// a modal error box, so the program goes on. Event handlers run through it.
void RunGuarded(QWidget* aParent, const std::function<void()>& aAction);
// The text of the exception being handled; call only inside a catch block.
QString CurrentErrorMessage();

}  // namespace Corvane
