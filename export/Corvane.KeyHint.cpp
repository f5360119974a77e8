/*
 * Builds the text shown after a root row is not found. MissingKeyHint always names the column and
 * value pairs it looked for. Only for a single text key of digits does it read up to CSample
 * sorted keys; if they all share one digit width longer than the typed value, it pads the typed
 * number with zeros to that width. It then cites that padded key when such a row exists, else the
 * first sampled key. OutcomeMessage attaches the hint only for TNotFoundError.
 */
#include "Corvane.KeyHint.h"

#include "Corvane.Literals.h"

namespace Corvane {

namespace {

constexpr int CSample = 20;  // keys read to learn their shape: enough to see a pattern, a single fetch

bool AllDigits(const QString& aText) {
  if (aText.isEmpty()) return false;
  for (const QChar LChar : aText)
    if (LChar < u'0' || LChar > u'9') return false;
  return true;
}

// Removes trailing blanks, so a fixed-width text is judged by its digits alone.
QString TrimmedRight(QString aText) {
  while (aText.endsWith(u' ')) aText.chop(1);
  return aText;
}

}  // namespace

QString MissingKeyHint(TDbConnection& aConnection, const QString& aTable, const QStringList& aColumns,
                       const QList<TValue>& aValues) noexcept {
  try {
    QStringList LSought;
    // Pairs columns with values only up to the shorter of the two lists.
    for (qsizetype I = 0; I < aColumns.size() && I < aValues.size(); ++I)
      LSought << aColumns[I] + u' ' + aValues[I].TextForm();
    QString LHint = LSought.join(QStringLiteral(", ")) + QStringLiteral(" nao existe");
    if (aColumns.size() != 1 || aValues.size() != 1 || aValues[0].Kind() != TValueKind::vkText ||
        !AllDigits(TrimmedRight(aValues[0].AsText())))
      return LHint + u'.';
    // A numbered text key: do its values all have one width?
    const QString LColumn = TSqlLiterals::QuoteName(aColumns[0]);
    const QString LTable = TSqlLiterals::QuoteName(aTable);
    TDbQuery LQuery(aConnection);
    LQuery.SetSQL("SELECT FIRST " + QString::number(CSample) + " " + LColumn + " FROM " + LTable + " WHERE " + LColumn +
                  " IS NOT NULL ORDER BY " + LColumn);
    QStringList LKeys;
    for (LQuery.Open(); !LQuery.Eof(); LQuery.Next()) LKeys << TrimmedRight(LQuery.Field(0).TextForm());
    LQuery.Close();
    const QString LTyped = TrimmedRight(aValues[0].AsText());
    if (LKeys.isEmpty()) return LHint + u'.';
    const qsizetype LWidth = LKeys.first().size();
    for (const QString& LKey : std::as_const(LKeys))
      if (LKey.size() != LWidth || !AllDigits(LKey)) return LHint + u'.';
    // A typed value as long as the keys gains nothing from padding with zeros.
    if (LTyped.size() >= LWidth) return LHint + u'.';
    // The typed number as the table writes it, when that row is there; else a key of the table.
    const QString LPadded = QString(LWidth - LTyped.size(), u'0') + LTyped;
    TDbQuery LPaddedQuery(aConnection);
    LPaddedQuery.SetSQL("SELECT FIRST 1 1 FROM " + LTable + " WHERE " + LColumn + " = :P0");
    LPaddedQuery.SetParam(QStringLiteral("P0"), TValue::Text(LPadded));
    LPaddedQuery.Open();
    const QString LExample = LPaddedQuery.Eof() ? LKeys.first() : LPadded;
    return LHint + "; nesta tabela os numeros tem " + QString::number(LWidth) + " digitos, como " + LExample + u'.';
  } catch (...) {
    // Any failure yields an empty hint, so Explained shows the message alone.
    return QString();
  }
}

QString OutcomeMessage(const TCorvaneError& aError) {
  if (const auto* LNotFound = dynamic_cast<const TNotFoundError*>(&aError)) return LNotFound->Explained();
  return aError.Message();
}

}  // namespace Corvane
