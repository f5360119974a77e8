// Personal data on a schema of the tests' own: named columns, free text, an XML BLOB, a birth
// date NOT NULL, a CPF stored as BIGINT and a relation without a foreign key. What a masked
// export says it did, what it finds outside the rules, free text masked piece by piece, and the
// rules it suggests, each checked on the script and on its replay with every key enforced.
#include "Corvane.Errors.h"
#include "Corvane.Exporter.h"
#include "Corvane.MaskScan.h"
#include "Corvane.Masking.h"
#include "Corvane.ScriptModel.h"
#include "Corvane.ScriptReader.h"
#include "TestDatabase.h"
#include "CliRun.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

const char* const CSchema = R"SQL(
CREATE TABLE CLIENTE (
  ID          INTEGER NOT NULL PRIMARY KEY,
  NOME        VARCHAR(60) NOT NULL,
  APELIDO     VARCHAR(30) NOT NULL,
  CPF         VARCHAR(14),
  CPF_NUMERO  BIGINT,
  EMAIL       VARCHAR(80),
  CELULAR     VARCHAR(20),
  NASCIMENTO  DATE NOT NULL,
  NUMERO      INTEGER,
  OBSERVACAO  VARCHAR(200)
);
CREATE TABLE VENDA (
  ID          INTEGER NOT NULL PRIMARY KEY,
  CLIENTE_ID  INTEGER NOT NULL REFERENCES CLIENTE,
  DESCRICAO   VARCHAR(64),
  XML         BLOB SUB_TYPE TEXT
);
CREATE TABLE ENTREGA (
  ID              INTEGER NOT NULL PRIMARY KEY,
  VENDA_ID        INTEGER NOT NULL,
  RECEBEDOR       VARCHAR(60),
  FONE_RECEBEDOR  VARCHAR(20),
  COMPROVANTE     BLOB SUB_TYPE TEXT NOT NULL
);
CREATE TABLE FORNECEDOR (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(60));
)SQL";

const char* const CData = R"SQL(
INSERT INTO CLIENTE VALUES (1, 'Antônio Gonçalves Pereira', 'Toninho', '529.982.247-25', 52998224725,
  'antonio.goncalves@real.com.br', '(11) 98765-4321', '1980-05-17', 1508, 'Cliente desde 2019');
INSERT INTO CLIENTE VALUES (2, 'Outra Pessoa Qualquer', 'Outra', NULL, NULL, NULL, NULL, '1990-01-01', NULL, NULL);
INSERT INTO VENDA VALUES (10, 1, 'Entregar a Antônio Gonçalves Pereira, ligar antes.',
  '<nfe><dest><CPF>52998224725</CPF><xNome>ANTONIO GONCALVES PEREIRA</xNome>' ||
  '<email>antonio.goncalves@real.com.br</email><fone>11987654321</fone></dest>' ||
  '<emit><CNPJ>11222333000181</CNPJ></emit></nfe>');
INSERT INTO ENTREGA VALUES (100, 10, 'Maria José da Conceição', '(31) 3222-1100',
  'Recebido por Maria José da Conceição, CPF 111.444.777-35, em 12/03/2024.');
INSERT INTO ENTREGA VALUES (101, 10, 'Raimundo Nonato Farias', '(71) 3321-0099', 'Deixado na portaria.');
INSERT INTO ENTREGA VALUES (102, 10, NULL, NULL, 'Sem recebedor.');
INSERT INTO FORNECEDOR VALUES (1, 'Fornecedor Sem Documento');
)SQL";

class TPersonalData : public ::testing::Test {
protected:
  static void SetUpTestSuite() { GSource = new TTestDatabase("personal", QString(CSchema) + CData, "UTF8"); }
  static void TearDownTestSuite() {
    delete GSource;
    GSource = nullptr;
  }
  // The sale 10 with its deliveries (a relation of the document, no foreign key) into aFile.
  static ISliceExporterPtr Sale(TDbConnection* aConnection) {
    ISliceExporterPtr LExporter = TSliceExporter::New(aConnection);
    LExporter->Table("VENDA")->Key("ID", TValue::Integer(10))->IncludeRelated("VENDA", "ENTREGA", "VENDA_ID", "ID", {});
    return LExporter;
  }
  // Exports the sale masked by aRules; the run's messages in aProgress, the error when it fails.
  QString Export(const QByteArray& aRules, const QString& aFile, QStringList* aProgress = nullptr) {
    WriteFileBytes(FFolder.filePath("regras.ini"), "[Mascaramento]\n" + aRules);
    auto LConnection = GSource->Connect("UTF8");
    ISliceExporterPtr LExporter = Sale(LConnection.get());
    LExporter->Masking(TMaskRules::Load(FFolder.filePath("regras.ini")));
    if (aProgress) LExporter->Progress([aProgress](const QString& aMessage) { aProgress->append(aMessage); });
    try {
      LExporter->SaveToFile(aFile);
    } catch (const TCorvaneError& aError) {
      return aError.Message();
    }
    return {};
  }
  QString ConfigFile() {
    const QString LFile = FFolder.filePath("config.ini");
    WriteFileBytes(LFile, QString("[Firebird]\r\nUserName=%1\r\nPassword=%2\r\nCharacterSet=UTF8\r\n"
                                  "[SERVER]\r\nSERVER_NAME=localhost\r\n[BANCO]\r\nCAMINHO=%3\r\n")
                              .arg(ServerUser(), ServerPassword(), GSource->Path())
                              .toUtf8());
    return LFile;
  }
  static TTestDatabase* GSource;
  QTemporaryDir FFolder;
};
TTestDatabase* TPersonalData::GSource = nullptr;

// The lines of aLines that start with aStart, for the report's messages.
QStringList Starting(const QStringList& aLines, const QString& aStart) {
  QStringList LFound;
  for (const QString& LLine : aLines)
    if (LLine.startsWith(aStart)) LFound << LLine;
  return LFound;
}

// ---------------------------------------------------------------------------------------
// What the run says: masked columns with the values they changed, rules that masked nothing,
// personal data outside the rules with its counts; strict rules write nothing.

