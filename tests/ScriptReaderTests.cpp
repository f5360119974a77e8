// The script reader against the writer: every literal the writer makes reads back as the
// value it was made from, and a script is accepted only whole and in the writer's frame.
#include "Corvane.Literals.h"
#include "Corvane.ScriptFormat.h"
#include "Corvane.ScriptReader.h"

#include <QStringList>
#include <cmath>
#include <functional>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>

using namespace Corvane;

namespace {

// Random code points each set can hold: ASCII, Latin-1, the Windows-1252 extras, and for
// UTF-8 anything but surrogate halves, astral planes included.
QString RandomText(std::mt19937_64& aRandom, const QString& aCharacterSet, int aLength) {
  // The table holds 27 entries and is indexed with aRandom() % 27, so the modulus has to change
  // with the table's length.
  static const char16_t CWindowsExtras[] = {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
                                            0x0160, 0x2039, 0x0152, 0x017D, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                            0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178};
  QString LText;
  // Each character draws a pick from 0 to 99 that chooses its range, then an ASCII code point that
  // stands unless the set's range applies. For ASCII, and for picks beyond a set's range, the
  // character stays in 0x00–0x7F. For WIN1252, picks 0–19 give 0xA0–0xFF, 20–34 an entry of
  // CWindowsExtras, and 35–99 ASCII.
  for (int I = 0; I < aLength; ++I) {
    const unsigned LPick = unsigned(aRandom() % 100);
    char32_t LCode = char32_t(aRandom() % 0x80);  // control characters, quotes and blanks included
    if (aCharacterSet == "ISO8859_1" && LPick < 40) LCode = char32_t(0x80 + aRandom() % 0x80);
    if (aCharacterSet == "WIN1252" && LPick < 20) LCode = char32_t(0xA0 + aRandom() % 0x60);
    if (aCharacterSet == "WIN1252" && LPick >= 20 && LPick < 35) LCode = CWindowsExtras[aRandom() % 27];
    if (aCharacterSet == "UTF8" && LPick < 40) {
      // Draws from 0x80 to 0x10FFFF and draws again for surrogates, for U+FDD0–U+FDEF and for any
      // code point ending in FFFE or FFFF, which the mask test catches in every plane.
      do LCode = char32_t(0x80 + aRandom() % 0x10FF80);
      while ((LCode >= 0xD800 && LCode <= 0xDFFF) || (LCode >= 0xFDD0 && LCode <= 0xFDEF) || (LCode & 0xFFFE) == 0xFFFE);
    }
    // fromUcs4 makes an astral code point into a surrogate pair, so the text can hold more UTF-16
    // units than aLength.
    LText += QString::fromUcs4(&LCode, 1);
  }
  return LText;
}

// A value paired with the column type it is read back for, since ValueFor decides by that type
// what a parsed literal stands for.
struct TCase {
  TValue Value;
  TColumnType Type;
};

std::vector<TCase> RandomCases(std::mt19937_64& aRandom, const QString& aCharacterSet) {
  std::vector<TCase> LCases;
  // LAdd fills the kind, the scale and the single-float flag, and leaves the third and fifth flags
  // false; only LUntranslated sets the fifth, for CHARACTER SET NONE text.
  auto LAdd = [&LCases](const TValue& aValue, TValueKind aKind, int aScale = 0, bool aSingle = false) {
    LCases.push_back({aValue, TColumnType{aKind, aScale, false, aSingle, false}});
  };
  // Text of CHARACTER SET NONE: any bytes, read as the data layer reads them for display.
  auto LUntranslated = [&LCases, &aRandom](TValueKind aKind, int aLength) {
    QByteArray LBytes(aLength, Qt::Uninitialized);
    // About two bytes in three are printable ASCII (0x20–0x7E) and the rest any byte at all, so
    // invalid UTF-8 sequences appear too.
    for (char& LByte : LBytes) LByte = aRandom() % 3 ? char(0x20 + aRandom() % 0x5F) : char(aRandom());
    // The display text comes from the same bytes, decoded at random as UTF-8 or as Latin-1; the
    // value keeps both the bytes and that text.
    const QString LText = aRandom() % 2 ? QString::fromUtf8(LBytes) : QString::fromLatin1(LBytes);
    LCases.push_back({TValue::UntranslatedText(aKind, LBytes, LText), TColumnType{aKind, 0, false, false, true}});
  };
  // The two ends of the 64-bit range, zero and minus one.
  for (const std::int64_t LValue : {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                                    std::int64_t(0), std::int64_t(-1)})
    LAdd(TValue::Integer(LValue), TValueKind::vkInteger);
  // Pairs of powers of ten side by side, plus the largest double, the smallest normal one and the
  // smallest subnormal one.
  for (const double LValue : {0.1, 1e16, 1e17, 1e-5, 1e-4, -2.5e20, std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(), 0.0})
    LAdd(TValue::Float(LValue), TValueKind::vkFloat);
  // The exact form with a short mantissa reaches far exponents (found by the fuzzer).
  for (const double LValue : {-0.0, 3.3333333333333334E-301, -906834.63876448758, 4.9406564584124654E-324,
                              std::ldexp(-268435521.0, 981), std::ldexp(1.0, 1023)})
    LAdd(TValue::Float(LValue), TValueKind::vkFloat);
  // Single-precision cases pass aSingle, so the read-back must also come back as a single;
  // SameValue checks IsSingle for assigned floats.
  for (const float LValue : {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::denorm_min(), -0.0f})
    LAdd(TValue::SingleFloat(LValue), TValueKind::vkFloat, 0, true);
  // The int64 minimum at scale 18, and 10000 at scale 4, which stands for 1.0000.
  LAdd(TValue::Decimal(std::numeric_limits<std::int64_t>::min(), 18), TValueKind::vkDecimal, 18);
  LAdd(TValue::Decimal(10000, 4), TValueKind::vkDecimal, 4);
  // Each of the 2000 rounds adds nine cases and every 20th round three more: 18000 + 300 random
  // cases, plus the fixed ones, so the caller's check for more than 16000 per set holds.
  for (int I = 0; I < 2000; ++I) {
    // Shifting a random 64-bit value right by 0 to 63 bits spreads the magnitudes over every width
    // and keeps the sign.
    LAdd(TValue::Integer(std::int64_t(aRandom()) >> (aRandom() % 64)), TValueKind::vkInteger);
    // Scales run from 1 to 18.
    const int LScale = 1 + int(aRandom() % 18);
    LAdd(TValue::Decimal(std::int64_t(aRandom()) >> (aRandom() % 64), LScale), TValueKind::vkDecimal, LScale);
    double LDouble;
    // Random bits taken as a double reach every exponent, subnormals included; NaN, the infinities
    // and both zeros are drawn again, and the fixed cases above cover the zeros.
    do {
      const std::uint64_t LBits = aRandom();
      std::memcpy(&LDouble, &LBits, sizeof LDouble);
    } while (!std::isfinite(LDouble) || LDouble == 0);
    LAdd(TValue::Float(LDouble), TValueKind::vkFloat);
    float LSingle;
    do {
      const std::uint32_t LBits = std::uint32_t(aRandom());
      std::memcpy(&LSingle, &LBits, sizeof LSingle);
    } while (!std::isfinite(LSingle) || LSingle == 0);
    LAdd(TValue::SingleFloat(LSingle), TValueKind::vkFloat, 0, true);
    LUntranslated(TValueKind::vkText, int(aRandom() % 30));
    // Days stop at 28, so every year from 1 to 9999 and every month give a valid date;
    // milliseconds run from 0 to 999.
    const TDate LDate{1 + int(aRandom() % 9999), 1 + int(aRandom() % 12), 1 + int(aRandom() % 28)};
    const TTime LTime{int(aRandom() % 24), int(aRandom() % 60), int(aRandom() % 60), int(aRandom() % 1000)};
    LAdd(TValue::Date(LDate), TValueKind::vkDate);
    LAdd(TValue::Time(LTime), TValueKind::vkTime);
    LAdd(TValue::Timestamp({LDate, LTime}), TValueKind::vkTimestamp);
    LAdd(TValue::Text(RandomText(aRandom, aCharacterSet, int(aRandom() % 40))), TValueKind::vkText);
    // In 100 of the 2000 rounds come the large values: a text BLOB of up to 6999 characters, a
    // byte BLOB of up to 4499 bytes and an untranslated text BLOB of up to 4999 bytes.
    if (I % 20 == 0) {
      LAdd(TValue::TextBlob(RandomText(aRandom, aCharacterSet, int(aRandom() % 7000))), TValueKind::vkTextBlob);
      QByteArray LBytes(qsizetype(aRandom() % 4500), Qt::Uninitialized);
      for (char& LByte : LBytes) LByte = char(aRandom());
      LAdd(TValue::Bytes(LBytes), TValueKind::vkBytes);
      LUntranslated(TValueKind::vkTextBlob, int(aRandom() % 5000));
    }
  }
  // Chunk edges: a surrogate pair at the 2000-unit boundary of a text BLOB, empty values.
  if (aCharacterSet == "UTF8")
    LAdd(TValue::TextBlob(QString(1999, u'a') + QString::fromUtf8("😀") + "b"), TValueKind::vkTextBlob);
  // Empty values, which must read back as empty and not as NULL.
  LAdd(TValue::TextBlob(QString()), TValueKind::vkTextBlob);
  LAdd(TValue::Bytes(QByteArray()), TValueKind::vkBytes);
  LAdd(TValue::Text(QString()), TValueKind::vkText);
  // One NULL for each kind numbered from 0 to vkBytes; the decimal NULL gets scale 2.
  for (int LKind = 0; LKind <= int(TValueKind::vkBytes); ++LKind)
    LAdd(TValue::Null(TValueKind(LKind)), TValueKind(LKind), LKind == int(TValueKind::vkDecimal) ? 2 : 0);
  return LCases;
}

// Equal as values, and floats bit for bit (the sign of a zero included).
bool SameValue(const TValue& aRead, const TValue& aWritten) {
  // Value equality first, then the same untranslated flag; for an assigned float the single flag
  // must also match, while a NULL or any other kind skips that check.
  return aRead == aWritten && aRead.IsUntranslated() == aWritten.IsUntranslated() &&
         (!aRead.IsAssigned() || aRead.Kind() != TValueKind::vkFloat || aRead.IsSingle() == aWritten.IsSingle());
}

}  // namespace

