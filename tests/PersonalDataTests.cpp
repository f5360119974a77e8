// Personal data on a schema of the tests' own: named columns, free text, an XML BLOB, a birth
// date NOT NULL, a CPF stored as BIGINT and a relation without a foreign key. What a masked
// export says it did, what it finds outside the rules, free text masked piece by piece, and the
// rules it suggests, each checked on the script and on its replay with every key enforced.
#include "Corvane.Errors.h"
#include "Corvane.Exporter.h"
#include "Corvane.Masking.h"
#include "Corvane.ScriptReader.h"
#include "TestDatabase.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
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

struct TRun {
  int ExitCode = -1;
  QString Out;
  QString Err;
};

// build/tests/PersonalDataTests -> build/cli/corvane-cli.
TRun RunCli(const QStringList& aArguments) {
  const QString LTests = QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath();
  QProcess LProcess;
  LProcess.start(QDir(LTests).absoluteFilePath("../cli/corvane-cli"), aArguments);
  TRun LRun;
  if (!LProcess.waitForFinished(300000)) return LRun;
  LRun.ExitCode = LProcess.exitStatus() == QProcess::NormalExit ? LProcess.exitCode() : -1;
  LRun.Out = QString::fromUtf8(LProcess.readAllStandardOutput());
  LRun.Err = QString::fromUtf8(LProcess.readAllStandardError());
  return LRun;
}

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
  EXPECT_TRUE(LScript.contains("\r\n-- Dados pessoais mascarados pelas regras de regras.ini com a chave da equipe. "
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
  ASSERT_EQ(LRun.ExitCode, 0) << LRun.Err.toStdString();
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
