// The INI reader on its own, and the connection settings read from config.ini: defaults,
// normalisations, refusals, the retry after a failed read and the shared connection.
#include "Corvane.Connection.h"
#include "Corvane.Documents.h"
#include "Corvane.Errors.h"
#include "Corvane.IniFile.h"
#include "Corvane.SettingsFolder.h"
#include "TestDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

// ---------------------------------------------------------------------------------------
// INI reader

TEST(TIniFile, NamesIgnoreCaseAbsentGivesDefaultPresentButEmptyGivesEmpty) {
  // One parse covers both sections, with header and key names in mixed case and "Vazio=" holding
  // an empty value.
  const TIniFile LIni = TIniFile::Parse("[Banco]\nCaminho=C:\\dados\\base.fdb\nVazio=\n[SERVER]\nSERVER_NAME=srv\n");
  // Lookups fold case on both sides. The file writes "Banco"/"Caminho", and both the upper-case
  // and lower-case reads get the stored path.
  EXPECT_EQ(LIni.ReadString("BANCO", "CAMINHO", "x"), "C:\\dados\\base.fdb");
  EXPECT_EQ(LIni.ReadString("banco", "caminho", "x"), "C:\\dados\\base.fdb");
  EXPECT_EQ(LIni.ReadString("server", "server_name"), "srv");
  // The default comes back only for an absent key. "Vazio=" exists with an empty value, so the
  // result is "" rather than "padrao".
  EXPECT_EQ(LIni.ReadString("BANCO", "Vazio", "padrao"), "");
  EXPECT_TRUE(LIni.HasKey("banco", "VAZIO"));
  EXPECT_EQ(LIni.ReadString("BANCO", "Ausente", "padrao"), "padrao");
  // A missing section gives the default just as a missing key does.
  EXPECT_EQ(LIni.ReadString("Outra", "CAMINHO", "padrao"), "padrao");
  EXPECT_FALSE(LIni.HasSection("Outra"));
  // A key of one section is not found in another.
  EXPECT_EQ(LIni.ReadString("SERVER", "CAMINHO", "padrao"), "padrao");
}

TEST(TIniFile, BlanksAroundNamesAndValuesDropOneMatchingPairOfQuotesGoes) {
  const TIniFile LIni = TIniFile::Parse(
      "  [ Firebird ]  \n"
      "\tPassword \t=  segredo com espaco  \t\n"
      "Duplas=\"  entre aspas  \"\n"
      "Simples='valor'\n"
      "Misturadas=\"valor'\n"
      "Internas=a\"b\"c\n"
      "SoUma=\"\n"
      "Vazias=\"\"\n"
      "Dobradas=\"\"x\"\"\n"
      "Igual=a=b=c\n"
      "Inline=valor ; nao e comentario\n");
  // Spaces and tabs around the header, the key name and the value are removed. The blanks inside
  // "segredo com espaco" stay.
  EXPECT_EQ(LIni.ReadString("Firebird", "Password"), "segredo com espaco");
  // Trimming happens before quote removal, so blanks inside a matching pair survive.
  EXPECT_EQ(LIni.ReadString("Firebird", "Duplas"), "  entre aspas  ");
  EXPECT_EQ(LIni.ReadString("Firebird", "Simples"), "valor");
  // Quotes come off only when the first and last characters are the same quote mark. A double
  // quote closed by a single quote stays as written.
  EXPECT_EQ(LIni.ReadString("Firebird", "Misturadas"), "\"valor'");
  EXPECT_EQ(LIni.ReadString("Firebird", "Internas"), "a\"b\"c");
  // A lone quote is both first and last character but forms no pair, so it is kept.
  EXPECT_EQ(LIni.ReadString("Firebird", "SoUma"), "\"");
  // An empty pair yields the empty value, which wins over the default as "Vazio=" does.
  EXPECT_EQ(LIni.ReadString("Firebird", "Vazias", "padrao"), "");
  // Only the outer pair is removed, so "\"\"x\"\"" leaves "\"x\"".
  EXPECT_EQ(LIni.ReadString("Firebird", "Dobradas"), "\"x\"");
  // The line splits at its first equals sign, and everything after it is the value.
  EXPECT_EQ(LIni.ReadString("Firebird", "Igual"), "a=b=c");
  // The profile functions know no comments after a value.
  EXPECT_EQ(LIni.ReadString("Firebird", "Inline"), "valor ; nao e comentario");
}

