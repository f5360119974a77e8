// corvane-cli show against the database a script came from: every value it prints is the
// source row's value, whatever the type, the connection's character set or the script's shape.
#include "Corvane.Charsets.h"
#include "Corvane.Exporter.h"
#include "Corvane.Masking.h"
#include "ExportObservation.h"
#include "TestDatabase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <map>

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

// Schema for a source whose rows exercise every kind of value the show command prints: integers of
// three widths, exact NUMERIC and DECIMAL, DOUBLE and FLOAT, date and time kinds, BOOLEAN, text in
// UTF8, WIN1252, ISO8859_1, NONE and OCTETS, and text and binary blobs. TP is keyed by a
// TIMESTAMP, so a printed key must carry its fraction digits exactly. CA and CB reference each
// other; FK_CA_CB is added only after CB exists, because CB does not exist yet when CA is created.
const char* const CSchema = R"SQL(
CREATE TABLE ROOT (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(40));
CREATE TABLE TP (TS TIMESTAMP NOT NULL PRIMARY KEY, T TIME, NOTE VARCHAR(10));
CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, ROOT_ID INTEGER NOT NULL REFERENCES ROOT,
  SI SMALLINT, I INTEGER, BI BIGINT, N NUMERIC(18,4), D DECIMAL(9,2), DP DOUBLE PRECISION, F FLOAT,
  DT DATE, TM TIME, TS TIMESTAMP, P_TS TIMESTAMP REFERENCES TP, B BOOLEAN,
  VC VARCHAR(40), CH CHAR(6), W VARCHAR(20) CHARACTER SET WIN1252, L VARCHAR(20) CHARACTER SET ISO8859_1,
  NN VARCHAR(10) CHARACTER SET NONE, OC CHAR(4) CHARACTER SET OCTETS,
  TB BLOB SUB_TYPE TEXT, NB BLOB SUB_TYPE TEXT CHARACTER SET NONE, BB BLOB SUB_TYPE 0, CPF VARCHAR(14));
CREATE TABLE CA (ID INTEGER NOT NULL PRIMARY KEY, ROOT_ID INTEGER NOT NULL REFERENCES ROOT, CB_ID INTEGER);
CREATE TABLE CB (ID INTEGER NOT NULL PRIMARY KEY, CA_ID INTEGER REFERENCES CA, NOTE VARCHAR(10));
ALTER TABLE CA ADD CONSTRAINT FK_CA_CB FOREIGN KEY (CB_ID) REFERENCES CB;
)SQL";

// Row 1 holds what UTF8 and WIN1252 can carry; row 2 text only UTF8 can, and NULLs; row 4
// text of Latin-1.
const char* const CData = R"SQL(
INSERT INTO ROOT VALUES (1, 'Padaria Pão de Açúcar Ltda.');
INSERT INTO ROOT VALUES (2, 'Ωμέγα 😀');
INSERT INTO TP VALUES ('2024-01-31 13:45:00.1234', '13:45:00.1234', 'certo');
INSERT INTO TP VALUES ('2024-01-31 13:45:00.1230', '00:00:00.0001', 'outro');
INSERT INTO T VALUES (1, 1, -32768, 2147483647, -9223372036854775807 - 1, 12345678901234.5678, -0.05,
  0.1, 1.5e38, '0001-01-01', '23:59:59.9999', '2024-12-31 23:59:59.0001', '2024-01-31 13:45:00.1234', TRUE,
  'Ação – “aspas” € ü', 'ab', 'Olá çã €', 'Ü ß ÿ', x'E981FF', x'00FF1020',
  'linha 1' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'linha 2' || ASCII_CHAR(9) || 'fim', x'C3A9E9', x'89504E470D0A1A0A00',
  '123.456.789-09');
INSERT INTO T VALUES (2, 2, 0, 0, 1, 0, 0, -0.0, 1.5e-38, '2024-02-29', '00:00:00.0000',
  '2024-01-01 00:00:00.0000', NULL, FALSE, '日本語 😀 Ωμέγα', NULL, NULL, NULL, 'A', NULL, NULL, NULL, NULL, NULL);