TEST_F(TPersonalData, TheRunReportsWhatItMaskedAndNamesPersonalDataLeftOutsideTheRules) {
  const QByteArray LRules =
      "CLIENTE.NOME=nome\nCLIENTE.CPF=cpf\nENTREGA.RECEBEDOR=nome\n"
      // A wildcard no table has, and a table outside the document.
      "*.FAX=telefone\nFORNECEDOR.NOME=razao_social\nChave=equipe\n";
  QStringList LProgress;
  const QString LFile = FFolder.filePath("venda.sql");
  ASSERT_EQ(Export(LRules, LFile, &LProgress).toStdString(), "");
  const QString LAll = LProgress.join('\n');
  EXPECT_EQ(Starting(LProgress, "Mascarada "),
            QStringList({"Mascarada CLIENTE.CPF (cpf): 1 valor alterado de 1 preenchido.",
                         "Mascarada CLIENTE.NOME (nome): 1 valor alterado de 1 preenchido.",
                         "Mascarada ENTREGA.RECEBEDOR (nome): 2 valores alterados de 2 preenchidos."}))
      << LAll.toStdString();
  EXPECT_EQ(Starting(LProgress, "Regra sem efeito: "),
            QStringList({"Regra sem efeito: *.FAX=telefone (linha 5) de regras.ini: nenhuma coluna do banco tem esse nome.",
                         "Regra sem efeito: FORNECEDOR.NOME=razao_social (linha 6) de regras.ini: a tabela FORNECEDOR "
                         "nao entrou no script."}))
      << LAll.toStdString();
  // Every column no rule names that holds personal data, with what it holds: the customer's
  // name inside the sale's description and XML (in capitals, without accents), the CPF inside
  // the XML, the e-mail and phone columns left out, the CPF in a delivery's receipt.
  EXPECT_EQ(Starting(LProgress, "AVISO: dados pessoais fora das regras em "),
            QStringList({"AVISO: dados pessoais fora das regras em CLIENTE.EMAIL: 1 e-mail.",
                         "AVISO: dados pessoais fora das regras em CLIENTE.CELULAR: 1 telefone.",
                         "AVISO: dados pessoais fora das regras em VENDA.DESCRICAO: 1 nome de CLIENTE.NOME.",
                         "AVISO: dados pessoais fora das regras em VENDA.XML: 1 CPF, 1 nome de CLIENTE.NOME, 1 e-mail, "
                         "1 telefone, 1 CNPJ.",
                         "AVISO: dados pessoais fora das regras em ENTREGA.FONE_RECEBEDOR: 2 telefone.",
                         "AVISO: dados pessoais fora das regras em ENTREGA.COMPROVANTE: 1 nome de ENTREGA.RECEBEDOR, 1 CPF."}))
      << LAll.toStdString();
  // The header: the rules file by its name alone, the key's kind, the masked columns written.
  const QByteArray LScript = ReadFileBytes(LFile);
  // Written with personal data outside the rules, it says the masking is partial, and where.
  EXPECT_TRUE(LScript.contains("\r\n-- Dados pessoais mascarados pelas regras de regras.ini com a chave da equipe. "
                               "Mascaramento parcial: dados pessoais fora das regras em CLIENTE.EMAIL, CLIENTE.CELULAR, "
                               "VENDA.DESCRICAO, VENDA.XML, ENTREGA.FONE_RECEBEDOR, ENTREGA.COMPROVANTE. "
                               "Colunas mascaradas: CLIENTE.CPF, CLIENTE.NOME, ENTREGA.RECEBEDOR.\r\nSET SQL DIALECT 3;"))
      << LScript.left(600).toStdString();
  EXPECT_FALSE(LScript.contains(FFolder.path().toUtf8()));
  // The script model reads them back, for a viewer to mark.
  const TSliceScript LRead = TSliceScript::Read(LScript);
  EXPECT_TRUE(LRead.Masked());
  EXPECT_EQ(LRead.MaskedColumns(), (QList<QPair<QString, QString>>{{"CLIENTE", "CPF"}, {"CLIENTE", "NOME"},
                                                                   {"ENTREGA", "RECEBEDOR"}}));
  QByteArray LQuoted = LScript;
  LQuoted.replace("CLIENTE.CPF, CLIENTE.NOME, ENTREGA.RECEBEDOR.", "\"Cli\"\"ente\".\"e.mail, x\", A.B.");
  EXPECT_EQ(TSliceScript::Read(LQuoted).MaskedColumns(),
            (QList<QPair<QString, QString>>{{"Cli\"ente", "e.mail, x"}, {"A", "B"}}));

  // Nothing left out: the run says what it looked at and found nothing.
  LProgress.clear();
  ASSERT_EQ(Export("CLIENTE.NOME=nome\nCLIENTE.CPF=cpf\nCLIENTE.EMAIL=email\nCLIENTE.CELULAR=telefone\n"
                   "CLIENTE.OBSERVACAO=texto\nVENDA.DESCRICAO=texto_livre\nVENDA.XML=texto_livre\nENTREGA.RECEBEDOR=nome\n"
                   "ENTREGA.FONE_RECEBEDOR=telefone\nENTREGA.COMPROVANTE=texto_livre\nCLIENTE.APELIDO=texto\n",
                   LFile, &LProgress)
                .toStdString(),
            "");
  EXPECT_TRUE(Starting(LProgress, "AVISO: dados pessoais").isEmpty()) << LProgress.join('\n').toStdString();
  EXPECT_EQ(Starting(LProgress, "Nenhum dado pessoal encontrado fora das regras (").size(), 1)
      << LProgress.join('\n').toStdString();
  EXPECT_FALSE(ReadFileBytes(LFile).contains("Mascaramento parcial"));

  // Strict rules write nothing when something was found, and name the columns; an earlier file stays.
  WriteFileBytes(LFile, "anterior");
  const QString LStrict = Export(LRules + "Estrito=Sim\n", LFile);
  for (const QString& LPart : {QString("VENDA.XML"), QString("CLIENTE.EMAIL"), QString("Estrito=Sim")})
    EXPECT_TRUE(LStrict.contains(LPart)) << LStrict.toStdString();
  EXPECT_EQ(ReadFileBytes(LFile), "anterior");
  // The command line: the same report at the end of its log, and --mask-strict.
  const QString LConfig = ConfigFile();
  const QStringList LArguments = {"export", "--table", "VENDA", "--key", "ID=10", "--related", "VENDA:ENTREGA:VENDA_ID:ID",
                                  "--mask", FFolder.filePath("regras.ini"), "--config", LConfig};
  WriteFileBytes(FFolder.filePath("regras.ini"), "[Mascaramento]\n" + LRules);
  const TRun LRun = RunCli(LArguments + QStringList{"-o", FFolder.filePath("cli.sql")});
  ASSERT_EQ(LRun.ExitCode, 3) << LRun.Err.toStdString();  // written, with personal data outside the rules
  EXPECT_TRUE(LRun.Err.contains("Mascarada ENTREGA.RECEBEDOR (nome): 2 valores alterados de 2 preenchidos."))
      << LRun.Err.toStdString();
  EXPECT_TRUE(LRun.Err.contains("AVISO: dados pessoais fora das regras em VENDA.DESCRICAO: 1 nome de CLIENTE.NOME."));
  const TRun LStrictRun = RunCli(LArguments + QStringList{"--mask-strict", "-o", FFolder.filePath("strict.sql")});
  EXPECT_EQ(LStrictRun.ExitCode, 1) << LStrictRun.Err.toStdString();
  EXPECT_TRUE(LStrictRun.Err.contains("ERRO: Dados pessoais fora das regras")) << LStrictRun.Err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(FFolder.filePath("strict.sql")));
  EXPECT_EQ(RunCli({"nfse", "1", "-o", FFolder.filePath("x.sql"), "--mask-strict"}).ExitCode, 2);
}

// ---------------------------------------------------------------------------------------
// Free text, dates, numbers and identities: one real value, one masked value wherever it
// appears (a column, a number column, free text, an XML BLOB), and the slice replays with every
// foreign key enforced, the relation's included.