TEST(TIniFile, CommentsStrayLinesAndRepeatsFollowTheProfileRules) {
  const TIniFile LIni = TIniFile::Parse(
      "Antes=fora de secao\n"
      "; [BANCO]\n"
      "# CAMINHO=comentado\n"
      "[BANCO]\n"
      "   ; CAMINHO=comentado tambem\n"
      "linha sem igual\n"
      "=sem nome\n"
      "CAMINHO=primeiro\n"
      "caminho=segundo\n"
      "[Outra]\n"
      "CAMINHO=de outra secao\n"
      "[banco]\n"
      "CAMINHO=terceiro\n"
      "USUARIO=da repeticao\n"
      "[Sem fechamento\n"
      "Chave=valor\n");
  // The first occurrence wins. "caminho=segundo" in the same section and "CAMINHO=terceiro" under
  // the repeated "[banco]" do not replace "primeiro".
  EXPECT_EQ(LIni.ReadString("BANCO", "CAMINHO"), "primeiro");
  // A repeated header, in any case, merges into the earlier section. USUARIO appears only after
  // "[banco]" yet is read under "BANCO".
  EXPECT_EQ(LIni.ReadString("BANCO", "USUARIO"), "da repeticao");
  EXPECT_FALSE(LIni.HasKey("BANCO", ""));
  EXPECT_EQ(LIni.ReadString("Outra", "CAMINHO"), "de outra secao");
  // A header without its closing bracket still opens a section named by the rest of the line.
  EXPECT_EQ(LIni.ReadString("Sem fechamento", "Chave"), "valor");
  // Each section is listed once, in order of first appearance, with the case of its first header.
  // "Antes=" before any header adds no unnamed section.
  EXPECT_EQ(LIni.Sections(), (QStringList{"BANCO", "Outra", "Sem fechamento"}));
}

TEST(TIniFile, EncodingsAndLineEndings) {
  // UTF-8 with byte-order mark: the first section header is still recognised.
  const TIniFile LBom = TIniFile::Parse("\xEF\xBB\xBF[BANCO]\r\nCAMINHO=/dados/a\xC3\xA7\xC3\xA3o.fdb\r\n");
  EXPECT_EQ(LBom.ReadString("BANCO", "CAMINHO"), QString::fromUtf8("/dados/a\xC3\xA7\xC3\xA3o.fdb"));
  // Old Mac line ends.
  const TIniFile LCr = TIniFile::Parse("[A]\rX=1\rY=2\r");
  // A lone CR ends a line as LF and CRLF do, so X and Y are separate keys.
  EXPECT_EQ(LCr.ReadString("A", "Y"), "2");
  // An ANSI file from Windows (not valid UTF-8) keeps its accents.
  const TIniFile LAnsi = TIniFile::Parse("[BANCO]\nCAMINHO=C:\\a\xE7\xE3o.fdb\n");
  // The bytes are not valid UTF-8, so they are read with a single-byte code page instead. The
  // expected value is the UTF-8 spelling of the same characters.
  EXPECT_EQ(LAnsi.ReadString("BANCO", "CAMINHO"), QString::fromUtf8("C:\\a\xC3\xA7\xC3\xA3o.fdb"));
  // Notepad's "Unicode": UTF-16 little-endian with its byte-order mark.
  const QString LText = QStringLiteral("[BANCO]\r\nCAMINHO=C:\\base.fdb\r\n");
  QByteArray LUtf16("\xFF\xFE", 2);
  // The QString's 16-bit units are copied as they lie in memory after the FF FE mark, which gives
  // little-endian bytes on a little-endian host.
  LUtf16.append(reinterpret_cast<const char*>(LText.utf16()), LText.size() * 2);
  EXPECT_EQ(TIniFile::Parse(LUtf16).ReadString("BANCO", "CAMINHO"), "C:\\base.fdb");
}