INSERT INTO T VALUES (3, 1, NULL, NULL, NULL, NULL, NULL, 1e-300, NULL, NULL, NULL, NULL, NULL, NULL,
  '', '', '', '', '', NULL, '', '', x'', NULL);
INSERT INTO ROOT VALUES (3, 'Ü ß ÿ ª');
INSERT INTO T VALUES (4, 3, 1, 2, 3, 4.5, 6.07, 8.25, 9.5, '2000-01-01', '12:00:00.0010', '2000-01-01 12:00:00.0100',
  NULL, TRUE, 'Olá ção ¿', 'ç', 'ñ', 'Ã', x'E9', x'41', 'ü', x'E9', x'00', '987.654.321-00');
INSERT INTO CA VALUES (1, 1, NULL);
INSERT INTO CB VALUES (1, 1, 'ciclo');
UPDATE CA SET CB_ID = 1 WHERE ID = 1;
)SQL";

// The source rows of a table by key text, each column with its value.
using TRows = std::map<QString, std::map<QString, TValue>>;

// Reads every row of aTable into a map keyed by the TextForm of the key columns joined with '|'.
// For example, ID 1 gives "1", and a two-column key (1, 'a') would give "1|a". The test builds the
// same join from the printed "chave" strings, so a printed key matches only when it equals the
// source's TextForm. Two rows with the same key text keep only the later one.
TRows SourceRows(TDbConnection& aConnection, const QString& aTable, const QStringList& aKey) {
  TRows LRows;
  // The query needs a transaction. It only reads, so the transaction is rolled back at the end
  // rather than committed.
  aConnection.StartTransaction();
  {
    // The inner block ends the query's life before the rollback below.
    TDbQuery LQuery(aConnection);
    LQuery.SetSQL("SELECT * FROM " + aTable);
    for (LQuery.Open(); !LQuery.Eof(); LQuery.Next()) {
      std::map<QString, TValue> LRow;
      QStringList LKey;
      // Each column is stored under its field name, so the test's lookups by the printed "nome"
      // find it.
      for (int I = 0; I < LQuery.FieldCount(); ++I) LRow[LQuery.Field(I).Name()] = LQuery.Field(I).Value();
      for (const QString& LColumn : aKey) LKey << LRow[LColumn].TextForm();
      // The key text is assembled in aKey's order, the same order the test uses when it reads
      // "chave".
      LRows[LKey.join(u'|')] = LRow;
    }
  }
  aConnection.Rollback();
  return LRows;
}

// "-12.5" as a number of aScale fraction digits, exactly; false when it is not one.
bool Unscaled(const QString& aText, int aScale, std::int64_t& aValue) {
  // section(u'.', 1) is empty when there is no dot, so "7" at scale 2 becomes "7" + "" + "00" =
  // 700. For "-0.05" at scale 2: whole "-0", fraction "05", giving "-005" = -5.
  QString LWhole = aText.section(u'.', 0, 0), LFraction = aText.section(u'.', 1);
  while (LFraction.size() > aScale && LFraction.endsWith(u'0')) LFraction.chop(1);
  // Trailing zeros past the scale were dropped above, so "1.10000" at scale 4 becomes fraction
  // "1000" and the value 11000. A nonzero digit past the scale, or exponent text with 'E', fails
  // instead.
  if (LFraction.size() > aScale || aText.contains(u'E')) return false;
  // toLongLong reports false on overflow or stray characters, so text that does not fit in 64 bits
  // is never taken as equal.
  bool LOk = false;
  aValue = (LWhole + LFraction + QString(aScale - LFraction.size(), u'0')).toLongLong(&LOk);
  return LOk;
}

