/*
 * Implements the real modal dialogs behind IDialogs with Qt message boxes, file and input dialogs,
 * and the program's own views, and keeps the switch that lets another IDialogs take their place.
 * TDialogs::Current returns the installed replacement when there is one, otherwise a system
 * instance built on first use. Install swaps the replacement held in one static shared pointer and
 * hands back the previous one, so a caller can restore it later. RunGuarded and
 * CurrentErrorMessage turn any exception escaping an action into text and show it through
 * Current().Error, so error boxes go through the same replaceable path as every other dialog here.
 */
#include "Corvane.Dialogs.h"

#include "Corvane.DestinoView.h"
#include "Corvane.Errors.h"
#include "Corvane.ForaDasRegrasView.h"
#include "Corvane.SugestaoView.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <exception>

namespace Corvane {

namespace {

// Each method opens a modal window and blocks until it is closed; results reach the caller only
// through the return value and the out-parameters.
class TSystemDialogs final : public IDialogs {
public:
  void Warning(QWidget* aParent, const QString& aText) override {
    QMessageBox::warning(aParent, QApplication::applicationName(), aText, QMessageBox::Ok);
  }

  void Error(QWidget* aParent, const QString& aText) override {
    QMessageBox::critical(aParent, QApplication::applicationName(), aText, QMessageBox::Ok);
  }

  // Only a click on the action button returns true: Cancelar is the default button, so Enter,
  // Escape or closing the box all leave clickedButton different from LGo.
  bool Confirm(QWidget* aParent, const QString& aText, const QString& aAction) override {
    QMessageBox LBox(QMessageBox::Question, QApplication::applicationName(), aText, QMessageBox::NoButton, aParent);
    QPushButton* LGo = LBox.addButton(aAction, QMessageBox::AcceptRole);
    LBox.setDefaultButton(LBox.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole));
    LBox.exec();
    return LBox.clickedButton() == LGo;
  }

  // The view edits its own copy of the entry; aDestino is overwritten only when the view reports
  // it was saved, so a cancelled form leaves the caller's entry as it was.
  bool EditarDestino(QWidget* aParent, TDestino* aDestino) override {
    TDestinoView LView(aParent, *aDestino);
    LView.ShowModal();
    if (!LView.Salvo()) return false;
    *aDestino = LView.Destino();
    return true;
  }

  bool EditarOrigem(QWidget* aParent, TDestino* aOrigem) override {
    TDestinoView LView(aParent, *aOrigem, TDestinoView::TModo::dmOrigem);
    LView.ShowModal();
    if (!LView.Salvo()) return false;
    *aOrigem = LView.Destino();
    return true;
  }

  void Sobre(QWidget* aParent, const QString& aText) override {
    QMessageBox::about(aParent, QStringLiteral("Sobre o Corvane"), aText);
  }

  // The index comes from the chosen text, not the row. With two equal items the first one's index
  // is returned, and a text that matches no item gives -1, which returns false.
  bool Choose(QWidget* aParent, const QString& aText, const QStringList& aItems, int* aIndex) override {
    const std::unique_ptr<QInputDialog> LDialog = NewChooser(aParent, aText, aItems);
    const bool LOk = LDialog->exec() == QDialog::Accepted;
    if (LOk) *aIndex = int(aItems.indexOf(LDialog->textValue()));
    return LOk && *aIndex >= 0;
  }

  bool RegrasSugeridas(QWidget* aParent, const QString& aTexto, const QString& aArquivo, const QString& aResumo,
                       const QString& aComparacao) override {
    TSugestaoView LView(aParent, aTexto, aArquivo, aResumo, aComparacao);
    LView.ShowModal();
    return LView.Aceito();
  }

  TForaDasRegras ForaDasRegras(QWidget* aParent, const QStringList& aAchados, const QString& aRegras) override {
    TForaDasRegrasView LView(aParent, aAchados, aRegras);
    LView.ShowModal();
    return LView.Escolha();
  }

  // On cancel aSenha is left untouched; an accepted empty password still returns true with an
  // empty string.
  bool Senha(QWidget* aParent, const QString& aText, QString* aSenha) override {
    bool LOk = false;
    const QString LText = QInputDialog::getText(aParent, QApplication::applicationName(), aText, QLineEdit::Password,
                                                QString(), &LOk);
    if (LOk) *aSenha = LText;
    return LOk;
  }