TEST(TIniFile, GarbageBinaryAndHugeInputNeverBreakIt) {
  // A fixed seed feeds the same 200 inputs on every run, so a failure can be reproduced.
  QRandomGenerator LRandom(20240305);
  for (int LRound = 0; LRound < 200; ++LRound) {
    // Each round draws a length from 0 to 1999 and zero-fills the array before choosing its bytes.
    QByteArray LBytes(LRandom.bounded(2000), '\0');
    for (char& LByte : LBytes) {
      // Mostly the characters the parser cares about, to reach every branch.
      static const char CAlphabet[] = "[]=;#\"' \t\r\nAbc\0\xEF\xBB\xBF\xFF\xFE\xC3";
      // About one byte in four is any value, and the rest come from the alphabet. The "- 1" leaves
      // out the literal's terminating NUL, while the embedded "\0" stays a possible choice.
      LByte = LRandom.bounded(4) == 0 ? char(LRandom.bounded(256)) : CAlphabet[LRandom.bounded(int(sizeof CAlphabet - 1))];
    }
    const TIniFile LIni = TIniFile::Parse(LBytes);
    // Nothing about the results is checked here. The rounds pass if Parse and ReadString return.
    for (const QString& LSection : LIni.Sections()) LIni.ReadString(LSection, "Abc");
  }
  EXPECT_TRUE(TIniFile::Parse({}).Sections().isEmpty());
  // The explicit length keeps the embedded NULs. With a single '[' in the input, at most one
  // section can appear.
  EXPECT_TRUE(TIniFile::Parse(QByteArray("\0\0[\0]=\0", 8)).Sections().size() <= 1);

  // An 8 MiB value is followed by 4 MiB of '[' with no line end. The value must arrive whole, 8 ×
  // 1024 × 1024 = 8,388,608 characters, and the endless header must not stop the parse.
  const QByteArray LHuge = "[S]\nK=" + QByteArray(8 * 1024 * 1024, 'x') + "\n" + QByteArray(4 * 1024 * 1024, '[');
  EXPECT_EQ(TIniFile::Parse(LHuge).ReadString("S", "K").size(), 8 * 1024 * 1024);
}

// ---------------------------------------------------------------------------------------
// Connection settings

class TSettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FFolder.isValid());
    // The shared instance is released before the path changes, so one read from an earlier test's
    // file cannot survive into this test.
    TSliceConnection::Release();
    TSliceConnection::SetConfigFile(FFolder.filePath("config.ini"));
  }
  void TearDown() override {
    TSliceConnection::Release();
    // An empty path restores the default lookup beside the executable, else in the user folder.
    TSliceConnection::SetConfigFile({});
  }
  // Raw bytes let each test choose its own line endings and quoting.
  void WriteConfig(const QByteArray& aText) { WriteFileBytes(FFolder.filePath("config.ini"), aText); }
  static QStringList Lines() {
    // Splitting on CRLF leaves an empty last element when the output ends properly. It is checked
    // and then dropped, so the list holds only parameter lines.
    QStringList LLines = TSliceConnection::Instance().ExportParameters().split("\r\n");
    EXPECT_EQ(LLines.last(), "") << "every line ends with CR LF";
    LLines.removeLast();
    return LLines;
  }
  // Returns the message of a TCorvaneError from Instance(), or an empty string when the read
  // succeeds. Any other exception type propagates.
  static QString InstanceError() {
    try {
      TSliceConnection::Instance();
    } catch (const TCorvaneError& aError) {
      return aError.Message();
    }
    return {};
  }
  // QTemporaryDir deletes the folder and every file written into it when the fixture is destroyed.
  QTemporaryDir FFolder;
};

const QString CInvalidProtocol = "PROTOCOL_NAME invalido. Use TCPIP, Local, NetBEUI ou EMBUTIDO.";
const QString CMissingPath = "Configure [BANCO] CAMINHO no config.ini ao lado do executavel.";

