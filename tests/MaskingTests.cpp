// Masking of personal data: the generators on their own, and masked exports of the demo ERP
// replayed by isql into an empty database with every foreign key enforced.
#include "Corvane.Documents.h"
#include "Corvane.Errors.h"
#include "Corvane.MaskScan.h"
#include "Corvane.Masking.h"
#include "Corvane.Scenario.NFSe.h"
#include "Corvane.Scenario.NotaFiscal.h"
#include "TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

QString Masked(TMaskKind aKind, const QString& aSource, int aMaxChars = 0, const QByteArray& aKey = "k") {
  return Masking::Generate(aKind, aSource, Masking::Seed(aKey, aKind, aSource), aMaxChars);
}

// The text with every digit turned into 9: its punctuation and length, for comparing shapes.
QString Shape(QString aText) {
  for (QChar& LChar : aText)
    if (LChar.isDigit()) LChar = u'9';
  return aText;
}

// ---------------------------------------------------------------------------------------
// People named only in free text: ordinary invoice wording (products, streets, cities and
// companies, many named after people) keeps its words. What is still taken for a person is
// listed, so that a change in the recognition shows here.

TEST(TPeopleInFreeText, OrdinaryInvoiceWordingIsNotTakenForPeople) {
  QFile LFile(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + "/data/notas-comuns.txt");
  ASSERT_TRUE(LFile.open(QIODevice::ReadOnly));
  const QStringList LLines = QString::fromUtf8(LFile.readAll()).split('\n', Qt::SkipEmptyParts);
  Masking::TTextScan LScan;
  QStringList LTaken;
  qsizetype LWords = 0;
  for (const QString& LLine : LLines) {
    LWords += LLine.split(QRegularExpression("\\W+"), Qt::SkipEmptyParts).size();
    for (const Masking::TFound& LFound : LScan.Find(LLine))
      if (LFound.Kind == Masking::TFoundKind::fkPerson || LFound.Kind == Masking::TFoundKind::fkRegistration ||
          LFound.Kind == Masking::TFoundKind::fkRg)
        LTaken << LLine.mid(LFound.Start, LFound.Length);
  }
  std::printf("[ measure  ] %lld lines, %lld words of invoice wording, %lld taken for people: %s\n",
              static_cast<long long>(LLines.size()), static_cast<long long>(LWords),
              static_cast<long long>(LTaken.size()), qPrintable(LTaken.join(QStringLiteral("; "))));
  // A biscuit of a brand after its given name, and a writer's name on a book: one false
  // taking in 657 words.
  EXPECT_EQ(LTaken, QStringList({"Maria Vitarella", QString::fromUtf8("Aluísio Azevedo")}))
      << LTaken.join("; ").toStdString();
}

// The demo's own texts, every quoted literal of its data: the people in them are found, and
// nothing else.
TEST(TPeopleInFreeText, TheDemoTextsYieldTheirPeopleAndNothingElse) {
  QFile LFile(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + "/../demo/data.sql");
  ASSERT_TRUE(LFile.open(QIODevice::ReadOnly));
  const QString LData = QString::fromUtf8(LFile.readAll());
  Masking::TTextScan LScan;
  QStringList LTaken;
  qsizetype LWords = 0, LTexts = 0;
  for (const QRegularExpressionMatch& LMatch : QRegularExpression("'((?:[^']|'')*)'").globalMatch(LData)) {
    const QString LText = LMatch.captured(1).replace("''", "'");
    if (LText.startsWith("<?xml") || LText.size() < 3) continue;
    ++LTexts;
    LWords += LText.split(QRegularExpression("\\W+"), Qt::SkipEmptyParts).size();
    for (const Masking::TFound& LFound : LScan.Find(LText))
      if (LFound.Kind == Masking::TFoundKind::fkPerson || LFound.Kind == Masking::TFoundKind::fkRegistration ||
          LFound.Kind == Masking::TFoundKind::fkRg)
        LTaken << Masking::FoundLabel(LFound.Kind) + ": " + LText.mid(LFound.Start, LFound.Length);
  }
  std::printf("[ measure  ] %lld demo texts, %lld words, %lld taken for people: %s\n", static_cast<long long>(LTexts),
              static_cast<long long>(LWords), static_cast<long long>(LTaken.size()),
              qPrintable(LTaken.join(QStringLiteral("; "))));
  // Sellers, a customer, the invoice's signer and its two technicians: people, every one.
  EXPECT_EQ(LTaken, QStringList({QString::fromUtf8("nome: João Antônio Müller"),
                                 QString::fromUtf8("nome: Márcia Conceição Araújo"),
                                 QString::fromUtf8("nome: Luís Ângelo Peçanha"),
                                 QString::fromUtf8("nome: Maria José da Conceição"),
                                 QString::fromUtf8("nome: Antônio Gonçalves"), QString::fromUtf8("nome: Lúcia Helena Braga"),
                                 "registro profissional: 5060123456", QString::fromUtf8("nome: Ana Cláudia Sant'Anna"),
                                 "registro profissional: 12345"}))
      << LTaken.join("; ").toStdString();
}

// ---------------------------------------------------------------------------------------
// Generators