TEST_F(TPersonalData, OneRealValueMasksAlikeInColumnsFreeTextAndXmlAndTheSliceReplays) {
  const QByteArray LRules =
      "CLIENTE.NOME=nome\nCLIENTE.APELIDO=vazio\nCLIENTE.CPF=cpf\nCLIENTE.CPF_NUMERO=cpf\nCLIENTE.EMAIL=email\n"
      "CLIENTE.CELULAR=telefone\nCLIENTE.NASCIMENTO=data\nCLIENTE.NUMERO=numero\nCLIENTE.OBSERVACAO=texto_livre\n"
      "VENDA.DESCRICAO=texto_livre\nVENDA.XML=texto_livre\nENTREGA.RECEBEDOR=nome\nENTREGA.FONE_RECEBEDOR=telefone\n"
      "ENTREGA.COMPROVANTE=texto_livre\nChave=equipe\n";
  const QString LFile = FFolder.filePath("venda.sql");
  ASSERT_EQ(Export(LRules, LFile).toStdString(), "");
  const QByteArray LScript = ReadFileBytes(LFile);
  for (const QString& LReal : {QString("Antônio Gonçalves"), QString("ANTONIO GONCALVES"), QString("529.982.247-25"),
                               QString("52998224725"), QString("antonio.goncalves@real.com.br"), QString("98765-4321"),
                               QString("1980-05-17"), QString("11222333000181"), QString("Maria José da Conceição"),
                               QString("111.444.777-35"), QString("3222-1100"), QString("Toninho")}) {
    EXPECT_FALSE(LScript.contains(LReal.toUtf8())) << LReal.toStdString();
    EXPECT_FALSE(LScript.contains(LReal.toUtf8().toHex().toUpper())) << LReal.toStdString();
  }

  TTestDatabase LTarget("personal-target",
                        QString(CSchema) + "ALTER TABLE ENTREGA ADD CONSTRAINT FK_ENTREGA_VENDA FOREIGN KEY (VENDA_ID) "
                                           "REFERENCES VENDA;\n",
                        "UTF8");
  const TIsqlResult LReplay = LTarget.Replay(LFile);
  ASSERT_EQ(LReplay.ExitCode, 0) << LReplay.Errors.toStdString();
  ASSERT_TRUE(LReplay.Errors.trimmed().isEmpty()) << LReplay.Errors.toStdString();
  auto LCopy = LTarget.Connect("UTF8");
  const QStringList LClient =
      QueryRows(*LCopy, "SELECT NOME, APELIDO, CPF, CPF_NUMERO, EMAIL, CELULAR, NASCIMENTO, NUMERO, OBSERVACAO FROM CLIENTE")
          .value(0)
          .split('|');
  ASSERT_EQ(LClient.size(), 9);
  const QString LName = LClient[0], LCpf = LClient[2], LEmail = LClient[4], LPhone = LClient[5];
  EXPECT_NE(LName, "Antônio Gonçalves Pereira");
  EXPECT_EQ(LClient[1], "");  // vazio: NOT NULL, and nothing in it
  // The CPF: valid, in its punctuation, and the same digits in the BIGINT column.
  EXPECT_TRUE(QRegularExpression("^\\d{3}\\.\\d{3}\\.\\d{3}-\\d{2}$").match(LCpf).hasMatch()) << LCpf.toStdString();
  EXPECT_TRUE(Masking::ValidCpf(LCpf)) << LCpf.toStdString();
  EXPECT_EQ(LClient[3], Masking::DigitsOf(LCpf));
  // The e-mail made of the masked name of its row.
  const QStringList LWords = Masking::AsciiFolded(LName).toLower().split(' ');
  EXPECT_TRUE(QRegularExpression("^" + LWords.first() + "\\." + LWords.last() + "\\d*@example\\.com$").match(LEmail).hasMatch())
      << LEmail.toStdString() << " for " << LName.toStdString();
  // A mobile of a real area code, in the source's shape.
  EXPECT_TRUE(QRegularExpression("^\\((\\d\\d)\\) 9\\d{4}-\\d{4}$").match(LPhone).hasMatch()) << LPhone.toStdString();
  EXPECT_TRUE(Masking::ValidAreaCode(LPhone.mid(1, 2).toInt())) << LPhone.toStdString();
  // The birth date in the same year, another day; the house number with as many digits.
  const QDate LBorn = QDate::fromString(LClient[6], Qt::ISODate);
  EXPECT_EQ(LBorn.year(), 1980) << LClient[6].toStdString();
  EXPECT_NE(LBorn, QDate(1980, 5, 17));
  EXPECT_EQ(LClient[7].size(), 4) << LClient[7].toStdString();
  EXPECT_NE(LClient[7], "1508");
  EXPECT_EQ(LClient[8], "Cliente desde 2019");  // free text with nothing personal stays as it is

  // Inside free text and the XML, each piece is the very value its own column got.
  const QStringList LSale = QueryRows(*LCopy, "SELECT DESCRICAO, XML FROM VENDA").value(0).split('|');
  ASSERT_EQ(LSale.size(), 2);
  EXPECT_EQ(LSale[0], "Entregar a " + LName + ", ligar antes.");
  for (const QString& LPiece : {"<CPF>" + LClient[3] + "</CPF>", "<xNome>" + LName.toUpper() + "</xNome>",
                                "<email>" + LEmail + "</email>", "<fone>" + Masking::DigitsOf(LPhone) + "</fone>"})
    EXPECT_TRUE(LSale[1].contains(LPiece)) << LPiece.toStdString() << " in " << LSale[1].toStdString();
  const QString LCnpj = LSale[1].section("<CNPJ>", 1).section("</CNPJ>", 0, 0);
  EXPECT_TRUE(Masking::ValidCnpj(LCnpj)) << LCnpj.toStdString();
  const QStringList LDelivery =
      QueryRows(*LCopy, "SELECT RECEBEDOR, FONE_RECEBEDOR, COMPROVANTE FROM ENTREGA WHERE ID = 100").value(0).split('|');
  ASSERT_EQ(LDelivery.size(), 3);
  const QRegularExpressionMatch LReceipt =
      QRegularExpression("^Recebido por " + QRegularExpression::escape(LDelivery[0]) +
                         ", CPF (\\d{3}\\.\\d{3}\\.\\d{3}-\\d{2}), em 12/03/2024\\.$")
          .match(LDelivery[2]);
  ASSERT_TRUE(LReceipt.hasMatch()) << LDelivery[2].toStdString();
  EXPECT_TRUE(Masking::ValidCpf(LReceipt.captured(1)));
  EXPECT_TRUE(Masking::ValidAreaCode(LDelivery[1].mid(1, 2).toInt())) << LDelivery[1].toStdString();
  EXPECT_EQ(QueryRows(*LCopy, "SELECT COUNT(*) FROM ENTREGA").value(0), "3");

  // A masked value never equals the real one, however few its choices.
  for (int I = 0; I < 300; ++I) {
    const QByteArray LKey = QByteArray::number(I);
    for (const auto& [LKind, LSource] : {std::pair(TMaskKind::mkTelefone, QString("12")),
                                         std::pair(TMaskKind::mkNumero, QString("7")),
                                         std::pair(TMaskKind::mkTexto, QString("a"))})
      EXPECT_NE(Masking::Generate(LKind, LSource, Masking::Seed(LKey, LKind, LSource), 0).toLower(), LSource);
    EXPECT_NE(Masking::MaskedNumber(TValue::Integer(3), Masking::Seed(LKey, TMaskKind::mkNumero, "3"), 0).AsInteger(), 3);
    // Nor loses its sign: -1 never becomes 0.
    EXPECT_LT(Masking::MaskedNumber(TValue::Integer(-1), Masking::Seed(LKey, TMaskKind::mkNumero, "-1"), 0).AsInteger(), 0);
  }
}