// Why the printed column differs from the source value; empty when it is that value.
std::string Difference(const QJsonObject& aColumn, const TValue& aSource) {
  // "tipo" names the printed form and "valor" the printed text. A non-string "valor" reads as an
  // empty string here; nulls and booleans are checked on the raw JSON value instead.
  const QString LForm = aColumn["tipo"].toString();
  const QString LText = aColumn["valor"].toString();
  // The failure text carries the whole printed column as compact JSON next to the source's
  // TextForm, so a failing expectation shows both sides.
  const auto LBad = [&](const char* aWhat) {
    return std::string(aWhat) + ": " + QJsonDocument(aColumn).toJson(QJsonDocument::Compact).toStdString() +
           " source " + aSource.TextForm().toStdString();
  };
  // A NULL source must print as tipo "nulo" with a JSON null, not an empty string or the text
  // "null".
  if (aSource.IsNull()) return LForm == "nulo" && aColumn["valor"].isNull() ? std::string() : LBad("null");
  switch (aSource.Kind()) {
    case TValueKind::vkInteger:
      // Integers must print as the exact decimal text of the value. For example, row 1's BI must
      // be -9223372036854775808, with no exponent or rounding.
      return LForm == "numero" && LText == QString::number(aSource.AsInteger()) ? std::string() : LBad("integer");
    case TValueKind::vkDecimal: {
      std::int64_t LUnscaled = 0;
      // Decimals are compared as unscaled integers at the source's scale. So "12345678901234.5678"
      // at scale 4 must give 123456789012345678. Extra trailing zeros in the printed text are
      // accepted.
      return LForm == "numero" && Unscaled(LText, aSource.AsDecimal().Scale, LUnscaled) &&
                     LUnscaled == aSource.AsDecimal().Unscaled
                 ? std::string()
                 : LBad("decimal");
    }
    case TValueKind::vkFloat: {
      if (LForm != "numero") return LBad("float form");
      // The printed number is parsed back into a double; anything strtod stops at is ignored.
      const double LRead = std::strtod(LText.toLatin1().constData(), nullptr);
      // A FLOAT column holds what the server rounds the number to; a DOUBLE the number itself.
      if (aSource.IsSingle()) return float(LRead) == float(aSource.AsFloat()) ? std::string() : LBad("float");
      // For DOUBLE PRECISION, both doubles are compared byte for byte. The parsed text must then
      // give back the very same bits: 0.0 and -0.0 differ, and 1e-300 must survive the round trip.
      const double LSource = aSource.AsFloat();
      return std::memcmp(&LRead, &LSource, sizeof LRead) == 0 ? std::string() : LBad("double");
    }
    case TValueKind::vkDate:
      // Dates, times and timestamps must print exactly as the source's TextForm, fraction digits
      // included, such as the .0001 of row 1's TS.
      return LForm == "data" && LText == aSource.TextForm() ? std::string() : LBad("date");
    case TValueKind::vkTime:
      return LForm == "hora" && LText == aSource.TextForm() ? std::string() : LBad("time");
    case TValueKind::vkTimestamp:
      return LForm == "data_hora" && LText == aSource.TextForm() ? std::string() : LBad("timestamp");
    case TValueKind::vkBoolean:
      // A boolean must print as a JSON true or false; a string "true" is rejected.
      return LForm == "logico" && aColumn["valor"].isBool() && aColumn["valor"].toBool() == aSource.AsBoolean()
                 ? std::string()
                 : LBad("boolean");
    case TValueKind::vkBytes:
      // Binary values must decode from "base64" to the same bytes, and "tamanho" must equal their
      // count. This covers OCTETS and BLOB SUB_TYPE 0, including row 3's empty blob (size 0).
      return LForm == "binario" && QByteArray::fromBase64(aColumn["base64"].toString().toLatin1()) == aSource.AsBytes() &&
                     aColumn["tamanho"].toInt() == aSource.AsBytes().size()
                 ? std::string()
                 : LBad("bytes");
    case TValueKind::vkText:
    case TValueKind::vkTextBlob: {
      // The form must match the source kind: "texto" for vkText, "texto_longo" for a text blob.
      if (LForm != (aSource.Kind() == TValueKind::vkText ? "texto" : "texto_longo")) return LBad("text form");
      // Translated text is compared as a string, so any change of character, such as a CR LF or a
      // tab in row 1's TB, counts as a difference.
      if (!aSource.IsUntranslated()) return LText == aSource.AsText() ? std::string() : LBad("text");
      // Text of CHARACTER SET NONE: its bytes are the value.
      QByteArray LBytes;
      // When "conjunto" is NONE, the printed bytes come from "base64". Otherwise the printed text
      // is encoded back into the named set. Text that does not encode is a difference, as are
      // bytes that differ from the source's.
      if (aColumn["conjunto"].toString() == "NONE")
        LBytes = QByteArray::fromBase64(aColumn["base64"].toString().toLatin1());
      else if (!TTextEncoding::ForCharacterSet(aColumn["conjunto"].toString())->TryEncode(LText, LBytes))
        return LBad("untranslated text in its set");
      return LBytes == aSource.AsBytes() ? std::string() : LBad("untranslated bytes");
    }
  }
  // Reached only for a source kind outside the cases above.
  return LBad("kind");
}

}  // namespace