  // The dialog is reopened after each refused path with its state kept, so the operator only has
  // to correct the folder; only cancelling or an empty selection ends with false.
  bool SaveFile(QWidget* aParent, const TSaveFileRequest& aRequest, QString* aFileName) override {
    QFileDialog LDialog(aParent);
    LDialog.setAcceptMode(QFileDialog::AcceptSave);
    LDialog.setFileMode(QFileDialog::AnyFile);
    LDialog.setNameFilter(aRequest.Filter);
    LDialog.setDefaultSuffix(aRequest.DefaultSuffix);
    LDialog.setDirectory(aRequest.Directory);
    LDialog.selectFile(aRequest.ProposedFile);
    // Overwrite confirmation is the dialog's default; the folder check is ours, since the
    // dialog would accept a path into a folder that does not exist.
    while (LDialog.exec() == QDialog::Accepted) {
      const QStringList LFiles = LDialog.selectedFiles();
      if (LFiles.isEmpty()) return false;
      const QFileInfo LInfo(LFiles.first());
      // For "C:/nao/existe/x.sql" absoluteDir is "C:/nao/existe"; if it is missing, a warning is
      // shown over the dialog and the loop shows the dialog again.
      if (LInfo.absoluteDir().exists()) {
        *aFileName = LInfo.absoluteFilePath();
        return true;
      }
      QMessageBox::warning(&LDialog, QApplication::applicationName(),
                           QStringLiteral("A pasta não existe:\n") + QDir::toNativeSeparators(LInfo.absolutePath()));
    }
    return false;
  }

  // ExistingFile mode accepts only files that exist; the second filter lets the operator see every
  // file when a script has another extension.
  bool OpenFile(QWidget* aParent, const TOpenFileRequest& aRequest, QString* aFileName) override {
    QFileDialog LDialog(aParent, aRequest.Title);
    LDialog.setAcceptMode(QFileDialog::AcceptOpen);
    LDialog.setFileMode(QFileDialog::ExistingFile);
    LDialog.setNameFilters({aRequest.Filter, QStringLiteral("Todos os arquivos (*)")});
    LDialog.setDirectory(aRequest.Directory);
    if (LDialog.exec() != QDialog::Accepted || LDialog.selectedFiles().isEmpty()) return false;
    *aFileName = QFileInfo(LDialog.selectedFiles().first()).absoluteFilePath();
    return true;
  }
};

// A function-local static, so the slot exists before its first use whatever the order in which
// statics are initialized.
std::shared_ptr<IDialogs>& Installed() {
  static std::shared_ptr<IDialogs> LDialogs;
  return LDialogs;
}

}  // namespace

// The system instance is built on the first call and lives until the program exits; an installed
// replacement takes precedence for as long as it stays installed.
IDialogs& TDialogs::Current() {
  static TSystemDialogs LSystem;
  const auto& LInstalled = Installed();
  return LInstalled ? *LInstalled : static_cast<IDialogs&>(LSystem);
}

// Installed() is emptied by the move before the new value goes in; an empty aDialogs therefore
// leaves the slot empty and Current falls back to the system dialogs.
std::shared_ptr<IDialogs> TDialogs::Install(std::shared_ptr<IDialogs> aDialogs) {
  std::shared_ptr<IDialogs> LPrevious = std::move(Installed());
  Installed() = std::move(aDialogs);
  return LPrevious;
}

// The bare throw rethrows the exception being handled; outside a catch block it calls
// std::terminate. TCorvaneError is tried first, so its Message() is used ahead of what() should it
// also derive from std::exception.
QString CurrentErrorMessage() {
  try {
    throw;
  } catch (const TCorvaneError& E) {
    return E.Message();
  } catch (const std::exception& E) {
    return QString::fromLocal8Bit(E.what());
  } catch (...) {
    return QStringLiteral("Erro desconhecido.");
  }
}

// With an empty aItems the text value is empty, no item matches it, and Choose returns false.
std::unique_ptr<QInputDialog> NewChooser(QWidget* aParent, const QString& aText, const QStringList& aItems) {
  auto LDialog = std::make_unique<QInputDialog>(aParent);
  LDialog->setWindowTitle(QApplication::applicationName());
  LDialog->setLabelText(aText);
  // A list, not a closed combo box: every row found is seen at once, whole.
  LDialog->setOption(QInputDialog::UseListViewForComboBoxItems);
  LDialog->setComboBoxItems(aItems);
  LDialog->setComboBoxEditable(false);
  LDialog->setTextValue(aItems.value(0));
  LDialog->resize(940, 300);
  return LDialog;
}

// catch (...) takes every exception type, so nothing escapes into the event loop; the message box
// comes from Current(), so installed dialogs receive the error instead of a blocking window.
void RunGuarded(QWidget* aParent, const std::function<void()>& aAction) {
  try {
    aAction();
  } catch (...) {
    const QString LMessage = CurrentErrorMessage();
    TDialogs::Current().Error(aParent, LMessage);
  }
}

}  // namespace Corvane