// ---------------------------------------------------------------------------------------
// Suggested rules: used as they are, they mask every column of the document that holds
// personal data, and the run finds nothing left outside them.

TEST_F(TPersonalData, SuggestedRulesUsedAsTheyAreMaskEveryColumnHoldingPersonalData) {
  const QString LDocs = FFolder.filePath("documentos.ini");
  WriteFileBytes(LDocs, "[Venda]\nTabela=VENDA\nChave=ID\nRelacao1=VENDA:ENTREGA:VENDA_ID:ID\n");
  const QString LRulesFile = FFolder.filePath("sugeridas.ini");
  const TRun LSuggest =
      RunCli({"mask-suggest", "--doc", "Venda", "--docs", LDocs, "-o", LRulesFile, "--config", ConfigFile()});
  ASSERT_EQ(LSuggest.ExitCode, 0) << LSuggest.Err.toStdString();
  const QString LRules = QString::fromUtf8(ReadFileBytes(LRulesFile));
  // The kinds, each after the reason; the tables the document reaches through its foreign keys
  // included, others left out; a free text without personal data commented out, with why.
  for (const QString& LLine :
       {QString("\r\nCLIENTE.NOME=nome\r\n"), QString("\r\nCLIENTE.APELIDO=nome\r\n"), QString("\r\nCLIENTE.CPF=cpf\r\n"),
        QString("\r\nCLIENTE.CPF_NUMERO=cpf\r\n"), QString("\r\nCLIENTE.EMAIL=email\r\n"),
        QString("\r\nCLIENTE.CELULAR=telefone\r\n"), QString("\r\nCLIENTE.NASCIMENTO=data\r\n"),
        QString("\r\nCLIENTE.NUMERO=numero\r\n"), QString("\r\nVENDA.DESCRICAO=texto_livre\r\n"),
        QString("\r\nVENDA.XML=texto_livre\r\n"), QString("\r\nENTREGA.RECEBEDOR=nome\r\n"),
        QString("\r\nENTREGA.FONE_RECEBEDOR=telefone\r\n"), QString("\r\nENTREGA.COMPROVANTE=texto_livre\r\n"),
        QString("\r\n;CLIENTE.OBSERVACAO=texto_livre\r\n"),
        QString("; CLIENTE.CPF: nome da coluna (CPF); 1 de 1 valor amostrado e CPF ou CNPJ com digitos validos\r\n"),
        QString("; VENDA.XML: 1 de 1 valor amostrado contem 1 CPF, 1 nome de CLIENTE.NOME, 1 e-mail, 1 telefone, 1 CNPJ\r\n")})
    EXPECT_TRUE(LRules.contains(LLine)) << LLine.trimmed().toStdString() << "\n" << LRules.toStdString();
  EXPECT_FALSE(LRules.contains("FORNECEDOR")) << LRules.toStdString();

  // Used as they are: every value of those columns changed, nothing found outside them, and no
  // real value anywhere in the script.
  QStringList LProgress;
  const QString LFile = FFolder.filePath("venda.sql");
  {
    auto LConnection = GSource->Connect("UTF8");
    ISliceExporterPtr LExporter = Sale(LConnection.get());
    LExporter->Masking(TMaskRules::Load(LRulesFile)->WithStrict(true));
    LExporter->Progress([&LProgress](const QString& aMessage) { LProgress << aMessage; });
    ASSERT_NO_THROW(LExporter->SaveToFile(LFile)) << LProgress.join('\n').toStdString();
  }
  EXPECT_TRUE(Starting(LProgress, "AVISO: dados pessoais").isEmpty()) << LProgress.join('\n').toStdString();
  for (const QString& LColumn : {"CLIENTE.NOME (nome): 1 valor", "CLIENTE.APELIDO (nome): 1 valor",
                                 "CLIENTE.CPF_NUMERO (cpf): 1 valor", "CLIENTE.NASCIMENTO (data): 1 valor",
                                 "CLIENTE.NUMERO (numero): 1 valor", "VENDA.XML (texto_livre): 1 valor",
                                 "ENTREGA.RECEBEDOR (nome): 2 valores", "ENTREGA.COMPROVANTE (texto_livre): 1 valor"})
    EXPECT_EQ(Starting(LProgress, "Mascarada " + LColumn + " alterado").size(), 1)
        << LColumn.toStdString() << "\n" << LProgress.join('\n').toStdString();
  const QByteArray LScript = ReadFileBytes(LFile);
  for (const QString& LReal : {QString("Antônio Gonçalves"), QString("ANTONIO GONCALVES"), QString("Toninho"),
                               QString("529.982.247-25"), QString("52998224725"), QString("antonio.goncalves@real.com.br"),
                               QString("98765-4321"), QString("11987654321"), QString("1980-05-17"),
                               QString("11222333000181"), QString("Maria José da Conceição"),
                               QString("Raimundo Nonato Farias"), QString("111.444.777-35"), QString("3222-1100"),
                               QString("3321-0099")}) {
    EXPECT_FALSE(LScript.contains(LReal.toUtf8())) << LReal.toStdString();
    EXPECT_FALSE(LScript.contains(LReal.toUtf8().toHex().toUpper())) << LReal.toStdString();
  }

  // Named tables: those alone.
  const TRun LTables = RunCli({"mask-suggest", "--table", "entrega", "-o", LRulesFile, "--config", ConfigFile(), "--quiet"});
  ASSERT_EQ(LTables.ExitCode, 0) << LTables.Err.toStdString();
  const QString LDelivery = QString::fromUtf8(ReadFileBytes(LRulesFile));
  EXPECT_TRUE(LDelivery.contains("\r\nENTREGA.RECEBEDOR=nome\r\n")) << LDelivery.toStdString();
  EXPECT_FALSE(LDelivery.contains("CLIENTE")) << LDelivery.toStdString();
  EXPECT_EQ(RunCli({"mask-suggest", "--doc", "Venda", "--table", "VENDA", "-o", LRulesFile}).ExitCode, 2);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------
// Free text keeps every character and byte but its personal pieces, whatever the column's
// character set and the connection's: NONE text travels as its bytes.

TEST(TFreeTextMasking, OnlyThePersonalPiecesChangeWhateverTheColumnsCharacterSet) {
  const QString LSchema = R"SQL(
CREATE TABLE NOTA (
  ID        INTEGER NOT NULL PRIMARY KEY,
  CLIENTE   VARCHAR(60),
  OBS_NONE  VARCHAR(200) CHARACTER SET NONE,
  OBS_1252  VARCHAR(200) CHARACTER SET WIN1252,
  XML_NONE  BLOB SUB_TYPE TEXT CHARACTER SET NONE,
  XML_1252  BLOB SUB_TYPE TEXT CHARACTER SET WIN1252
);
)SQL";
  const QString LPrice = QString::fromUtf8("Preço “promoção” €10");
  const QString LXml = QString::fromUtf8("<xMun>São Paulo</xMun><CPF>52998224725</CPF>"
                                         "<xNome>ANTÔNIO GONÇALVES PEREIRA</xNome><xObs>“ok” €</xObs>");
  const QString LNamed = QString::fromUtf8("Preço “promoção” €10 para Antônio Gonçalves Pereira, café à vista.");
  TTestDatabase LSource("freetext-bytes",
                        LSchema + "INSERT INTO NOTA VALUES (1, 'Antônio Gonçalves Pereira', '" + LPrice + "', '" + LPrice +
                            "', '" + LXml + "', '" + LXml + "');\nINSERT INTO NOTA VALUES (2, 'Antônio Gonçalves Pereira', '" +
                            LNamed + "', '" + LNamed + "', NULL, NULL);\n",
                        "UTF8");
  QTemporaryDir LFolder;
  const QByteArray LRules = "[Mascaramento]\nNOTA.CLIENTE=nome\nNOTA.OBS_NONE=texto_livre\nNOTA.OBS_1252=texto_livre\n"
                            "NOTA.XML_NONE=texto_livre\nNOTA.XML_1252=texto_livre\nChave=equipe\n";
  for (const QString& LCharset : {QString("UTF8"), QString("WIN1252")}) {
    SCOPED_TRACE(LCharset.toStdString());
    const QString LFile = LFolder.filePath("nota-" + LCharset + ".sql");
    {
      auto LConnection = LSource.Connect(LCharset);
      ISliceExporterPtr LExporter = TSliceExporter::New(LConnection.get());
      LExporter->Table("NOTA")->Key("ID", TValue::Integer(1))->AnotherRoot({TValue::Integer(2)});
      LExporter->Masking(TMaskRules::Parse(LRules, "regras.ini"));
      ASSERT_NO_THROW(LExporter->SaveToFile(LFile));
    }
    TTestDatabase LTarget("freetext-bytes-target", LSchema, "UTF8");
    const TIsqlResult LReplay = LTarget.Replay(LFile);
    ASSERT_EQ(LReplay.ExitCode, 0) << LReplay.Errors.toStdString();
    auto LCopy = LTarget.Connect("UTF8");
    const QStringList LRows =
        QueryRows(*LCopy, "SELECT CLIENTE, OBS_NONE, OBS_1252, XML_NONE, XML_1252 FROM NOTA ORDER BY ID");
    ASSERT_EQ(LRows.size(), 2);
    const QStringList LFirst = LRows[0].split('|'), LSecond = LRows[1].split('|');
    ASSERT_EQ(LFirst.size(), 5);
    ASSERT_EQ(LSecond.size(), 5);
    const QString LName = LFirst[0];
    EXPECT_NE(LName, QString::fromUtf8("Antônio Gonçalves Pereira"));
    // Nothing personal: every character as it was, in both sets.
    EXPECT_EQ(LFirst[1], LPrice);
    EXPECT_EQ(LFirst[2], LPrice);
    // The XML: the CPF and the name replaced, the city and the quotes kept.
    for (int I : {3, 4}) {
      const QRegularExpressionMatch LMatch =
          QRegularExpression(QString::fromUtf8("^<xMun>São Paulo</xMun><CPF>(\\d{11})</CPF><xNome>([A-Z ]+)</xNome>"
                                               "<xObs>“ok” €</xObs>$"))
              .match(LFirst[I]);
      ASSERT_TRUE(LMatch.hasMatch()) << LFirst[I].toStdString() << " " << LFirst[I].toUtf8().toHex().toStdString();
      EXPECT_TRUE(Masking::ValidCpf(LMatch.captured(1)));
      EXPECT_NE(LMatch.captured(1), "52998224725");
      EXPECT_EQ(LMatch.captured(2), Masking::AsciiFolded(LName).toUpper());
    }
    // A name inside the text: the name alone replaced, in ASCII where the column is NONE.
    EXPECT_EQ(LSecond[1], QString::fromUtf8("Preço “promoção” €10 para ") + Masking::AsciiFolded(LSecond[0]) +
                              QString::fromUtf8(", café à vista."));
    EXPECT_EQ(LSecond[2], QString::fromUtf8("Preço “promoção” €10 para ") + LSecond[0] + QString::fromUtf8(", café à vista."));
  }
}

}  // namespace