// Every value show --json prints is the source row's, for scripts of every connection set,
// masked (marked, and the other columns still the source's) and with cycles deferred (the
// first statement leaves the reference NULL, the completion carries it).
TEST(ShowTest, JsonGivesExactlyTheValuesOfTheSourceRows) {
  // The COMMIT between the schema and the data lets the inserts use the tables the schema has just
  // created.
  TTestDatabase LSource("show-source", QString(CSchema) + "COMMIT;\n" + CData);
  QTemporaryDir LDir;
  const QString LRules = LDir.filePath("regras.ini");
  // Masks ROOT.NOME and T.CPF; the rules file is written with CR LF line ends.
  WriteFileBytes(LRules, "[Mascaramento]\r\nROOT.NOME=razao_social\r\nT.CPF=cpf\r\n");
  // Key columns per table, used both to key SourceRows and to read the printed "chave". TP's key
  // is a timestamp, so its text form must match.
  const std::map<QString, QStringList> LKeys = {{"ROOT", {"ID"}}, {"TP", {"TS"}}, {"T", {"ID"}}, {"CA", {"ID"}}, {"CB", {"ID"}}};
  // A case sets the export connection's character set, the ROOT row the slice starts from, and
  // whether the masking rules apply.
  struct TCase {
    const char* Charset;
    int Root;
    bool Masked;
  };
  // Root 2 holds text only UTF8 carries, root 1 text WIN1252 can carry, and root 3 Latin-1 text.
  // Root 1 is also the only root with the CA/CB cycle, so it runs twice: masked and not.
  for (const TCase& LCase : {TCase{"UTF8", 2, false}, TCase{"WIN1252", 1, false}, TCase{"ISO8859_1", 3, true},
                             TCase{"UTF8", 1, true}}) {
    SCOPED_TRACE(std::string(LCase.Charset) + (LCase.Masked ? " masked" : "") + " root " + std::to_string(LCase.Root));
    // The export uses the case's character set, while the rows to compare with are always read
    // through a UTF8 connection below. Printed text is therefore checked against a single reading
    // of the source.
    auto LConnection = LSource.Connect(LCase.Charset);
    auto LExporter = TSliceExporter::Create(LConnection.get());
    LExporter->Table("ROOT")->Key("ID", TValue::Integer(LCase.Root));
    // Children of ROOT through ROOT_ID. For root 1 this brings T rows 1 and 3 (and TP through T1's
    // P_TS), plus CA 1 and, through its cycle, CB 1.
    LExporter->IncludeChildren("T", "ROOT_ID", "ID")->IncludeChildren("CA", "ROOT_ID", "ID");
    LExporter->Booleans(true)->DeferCycles(true);
    if (LCase.Masked) LExporter->Masking(TMaskRules::Load(LRules));
    // One script file per case, named by character set, root and the masked flag.
    const QString LFile = LDir.filePath(QString("show-%1-%2-%3.sql").arg(LCase.Charset).arg(LCase.Root).arg(LCase.Masked));
    ASSERT_NO_THROW(LExporter->SaveToFile(LFile));

    // show --json prints one JSON record per line, which is how the output is split below.
    const TCliRun LRun = RunCliProgram({"show", "--json", LFile});
    ASSERT_EQ(LRun.ExitCode, 0) << LRun.Err.toStdString();
    auto LReader = LSource.Connect("UTF8");
    std::map<QString, TRows> LTables;
    std::map<QString, int> LSeen;  // records per row: a row of a cycle comes twice
    int LRecords = 0, LMaskedSeen = 0, LDeferred = 0, LCompleted = 0;
    for (const QString& LLine : LRun.Out.split(u'\n', Qt::SkipEmptyParts)) {
      const QJsonObject LRecord = QJsonDocument::fromJson(LLine.toUtf8()).object();
      // An empty object means the line did not parse as a JSON object.
      ASSERT_FALSE(LRecord.isEmpty()) << LLine.toStdString();
      ++LRecords;
      const QString LTable = LRecord["tabela"].toString();
      ASSERT_TRUE(LKeys.count(LTable)) << LTable.toStdString();
      // Each table's source rows are read only once, the first time a record of that table
      // appears.
      if (!LTables.count(LTable)) LTables[LTable] = SourceRows(*LReader, LTable, LKeys.at(LTable));
      QStringList LKey;
      // The key text is built from the printed "chave" strings in the same order and with the same
      // '|' as SourceRows, so the lookup below finds the row.
      for (const QString& LColumn : LKeys.at(LTable)) LKey << LRecord["chave"].toObject()[LColumn].toString();
      const auto LRow = LTables[LTable].find(LKey.join(u'|'));
      ASSERT_NE(LRow, LTables[LTable].end()) << LLine.toStdString();
      // The count is keyed by table name plus key text, for example "CA1", which the cycle check
      // at the end reads.
      ++LSeen[LTable + LKey.join(u'|')];
      const QJsonObject LReason = LRecord["motivo"].toObject();
      // "referencias_adiadas" lists the references this statement left NULL for later.
      const QStringList LLeftOut = LReason["referencias_adiadas"].toVariant().toStringList();
      LDeferred += LLeftOut.size();
      // The comparison adds 0 or 1, counting the records whose reason is completing a reference.
      LCompleted += LReason["tipo"].toString() == "completa_referencia";
      const QJsonArray LColumns = LRecord["campos"].toArray();
      // Every source column must be printed once, and no extra ones.
      EXPECT_EQ(std::size_t(LColumns.size()), LRow->second.size()) << LLine.toStdString();
      for (const QJsonValue& LValue : LColumns) {
        const QJsonObject LColumn = LValue.toObject();
        const QString LName = LColumn["nome"].toString();
        ASSERT_TRUE(LRow->second.count(LName)) << LName.toStdString();
        const TValue& LWanted = LRow->second.at(LName);
        // A masked column is counted and is allowed only in masked cases. Its printed value must
        // differ from the source, unless the source is NULL; row 3's NULL CPF is still counted as
        // masked.
        if (LColumn["mascarado"].toBool()) {
          // Masked: marked, and not the real value.
          ++LMaskedSeen;
          EXPECT_TRUE(LCase.Masked);
          EXPECT_TRUE(LWanted.IsNull() || !Difference(LColumn, LWanted).empty()) << LName.toStdString();
          continue;
        }
        // In a record that defers a reference, either cycle column prints as "nulo", whichever of
        // the two was left out.
        if (!LLeftOut.isEmpty() && ((LTable == "CA" && LName == "CB_ID") || (LTable == "CB" && LName == "CA_ID"))) {
          EXPECT_EQ(LColumn["tipo"].toString(), "nulo");  // the reference deferred, completed later
          continue;
        }
        // Every remaining column must print exactly the source value. An empty string means no
        // difference.
        EXPECT_EQ(Difference(LColumn, LWanted), "") << LTable.toStdString() << "." << LName.toStdString();
      }
    }
    // Every row of the document once, the row of the cycle twice, as the script has them.
    EXPECT_EQ(LRecords, LCase.Root == 1 ? 7 : 2);
    // Root 1 masked: ROOT 1's NOME plus the CPF of T rows 1 and 3 gives 3. Root 3: ROOT 3's NOME
    // plus T 4's CPF gives 2.
    EXPECT_EQ(LMaskedSeen, LCase.Masked ? (LCase.Root == 1 ? 3 : 2) : 0);
    // Root 1 gives 7 records: ROOT 1, T 1 and 3, TP, CA 1 and CB 1, plus the completion of one of
    // them. One reference is deferred, and CA and CB appear 3 times together. The other roots have
    // no cycle and print 2 records each.
    if (LCase.Root == 1) {
      EXPECT_EQ(LDeferred, 1);
      EXPECT_EQ(LCompleted, 1);
      EXPECT_EQ(LSeen["CA1"] + LSeen["CB1"], 3);
    }
  }
}
