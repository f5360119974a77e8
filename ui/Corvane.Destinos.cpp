/*
 * Reads, writes, lists and deletes the saved database entries, each an INI file in a destinos
 * folder beside the user settings file, and writes the source configuration with the same keys.
 * Ler maps the INI sections back into a TDestino and splits a port off the server name. Salvar
 * does the reverse through ServerOf and WriteOwnerOnly, choosing the file by the entry's name and
 * a unique file stem. Parametros turns an entry into the parameter text of a Firebird connection
 * over TCP/IP, which Testar opens with no login prompt and closes again.
 */
#include "Corvane.Destinos.h"
#include "Corvane.Wording.h"

#include "Corvane.ConnectionErrors.h"
#include "Corvane.Database.h"
#include "Corvane.Errors.h"
#include "Corvane.IniFile.h"
#include "Corvane.UserSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace Corvane {

namespace {

// A file name for an entry's name: letters and digits kept, the rest one hyphen.
QString FileStem(const QString& aNome) {
  // NFKD splits accented letters into a base letter and a combining mark, and the marks from
  // U+0300 to U+036F are dropped. So "Suporte São José" becomes "suporte-sao-jose".
  QString LStem = aNome.normalized(QString::NormalizationForm_KD);
  LStem.remove(QRegularExpression(QStringLiteral("[\\x{0300}-\\x{036f}]")));
  LStem.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
  LStem = LStem.toLower();
  while (LStem.startsWith(u'-')) LStem.remove(0, 1);
  while (LStem.endsWith(u'-')) LStem.chop(1);
  // A name with no letters or digits left, such as "***", falls back to the stem destino.
  return LStem.isEmpty() ? QStringLiteral("destino") : LStem;
}

// Created empty and closed to others first, then written: the password never lies readable.
void WriteOwnerOnly(const QString& aPath, const QString& aText, const QString& aWhat) {
  QFile LFile(aPath);
  // Truncate drops any old content before the permissions change. Any step that fails, including
  // write returning -1, throws with the path and the error text.
  if (!LFile.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      !LFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
      LFile.write(aText.toUtf8()) < 0 || !LFile.flush())
    throw TCorvaneError("Nao foi possivel gravar " + aWhat + aPath + ": " + SystemText(LFile.errorString()));
}

QString ServerOf(const TDestino& aDestino) {
  // A blank server becomes localhost, and the port is added after a slash only when it is neither
  // 3050 nor unset. Example: host db1 with port 3051 gives db1/3051, and with port 3050 gives db1.
  const QString LHost = aDestino.Servidor.trimmed().isEmpty() ? QStringLiteral("localhost") : aDestino.Servidor.trimmed();
  return aDestino.Porta == 3050 || aDestino.Porta <= 0 ? LHost : LHost + u'/' + QString::number(aDestino.Porta);
}

}  // namespace

QString TDestino::Parametros() const {
  // The connection object only formats the parameters; it is never opened here.
  TDbConnection LConnection;
  LConnection.SetParam(QStringLiteral("DriverID"), QStringLiteral("FB"));
  LConnection.SetParam(QStringLiteral("Protocol"), QStringLiteral("TCPIP"));
  LConnection.SetParam(QStringLiteral("Server"), ServerOf(*this));
  LConnection.SetParam(QStringLiteral("Database"), Banco.trimmed());
  LConnection.SetParam(QStringLiteral("User_Name"), Usuario.trimmed());
  // The password goes in untrimmed, whatever LembrarSenha says.
  LConnection.SetParam(QStringLiteral("Password"), Senha);
  LConnection.SetParam(QStringLiteral("CharacterSet"), Conjunto);
  return LConnection.ParamsText();
}

QString TDestinos::Pasta() { return QFileInfo(TUserSettings::File()).absoluteDir().filePath(QStringLiteral("destinos")); }

QList<TDestino> TDestinos::Lista() {
  QList<TDestino> LResult;
  const QDir LPasta(Pasta());
  // Only *.ini files directly in the folder are read; a missing folder gives an empty list.
  for (const QString& LFile : LPasta.entryList({QStringLiteral("*.ini")}, QDir::Files)) {
    try {
      LResult << Ler(LPasta.filePath(LFile));
    } catch (...) {
      // A file that cannot be read is not an entry.
    }
  }
  // Sorted by name with the locale's collation, so accented names fall where the user expects.
  std::sort(LResult.begin(), LResult.end(),
            [](const TDestino& A, const TDestino& B) { return A.Nome.localeAwareCompare(B.Nome) < 0; });
  return LResult;
}