TEST(ScriptReader, EveryLiteralTheWriterMakesReadsBackAsItsValue) {
  // A fixed seed makes a failing case come back on every run.
  std::mt19937_64 LRandom(20261209);
  // The generator runs on across the sets, so each set gets its own cases.
  for (const char* LSet : {"WIN1252", "UTF8", "ISO8859_1", "ASCII"}) {
    const TSqlLiterals LWriter(LSet);
    int LChecked = 0;
    for (const TCase& LCase : RandomCases(LRandom, LSet)) {
      // ParseLiteral returns how many bytes it took, and that must be the whole literal: a literal
      // read only in part fails as surely as a wrong value.
      const QString LLiteral = LWriter.Literal(LCase.Value, "F");
      // toLatin1 would turn any character beyond Latin-1 into '?', and the round trip would fail.
      const QByteArray LBytes = LLiteral.toLatin1();
      TScriptLiteral LRead;
      QString LError;
      ASSERT_EQ(ParseLiteral(LBytes.constData(), LBytes.size(), LRead, LError), LBytes.size())
          << LSet << " " << LLiteral.left(200).toStdString() << " " << LError.toStdString();
      // The parsed literal is taken as a value of the case's column type, here for a column named
      // F.
      const TValue LBack = LRead.ValueFor(LCase.Type, "F");
      ASSERT_TRUE(SameValue(LBack, LCase.Value))
          << LSet << " " << ValueKindName(LCase.Type.Kind).toStdString() << " " << LLiteral.left(200).toStdString()
          << " read as " << LBack.TextForm().left(200).toStdString();
      ++LChecked;
    }
    EXPECT_GT(LChecked, 16000) << LSet;
  }
  // The column decides what a number is; what it cannot hold exactly is refused.
  TScriptLiteral LNumber;
  QString LError;
  // "12.5" reads as 12500 at scale 3 for a decimal column and as a double for a float one; an
  // integer column cannot hold the fraction and a text column takes no number, so both throw.
  ASSERT_EQ(ParseLiteral("12.5", 4, LNumber, LError), 4);
  EXPECT_EQ(LNumber.ValueFor({TValueKind::vkDecimal, 3}, "F"), TValue::Decimal(12500, 3));
  EXPECT_EQ(LNumber.ValueFor({TValueKind::vkFloat}, "F"), TValue::Float(12.5));
  EXPECT_THROW(LNumber.ValueFor({TValueKind::vkInteger}, "F"), TCorvaneError);
  EXPECT_THROW(LNumber.ValueFor({TValueKind::vkText}, "F"), TCorvaneError);
  // One above the int64 maximum parses as a literal but is refused for an integer column.
  ASSERT_EQ(ParseLiteral("9223372036854775808", 19, LNumber, LError), 19);
  EXPECT_THROW(LNumber.ValueFor({TValueKind::vkInteger}, "F"), TCorvaneError);
  // A CHAR column does not count trailing blanks; text goes into OCTETS as its bytes.
  TScriptLiteral LText;
  // A literal in the WIN1252 set, 20 bytes long and holding four bytes: the CHAR column reads two
  // characters, while OCTETS keeps all four bytes.
  ASSERT_EQ(ParseLiteral("_WIN1252 x'80412020'", 20, LText, LError), 20);
  EXPECT_EQ(LText.ValueFor({TValueKind::vkText, 0, true}, "F"), TValue::Text(QString::fromUtf8("€A")));
  EXPECT_EQ(LText.ValueFor({TValueKind::vkBytes}, "F"), TValue::Bytes(QByteArray("\x80\x41\x20\x20")));
  // Bytes the writer cannot have made, lower-case digits, odd digits and unknown sets are refused.
  for (const char* LBad : {"_UTF8 x'FF'", "_UTF8 x'c3a9'", "_UTF8 x'C3A'", "_KOI8R x'41'", "1.", "--1", "DATE '2024-01'",
                           "(CAST(_UTF8 x'' AS BLOB SUB_TYPE TEXT CHARACTER SET WIN1252))", "CAST(x'' AS BLOB SUB_TYPE 0) || x'1'"}) {
    TScriptLiteral LLiteral;
    const qsizetype LLength = qsizetype(std::strlen(LBad));
    // Each bad literal must not be taken whole: an error or a parse that stops early both pass.
    EXPECT_NE(ParseLiteral(LBad, LLength, LLiteral, LError), LLength) << LBad;
  }
}