TEST_F(TSettingsTest, OnlyTheDatabasePathGivesEveryDefaultInOrder) {
  WriteConfig("[BANCO]\r\nCAMINHO=C:\\dados\\base.fdb\r\n");
  // The line order is fixed, and later tests index by position: value(1) is Protocol, value(2)
  // Server and value(3) Database.
  EXPECT_EQ(Lines(), (QStringList{"DriverID=FB", "Protocol=TCPIP", "Server=localhost", "Database=C:\\dados\\base.fdb",
                                  "User_Name=SYSDBA", "Password=plumvaxer", "CharacterSet=WIN1252"}));
  // With no VendorLib key, the client library name stays "fbclient.dll".
  EXPECT_EQ(TFbClient::LibraryName(), "fbclient.dll");
}

TEST_F(TSettingsTest, ServerAndProtocolAreNormalised) {
  struct TCase {
    QByteArray Ini;
    QString Server;
    QString Protocol;
  };
  // "local" in any case, with blanks, or empty becomes "localhost", and other servers, including a
  // host/port form, pass unchanged. Protocols are trimmed and upper-cased, and empty gives TCPIP.
  const QList<TCase> LCases = {
      {"[SERVER]\nSERVER_NAME= local \n", "localhost", "TCPIP"},
      {"[SERVER]\nSERVER_NAME=\n", "localhost", "TCPIP"},
      {"[SERVER]\nSERVER_NAME=LoCaL\n", "localhost", "TCPIP"},
      {"[SERVER]\nSERVER_NAME=srvdados\n", "srvdados", "TCPIP"},
      {"[SERVER]\nSERVER_NAME=192.168.0.10/3051\n", "192.168.0.10/3051", "TCPIP"},
      {"[PROTOCOL]\nPROTOCOL_NAME=netbeui\n", "localhost", "NETBEUI"},
      {"[PROTOCOL]\nPROTOCOL_NAME=Local\n", "localhost", "LOCAL"},
      {"[PROTOCOL]\nPROTOCOL_NAME= tcpip \n", "localhost", "TCPIP"},
      {"[PROTOCOL]\nPROTOCOL_NAME=\n", "localhost", "TCPIP"},
  };
  for (const TCase& LCase : LCases) {
    // Instance reads the file only once. Without this release, every case would see the first
    // case's file.
    TSliceConnection::Release();
    WriteConfig("[BANCO]\nCAMINHO=/dados/base.fdb\n" + LCase.Ini);
    const QStringList LLines = Lines();
    // value() returns an empty string past the end, so a short list fails the comparison instead
    // of crashing.
    EXPECT_EQ(LLines.value(1), "Protocol=" + LCase.Protocol) << LCase.Ini.toStdString();
    EXPECT_EQ(LLines.value(2), "Server=" + LCase.Server) << LCase.Ini.toStdString();
  }
}

TEST_F(TSettingsTest, AnEmbeddedAttachmentNamesThePathAloneAndNoPassword) {
  WriteConfig("[PROTOCOL]\nPROTOCOL_NAME= embutido \n[SERVER]\nSERVER_NAME=srvdados\n[BANCO]\nCAMINHO=/dados/base.fdb\n"
              "[Firebird]\nUserName=ana\nPassword=segredo\n");
  // With EMBUTIDO, the Server and Password lines are left out although the file gives both.
  EXPECT_EQ(Lines(), (QStringList{"DriverID=FB", "Protocol=EMBUTIDO", "Database=/dados/base.fdb", "User_Name=ana",
                                  "CharacterSet=WIN1252"}));
  TDbConnection LConnection;
  LConnection.SetParams(Lines().join(u'\n'));
  // The same lines fed to a TDbConnection give an attachment string that is the bare path, with no
  // server prefix.
  EXPECT_EQ(LConnection.AttachmentString(), "/dados/base.fdb");
}