TEST(TMaskGenerators, DocumentsAndPhonesKeepTheirShapeAndGetValidCheckDigits) {
  EXPECT_TRUE(Masking::ValidCpf("123.456.789-09"));
  EXPECT_FALSE(Masking::ValidCpf("123.456.789-08"));
  EXPECT_TRUE(Masking::ValidCnpj("11.222.333/0001-81"));
  EXPECT_FALSE(Masking::ValidCnpj("11.222.333/0001-82"));
  for (int I = 0; I < 200; ++I) {
    const QByteArray LKey = QByteArray::number(I);
    for (const QString& LCpf : {QString("123.456.789-09"), QString("12345678909")}) {
      const QString LOut = Masked(TMaskKind::mkCpf, LCpf, 0, LKey);
      EXPECT_TRUE(Masking::ValidCpf(LOut)) << LOut.toStdString();
      EXPECT_EQ(Shape(LOut), Shape(LCpf));
      EXPECT_NE(LOut, LCpf);
      // cpf_cnpj tells them apart by the number of digits.
      EXPECT_TRUE(Masking::ValidCpf(Masked(TMaskKind::mkCpfCnpj, LCpf, 0, LKey)));
    }
    for (const QString& LCnpj : {QString("11.222.333/0001-81"), QString("11222333000181")}) {
      const QString LOut = Masked(TMaskKind::mkCnpj, LCnpj, 0, LKey);
      EXPECT_TRUE(Masking::ValidCnpj(LOut)) << LOut.toStdString();
      EXPECT_EQ(Shape(LOut), Shape(LCnpj));
      EXPECT_TRUE(Masking::ValidCnpj(Masked(TMaskKind::mkCpfCnpj, LCnpj, 0, LKey)));
    }
    const QString LPhone = Masked(TMaskKind::mkTelefone, "(11) 3061-2233", 0, LKey);
    EXPECT_EQ(Shape(LPhone), "(99) 9999-9999");
  }
  // A CPF field holding something else keeps its shape, digits replaced.
  EXPECT_EQ(Shape(Masked(TMaskKind::mkCpf, "123-4")), "999-9");
}

TEST(TMaskGenerators, TextsAreRealisticFitTheirColumnAndKeepEmptyAndCase) {
  const QRegularExpression LEmail(QStringLiteral("^[a-z]+(\\.[a-z]+)?[0-9]*@example\\.com$"));
  for (int I = 0; I < 200; ++I) {
    const QByteArray LKey = QByteArray::number(I);
    for (int LMax : {0, 80, 20, 13}) {
      const QString LMail = Masked(TMaskKind::mkEmail, "compras@paodeacucar-padaria.com.br", LMax, LKey);
      EXPECT_TRUE(LEmail.match(LMail).hasMatch()) << LMail.toStdString();
      if (LMax > 0) EXPECT_LE(LMail.size(), LMax);
    }
    for (TMaskKind LKind : {TMaskKind::mkNome, TMaskKind::mkRazaoSocial, TMaskKind::mkEndereco, TMaskKind::mkTexto})
      for (int LMax : {0, 60, 12, 3, 1}) {
        const QString LOut = Masked(LKind, "Maria José da Conceição, 40", LMax, LKey);
        EXPECT_FALSE(LOut.trimmed().isEmpty()) << MaskKindName(LKind).toStdString();
        if (LMax > 0) EXPECT_LE(LOut.size(), LMax) << LOut.toStdString();
        EXPECT_FALSE(LOut.contains("Concei")) << LOut.toStdString();
      }
    // A name has a given name and one or two surnames; an upper-case source gives upper case.
    const QString LName = Masked(TMaskKind::mkNome, "MARIA JOSE DA CONCEICAO", 0, LKey);
    EXPECT_EQ(LName, LName.toUpper());
    EXPECT_TRUE(LName.count(u' ') == 1 || LName.count(u' ') == 2) << LName.toStdString();
    // Free text keeps the length, never the words.
    EXPECT_EQ(Masked(TMaskKind::mkTexto, "Entregas somente pela manha", 0, LKey).size(), 27);
  }
  for (TMaskKind LKind : {TMaskKind::mkCpf, TMaskKind::mkNome, TMaskKind::mkEmail, TMaskKind::mkTexto,
                          TMaskKind::mkTelefone, TMaskKind::mkEndereco}) {
    EXPECT_EQ(Masked(LKind, ""), "");
    EXPECT_EQ(Masked(LKind, "   "), "   ");
  }
}

TEST(TMaskGenerators, TheKeyedHashDecidesTheValue) {
  // Same key and source: same value, trailing blanks aside (CHAR and VARCHAR sides of a key).
  EXPECT_EQ(Masked(TMaskKind::mkNome, "Ana Lima", 0, "x"), Masked(TMaskKind::mkNome, "Ana Lima   ", 0, "x"));
  EXPECT_EQ(Masked(TMaskKind::mkCpf, "12345678909", 0, "x"), Masked(TMaskKind::mkCpf, "12345678909", 0, "x"));
  // Another key or another source: another value (over many tries, nearly always).
  int LSame = 0;
  for (int I = 0; I < 100; ++I) {
    const QByteArray LKey = QByteArray::number(I);
    LSame += Masked(TMaskKind::mkCpf, "12345678909", 0, LKey) == Masked(TMaskKind::mkCpf, "12345678909", 0, LKey + "b");
    LSame += Masked(TMaskKind::mkCpf, "12345678909", 0, LKey) == Masked(TMaskKind::mkCpf, "98765432100", 0, LKey);
  }
  EXPECT_LE(LSame, 2);
  EXPECT_EQ(Masking::Seed("x", TMaskKind::mkNome, "a", 100).size(), 100);
}

