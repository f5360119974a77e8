/*
 * Formats counts and progress lines, and puts system messages into Portuguese for output. Plural
 * puts the count in front of the chosen noun, and RecordNumber reads the number back out of a line
 * that starts with the progress prefix. SystemText first rewrites, with regular expressions, the
 * Qt messages that embed a name, then replaces each fixed English message of the table wherever it
 * appears.
 */
#include "Corvane.Wording.h"

#include <QRegularExpression>
#include <utility>

namespace Corvane {

QString Plural(qint64 aCount, const QString& aOne, const QString& aMany) {
  // Only a count of exactly one takes aOne; zero and negative counts take aMany, so 0 gives 0
  // registros.
  return QString::number(aCount) + u' ' + (aCount == 1 ? aOne : aMany);
}

qint64 RecordNumber(const QString& aLine) {
  static const QString LPrefix = QStringLiteral("Registro ");
  if (!aLine.startsWith(LPrefix)) return 0;
  // The search starts after the prefix; without a colon indexOf gives -1, and the line counts as
  // no record.
  const qsizetype LColon = aLine.indexOf(u':', LPrefix.size());
  bool LOk = false;
  const qint64 LRecord = LColon > 0 ? QStringView(aLine).mid(LPrefix.size(), LColon - LPrefix.size()).toLongLong(&LOk) : 0;
  // A number that fails to parse, or is zero or negative, gives 0, so Registro x: and Registro 0:
  // are treated like any other line.
  return LOk && LRecord > 0 ? LRecord : 0;
}

namespace {

// The messages of errno (glibc's wording) a file or a folder commonly meets, and Qt's own.
const std::pair<const char*, const char*> CSystemTexts[] = {
    {"No such file or directory", "arquivo ou pasta inexistente"},
    {"Permission denied", "permissao negada"},
    {"Operation not permitted", "operacao nao permitida"},
    {"Is a directory", "e uma pasta"},
    {"Not a directory", "nao e uma pasta"},
    {"No space left on device", "sem espaco livre no disco"},
    {"Disk quota exceeded", "cota de disco excedida"},
    {"Read-only file system", "sistema de arquivos somente para leitura"},
    {"File exists", "o arquivo ja existe"},
    {"File name too long", "nome de arquivo longo demais"},
    {"Too many open files", "arquivos abertos demais"},
    {"Input/output error", "erro de entrada e saida"},
    {"Device or resource busy", "dispositivo ou recurso ocupado"},
    {"Text file busy", "arquivo em uso"},
    {"Directory not empty", "pasta nao vazia"},
    {"Stale file handle", "arquivo de rede indisponivel"},
    {"Connection refused", "conexao recusada"},
    {"Connection timed out", "tempo de conexao esgotado"},
    {"Network is unreachable", "rede inacessivel"},
    {"No route to host", "sem rota para o servidor"},
    {"Filename refers to a directory", "o nome e de uma pasta"},
    {"Writing canceled by application", "gravacao cancelada"},
    {"Destination file exists", "o arquivo de destino ja existe"},
    {"Destination file is the same file.", "o destino e o proprio arquivo."},
    {"Cannot remove source file", "nao foi possivel remover o arquivo de origem"},
    {"No file engine available", "arquivo inacessivel"},
    {"device not open", "arquivo nao aberto"},
    {"Unknown error", "erro desconhecido"},
    {"unknown error", "erro desconhecido"},
};

}  // namespace

QString SystemText(const QString& aText) {
  QString LText = aText;
  // Qt's messages that carry a name: "Existing file X is not writable", "file to open is a directory".
  static const QRegularExpression LNotWritable(QStringLiteral("Existing file (.*) is not writable"));
  // The captured name keeps its place in the Portuguese sentence: Existing file X is not writable
  // becomes o arquivo X nao pode ser gravado.
  LText.replace(LNotWritable, QStringLiteral("o arquivo \\1 nao pode ser gravado"));
  static const QRegularExpression LOpenDirectory(QStringLiteral("file to open is (a )?directory"));
  LText.replace(LOpenDirectory, QStringLiteral("e uma pasta"));
  for (const auto& [LEnglish, LPortuguese] : CSystemTexts)
    LText.replace(QLatin1String(LEnglish), QLatin1String(LPortuguese));
  return LText;
}

}  // namespace Corvane