namespace {

// Each line is encoded as UTF-8 with aEnd after it, the last line included.
QByteArray Script(const QStringList& aLines, const char* aEnd = "\r\n") {
  QByteArray LBytes;
  for (const QString& LLine : aLines) LBytes += LLine.toUtf8() + aEnd;
  return LBytes;
}

// The header comes from the writer's own CHeader lines. It has five lines, so in the tests below
// the first record's comments are at indices 5–6 and its statement at index 7.
QStringList Header() {
  QStringList LLines;
  for (const QLatin1StringView LLine : ScriptFormat::CHeader) LLines << LLine;
  return LLines;
}

}  // namespace

TEST(ScriptReader, ScriptsAreReadWholeInTheWritersFrameOrRefused) {
  const TSqlLiterals LWriter("UTF8");
  // 30000 two-byte characters as a BLOB literal give a single statement line of some 120 KB, which
  // the reader must take as one line.
  const QString LBlob = LWriter.Literal(TValue::TextBlob(QString(30000, u'é')), "B");  // a statement of ~120 KB
  // Each record takes three lines: its description comment, its origin comment and its statement.
  // The doubled quote in a column name and the quotes, parenthesis, semicolon and -- inside the
  // text literal must not be read as syntax.
  const QStringList LRecords = {
      "-- CIDADE | ID=1", "-- Referenciado por CLIENTE | ID=7",
      "UPDATE OR INSERT INTO \"CIDADE\" (\"ID\", \"NOME\", \"O\"\"BS\") VALUES (1, " +
          LWriter.Literal(TValue::Text(QString::fromUtf8("São Paulo, \"SP\"); --")), "N") + ", " + LBlob +
          ") MATCHING (\"ID\");",
      QString::fromUtf8("-- CLIENTE | ID=7, NOME=Zé\\r\\n"), "-- Registro principal selecionado para exportacao.",
      "UPDATE OR INSERT INTO \"CLIENTE\" (\"ID\", \"CIDADE\", \"DESDE\", \"LIMITE\", \"FOTO\") VALUES (7, 1, "
      "TIMESTAMP '2024-03-05 07:08:09.010', -0.05, CAST(x'' AS BLOB SUB_TYPE 0) || x'00FF10') MATCHING (\"ID\");"};
  const QStringList LWhole = Header() + LRecords + QStringList{"-- Registros exportados: 2", "COMMIT;"};

  // The same script read with CR LF and with LF line ends.
  for (const char* LEnd : {"\r\n", "\n"}) {
    const TSliceScript LScript = TSliceScript::Read(Script(LWhole, LEnd));
    ASSERT_EQ(LScript.Count(), 2);
    const TScriptRecord LFirst = LScript.Record(0);
    EXPECT_EQ(LFirst.Number, 1);
    EXPECT_EQ(LFirst.Line, 8);
    EXPECT_EQ(LFirst.Table, "CIDADE");
    EXPECT_EQ(LFirst.Columns, QStringList({"ID", "NOME", "O\"BS"}));
    EXPECT_EQ(LFirst.Matching, QStringList{"ID"});
    EXPECT_EQ(LFirst.Description, "CIDADE | ID=1");
    // Values follow the columns by position, so Values[1] is NOME.
    EXPECT_EQ(LFirst.Values[1].ValueFor({TValueKind::vkText}, "NOME"), TValue::Text(QString::fromUtf8("São Paulo, \"SP\"); --")));
    EXPECT_EQ(LFirst.Values[2].ValueFor({TValueKind::vkTextBlob}, "O\"BS").AsText().size(), 30000);
    const TScriptRecord LSecond = LScript.Record(1);
    EXPECT_EQ(LSecond.Description, QString::fromUtf8("CLIENTE | ID=7, NOME=Zé\\r\\n"));
    // -0.05 read for a column of scale 2 gives -5.
    EXPECT_EQ(LSecond.Values[3].ValueFor({TValueKind::vkDecimal, 2}, "LIMITE"), TValue::Decimal(-5, 2));
    EXPECT_EQ(LSecond.Values[4].ValueFor({TValueKind::vkBytes}, "FOTO"), TValue::Bytes(QByteArray("\x00\xFF\x10", 3)));
  }
  // A script with no records is accepted as long as its header and footer are whole.
  EXPECT_EQ(TSliceScript::Read(Script(Header() + QStringList{"-- Registros exportados: 0", "COMMIT;"})).Count(), 0);
  // The note of a script that completes rows of foreign-key cycles, where the writer puts it.
  QStringList LNoted = LWhole;
  LNoted.insert(ScriptFormat::CNotesAt, ScriptFormat::CCycleNote);
  EXPECT_EQ(TSliceScript::Read(Script(LNoted)).Record(1).Line, 12);
  LNoted.move(ScriptFormat::CNotesAt, 0);
  EXPECT_THROW(TSliceScript::Read(Script(LNoted)), TScriptFormatError);
  // A table whose name reads like the count line is still a record.
  const TSliceScript LOdd = TSliceScript::Read(Script(
      Header() + QStringList{"-- Registros exportados: 1 | ID=1", "-- Registro principal selecionado para exportacao.",
                             "UPDATE OR INSERT INTO \"Registros exportados: 1\" (\"ID\") VALUES (1) MATCHING (\"ID\");",
                             "-- Registros exportados: 1", "COMMIT;"}));
  // The table's name comes from the statement, and only the last count line before COMMIT is taken
  // as the footer.
  EXPECT_EQ(LOdd.Record(0).Table, "Registros exportados: 1");
  // Trailing empty lines after COMMIT do no harm.
  EXPECT_EQ(TSliceScript::Read(Script(LWhole) + "\r\n\r\n").Count(), 2);

  // Every refusal carries one of three message openings and names a line.
  auto LRefused = [](const QByteArray& aBytes, const char* aWhy) {
    try {
      TSliceScript::Read(aBytes);
      ADD_FAILURE() << "accepted: " << aWhy;
    } catch (const TScriptFormatError& aError) {
      // Damage to a script of ours is named as such; anything else is not a script of ours.
      EXPECT_TRUE(aError.Message().startsWith("Arquivo nao e um script do Corvane: ") ||
                  aError.Message().startsWith("O arquivo termina na linha ") ||
                  aError.Message().startsWith("O rodape diz "))
          << aError.Message().toStdString();
      EXPECT_TRUE(aError.Message().contains("linha")) << aError.Message().toStdString();
    }
  };
  // An empty file is refused.
  LRefused(QByteArray(), "empty file");
  LRefused("SELECT 1 FROM RDB$DATABASE;\n", "other SQL");
  // Dropping the first header line shifts the whole frame and is refused.
  LRefused(Script(LWhole.mid(1)), "first header line missing");
  LRefused(Script(LWhole.mid(0, LWhole.size() - 2)), "count and COMMIT cut off");
  LRefused(Script(LWhole.mid(0, LWhole.size() - 1)), "COMMIT cut off");
  // Cutting the last 200 bytes removes the footer and reaches into the lines before it.
  LRefused(Script(LWhole).chopped(200), "cut inside the last lines");
  // Indices 8–10 are the second record, so the footer's count of 2 no longer matches the one
  // record left.
  LRefused(Script(LWhole.mid(0, 8)) + Script(LWhole.mid(11)), "a record dropped, count unchanged");
  QStringList LCount = LWhole;
  LCount[LCount.size() - 2] = "-- Registros exportados: 3";
  LRefused(Script(LCount), "count larger than the records");
  QStringList LOther = LWhole;
  // Index 7 is the first record's statement.
  LOther[7] = "DELETE FROM \"CIDADE\";";
  LRefused(Script(LOther), "a statement of another kind");
  LOther = LWhole;
  LOther[7].replace("VALUES (1, ", "VALUES (1 + 1, ");
  LRefused(Script(LOther), "an expression instead of a literal");
  LOther = LWhole;
  LOther[7].replace(") MATCHING (\"ID\");", ") MATCHING (\"ID\"); DROP TABLE \"CIDADE\";");
  LRefused(Script(LOther), "a second statement on the line");
  // One byte-order mark is accepted (see the next test); two are not.
  LRefused("\xEF\xBB\xBF\xEF\xBB\xBF" + Script(LWhole), "byte-order mark twice");
  // A CR that is not followed by LF is refused.
  LRefused(Script(LWhole).replace("Registro principal", "Registro\rprincipal"), "lone CR");
  // The byte 0xFF never occurs in UTF-8.
  LRefused(Script(LWhole).replace("ID=7", "ID=\xFF"), "bytes that are not UTF-8");
}