TEST(TMaskRulesFile, RulesAreReadAndMistakesNamed) {
  const TMaskRulesPtr LRules = TMaskRules::Parse(
      "[Mascaramento]\nCliente.Nome = nome\n*.CPF=CPF\n\"Minha\".\"e.mail\"=email\nChave = segredo\n", "r.ini");
  ASSERT_EQ(LRules->Rules().size(), 3);
  EXPECT_EQ(LRules->Rules()[0].Table, "CLIENTE");
  EXPECT_EQ(LRules->Rules()[0].Column, "NOME");
  EXPECT_TRUE(LRules->Rules()[1].Table.isEmpty());
  EXPECT_EQ(LRules->Rules()[1].Kind, TMaskKind::mkCpf);
  EXPECT_EQ(LRules->Rules()[2].Table, "Minha");
  EXPECT_EQ(LRules->Rules()[2].Column, "e.mail");
  EXPECT_EQ(LRules->Key(), "segredo");
  const auto LRefused = [](const QByteArray& aText, const QString& aPart) {
    try {
      TMaskRules::Parse(aText, "r.ini");
      ADD_FAILURE() << "accepted: " << aText.toStdString();
    } catch (const TCorvaneError& aError) {
      EXPECT_TRUE(aError.Message().contains(aPart)) << aError.Message().toStdString();
      EXPECT_TRUE(aError.Message().contains("r.ini")) << aError.Message().toStdString();
    }
  };
  LRefused("[Mascaramento]\nCLIENTE.NOME=apelido\n", "apelido");
  LRefused("[Mascaramento]\nNOME=nome\n", "TABELA.COLUNA");
  LRefused("[Mascaramento]\nChave=x\n", "Nenhuma coluna");
  LRefused("[Outra]\nA.B=nome\n", "[Mascaramento]");
}

// ---------------------------------------------------------------------------------------
// Masked exports of the demo ERP

QString DemoRules() { return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + "/../demo/mascaramento.ini"; }

class TMaskedExport : public ::testing::Test {
protected:
  static void SetUpTestSuite() { GSource = new TTestDatabase("mask-source", DemoSql(), "WIN1252"); }
  static void TearDownTestSuite() {
    delete GSource;
    GSource = nullptr;
  }
  static QByteArray Export(const std::function<ISliceExporterPtr(TDbConnection*)>& aScenario,
                           const TMaskRulesPtr& aRules, const QString& aFile) {
    auto LConnection = GSource->Connect("WIN1252");
    ISliceExporterPtr LExporter = aScenario(LConnection.get());
    LExporter->Masking(aRules);
    LExporter->SaveToFile(aFile);
    return ReadFileBytes(aFile);
  }
  static TTestDatabase* GSource;
};
TTestDatabase* TMaskedExport::GSource = nullptr;

const auto CNFSe1001 = [](TDbConnection* aConnection) { return TNFSeSlice::New(aConnection, 1001); };
const auto CNFSe1003 = [](TDbConnection* aConnection) { return TNFSeSlice::New(aConnection, 1003); };
const auto CNota123 = [](TDbConnection* aConnection) { return TNotaFiscalSlice::New(aConnection, "000123"); };