namespace {

// A customer with a full address and a service order whose free text repeats it in capitals,
// with the digits of the CPF, CEP and phone written with and without their punctuation.
const char* const CAddressSchema = R"SQL(
CREATE TABLE CLIENTE (
  ID        INTEGER NOT NULL PRIMARY KEY,
  NOME      VARCHAR(60) NOT NULL,
  CPF       VARCHAR(14),
  ENDERECO  VARCHAR(60),
  NUMERO    VARCHAR(20),
  BAIRRO    VARCHAR(40),
  CIDADE    VARCHAR(40),
  CEP       CHAR(8),
  FONE      VARCHAR(20)
);
CREATE TABLE OS (
  ID          INTEGER NOT NULL PRIMARY KEY,
  CLIENTE_ID  INTEGER NOT NULL REFERENCES CLIENTE,
  DESCRICAO   BLOB SUB_TYPE TEXT
);
)SQL";
const char* const CAddressData = R"SQL(
INSERT INTO CLIENTE VALUES (1, 'Antônio Gonçalves Pereira', '529.982.247-25', 'Rua Augusta', '1508 apto 12', 'Consolação',
  'Ribeirão Preto', '01304001', '(11) 3061-2233');
INSERT INTO OS VALUES (7, 1, 'SERVIÇO NO ESTABELECIMENTO DO TOMADOR – RUA AUGUSTA, 1508, APTO 12, CONSOLAÇÃO, ' ||
  'RIBEIRÃO PRETO/SP, CEP 01304-001. Contato: antonio goncalves pereira, fone 11 3061-2233 ou 3061-2233, ' ||
  'CPF 52998224725. Em caso de atraso, multa de 2%.');
)SQL";

// The order 7 masked by aRules into aFile; the run's messages in aProgress; the error, if any.
QString ExportOrder(const TTestDatabase& aSource, const QByteArray& aRules, const QString& aFile,
                    QStringList* aProgress = nullptr) {
  auto LConnection = aSource.Connect("UTF8");
  ISliceExporterPtr LExporter = TSliceExporter::New(LConnection.get());
  LExporter->Table("OS")->Key("ID", TValue::Integer(7));
  LExporter->Masking(TMaskRules::Parse("[Mascaramento]\n" + aRules + "Chave=equipe\n", "regras.ini"));
  if (aProgress) LExporter->Progress([aProgress](const QString& aMessage) { aProgress->append(aMessage); });
  try {
    LExporter->SaveToFile(aFile);
  } catch (const TCorvaneError& aError) {
    return aError.Message();
  }
  return {};
}

