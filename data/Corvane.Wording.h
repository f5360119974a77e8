#pragma once
// Small pieces of the Portuguese the programs print: counts that agree with their noun and
// verb, and the English texts of the system (strerror, Qt's file errors) said in Portuguese.
#include <QString>

namespace Corvane {

// "1 registro", "0 registros", "2 seriam alterados": aOne for exactly one, aMany otherwise.
QString Plural(qint64 aCount, const QString& aOne, const QString& aMany);

// The record a progress line "Registro N: ..." names, as the export and the replay report each
// row; 0 for any other line.
qint64 RecordNumber(const QString& aLine);

// aText with the common English messages of the operating system and of Qt's file classes
// replaced by Portuguese ones; the rest (a path, an unknown message) unchanged.
QString SystemText(const QString& aText);

}  // namespace Corvane