TEST_F(TMaskedExport, DemoDocumentsReplayWithValidValuesAndNoRealValueInAnyEncoding) {
  QTemporaryDir LFolder;
  const QString LRulesFile = LFolder.filePath("mascaramento.ini");
  WriteFileBytes(LRulesFile, ReadFileBytes(DemoRules()) + "\nChave=equipe-de-suporte\n");
  // Strict: the demo's rules leave no personal data outside them, or nothing would be written.
  const TMaskRulesPtr LRules = TMaskRules::Load(LRulesFile)->WithStrict(true);
  qunsetenv("CORVANE_CHAVE_MASCARA");

  QList<QByteArray> LScripts;
  QStringList LFiles;
  for (const auto& LScenario : {std::function<ISliceExporterPtr(TDbConnection*)>(CNFSe1001), {CNFSe1003}, {CNota123}}) {
    LFiles << LFolder.filePath(QString("slice%1.sql").arg(LFiles.size()));
    LScripts << Export(LScenario, LRules, LFiles.last());
  }
  // The header names the rules file by its name alone (its folder may carry a user's name) and
  // the kind of key, never the key; then the masked columns.
  for (const QByteArray& LScript : LScripts) {
    EXPECT_TRUE(LScript.contains("\r\n-- Dados pessoais mascarados pelas regras de mascaramento.ini com a chave da "
                                 "equipe. Colunas mascaradas: CLIENTE.BAIRRO, CLIENTE.CEP, CLIENTE.CPF_CNPJ, "));
    EXPECT_FALSE(LScript.contains(LFolder.path().toUtf8()));
    EXPECT_FALSE(LScript.contains("equipe-de-suporte"));
    EXPECT_FALSE(LScript.toHex().toUpper().contains(QByteArray("equipe-de-suporte").toHex().toUpper()));
  }

  // Every real value of a masked column, as text, as WIN1252 hex and as UTF-8 hex (the
  // customer's observations are free text with nothing personal: they stay).
  auto LConnection = GSource->Connect("UTF8");
  QStringList LReal;
  const QStringList LColumns = {"CLIENTE.NOME", "CLIENTE.NOME_SOCIAL", "CLIENTE.CPF_CNPJ", "CLIENTE.ENDERECO",
                                "CLIENTE.EMAIL", "CLIENTE.TELEFONE", "VENDEDOR.VENNOME",
                                "VENDEDOR.CPF", "VENDEDOR.EMAIL", "CLIENTE.INSCRICAO_ESTADUAL", "CLIENTE.BAIRRO",
                                "CLIENTE.CEP", "EMPRESA.ENDERECO"};
  for (const QString& LColumn : LColumns) {
    const QString LTable = LColumn.section('.', 0, 0);
    for (const QString& LValue : QueryRows(*LConnection, "SELECT " + LColumn.section('.', 1) + " FROM " + LTable))
      if (LValue != "<null>" && LValue.trimmed().size() >= 6) LReal << LValue.trimmed();
  }
  // And what the free texts hold of the customer's address and of people no column names.
  LReal << "AUGUSTA, 1508" << QString::fromUtf8("CONSOLAÇÃO") << QString::fromUtf8("Antônio Gonçalves")
        << QString::fromUtf8("Lúcia Helena Braga") << "5060123456" << QString::fromUtf8("Ana Cláudia Sant");
  ASSERT_GE(LReal.size(), 20);
  QStringEncoder LWin1252("windows-1252");
  for (qsizetype I = 0; I < LScripts.size(); ++I) {
    const QByteArray& LScript = LScripts[I];
    for (const QString& LValue : LReal) {
      const QByteArray LLatin = LWin1252.encode(LValue);
      EXPECT_FALSE(LScript.contains(LValue.toUtf8())) << LValue.toStdString();
      EXPECT_FALSE(LScript.contains(LLatin.toHex().toUpper())) << LValue.toStdString();
      EXPECT_FALSE(LScript.contains(LValue.toUtf8().toHex().toUpper())) << LValue.toStdString();
    }
  }

  // Both documents into one empty database with every foreign key: the masked keys still join.
  TTestDatabase LTarget("mask-replay", DemoSql(false), "WIN1252");
  for (const QString& LFile : LFiles) {
    const TIsqlResult LReplay = LTarget.Replay(LFile);
    ASSERT_EQ(LReplay.ExitCode, 0) << LReplay.Errors.toStdString();
    ASSERT_TRUE(LReplay.Errors.trimmed().isEmpty()) << LReplay.Errors.toStdString();
  }
  auto LReplayed = LTarget.Connect("UTF8");
  EXPECT_EQ(QueryRows(*LReplayed, "SELECT COUNT(*) FROM NOTAFI").value(0), "2");
  const QStringList LClients = QueryRows(
      *LReplayed, "SELECT CLICOD, TIPO_PESSOA, CPF_CNPJ, EMAIL, NOME, TELEFONE, DATA_NASCIMENTO FROM CLIENTE ORDER BY 1");
  ASSERT_EQ(LClients.size(), 2);  // 100 (both documents) and 101
  for (const QString& LRow : LClients) {
    const QStringList LFields = LRow.split('|');
    if (LFields[1] == "J")
      EXPECT_TRUE(Masking::ValidCnpj(LFields[2])) << LRow.toStdString();
    else
      EXPECT_TRUE(Masking::ValidCpf(LFields[2])) << LRow.toStdString();
    EXPECT_EQ(LFields[2].size(), LFields[1] == "J" ? 14 : 11);
    EXPECT_TRUE(LFields[3] == "<null>" || LFields[3].endsWith("@example.com")) << LRow.toStdString();
    EXPECT_TRUE(LFields[6] == "<null>" || (LFields[6].startsWith("1985-") && LFields[6] != "1985-02-28"))
        << LRow.toStdString();
  }
  for (const QString& LCpf : QueryRows(*LReplayed, "SELECT CPF FROM VENDEDOR WHERE CPF IS NOT NULL"))
    EXPECT_TRUE(Masking::ValidCpf(LCpf)) << LCpf.toStdString();
  // The rows that are no one's personal data arrive as they were.
  EXPECT_EQ(QueryRows(*LReplayed, "SELECT COUNT(*) FROM NFSPRO").value(0), "4");

  // The same team key gives the same script; a drawn key gives other values, and says so.
  EXPECT_EQ(Export(CNFSe1001, LRules, LFolder.filePath("again.sql")), LScripts[0]);
  qputenv("CORVANE_CHAVE_MASCARA", "outra-chave");
  const QByteArray LOtherKey = Export(CNFSe1001, LRules, LFolder.filePath("other.sql"));
  qunsetenv("CORVANE_CHAVE_MASCARA");
  EXPECT_NE(LOtherKey, LScripts[0]);
  const QByteArray LRandom = Export(CNFSe1001, TMaskRules::Load(DemoRules()), LFolder.filePath("random.sql"));
  EXPECT_TRUE(LRandom.contains("mascaramento.ini com chave aleatoria desta exportacao. Colunas mascaradas: "));
  EXPECT_NE(LRandom.mid(LRandom.indexOf("SET SQL")), LScripts[0].mid(LScripts[0].indexOf("SET SQL")));
  // Unmasked, the script carries no note at all.
  auto LPlain = GSource->Connect("WIN1252");
  EXPECT_FALSE(TNFSeSlice::New(LPlain.get(), 1001)->Generate().contains("mascarados"));
}