TDestino TDestinos::Ler(const QString& aArquivo) {
  QFile LFile(aArquivo);
  if (!LFile.open(QIODevice::ReadOnly)) throw TCorvaneError("Destino ilegivel: " + aArquivo);
  const TIniFile LIni = TIniFile::Parse(LFile.readAll());
  TDestino LDestino;
  LDestino.Arquivo = QFileInfo(aArquivo).absoluteFilePath();
  // An entry without a Nome key is named after its file name, without the last extension.
  LDestino.Nome = LIni.ReadString("Destino", "Nome", QFileInfo(aArquivo).completeBaseName());
  QString LServer = LIni.ReadString("SERVER", "SERVER_NAME", "localhost");
  const qsizetype LSlash = LServer.lastIndexOf(u'/');
  // A slash at position 0 is not taken as a port separator, and text after the slash that is not a
  // number gives port 0. Example: db1/3051 gives server db1 and port 3051.
  if (LSlash > 0) {
    LDestino.Porta = LServer.mid(LSlash + 1).toInt();
    LServer = LServer.left(LSlash);
  }
  LDestino.Servidor = LServer;
  LDestino.Banco = LIni.ReadString("BANCO", "CAMINHO");
  LDestino.Usuario = LIni.ReadString("Firebird", "UserName", "SYSDBA");
  LDestino.Senha = LIni.ReadString("Firebird", "Password");
  // Lembrar senha is read from the file itself: a stored password means it was remembered.
  LDestino.LembrarSenha = !LDestino.Senha.isEmpty();
  LDestino.Conjunto = LIni.ReadString("Firebird", "CharacterSet", "WIN1252");
  return LDestino;
}

bool TDestinos::Nomeado(const QString& aArquivo) {
  // An entry counts as saved only when its file lies directly in the destinos folder; an empty
  // path never does.
  return !aArquivo.isEmpty() && QFileInfo(aArquivo).absolutePath() == QFileInfo(Pasta()).absoluteFilePath();
}

QString TDestinos::Salvar(const TDestino& aDestino) {
  if (aDestino.Nome.trimmed().isEmpty()) throw TArgumentError(QStringLiteral("Informe o Nome do destino."));
  if (aDestino.Banco.trimmed().isEmpty()) throw TArgumentError(QStringLiteral("Informe o Banco do destino."));
  QDir().mkpath(Pasta());
  // Entries are told apart by their names, whatever their files are called: a renamed entry
  // keeps its file, so a new name may find its plain file name taken by another entry.
  QString LPath = aDestino.Arquivo.isEmpty() ? QString() : QFileInfo(aDestino.Arquivo).absoluteFilePath();
  // LTaken collects the lower-cased file names of all entries, so a new file never reuses one,
  // even in a different case.
  const QList<TDestino> LEntries = Lista();
  QStringList LTaken;
  for (const TDestino& LEntry : LEntries) {
    LTaken << QFileInfo(LEntry.Arquivo).fileName().toLower();
    // Only an entry with the same name (ignoring case) in another file matters. Giving an existing
    // entry that name is refused, while a new entry takes over that entry's file.
    if (LEntry.Nome.compare(aDestino.Nome.trimmed(), Qt::CaseInsensitive) != 0 || LEntry.Arquivo == LPath) continue;
    if (!LPath.isEmpty())
      throw TArgumentError("Ja existe um destino chamado " + LEntry.Nome + ": escolha outro Nome.");
    LPath = LEntry.Arquivo;  // a new entry of the same name replaces it
  }
  if (LPath.isEmpty()) {
    const QString LStem = FileStem(aDestino.Nome);
    QString LName = LStem + ".ini";
    // Example: with the stem suporte and suporte.ini taken, it tries suporte-2.ini, then
    // suporte-3.ini, until a name is neither used by an entry nor present on disk, as an
    // unreadable file still would be.
    for (int LNumber = 2; LTaken.contains(LName.toLower()) || QFileInfo::exists(QDir(Pasta()).filePath(LName)); ++LNumber)
      LName = LStem + u'-' + QString::number(LNumber) + ".ini";
    LPath = QDir(Pasta()).filePath(LName);
  }
  // The INI text is built by hand with CRLF line ends, in the sections Ler reads back: Destino,
  // Firebird, SERVER, PROTOCOL and BANCO.
  QString LText = "; Destino do Corvane, escrito pelo programa\r\n[Destino]\r\nNome=" + aDestino.Nome.trimmed() +
                  "\r\n[Firebird]\r\nUserName=" + aDestino.Usuario.trimmed() + "\r\n";
  // Without "Lembrar senha" the file holds none, and the program asks for it when used.
  if (aDestino.LembrarSenha) LText += "Password=" + aDestino.Senha + "\r\n";
  LText += "CharacterSet=" + aDestino.Conjunto + "\r\n[SERVER]\r\nSERVER_NAME=" + ServerOf(aDestino) +
           "\r\n[PROTOCOL]\r\nPROTOCOL_NAME=TCPIP\r\n[BANCO]\r\nCAMINHO=" + aDestino.Banco.trimmed() + "\r\n";
  WriteOwnerOnly(LPath, LText, QStringLiteral("o destino em "));
  return LPath;
}