// ---------------------------------------------------------------------------------------
// Free text masked as a reader would read it: every masked column's real value found whatever
// its case, accents and punctuation, replaced by what its column got; the address as one unit.

TEST(TFreeTextMasking, MaskedColumnsAreFoundInFreeTextAsAReaderWouldReadThem) {
  TTestDatabase LSource("freetext-address", QString(CAddressSchema) + CAddressData, "UTF8");
  QTemporaryDir LFolder;
  const QByteArray LRules = "CLIENTE.NOME=nome\nCLIENTE.CPF=cpf\nCLIENTE.ENDERECO=endereco\nCLIENTE.NUMERO=numero\n"
                            "CLIENTE.BAIRRO=texto\nCLIENTE.CEP=numero\nCLIENTE.FONE=telefone\n";
  // Without a rule for the text, the search names what it repeats of each column.
  QStringList LProgress;
  ASSERT_EQ(ExportOrder(LSource, LRules, LFolder.filePath("a.sql"), &LProgress).toStdString(), "");
  const QStringList LFound = Starting(LProgress, "AVISO: dados pessoais fora das regras em OS.DESCRICAO: ");
  ASSERT_EQ(LFound.size(), 1) << LProgress.join('\n').toStdString();
  for (const QString& LPiece : {"endereco de CLIENTE.ENDERECO", "texto de CLIENTE.BAIRRO", "numero de CLIENTE.CEP",
                                "nome de CLIENTE.NOME", "telefone", "CPF"})
    EXPECT_TRUE(LFound[0].contains(LPiece)) << LPiece.toStdString() << "\n" << LFound[0].toStdString();

  // With the text masked: nothing of the customer left, in any case or punctuation; the city
  // stays while no rule masks it.
  for (const bool LCity : {false, true}) {
    SCOPED_TRACE(LCity ? "city masked" : "city kept");
    const QString LFile = LFolder.filePath(LCity ? "c.sql" : "b.sql");
    ASSERT_EQ(ExportOrder(LSource, LRules + "OS.DESCRICAO=texto_livre\n" + (LCity ? "CLIENTE.CIDADE=texto\n" : ""), LFile)
                  .toStdString(),
              "");
    // In the script, as text or as the hexadecimal digits of a BLOB.
    const QByteArray LScript = ReadFileBytes(LFile);
    for (const QString& LReal : {QString("antonio goncalves pereira"), QString("Antônio Gonçalves Pereira"),
                                 QString("RUA AUGUSTA"), QString("1508"), QString::fromUtf8("CONSOLAÇÃO"),
                                 QString("01304-001"), QString("01304001"), QString("3061-2233"), QString("30612233"),
                                 QString("52998224725"), QString("529.982.247-25")}) {
      EXPECT_FALSE(LScript.contains(LReal.toUtf8())) << LReal.toStdString();
      EXPECT_FALSE(LScript.contains(LReal.toUtf8().toHex().toUpper())) << LReal.toStdString();
    }
    EXPECT_EQ(LScript.contains(QString::fromUtf8("RIBEIRÃO PRETO").toUtf8().toHex().toUpper()), !LCity);
    // Each piece is the value its own column got: street, number and complement as one.
    TTestDatabase LTarget("freetext-address-target", CAddressSchema, "UTF8");
    const TIsqlResult LReplay = LTarget.Replay(LFile);
    ASSERT_EQ(LReplay.ExitCode, 0) << LReplay.Errors.toStdString();
    auto LCopy = LTarget.Connect("UTF8");
    const QStringList LClient =
        QueryRows(*LCopy, "SELECT NOME, ENDERECO, NUMERO, BAIRRO, CEP, FONE, CPF FROM CLIENTE").value(0).split('|');
    ASSERT_EQ(LClient.size(), 7);
    const QString LText = QueryRows(*LCopy, "SELECT DESCRICAO FROM OS").value(0);
    const QString LNumber = Masking::DigitsOf(LClient[2]);
    ASSERT_EQ(LNumber.size(), 6) << LClient[2].toStdString();
    const QString LCep = Masking::DigitsOf(LClient[4]);
    const QString LPhone = Masking::DigitsOf(LClient[5]);
    const QString LExpected =
        QString::fromUtf8("SERVIÇO NO ESTABELECIMENTO DO TOMADOR – ") + LClient[1].toUpper() + ", " + LNumber.left(4) +
        ", APTO " + LNumber.mid(4) + ", " + LClient[3].toUpper() + ", " +
        (LCity ? QString() : QString::fromUtf8("RIBEIRÃO PRETO")) + "/SP, CEP " + LCep.left(5) + "-" + LCep.mid(5) +
        ". Contato: " + LClient[0] + ", fone " + LPhone.left(2) + " " + LPhone.mid(2, 4) + "-" + LPhone.mid(6) + " ou " +
        LPhone.mid(2, 4) + "-" + LPhone.mid(6) + ", CPF " + Masking::DigitsOf(LClient[6]) + ". Em caso de atraso, multa de 2%.";
    if (LCity) {  // the city masked as text: its own value, in capitals
      const QString LBefore = LExpected.left(LExpected.indexOf(", /SP") + 2);
      EXPECT_TRUE(LText.startsWith(LBefore)) << LText.toStdString() << "\n" << LBefore.toStdString();
      EXPECT_EQ(LText.mid(LBefore.size()).section("/SP", 0, 0),
                QueryRows(*LCopy, "SELECT CIDADE FROM CLIENTE").value(0).toUpper());
    } else {
      EXPECT_EQ(LText, LExpected);
    }
  }
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------
// The command line tells whoever ships the script: the warning even with --quiet, and an exit
// status of its own; strict runs write nothing.

TEST(TFreeTextMasking, TheCommandLineSaysPersonalDataOutsideTheRulesEvenQuietAndByItsExitStatus) {
  TTestDatabase LSource("freetext-cli", QString(CAddressSchema) + CAddressData, "UTF8");
  QTemporaryDir LFolder;
  const QString LConfig = LFolder.filePath("config.ini");
  WriteFileBytes(LConfig, QString("[Firebird]\r\nUserName=%1\r\nPassword=%2\r\nCharacterSet=UTF8\r\n"
                                  "[SERVER]\r\nSERVER_NAME=localhost\r\n[BANCO]\r\nCAMINHO=%3\r\n")
                              .arg(ServerUser(), ServerPassword(), LSource.Path())
                              .toUtf8());
  const QString LRules = LFolder.filePath("regras.ini");
  const auto LRun = [&](const QByteArray& aRules, const QString& aFile, const QStringList& aMore) {
    WriteFileBytes(LRules, "[Mascaramento]\nCLIENTE.NOME=nome\nCLIENTE.CPF=cpf\nCLIENTE.FONE=telefone\n" + aRules);
    return RunCli(QStringList{"export", "--table", "OS", "--key", "ID=7", "--mask", LRules, "--config", LConfig, "-o",
                              LFolder.filePath(aFile), "--quiet"} +
                  aMore);
  };
  // Found outside the rules: written, said on standard error, exit 3.
  const TRun LFound = LRun("", "found.sql", {});
  EXPECT_EQ(LFound.ExitCode, 3) << LFound.Err.toStdString();
  EXPECT_TRUE(LFound.Err.startsWith("AVISO: dados pessoais fora das regras em OS.DESCRICAO: ")) << LFound.Err.toStdString();
  EXPECT_EQ(LFound.Err.count('\n'), 1) << LFound.Err.toStdString();  // the progress stays hidden
  EXPECT_TRUE(LFound.Out.startsWith("Script gerado em: ")) << LFound.Out.toStdString();
  EXPECT_TRUE(QFileInfo::exists(LFolder.filePath("found.sql")));
  // Nothing outside the rules: quiet and 0.
  const TRun LClean = LRun("CLIENTE.ENDERECO=endereco\nCLIENTE.NUMERO=numero\nCLIENTE.BAIRRO=texto\nCLIENTE.CIDADE=texto\n"
                           "CLIENTE.CEP=numero\nOS.DESCRICAO=texto_livre\n",
                           "clean.sql", {});
  EXPECT_EQ(LClean.ExitCode, 0) << LClean.Err.toStdString();
  EXPECT_EQ(LClean.Err, "");
  // Strict: nothing written, exit 1, even quiet.
  const TRun LStrict = LRun("", "strict.sql", {"--mask-strict"});
  EXPECT_EQ(LStrict.ExitCode, 1) << LStrict.Err.toStdString();
  EXPECT_TRUE(LStrict.Err.contains("ERRO: Dados pessoais fora das regras de mascaramento em OS.DESCRICAO"))
      << LStrict.Err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(LFolder.filePath("strict.sql")));
  // The help documents the status.
  EXPECT_TRUE(RunCli({"--help"}).Out.simplified().contains("3 script mascarado gravado com dados pessoais fora das regras"));
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------
// The script says what was masked: `show`, `show --json` and the model mark the masked columns
// from its header alone, with no rules file anywhere.

TEST(TFreeTextMasking, EveryReaderKnowsTheMaskedColumnsFromTheScriptAlone) {
  TTestDatabase LSource("mask-header", QString(CAddressSchema) + CAddressData, "UTF8");
  QTemporaryDir LFolder;
  const QString LFile = LFolder.filePath("os.sql");
  // The rules exist only in memory: no file of that name anywhere near the script.
  ASSERT_EQ(ExportOrder(LSource, "CLIENTE.NOME=nome\nCLIENTE.CPF=cpf\nOS.DESCRICAO=texto_livre\n", LFile).toStdString(), "");
  ASSERT_FALSE(QFileInfo::exists(LFolder.filePath("regras.ini")));
  const TScriptModel LModel = TScriptModel::ReadFile(LFile);
  EXPECT_TRUE(LModel.MaskedColumnsKnown());
  EXPECT_TRUE(LModel.ColumnMasked("CLIENTE", "NOME"));
  EXPECT_TRUE(LModel.ColumnMasked("OS", "DESCRICAO"));
  EXPECT_FALSE(LModel.ColumnMasked("CLIENTE", "ENDERECO"));

  const TRun LShow = RunCli({"show", LFile});
  ASSERT_EQ(LShow.ExitCode, 0) << LShow.Err.toStdString();
  EXPECT_TRUE(LShow.Out.contains("Mascarado pelas regras de regras.ini: CLIENTE.CPF, CLIENTE.NOME, OS.DESCRICAO\n"))
      << LShow.Out.toStdString();
  EXPECT_FALSE(LShow.Out.contains("nao encontrado"));
  // The phone column no rule names was written as it is: the header and show say so.
  EXPECT_TRUE(LShow.Out.contains("\nMascaramento parcial: dados pessoais fora das regras em CLIENTE.FONE.\n"))
      << LShow.Out.toStdString();
  EXPECT_TRUE(LShow.Out.contains("  NOME [mascarado] = ")) << LShow.Out.toStdString();
  EXPECT_TRUE(LShow.Out.contains("  DESCRICAO [mascarado, texto longo] = ")) << LShow.Out.toStdString();
  EXPECT_TRUE(LShow.Out.contains("  ENDERECO = Rua Augusta")) << LShow.Out.toStdString();

  const TRun LJson = RunCli({"show", "--json", LFile});
  ASSERT_EQ(LJson.ExitCode, 0) << LJson.Err.toStdString();
  QStringList LMarked;
  for (const QString& LLine : LJson.Out.split('\n', Qt::SkipEmptyParts)) {
    const QJsonObject LRecord = QJsonDocument::fromJson(LLine.toUtf8()).object();
    for (const QJsonValue& LColumn : LRecord.value("campos").toArray())
      if (LColumn.toObject().value("mascarado").toBool())
        LMarked << LRecord.value("tabela").toString() + "." + LColumn.toObject().value("nome").toString();
  }
  LMarked.sort();
  EXPECT_EQ(LMarked, QStringList({"CLIENTE.CPF", "CLIENTE.NOME", "OS.DESCRICAO"}));
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------
// People named only in free text: names with or without titles, professional registrations
// and RG numbers are masked, one real name alike in every text, and named by the search.

const char* const CPeopleSchema = R"SQL(
CREATE TABLE OS (
  ID        INTEGER NOT NULL PRIMARY KEY,
  CONTATO   VARCHAR(60),
  DESCRICAO BLOB SUB_TYPE TEXT,
  OBS       VARCHAR(300),
  LAUDO     BLOB SUB_TYPE TEXT CHARACTER SET NONE
);
)SQL";
const char* const CPeopleData = R"SQL(
INSERT INTO OS VALUES (1, 'Maria José da Conceição',
  'Assinado pelo Sr. Antônio Gonçalves em 04/03/2024. Responsável técnica: Eng.ª Agrônoma Lúcia Helena Braga, ' ||
  'CREA-SP 5060123456. Entregue a Maria José da Conceição.',
  'Falar com ANTONIO GONCALVES; RG 12.345.678-9 SSP/SP.', 'Laudo da Dra. Lúcia Helena Braga, OAB/RJ 123.456.');
INSERT INTO OS VALUES (2, NULL, 'Visita do Dr. Antonio Goncalves.', 'Arroz Tio João 5 kg, Rua Maria Antônia, 294.', NULL);
)SQL";