TEST_F(TMaskedExport, RuleSetsThatWouldBreakKeysOrColumnsAreRefusedBeforeAnyRow) {
  const auto LRefused = [](const QByteArray& aRules, const QStringList& aParts) {
    auto LConnection = GSource->Connect("WIN1252");
    ISliceExporterPtr LExporter = TNotaFiscalSlice::New(LConnection.get(), "000123");
    LExporter->Masking(TMaskRules::Parse("[Mascaramento]\n" + aRules, "regras.ini"));
    QStringList LProgress;
    LExporter->Progress([&LProgress](const QString& aMessage) { LProgress << aMessage; });
    try {
      LExporter->Generate();
      ADD_FAILURE() << "accepted: " << aRules.toStdString();
    } catch (const TCorvaneError& aError) {
      for (const QString& LPart : aParts + QStringList{"regras.ini"})
        EXPECT_TRUE(aError.Message().contains(LPart)) << aError.Message().toStdString();
    }
    for (const QString& LMessage : LProgress) EXPECT_FALSE(LMessage.startsWith("Registro ")) << LMessage.toStdString();
  };
  // The two sides of a foreign key masked with different kinds (a side without a rule takes the
  // other's), by a wildcard or by rules of their own.
  LRefused("*.BANCOD=texto\nBANCO.BANCOD=nome\n", {"FORMA_PAGAMENTO.BANCOD e BANCO.BANCOD", "(texto e nome)"});
  LRefused("BANCO.BANCOD=texto\nFORMA_PAGAMENTO.BANCOD=telefone\n",
           {"FORMA_PAGAMENTO.BANCOD e BANCO.BANCOD", "(telefone e texto)"});
  LRefused("CLIENTE.APELIDO=nome\n", {"CLIENTE.APELIDO", "inexistente"});
  LRefused("CLIENTE.NOME=nulo\n", {"CLIENTE.NOME", "NULL"});
  LRefused("CLIENTE.CLICOD=nome\n", {"CLIENTE.CLICOD", "numerica", "numero"});
  LRefused("CLIENTE.CLICOD=cpf\n", {"CLIENTE.CLICOD", "curta demais", "cpf"});
  LRefused("CLIENTE.OBSERVACOES=data\n", {"CLIENTE.OBSERVACOES", "data"});
  LRefused("CLIENTE.NOME=vazio\nCLIENTE.CLICOD=vazio\n", {"CLIENTE.CLICOD", "chave", "vazio"});
  LRefused("CLIENTE.CEP=email\n", {"CLIENTE.CEP", "curta"});
}

// Every line of a rules file that the INI rules would pass over, or that names nothing the
// rules can use, is refused before connecting, naming the file, the line and its text; a
// wildcard that matches no column of the database says so in the run's messages.
TEST_F(TMaskedExport, RulesFileLinesAreAllReadOrRefusedAndIdleWildcardsAreSaid) {
  const struct {
    QByteArray Text;
    QString Line;      // "linha N"
    QString LineText;  // the line as written
  } LCases[] = {
      {"[Mascaramento]\nCLIENTE.NOME=nome\nCLIENTE.CPF_CNPJ cpf_cnpj\n", "linha 3", "CLIENTE.CPF_CNPJ cpf_cnpj"},
      {"[Mascaramento]\n*.EMAIL: email\nCLIENTE.NOME=nome\n", "linha 2", "*.EMAIL: email"},
      {"CLIENTE.CPF_CNPJ=cpf_cnpj\n[Mascaramento]\nCLIENTE.NOME=nome\n", "linha 1", "CLIENTE.CPF_CNPJ=cpf_cnpj"},
      {"[Mascaramento]\nCLIENTE.NOME=nome\n; a second rule for one column\ncliente.nome=texto\n", "linha 4",
       "cliente.nome=texto"},
      {"[Mascaramento]\nCLIENTE.NOME=nome\n[Mascaramentos]\nCLIENTE.EMAIL=email\n", "linha 3", "[Mascaramentos]"},
      {"[Mascaramento]\nCLIENTE.NOME=nome\n[Mascaramento\nCLIENTE.EMAIL=email\n", "linha 3", "[Mascaramento"},
      {"[Mascaramento]\nCLIENTE.NOME=nome\n*.EMAIL:=email\n", "linha 3", "*.EMAIL:=email"},
      {"[Mascaramento]\nCLIENTE.CPF CNPJ=cpf\n", "linha 2", "CLIENTE.CPF CNPJ=cpf"},
      {"[Mascaramento]\r\nCLIENTE.NOME=nome\r\n\r\nCLIENTE.EMAIL=e-mail\r\n", "linha 4", "CLIENTE.EMAIL=e-mail"},
      {"[Mascaramento]\nCLIENTE.NOME=nome\nCLIENTE.=nome\n", "linha 3", "CLIENTE.=nome"},
  };
  for (const auto& LCase : LCases) {
    try {
      TMaskRules::Parse(LCase.Text, "regras.ini");
      ADD_FAILURE() << "accepted: " << LCase.Text.toStdString();
    } catch (const TCorvaneError& aError) {
      for (const QString& LPart : {QString("regras.ini"), LCase.Line, LCase.LineText})
        EXPECT_TRUE(aError.Message().contains(LPart))
            << aError.Message().toStdString() << "\n  expected: " << LPart.toStdString();
    }
  }

  // A wildcard for a column no table has masks nothing: the run says so, and goes on.
  auto LConnection = GSource->Connect("WIN1252");
  ISliceExporterPtr LExporter = TNotaFiscalSlice::New(LConnection.get(), "000123");
  LExporter->Masking(TMaskRules::Parse("[Mascaramento]\nCLIENTE.NOME=nome\n*.EMIAL=email\n*.EMAIL=email\n", "regras.ini"));
  QStringList LProgress;
  LExporter->Progress([&LProgress](const QString& aMessage) { LProgress << aMessage; });
  const QString LScript = LExporter->Generate();
  EXPECT_TRUE(LScript.contains("mascarados"));
  const QStringList LWarnings = LProgress.filter("AVISO: a regra *.EMIAL");
  ASSERT_EQ(LWarnings.size(), 1) << LProgress.join('\n').toStdString();
  EXPECT_TRUE(LWarnings[0].contains("nenhuma coluna")) << LWarnings[0].toStdString();
  EXPECT_TRUE(LWarnings[0].contains("regras.ini")) << LWarnings[0].toStdString();
  EXPECT_TRUE(LProgress.filter("*.EMAIL ").isEmpty()) << LProgress.join('\n').toStdString();
  // Its end says it again among the rules that masked nothing.
  EXPECT_EQ(LProgress.filter("Regra sem efeito: *.EMIAL=email (linha 3) de regras.ini").size(), 1)
      << LProgress.join('\n').toStdString();
}