void TDestinos::SalvarOrigem(const TDestino& aOrigem, const QString& aArquivo) {
  if (aOrigem.Banco.trimmed().isEmpty()) throw TArgumentError(QStringLiteral("Informe o arquivo do banco de origem."));
  // Unlike Salvar, there is no name check and no choice of file: the caller's path is written
  // over.
  QDir().mkpath(QFileInfo(aArquivo).absolutePath());
  // The source is read without asking: its password is kept, as config.ini always kept it.
  const QString LText = "; Configuracao do Corvane, escrita pelo programa\r\n[Firebird]\r\nUserName=" +
                        aOrigem.Usuario.trimmed() + "\r\nPassword=" + aOrigem.Senha + "\r\nCharacterSet=" +
                        aOrigem.Conjunto + "\r\n[SERVER]\r\nSERVER_NAME=" + ServerOf(aOrigem) +
                        "\r\n[PROTOCOL]\r\nPROTOCOL_NAME=TCPIP\r\n[BANCO]\r\nCAMINHO=" + aOrigem.Banco.trimmed() + "\r\n";
  WriteOwnerOnly(aArquivo, LText, QStringLiteral("a configuracao em "));
}

void TDestinos::Excluir(const TDestino& aDestino) {
  // A path outside the destinos folder is refused before any file is touched.
  if (!Nomeado(aDestino.Arquivo)) throw TArgumentError("Nao e um destino salvo: " + aDestino.Nome);
  QFile LFile(aDestino.Arquivo);
  // A file that is already gone is not an error, and the last-target setting is still checked
  // below.
  if (LFile.exists() && !LFile.remove())
    throw TCorvaneError("Nao foi possivel excluir o destino " + aDestino.Nome + ": " + LFile.errorString());
  // When the deleted entry was the last target used, that setting is emptied so it does not point
  // at a missing file.
  if (QFileInfo(TUserSettings::LastTarget()).absoluteFilePath() == QFileInfo(aDestino.Arquivo).absoluteFilePath())
    TUserSettings::SetLastTarget(QString());
}

TConnectionPlace TDestinos::Lugar(const QString& aLugar) {
  // The text fields name the parts of the form that a connection error should point the user to.
  TConnectionPlace LPlace{aLugar, QString()};
  LPlace.Login = QStringLiteral("os campos Usuário e Senha");
  LPlace.Server = QStringLiteral("os campos Servidor e Porta");
  LPlace.Database = QStringLiteral("o campo Banco");
  LPlace.Charset = QStringLiteral("o campo Conjunto de caracteres");
  return LPlace;
}

void TDestinos::Testar(const TDestino& aDestino, const QString& aLugar) {
  TDbConnection LConnection;
  // The test uses only what the form holds; no login prompt is allowed.
  LConnection.SetLoginPrompt(false);
  LConnection.SetSilent(true);
  LConnection.SetParams(aDestino.Parametros());
  OpenConnection(LConnection, Lugar(aLugar));
  // The connection is closed as soon as it opens; only success or the error thrown matters.
  LConnection.Close();
}

}  // namespace Corvane
