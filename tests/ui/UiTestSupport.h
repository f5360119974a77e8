#pragma once
// Shared pieces of the widget tests: a QApplication on the offscreen platform, dialogs that
// answer at once, a config.ini of the test's own, and waiting on the event loop.
#include "Corvane.Application.h"
#include "Corvane.Connection.h"
#include "Corvane.Dialogs.h"
#include "Corvane.SettingsFolder.h"
#include "Corvane.UserSettings.h"
#include "ExportObservation.h"
#include "TestDatabase.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace Corvane::Testing {

// Records every box and answers the save dialog without showing anything.
class TFakeDialogs final : public IDialogs {
public:
  QStringList Warnings;
  QStringList Errors;
  QList<TSaveFileRequest> SaveRequests;
  bool CancelSave = true;
  QString SaveAnswer;  // the chosen file; empty: the proposed one

  void Warning(QWidget*, const QString& aText) override { Warnings << aText; }
  void Error(QWidget*, const QString& aText) override { Errors << aText; }
  QStringList Questions;
  bool Decline = false;
  bool Confirm(QWidget*, const QString& aText, const QString& aAction) override {
    Questions << aText + " [" + aAction + "]";
    return !Decline;
  }
  QStringList ChooseTexts;
  QStringList ChooseItems;
  int ChooseAnswer = -1;  // the item picked; negative: cancelled
  bool Choose(QWidget*, const QString& aText, const QStringList& aItems, int* aIndex) override {
    ChooseTexts << aText;
    ChooseItems = aItems;
    if (ChooseAnswer < 0) return false;
    *aIndex = ChooseAnswer;
    return true;
  }
  QStringList PasswordQuestions;
  QString PasswordAnswer;  // empty: cancelled
  bool Senha(QWidget*, const QString& aText, QString* aSenha) override {
    PasswordQuestions << aText;
    if (PasswordAnswer.isEmpty()) return false;
    *aSenha = PasswordAnswer;
    return true;
  }
  // The suggested masking rules shown, and whether the operator saves them.
  QStringList SuggestedRules;
  QStringList SuggestedComparisons;  // what each proposal changes in the current rules
  bool SaveSuggestedRules = false;
  bool RegrasSugeridas(QWidget*, const QString& aTexto, const QString&, const QString&, const QString& aComparacao) override {
    SuggestedRules << aTexto;
    SuggestedComparisons << aComparacao;
    return SaveSuggestedRules;
  }
  // The panels of refused masked exports (what each listed) and what the analyst chooses.
  QList<QStringList> ForaDasRegrasShown;
  TForaDasRegras ForaDasRegrasAnswer = TForaDasRegras::frFechar;
  TForaDasRegras ForaDasRegras(QWidget*, const QStringList& aAchados, const QString&) override {
    ForaDasRegrasShown << aAchados;
    return ForaDasRegrasAnswer;
  }
  // The form of the source database on a first run: what fills and saves it; none cancels.
  int OrigemAsked = 0;
  std::function<bool(QWidget*, TDestino*)> OrigemAnswer;
  bool EditarOrigem(QWidget* aParent, TDestino* aOrigem) override {
    ++OrigemAsked;
    return OrigemAnswer && OrigemAnswer(aParent, aOrigem);
  }
  // The form of a support database (new or edited): what fills and saves it; none cancels.
  int DestinoAsked = 0;
  std::function<bool(QWidget*, TDestino*)> DestinoAnswer;
  bool EditarDestino(QWidget* aParent, TDestino* aDestino) override {
    ++DestinoAsked;
    return DestinoAnswer && DestinoAnswer(aParent, aDestino);
  }
  QStringList SobreTexts;
  void Sobre(QWidget*, const QString& aText) override { SobreTexts << aText; }
  QString OpenAnswer;  // the file an open dialog chooses; empty: cancelled
  QList<TOpenFileRequest> OpenRequests;
  bool OpenFile(QWidget*, const TOpenFileRequest& aRequest, QString* aFileName) override {
    OpenRequests << aRequest;
    if (OpenAnswer.isEmpty()) return false;
    *aFileName = OpenAnswer;
    return true;
  }
  bool SaveFile(QWidget*, const TSaveFileRequest& aRequest, QString* aFileName) override {
    SaveRequests << aRequest;
    if (CancelSave) return false;
    *aFileName = SaveAnswer.isEmpty() ? aRequest.ProposedFile : SaveAnswer;
    return true;
  }
};

// Installs fake dialogs and a config.ini of its own for each test; the settings are read
// afresh from it at first use.
class TUiTest : public ::testing::Test {
protected:
  void SetUp() override {
    FDialogs = std::make_shared<TFakeDialogs>();
    TDialogs::Install(FDialogs);
    TSliceConnection::Release();
    WriteConfig(QString());
    TSliceConnection::SetConfigFile(FConfigFolder.filePath("config.ini"));
    TUserSettings::SetFile(FConfigFolder.filePath("usuario.ini"));  // never the user's own
    // The settings folder, when none lies beside the program, is the test's as well.
    FXdgConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", FConfigFolder.filePath("xdg").toUtf8());
    QDir().mkpath(FConfigFolder.filePath("xdg/Corvane"));
  }
  void TearDown() override {
    if (FXdgConfigHome.isNull())
      qunsetenv("XDG_CONFIG_HOME");
    else
      qputenv("XDG_CONFIG_HOME", FXdgConfigHome);
    TSliceConnection::Release();
    TSliceConnection::SetConfigFile(QString());
    TUserSettings::SetFile(QString());
    TDialogs::Install(nullptr);
  }
  // aDatabase: the CAMINHO value, none when empty.
  void WriteConfig(const QString& aDatabase) {
    QString LText = "[Firebird]\r\nUserName=" + ServerUser() + "\r\nPassword=" + ServerPassword() +
                    "\r\nCharacterSet=WIN1252\r\n";
    if (!aDatabase.isEmpty()) LText += "[BANCO]\r\nCAMINHO=" + aDatabase + "\r\n";
    WriteFileBytes(FConfigFolder.filePath("config.ini"), LText.toUtf8());
  }

  // The programs' settings folder: beside the program when a config.ini lies there, else the
  // test's own user folder.
  static QString SettingsFile(const QString& aName) { return TSettingsFolder::File(aName); }

  QTemporaryDir FConfigFolder;
  QByteArray FXdgConfigHome;
  std::shared_ptr<TFakeDialogs> FDialogs;
};

// A left click (press and release) at aPoint, or a press alone of another button.
inline void Click(QWidget* aWidget, QPoint aPoint = {2, 2}, Qt::MouseButton aButton = Qt::LeftButton) {
  const QPointF LLocal(aPoint);
  const QPointF LGlobal(aWidget->mapToGlobal(aPoint));
  QMouseEvent LPress(QEvent::MouseButtonPress, LLocal, LGlobal, aButton, aButton, Qt::NoModifier);
  QApplication::sendEvent(aWidget, &LPress);
  QMouseEvent LRelease(QEvent::MouseButtonRelease, LLocal, LGlobal, aButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(aWidget, &LRelease);
}

// Creates the application on the offscreen platform and runs the tests.
inline int RunUiTests(int aArgc, char** aArgv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Settings of the tests' own, whatever a test forgets to set: never the user's.
  QStandardPaths::setTestModeEnabled(true);
  TCorvaneApplication LApplication(aArgc, aArgv);
  ::testing::InitGoogleTest(&aArgc, aArgv);
  const int LResult = RUN_ALL_TESTS();
  TSliceConnection::Release();
  return LResult;
}

}  // namespace Corvane::Testing