// A document of the documents file turns masking on with its rules file, found beside it.
TEST_F(TMaskedExport, ADocumentOfTheFileExportsMaskedByItsRules) {
  QTemporaryDir LFolder;
  QDir().mkpath(LFolder.filePath("regras"));
  WriteFileBytes(LFolder.filePath("regras/lgpd.ini"), "[Mascaramento]\nCLIENTE.CPF_CNPJ=cpf_cnpj\nChave=k\n");
  WriteFileBytes(LFolder.filePath("documentos.ini"),
                 "[Cliente]\nTabela=CLIENTE\nChave=CLICOD\nMascaramento=regras/lgpd.ini\n"
                 "[Aberto]\nTabela=CLIENTE\nChave=CLICOD\n");
  const TDocumentRegistry LRegistry = TDocumentRegistry::Load(LFolder.filePath("documentos.ini"));
  auto LConnection = GSource->Connect("WIN1252");
  ISliceExporterPtr LExporter = LRegistry.Find("Cliente")->Configure(LConnection.get());
  const QString LScript = LExporter->Key("CLICOD", TValue::Integer(101))->Generate();
  EXPECT_TRUE(LScript.contains("regras de lgpd.ini com a chave da equipe.")) << LScript.left(400).toStdString();
  EXPECT_FALSE(LScript.contains(QByteArray("12345678909").toHex().toUpper()));
  const QString LPlain = LRegistry.Find("Aberto")->Configure(LConnection.get())->Key("CLICOD", TValue::Integer(101))->Generate();
  EXPECT_TRUE(LPlain.contains(QByteArray("12345678909").toHex().toUpper()));
  // The key is listed among those the file knows.
  WriteFileBytes(LFolder.filePath("outro.ini"), "[X]\nTabela=CLIENTE\nChave=CLICOD\nMascara=a.ini\n");
  try {
    TDocumentRegistry::Load(LFolder.filePath("outro.ini"));
    ADD_FAILURE() << "unknown key accepted";
  } catch (const TCorvaneError& aError) {
    EXPECT_TRUE(aError.Message().contains("Mascaramento)")) << aError.Message().toStdString();
  }
}

// Two keys that mask to one value would merge two rows on replay: the export fails instead.
TEST(TMaskedKeys, TwoKeyValuesMaskedAlikeFailTheExport) {
  QString LSql = "CREATE TABLE T (K VARCHAR(1) NOT NULL PRIMARY KEY);\n"
                 "CREATE TABLE P (PID INTEGER NOT NULL PRIMARY KEY);\n"
                 "CREATE TABLE C (ID INTEGER NOT NULL PRIMARY KEY, PID INTEGER REFERENCES P, K VARCHAR(1) REFERENCES T);\n"
                 "INSERT INTO P VALUES (1);\n";
  // Free text of one character is a capital initial: fewer than 26 of them exist.
  for (int I = 0; I < 26; ++I)
    LSql += QString("INSERT INTO T VALUES ('%1');\nINSERT INTO C VALUES (%2, 1, '%1');\n").arg(QChar('a' + I)).arg(I);
  LSql += "COMMIT;\n";
  TTestDatabase LDatabase("mask-collide", LSql, "WIN1252");
  auto LConnection = LDatabase.Connect("WIN1252");
  ISliceExporterPtr LExporter = TSliceExporter::New(LConnection.get());
  LExporter->Table("P")->Key("PID", TValue::Integer(1))->IncludeChildren("C", "PID", "PID");
  LExporter->Masking(TMaskRules::Parse("[Mascaramento]\n*.K=texto\nChave=x\n", "k.ini"));
  try {
    LExporter->Generate();
    ADD_FAILURE() << "two keys merged";
  } catch (const TCorvaneError& aError) {
    EXPECT_TRUE(aError.Message().contains(".K ao mesmo valor")) << aError.Message().toStdString();
  }
}