TEST_F(TSettingsTest, AnUnknownProtocolFailsAndAMendedFileIsReadAtTheNextAttempt) {
  WriteConfig("[PROTOCOL]\nPROTOCOL_NAME=TCP/IP\n[BANCO]\nCAMINHO=/dados/base.fdb\n[Firebird]\nVendorLib=/outra/lib.so\n");
  // Taken before the failing read, so the VendorLib in the rejected file can be shown to have had
  // no effect.
  const QString LLibraryBefore = TFbClient::LibraryName();
  EXPECT_EQ(InstanceError(), CInvalidProtocol);
  // The second call reads the file again instead of repeating a remembered failure.
  EXPECT_EQ(InstanceError(), CInvalidProtocol) << "a failed read is not remembered";
  // A failed read leaves the process-wide client library alone.
  EXPECT_EQ(TFbClient::LibraryName(), LLibraryBefore);

  // No release is needed. The failed reads left no instance, so the next Instance reads the
  // rewritten file.
  WriteConfig("[PROTOCOL]\nPROTOCOL_NAME=NetBEUI\n[BANCO]\nCAMINHO=/dados/base.fdb\n");
  EXPECT_EQ(InstanceError(), "");
  EXPECT_EQ(Lines().value(1), "Protocol=NETBEUI");
}

TEST_F(TSettingsTest, SectionsAndKeysInAnotherCaseAreFoundAndKeysOnlyCountInTheirOwnSection) {
  // SERVER_NAME and UserName under [banco] are ignored, because those keys are looked up only in
  // [SERVER] and [Firebird].
  WriteConfig("[banco]\ncaminho=/dados/base.fdb\nSERVER_NAME=errado\nUserName=errado\n"
              "[firebird]\nusername=operador\ncharacterset=utf8\n[server]\nserver_name=srv\n");
  // CharacterSet is passed as written, in lower case, unlike Protocol.
  EXPECT_EQ(Lines(), (QStringList{"DriverID=FB", "Protocol=TCPIP", "Server=srv", "Database=/dados/base.fdb",
                                  "User_Name=operador", "Password=plumvaxer", "CharacterSet=utf8"}));
}

TEST_F(TSettingsTest, EmptyValuesLeaveTheirLinesOutAndValuesAreTrimmed) {
  // An empty UserName, Password or CharacterSet drops its line rather than taking a default,
  // unlike an empty SERVER_NAME. CAMINHO is trimmed, then unquoted, keeping its inner space.
  WriteConfig("[Firebird]\nUserName=\nPassword=\"\"\nCharacterSet=\n[BANCO]\nCAMINHO=  \"/dados/com espaco.fdb\"  \n");
  EXPECT_EQ(Lines(), (QStringList{"DriverID=FB", "Protocol=TCPIP", "Server=localhost", "Database=/dados/com espaco.fdb"}));
}

TEST_F(TSettingsTest, WithoutDatabasePathTheReadSucceedsButEveryUseIsRefused) {
  WriteConfig("[Firebird]\nUserName=SYSDBA\n[BANCO]\nCAMINHO=\n");
  EXPECT_EQ(InstanceError(), "");
  // Two rounds show that the refusal repeats while the kept instance stays.
  for (int LAttempt = 0; LAttempt < 2; ++LAttempt) {
    try {
      TSliceConnection::Instance().ExportParameters();
      ADD_FAILURE() << "ExportParameters accepted an empty path";
    } catch (const TCorvaneError& aError) {
      EXPECT_EQ(aError.Message(), CMissingPath);
    }
    try {
      TSliceConnection::Instance().Connection();
      ADD_FAILURE() << "Connection accepted an empty path";
    } catch (const TCorvaneError& aError) {
      EXPECT_EQ(aError.Message(), CMissingPath);
    }
  }
  // Read once per process: mending the file does not help until the settings are read again.
  WriteConfig("[BANCO]\nCAMINHO=/dados/base.fdb\n");
  // Without a release, Instance returns the object read with the empty path, so the rewritten file
  // is not seen.
  EXPECT_THROW(TSliceConnection::Instance().ExportParameters(), TCorvaneError);
}