QString ExportPeople(const TTestDatabase& aSource, const QByteArray& aRules, const QString& aFile,
                     QStringList* aProgress = nullptr) {
  auto LConnection = aSource.Connect("UTF8");
  ISliceExporterPtr LExporter = TSliceExporter::New(LConnection.get());
  LExporter->Table("OS")->Key("ID", TValue::Integer(1))->AnotherRoot({TValue::Integer(2)});
  LExporter->Masking(TMaskRules::Parse("[Mascaramento]\nOS.CONTATO=nome\n" + aRules + "Chave=equipe\n", "regras.ini"));
  if (aProgress) LExporter->Progress([aProgress](const QString& aMessage) { aProgress->append(aMessage); });
  try {
    LExporter->SaveToFile(aFile);
  } catch (const TCorvaneError& aError) {
    return aError.Message();
  }
  return {};
}

TEST(TPeopleInFreeText, NamesRegistrationsAndRgsAreMaskedAlikeAndNamedByTheSearch) {
  // What is recognised, piece by piece: the name without its title, the number without its council.
  Masking::TTextScan LScan;
  const auto LPieces = [&LScan](const QString& aText) {
    QStringList LResult;
    for (const Masking::TFound& LFound : LScan.Find(aText))
      LResult << Masking::FoundLabel(LFound.Kind) + ": " + aText.mid(LFound.Start, LFound.Length);
    return LResult;
  };
  EXPECT_EQ(LPieces(QString::fromUtf8("responsável técnico: Eng.ª Agrônoma Lúcia Helena Braga, CREA-SP 5060123456.")),
            QStringList({QString::fromUtf8("nome: Lúcia Helena Braga"), "registro profissional: 5060123456"}));
  EXPECT_EQ(LPieces(QString::fromUtf8("Assinado pelo Sr. Antônio Gonçalves, às 11h40.")),
            QStringList({QString::fromUtf8("nome: Antônio Gonçalves")}));
  EXPECT_EQ(LPieces("Dra. Fernanda Lima, CRM/RJ 52.123456-7; OAB/SP 123.456; CRO-MG 4567; CRN-3 12345"),
            QStringList({"nome: Fernanda Lima", "registro profissional: 52.123456-7", "registro profissional: 123.456",
                         "registro profissional: 4567", "registro profissional: 12345"}));
  EXPECT_EQ(LPieces(QString::fromUtf8("Recebido por JOSÉ CARLOS DE OLIVEIRA, RG 12.345.678-X SSP/SP")),
            QStringList({QString::fromUtf8("nome: JOSÉ CARLOS DE OLIVEIRA"), "RG: 12.345.678-X"}));
  EXPECT_EQ(LPieces(QString::fromUtf8("Maria José da Conceição e Sra. Silva")),
            QStringList({QString::fromUtf8("nome: Maria José da Conceição"), "nome: Silva"}));
  // Places, companies and products named after people stay.
  EXPECT_EQ(LPieces(QString::fromUtf8("Rua Maria Antônia, 294; Farmácia São João; Marília Alimentos Ltda; "
                                      "Arroz Tio João 5 kg; Biscoito Maria 400 g; Edifício Maria Helena")),
            QStringList());

  TTestDatabase LSource("people", QString(CPeopleSchema) + CPeopleData, "UTF8");
  QTemporaryDir LFolder;
  // No rule for the texts: the search names each of them with what it found.
  QStringList LProgress;
  ASSERT_EQ(ExportPeople(LSource, "", LFolder.filePath("a.sql"), &LProgress).toStdString(), "");
  EXPECT_EQ(Starting(LProgress, "AVISO: dados pessoais fora das regras em "),
            QStringList({"AVISO: dados pessoais fora das regras em OS.DESCRICAO: 3 nome, 1 registro profissional, "
                         "1 nome de OS.CONTATO.",
                         "AVISO: dados pessoais fora das regras em OS.OBS: 1 nome, 1 RG.",
                         "AVISO: dados pessoais fora das regras em OS.LAUDO: 1 nome, 1 registro profissional."}))
      << LProgress.join('\n').toStdString();

  // Masked: no name, registration or RG left; the same real name masked alike in every text.
  const QString LFile = LFolder.filePath("b.sql");
  ASSERT_EQ(ExportPeople(LSource, "OS.DESCRICAO=texto_livre\nOS.OBS=texto_livre\nOS.LAUDO=texto_livre\n", LFile).toStdString(),
            "");
  const QByteArray LScript = ReadFileBytes(LFile);
  for (const QString& LReal : {QString::fromUtf8("Antônio Gonçalves"), QString("ANTONIO GONCALVES"),
                               QString("Antonio Goncalves"), QString::fromUtf8("Lúcia Helena Braga"),
                               QString::fromUtf8("Maria José da Conceição"), QString("5060123456"),
                               QString("12.345.678-9"), QString("123.456")}) {
    EXPECT_FALSE(LScript.contains(LReal.toUtf8())) << LReal.toStdString();
    EXPECT_FALSE(LScript.contains(LReal.toUtf8().toHex().toUpper())) << LReal.toStdString();
  }
  TTestDatabase LTarget("people-target", CPeopleSchema, "UTF8");
  const TIsqlResult LReplay = LTarget.Replay(LFile);
  ASSERT_EQ(LReplay.ExitCode, 0) << LReplay.Errors.toStdString();
  auto LCopy = LTarget.Connect("UTF8");
  const QStringList LFirst = QueryRows(*LCopy, "SELECT DESCRICAO, OBS, LAUDO FROM OS WHERE ID = 1").value(0).split('|');
  const QString LSecond = QueryRows(*LCopy, "SELECT DESCRICAO FROM OS WHERE ID = 2").value(0);
  EXPECT_EQ(QueryRows(*LCopy, "SELECT OBS FROM OS WHERE ID = 2").value(0),
            QString::fromUtf8("Arroz Tio João 5 kg, Rua Maria Antônia, 294."));
  ASSERT_EQ(LFirst.size(), 3);
  const QRegularExpressionMatch LText =
      QRegularExpression(QString::fromUtf8("^Assinado pelo Sr\\. (.+) em 04/03/2024\\. Responsável técnica: Eng\\.ª "
                                           "Agrônoma (.+), CREA-SP (\\d{10})\\. Entregue a (.+)\\.$"))
          .match(LFirst[0]);
  ASSERT_TRUE(LText.hasMatch()) << LFirst[0].toStdString();
  const QString LAntonio = Masking::AsciiFolded(LText.captured(1)).toUpper();
  const QString LLucia = Masking::AsciiFolded(LText.captured(2)).toUpper();
  EXPECT_NE(LText.captured(3), "5060123456");
  EXPECT_EQ(LText.captured(4), QueryRows(*LCopy, "SELECT CONTATO FROM OS WHERE ID = 1").value(0));
  EXPECT_EQ(Masking::AsciiFolded(LFirst[1]).section(';', 0, 0), "Falar com " + LAntonio) << LFirst[1].toStdString();
  EXPECT_TRUE(QRegularExpression("; RG \\d\\d\\.\\d{3}\\.\\d{3}-\\d SSP/SP\\.$").match(LFirst[1]).hasMatch())
      << LFirst[1].toStdString();
  EXPECT_EQ(Masking::AsciiFolded(LFirst[2]).toUpper().section(',', 0, 0), "LAUDO DA DRA. " + LLucia)
      << LFirst[2].toStdString();
  EXPECT_EQ(Masking::AsciiFolded(LSecond).toUpper(), "VISITA DO DR. " + LAntonio + ".");
}

}  // namespace