TEST(ScriptReader, WhatEditorsDoIsAcceptedAndDamageIsNamedByItsLine) {
  const TSqlLiterals LWriter("WIN1252");
  const QStringList LRecords = {
      "-- CIDADE | ID=1", "-- Referenciado por CLIENTE | ID=7; vinculo: CIDADE -> CIDADE.ID; FK: FK_CLIENTE_CIDADE",
      "UPDATE OR INSERT INTO \"CIDADE\" (\"ID\", \"NOME\") VALUES (1, " +
          LWriter.Literal(TValue::Text(QString::fromUtf8("São Paulo  ")), "N") + ") MATCHING (\"ID\");",
      "-- CLIENTE | ID=7", "-- Registro principal selecionado para exportacao.",
      "UPDATE OR INSERT INTO \"CLIENTE\" (\"ID\", \"CIDADE\") VALUES (7, 1) MATCHING (\"ID\");",
      "-- PEDIDO | ID=70", "-- Filho de CLIENTE | ID=7",
      "UPDATE OR INSERT INTO \"PEDIDO\" (\"ID\", \"CLIENTE\") VALUES (70, 7) MATCHING (\"ID\");"};
  const QStringList LFooter = {"-- Registros exportados: 3", "COMMIT;"};
  const QStringList LWhole = Header() + LRecords + LFooter;
  // The reference read that every edited copy below must match.
  const TSliceScript LOriginal = TSliceScript::Read(Script(LWhole));
  auto LSame = [&LOriginal](const QByteArray& aBytes, const char* aEdit) {
    try {
      const TSliceScript LRead = TSliceScript::Read(aBytes);
      ASSERT_EQ(LRead.Count(), LOriginal.Count()) << aEdit;
      for (int I = 0; I < LRead.Count(); ++I) {
        const TScriptRecord LA = LRead.Record(I), LB = LOriginal.Record(I);
        EXPECT_EQ(LA.Table, LB.Table) << aEdit;
        EXPECT_EQ(LA.Description, LB.Description) << aEdit;
        EXPECT_EQ(LA.Origin, LB.Origin) << aEdit;
        EXPECT_EQ(LA.Columns, LB.Columns) << aEdit;
        // Raw literal bytes and the first value's number are compared, so an accepted edit must
        // leave every value as it was.
        for (std::size_t J = 0; J < LA.Values.size(); ++J) EXPECT_EQ(LA.Values[J].Bytes, LB.Values[J].Bytes) << aEdit;
        EXPECT_EQ(LA.Values[0].Number, LB.Values[0].Number) << aEdit;
      }
      // The record marked as the main one is CLIENTE's.
      EXPECT_EQ(LRead.RootTable(), "CLIENTE") << aEdit;
    } catch (const TCorvaneError& aError) {
      ADD_FAILURE() << aEdit << ": " << aError.Message().toStdString();
    }
  };
  // Notepad's byte-order mark; LF, CR LF, and both in one file.
  LSame("\xEF\xBB\xBF" + Script(LWhole), "byte-order mark");
  LSame(Script(LWhole, "\n"), "LF");
  // The first seven lines end in LF and the rest in CR LF.
  LSame(Script(LWhole.mid(0, 7), "\n") + Script(LWhole.mid(7), "\r\n"), "LF and CR LF");
  // Trailing blanks on every line, the statements' included.
  QStringList LBlanks = LWhole;
  // Odd-length lines get space, tab, space and even ones two spaces, so both kinds of blank occur.
  for (QString& LLine : LBlanks) LLine += LLine.size() % 2 ? " \t " : "  ";
  LSame(Script(LBlanks), "trailing blanks");
  // Comment and blank lines a person adds between statements, even between a record's
  // comments and its statement, and after COMMIT.
  QStringList LNotes = LWhole;
  // Inserts go from the highest index down, so each index still names a line of LWhole. At 13 the
  // note falls between PEDIDO's comments and its statement, at 10 before CLIENTE's statement, at 7
  // before CIDADE's, and at 5 before the first record.
  LNotes.insert(13, "--conferir este pedido");
  LNotes.insert(13, "");
  // A line shaped like a record's description is still taken as a mere note.
  LNotes.insert(10, "-- CIDADE | isto e so uma nota");
  LNotes.insert(10, "-- linha acrescentada a mao");
  LNotes.insert(7, "-- revisar a cidade");
  LNotes.insert(5, "");
  LNotes << "-- fim" << "";
  LSame(Script(LNotes), "comments and blank lines");
  QStringList LBetween = LWhole;
  // Size minus 1 puts the comment between the count line and COMMIT.
  LBetween.insert(LBetween.size() - 1, "-- conferido");
  LSame(Script(LBetween), "a comment between the count and COMMIT");

  // Returns the refusal's message, or "accepted" when the read succeeds.
  auto LMessage = [](const QByteArray& aBytes) -> std::string {
    try {
      TSliceScript::Read(aBytes);
    } catch (const TScriptFormatError& aError) {
      return aError.Message().toStdString();
    }
    return "accepted";
  };
  // A file cut short, wherever the cut falls: within a statement, after a whole line, after
  // the count; the message names the last line there is.
  const QByteArray LBytes = Script(LWhole);
  // Half the bytes: the expected line is the number of LFs kept plus one, the line the cut falls
  // in.
  EXPECT_EQ(LMessage(LBytes.left(LBytes.size() / 2)),
            "O arquivo termina na linha " + std::to_string(LBytes.left(LBytes.size() / 2).count('\n') + 1) +
                " sem o rodape: esta incompleto.");
  EXPECT_EQ(LMessage(Script(LWhole.mid(0, 11))), "O arquivo termina na linha 11 sem o rodape: esta incompleto.");
  EXPECT_EQ(LMessage(Script(LWhole.mid(0, LWhole.size() - 1))),
            "O arquivo termina na linha 15 sem o rodape: esta incompleto.");
  EXPECT_EQ(LMessage(Script(LWhole).left(30)), "Arquivo nao e um script do Corvane: cabecalho ausente ou diferente (linha 1).");
  // A whole record cut out of a complete file; the count said more.
  EXPECT_EQ(LMessage(Script(LWhole.mid(0, 8) + LWhole.mid(11))), "O rodape diz 3 registros e o script tem 2 (linha 12).");
  QStringList LMore = LWhole;
  LMore[14] = "-- Registros exportados: 4";
  EXPECT_EQ(LMessage(Script(LMore)), "O rodape diz 4 registros e o script tem 3 (linha 15).");
  // Still refused: whatever changes a statement or a value, or leaves a record without its
  // two comment lines.
  const std::vector<std::pair<std::function<void(QStringList&)>, std::string>> LChanges = {
      {[](QStringList& aLines) { aLines[7].replace("VALUES (1, ", "VALUES (1,  "); }, "(linha 8)"},
      {[](QStringList& aLines) { aLines[7].prepend(" "); }, "(linha 8)"},
      {[](QStringList& aLines) { aLines[10].replace("VALUES (7, 1)", "VALUES (7, 2)"); }, "accepted"},
      {[](QStringList& aLines) { aLines[10].replace("(7, 1)", "(7, 1 )"); }, "(linha 11)"},
      {[](QStringList& aLines) { aLines[7].replace("x'53", "x'73"); }, "accepted"},
      {[](QStringList& aLines) { aLines[7].replace("6C6F2020'", "6C6F20 20'"); }, "(linha 8)"},
      {[](QStringList& aLines) { aLines.removeAt(12); }, "esperadas as duas linhas de comentario do registro de PEDIDO antes do comando (linha 13)"},
      {[](QStringList& aLines) { aLines[11] = "-- CLIENTE | ID=70"; }, "esperadas as duas linhas de comentario do registro de PEDIDO antes do comando (linha 14)"},
      {[](QStringList& aLines) { aLines.insert(14, "UPDATE OR INSERT INTO \"PEDIDO\""); }, "O rodape diz 3 registros e o script tem 4 (linha 16)."},
      {[](QStringList& aLines) { aLines << "DELETE FROM \"CIDADE\";"; }, "linhas depois do COMMIT final (linha 17)"},
  };
  for (const auto& [LChange, LExpected] : LChanges) {
    // Each change works on a fresh copy of LWhole, so the indices always refer to the unedited
    // script.
    QStringList LLines = LWhole;
    LChange(LLines);
    const std::string LGot = LMessage(Script(LLines));
    if (LExpected == "accepted")
      EXPECT_EQ(LGot, "accepted") << LLines.join('\n').toStdString();  // a value edited by hand is still a value
    else
      EXPECT_NE(LGot.find(LExpected), std::string::npos) << LGot << " / " << LExpected;
  }
}