TEST_F(TSettingsTest, AMissingFileIsNamedWithItsFullPath) {
  EXPECT_EQ(InstanceError(), "Arquivo de configuracao nao encontrado: " + FFolder.filePath("config.ini"));

  // A relative name is reported as the absolute path it stands for.
  TSliceConnection::SetConfigFile("nao-existe/config.ini");
  // A relative name is resolved against the current working directory.
  EXPECT_EQ(InstanceError(), "Arquivo de configuracao nao encontrado: " + QDir::current().absoluteFilePath("nao-existe/config.ini"));

  // By default the file lies beside the running executable, else in the user's folder.
  TSliceConnection::SetConfigFile({});
  // On Linux, /proc/self/exe links to the running binary, and its folder is what ExecutableFolder
  // must return.
  const QString LExecutableFolder = QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath();
  EXPECT_EQ(TSettingsFolder::ExecutableFolder(), LExecutableFolder);
  // The expected file depends on whether the test program's folder holds a config.ini.
  if (QFileInfo::exists(LExecutableFolder + "/config.ini"))
    EXPECT_EQ(TSliceConnection::ConfigFile(), LExecutableFolder + "/config.ini");
  else
    EXPECT_EQ(TSliceConnection::ConfigFile(), TSettingsFolder::UserFolder() + "/config.ini");

  // A folder of that name is no settings file either.
  QDir(FFolder.path()).mkdir("pasta.ini");
  TSliceConnection::SetConfigFile(FFolder.filePath("pasta.ini"));
  // A directory with the file's name gets the same message as an absent file.
  EXPECT_EQ(InstanceError(), "Arquivo de configuracao nao encontrado: " + FFolder.filePath("pasta.ini"));
}

// An installed program has no config.ini beside it: the settings, the documents and the masking
// rules then live in $XDG_CONFIG_HOME/Corvane, else ~/.config/Corvane, and a missing file is
// looked for in both places, which the message names.
TEST_F(TSettingsTest, WithoutOneBesideTheProgramTheSettingsLiveInTheUsersConfigFolder) {
  // The values are captured at construction and restored by the destructor, which also runs when
  // GTEST_SKIP or a failed assertion leaves early. HadXdg keeps an unset variable unset rather
  // than empty.
  struct TEnvironment {
    QByteArray Home = qgetenv("HOME"), Xdg = qgetenv("XDG_CONFIG_HOME");
    bool HadXdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    ~TEnvironment() {
      qputenv("HOME", Home);
      if (HadXdg) qputenv("XDG_CONFIG_HOME", Xdg); else qunsetenv("XDG_CONFIG_HOME");
    }
  } LRestore;
  const QString LHome = FFolder.filePath("home"), LXdg = FFolder.filePath("xdg");
  qputenv("HOME", LHome.toUtf8());
  qunsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(TSettingsFolder::UserFolder(), LHome + "/.config/Corvane");
  qputenv("XDG_CONFIG_HOME", "relativa/nao-vale");  // the base directory rules ignore it
  EXPECT_EQ(TSettingsFolder::UserFolder(), LHome + "/.config/Corvane");
  qputenv("XDG_CONFIG_HOME", LXdg.toUtf8());
  EXPECT_EQ(TSettingsFolder::UserFolder(), LXdg + "/Corvane");

  const QString LBeside = TSettingsFolder::ExecutableFolder() + "/config.ini";
  // A config.ini beside the program would be chosen first, and none of the user-folder
  // expectations below would hold.
  if (QFileInfo::exists(LBeside)) GTEST_SKIP() << "a config.ini lies beside the test program: " << LBeside.toStdString();
  TSliceConnection::SetConfigFile({});
  const QString LUser = LXdg + "/Corvane/config.ini";
  // The user-folder file does not exist yet, but ConfigFile still names it as the default.
  EXPECT_EQ(TSliceConnection::ConfigFile(), LUser);
  EXPECT_EQ(TDocumentRegistry::DefaultFile(), LXdg + "/Corvane/documentos.ini");
  EXPECT_EQ(TSettingsFolder::File("mascaramento.ini"), LXdg + "/Corvane/mascaramento.ini");
  // When neither candidate exists, the message names both, joined by " nem ".
  EXPECT_EQ(InstanceError(), "Arquivo de configuracao nao encontrado: " + LBeside + " nem " + LUser);

  // Found there, without a database: the message names that file, not the executable's folder.
  QDir().mkpath(LXdg + "/Corvane");
  WriteFileBytes(LUser, "[Firebird]\nUserName=SYSDBA\n");
  EXPECT_EQ(InstanceError(), "");
  try {
    TSliceConnection::Instance().ExportParameters();
    ADD_FAILURE() << "ExportParameters accepted an empty path";
  } catch (const TCorvaneError& aError) {
    // The message names the user-folder file it read. A file set through SetConfigFile got the
    // fixed CMissingPath text instead.
    EXPECT_EQ(aError.Message(), "Configure [BANCO] CAMINHO em " + LUser + ".");
  }
  TSliceConnection::Release();
  WriteFileBytes(LUser, "[BANCO]\nCAMINHO=/dados/do-usuario.fdb\n");
  EXPECT_EQ(Lines().value(3), "Database=/dados/do-usuario.fdb");
  // Without XDG_CONFIG_HOME the same file is found under the home folder's .config.
  TSliceConnection::Release();
  // The empty configured path is resolved again at each read, so removing XDG_CONFIG_HOME now
  // moves the lookup under $HOME/.config.
  qunsetenv("XDG_CONFIG_HOME");
  QDir().mkpath(LHome + "/.config/Corvane");
  WriteFileBytes(LHome + "/.config/Corvane/config.ini", "[BANCO]\nCAMINHO=/dados/da-casa.fdb\n");
  EXPECT_EQ(Lines().value(3), "Database=/dados/da-casa.fdb");
}