// A key's family (both sides of its foreign keys and of the document's relations) masks one real
// value, as the key compares it, into one value that fits every column of the family, and two real
// keys never into values the key takes as one. The masked slice replays with every key enforced.
TEST(TMaskedKeys, AKeyFamilyMasksOneValueAsItsKeyComparesIt) {
  const QString LSchema =
      // A relation of the document, no foreign key: the CPF is what links a contact to its customer.
      "CREATE TABLE CLIENTE (ID INTEGER NOT NULL PRIMARY KEY, CPF VARCHAR(14));\n"
      "CREATE TABLE CONTATO (ID INTEGER NOT NULL PRIMARY KEY, CPF_CLIENTE CHAR(14), FONE VARCHAR(20));\n"
      // A foreign key between columns of different lengths, compared without case or accents.
      "CREATE TABLE USUARIO (ID INTEGER NOT NULL PRIMARY KEY, EMAIL VARCHAR(100) NOT NULL UNIQUE COLLATE WIN_PTBR);\n"
      "CREATE TABLE ACESSO (ID INTEGER NOT NULL PRIMARY KEY, "
      "EMAIL VARCHAR(16) REFERENCES USUARIO (EMAIL) COLLATE WIN_PTBR);\n"
      // A key compared without case; a key that is only a unique index.
      "CREATE TABLE SIGLA (G INTEGER NOT NULL, K VARCHAR(2) NOT NULL PRIMARY KEY COLLATE WIN_PTBR);\n"
      "CREATE TABLE APELIDO (G INTEGER NOT NULL, ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(1) NOT NULL);\n"
      "CREATE UNIQUE INDEX APELIDO_NOME ON APELIDO (NOME);\n";
  QString LData = "INSERT INTO CLIENTE VALUES (1, '123.456.789-09');\n"
                  "INSERT INTO CONTATO VALUES (1, '123.456.789-09', '(11) 3061-2233');\n"
                  "INSERT INTO USUARIO VALUES (1, 'ana@real.com');\n"
                  "INSERT INTO ACESSO VALUES (1, 'Ana@Real.com');\n";
  for (int I = 0; I < 26; ++I) LData += QString("INSERT INTO APELIDO VALUES (1, %1, '%2');\n").arg(I).arg(QChar('a' + I));
  TTestDatabase LDatabase("mask-family", LSchema + LData + "COMMIT;\n", "WIN1252");
  QTemporaryDir LFolder;
  int LFiles = 0;
  const auto LExport = [&](const QByteArray& aRules, const std::function<void(ISliceExporter&)>& aConfigure,
                           QString* aFile = nullptr) {
    auto LConnection = LDatabase.Connect("WIN1252");
    ISliceExporterPtr LExporter = TSliceExporter::New(LConnection.get());
    aConfigure(*LExporter);
    LExporter->Masking(TMaskRules::Parse("[Mascaramento]\n" + aRules + "Chave=familia\n", "familia.ini"));
    const QString LFile = LFolder.filePath(QString("f%1.sql").arg(++LFiles));
    try {
      LExporter->SaveToFile(LFile);
    } catch (const TCorvaneError& aError) {
      return aError.Message();
    }
    if (aFile) *aFile = LFile;
    return QString();
  };
  const auto LCustomer = [](ISliceExporter& aExporter) {
    aExporter.Table("CLIENTE")->Key("ID", TValue::Integer(1));
    aExporter.IncludeRelated("CLIENTE", "CONTATO", "CPF_CLIENTE", "CPF", {});
  };
  const auto LReplayed = [&](const QString& aFile) {
    auto LTarget = std::make_unique<TTestDatabase>("mask-family-target", LSchema, "WIN1252");
    const TIsqlResult LReplay = LTarget->Replay(aFile);
    EXPECT_EQ(LReplay.ExitCode, 0) << LReplay.Errors.toStdString();
    EXPECT_TRUE(LReplay.Errors.trimmed().isEmpty()) << LReplay.Errors.toStdString();
    return LTarget;
  };

  // A relation's columns: the rule on one side follows to the other; the real CPF ships nowhere
  // and the rows still join.
  QString LFile;
  ASSERT_EQ(LExport("CLIENTE.CPF=cpf\n", LCustomer, &LFile).toStdString(), "");
  const QByteArray LScript = ReadFileBytes(LFile);
  EXPECT_FALSE(LScript.contains("123.456.789-09"));
  EXPECT_FALSE(LScript.contains(QByteArray("123.456.789-09").toHex().toUpper()));
  {
    const auto LTarget = LReplayed(LFile);
    auto LCopy = LTarget->Connect("UTF8");
    const QStringList LJoined = QueryRows(*LCopy, "SELECT L.CPF FROM CLIENTE L JOIN CONTATO C ON C.CPF_CLIENTE = L.CPF");
    EXPECT_EQ(LJoined.size(), 1);
    EXPECT_TRUE(Masking::ValidCpf(LJoined.value(0))) << LJoined.value(0).toStdString();
  }
  // Two kinds on the two sides of a relation are refused, naming both.
  const QString LKinds = LExport("CLIENTE.CPF=cpf\nCONTATO.CPF_CLIENTE=telefone\n", LCustomer);
  for (const QString& LPart : {QString("CONTATO.CPF_CLIENTE"), QString("CLIENTE.CPF"), QString("cpf"),
                               QString("telefone"), QString("familia.ini")})
    EXPECT_TRUE(LKinds.contains(LPart)) << LKinds.toStdString();

  // One real e-mail, in a column of 100 characters and, in another case, in one of 16 that
  // references it: one masked e-mail that fits both, and the foreign key holds on replay.
  for (const QByteArray& LRules : {QByteArray("*.EMAIL=email\n"), QByteArray("USUARIO.EMAIL=email\n")}) {
    ASSERT_EQ(LExport(LRules, [](ISliceExporter& aExporter) { aExporter.Table("ACESSO")->Key("ID", TValue::Integer(1)); },
                      &LFile)
                  .toStdString(),
              "");
    EXPECT_FALSE(ReadFileBytes(LFile).toLower().contains(QByteArray("ana@real.com").toHex().toLower()));
    const auto LTarget = LReplayed(LFile);
    auto LCopy = LTarget->Connect("UTF8");
    const QStringList LEmails =
        QueryRows(*LCopy, "SELECT U.EMAIL, A.EMAIL FROM ACESSO A JOIN USUARIO U ON U.EMAIL = A.EMAIL");
    EXPECT_EQ(LEmails.size(), 1) << LRules.toStdString();
    EXPECT_TRUE(LEmails.value(0).endsWith("@example.com")) << LEmails.value(0).toStdString();
    EXPECT_LE(LEmails.value(0).section('|', 1).size(), 16);
  }
  // A family whose shortest column cannot hold the kind is refused, naming that column.
  const QString LShort = LExport("USUARIO.EMAIL=email\n", [](ISliceExporter& aExporter) {
    aExporter.Table("USUARIO")->Key("ID", TValue::Integer(1));
    aExporter.IncludeRelated("USUARIO", "APELIDO", "NOME", "EMAIL", {});
  });
  for (const QString& LPart : {QString("APELIDO.NOME"), QString("USUARIO.EMAIL"), QString("curta demais")})
    EXPECT_TRUE(LShort.contains(LPart)) << LShort.toStdString();

  // Two real keys that differ under the key's collation never get masked values it takes as
  // one: a lower-case and an upper-case key whose masked values differ only in case are refused.
  const TMaskRulesPtr LSiglaRules = TMaskRules::Parse("[Mascaramento]\nSIGLA.K=texto\nChave=familia\n", "familia.ini");
  QString LLower, LUpper;
  {
    auto LConnection = LDatabase.Connect("WIN1252");
    LConnection->StartTransaction();
    const TMasker LMasker(LSiglaRules, *LConnection, "WIN1252");
    LConnection->Rollback();
    const TMasker::TColumn* LColumn = LMasker.Find("SIGLA", "K");
    ASSERT_TRUE(LColumn);
    for (int I = 0; I < 26 * 26 && LLower.isEmpty(); ++I) {
      const QString LSmall = QString(QChar('a' + I / 26)) + QChar('a' + I % 26);
      const QString LSmallMasked = LMasker.Masked(*LColumn, TValue::Text(LSmall)).AsText();
      for (int J = 0; J < 26 * 26 && LLower.isEmpty(); ++J) {
        const QString LCapital = QString(QChar('A' + J / 26)) + QChar('A' + J % 26);
        const QString LCapitalMasked = LMasker.Masked(*LColumn, TValue::Text(LCapital)).AsText();
        if (LCapital != LSmall.toUpper() && LCapitalMasked != LSmallMasked &&
            LCapitalMasked.toUpper() == LSmallMasked.toUpper()) {
          LLower = LSmall;
          LUpper = LCapital;
        }
      }
    }
  }
  ASSERT_FALSE(LLower.isEmpty());
  LDatabase.Execute("INSERT INTO SIGLA VALUES (1, '" + LLower + "');\nINSERT INTO SIGLA VALUES (1, '" + LUpper + "');\n");
  const auto LSiglas = [](ISliceExporter& aExporter) { aExporter.Table("SIGLA")->Key("G", TValue::Integer(1)); };
  const QString LMerged = LExport("SIGLA.K=texto\n", LSiglas);
  EXPECT_TRUE(LMerged.contains("SIGLA.K ao mesmo valor")) << LMerged.toStdString();

  // A unique index is a key as much as a constraint: 26 names of one letter cannot mask apart.
  const QString LUnique = LExport("APELIDO.NOME=texto\n", [](ISliceExporter& aExporter) {
    aExporter.Table("APELIDO")->Key("G", TValue::Integer(1));
  });
  EXPECT_TRUE(LUnique.contains("APELIDO.NOME ao mesmo valor")) << LUnique.toStdString();
}

}  // namespace
