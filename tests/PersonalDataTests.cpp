// Personal data on a schema of the tests' own: named columns, free text, an XML BLOB, a birth
// date NOT NULL, a CPF stored as BIGINT and a relation without a foreign key. What a masked
// export says it did, what it finds outside the rules, free text masked piece by piece, and the
// rules it suggests, each checked on the script and on its replay with every key enforced.
#include "Corvane.Errors.h"
#include "Corvane.Exporter.h"
#include "Corvane.Masking.h"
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

}  // namespace