TEST_F(TSettingsTest, TheFileIsReadOnceAndTheObjectKept) {
  WriteConfig("[BANCO]\nCAMINHO=/dados/primeiro.fdb\n");
  TSliceConnection* LFirst = &TSliceConnection::Instance();
  WriteConfig("[BANCO]\nCAMINHO=/dados/segundo.fdb\n");
  // The same address shows that Instance hands back the kept object without reading the changed
  // file.
  EXPECT_EQ(&TSliceConnection::Instance(), LFirst);
  EXPECT_EQ(Lines().value(3), "Database=/dados/primeiro.fdb");
  // After a release (program restart) the new content counts.
  TSliceConnection::Release();
  EXPECT_EQ(Lines().value(3), "Database=/dados/segundo.fdb");
}

TEST_F(TSettingsTest, TheSharedConnectionOpensOnceReadOnlySnapshotWithoutLoginPrompt) {
  TTestDatabase LDatabase("settings", "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY);");
  WriteConfig("[Firebird]\nUserName=" + ServerUser().toUtf8() + "\nPassword=" + ServerPassword().toUtf8() +
              "\n[BANCO]\nCAMINHO=" + LDatabase.Path().toUtf8() + "\n");
  // The first Connection() call opens the database using the credentials written just above.
  TDbConnection& LConnection = TSliceConnection::Instance().Connection();
  EXPECT_TRUE(LConnection.IsOpen());
  EXPECT_FALSE(LConnection.LoginPrompt());
  EXPECT_TRUE(LConnection.ReadOnly());
  EXPECT_EQ(LConnection.Isolation(), TIsolation::tiSnapshot);
  // A second call returns the same open connection rather than opening another.
  EXPECT_EQ(&TSliceConnection::Instance().Connection(), &LConnection);
  // Opening the connection is what started the client library.
  EXPECT_TRUE(TFbClient::Started());
}

TEST_F(TSettingsTest, AnUnreachableServerFailsEachTimeWithoutRevealingThePassword) {
  const QByteArray LPassword = "Segredo#Unico-4711";
  // The server is given as loopback port 1, and no connection is expected to succeed there.
  WriteConfig("[SERVER]\nSERVER_NAME=127.0.0.1/1\n[Firebird]\nPassword=" + LPassword +
              "\n[BANCO]\nCAMINHO=/var/tmp/corvane-tests/nenhum.fdb\n");
  // A failed open leaves nothing kept, so each call tries again and fails again.
  for (int LAttempt = 0; LAttempt < 2; ++LAttempt) {
    try {
      TSliceConnection::Instance().Connection();
      ADD_FAILURE() << "connected to a closed port";
    } catch (const TCorvaneError& aError) {
      EXPECT_FALSE(aError.Message().isEmpty());
      // A distinctive password lets a plain substring search catch any copy of it in the message.
      EXPECT_FALSE(aError.Message().contains(QString::fromUtf8(LPassword))) << aError.Message().toStdString();
    }
  }
}

}  // namespace
