/*
 * Drives a server's service manager and attaches to databases to test for them or drop them.
 * TDbService attaches with the user name and password of the connection parameters. Its TImpl
 * starts one action and then queries it again and again: BackupMetadata passes the backup's output
 * to a sink, and Restore feeds the bytes of a source as the server asks for them. Both loops check
 * for a stop before each query, and the query timeout bounds how long a stop can wait.
 * DatabaseExists and DropDatabase attach to the database directly.
 */
#include "Corvane.Service.h"

#include "Corvane.FbClient.h"

#include <QRegularExpression>

#include <cstring>

namespace Corvane {

namespace {

// The blocks of service requests: one-byte tags, texts with two-byte lengths, four-byte numbers.
class TRequest {
public:
  explicit TRequest(char aAction) { FBytes.append(aAction); }
  TRequest& Text(char aTag, const QByteArray& aValue) {
    // A length travels in two bytes, low byte first, so 65,536 bytes or more cannot be expressed.
    // For example, 300 bytes are written as 0x2C 0x01.
    if (aValue.size() > 65535) throw TCorvaneError(QStringLiteral("Valor longo demais para o pedido ao servidor"));
    FBytes.append(aTag);
    FBytes.append(char(aValue.size() & 0xFF));
    FBytes.append(char((aValue.size() >> 8) & 0xFF));
    FBytes.append(aValue);
    return *this;
  }
  TRequest& Number(char aTag, std::uint32_t aValue) {
    FBytes.append(aTag);
    // The value goes in four bytes, low byte first.
    for (int I = 0; I < 4; ++I) FBytes.append(char((aValue >> (8 * I)) & 0xFF));
    return *this;
  }
  const QByteArray& Bytes() const { return FBytes; }

private:
  QByteArray FBytes;
};

// Reads a two-byte length, low byte first, as the answers carry it.
int Word(const char* aData) { return int(std::uint8_t(aData[0])) | (int(std::uint8_t(aData[1])) << 8); }
std::uint32_t Long(const char* aData) {
  std::uint32_t LValue = 0;
  // Builds the value from the highest byte down, so the bytes 01 00 00 00 read as 1.
  for (int I = 3; I >= 0; --I) LValue = (LValue << 8) | std::uint8_t(aData[I]);
  return LValue;
}

// The attachment string of a server's service manager, as the connection's would be its database's.
QByteArray ServiceName(const TDbConnection& aParameters) {
  // Copies every parameter and replaces only Database, so the rest of the attachment string stays
  // that of the connection.
  TDbConnection LService;
  LService.SetParams(aParameters.ParamsText());
  LService.SetParam(QStringLiteral("Database"), QStringLiteral("service_mgr"));
  return LService.AttachmentString().toUtf8();
}

// How long one query of a running service waits on the server for something to say, in
// seconds: a stop is seen at least this often.
constexpr std::uint32_t CQueryTimeout = 1;

}  // namespace

int TServerVersion::OdsMajor() const {
  // Each server writes the structure of its own version, and reads those before it.
  if (Major >= 4) return 13;
  if (Major == 3) return 12;
  if (Major == 2) return 11;
  if (Major == 1) return 10;
  return 0;
}

int TServerVersion::OdsMinor() const {
  if (Major >= 5) return 1;
  if (Major == 2) return Minor >= 5 ? 2 : Minor;
  return 0;
}

struct TDbService::TImpl {
  Fb::TService FHandle;

  // One query of the running service: aSend items given, aAsk items asked for, the answer.
  QByteArray Query(const QByteArray& aSend, const QByteArray& aAsk) {
    // The buffer is a fixed 65,000 bytes, which fits the ushort length. It is returned whole with
    // its unused zero tail, and callers read it by its tags.
    QByteArray LAnswer(65000, '\0');
    Fb::TStatus LStatus;
    Fb::Api().FServiceQuery(LStatus.Get(), FHandle.Ptr(), nullptr, ushort(aSend.size()), aSend.constData(),
                            ushort(aAsk.size()), aAsk.constData(), ushort(LAnswer.size()), LAnswer.data());
    Fb::Check(LStatus);
    return LAnswer;
  }
  void Start(const QByteArray& aRequest) {
    Fb::TStatus LStatus;
    Fb::Api().FServiceStart(LStatus.Get(), FHandle.Ptr(), nullptr, ushort(aRequest.size()), aRequest.constData());
    Fb::Check(LStatus);
  }
};

TDbService::TDbService(const QString& aParameters) : FImpl(std::make_unique<TImpl>()) {
  TDbConnection LParameters;
  LParameters.SetParams(aParameters);
  const Fb::TApi& LApi = Fb::Api();
  QByteArray LBlock;
  LBlock.append(char(isc_spb_version));
  LBlock.append(char(isc_spb_current_version));
  // Empty values are left out. The length is a single byte, hence the limit of 255.
  for (const auto& [LTag, LName] : {std::pair{isc_spb_user_name, "User_Name"}, std::pair{isc_spb_password, "Password"}}) {
    const QByteArray LValue = LParameters.Param(QString::fromLatin1(LName)).toUtf8();
    if (LValue.isEmpty()) continue;
    if (LValue.size() > 255) throw TCorvaneError("Valor longo demais para o bloco de parametros: " + QString::fromLatin1(LName));
    LBlock.append(char(LTag));
    LBlock.append(char(LValue.size()));
    LBlock.append(LValue);
  }
  const QByteArray LName = ServiceName(LParameters);
  Fb::TStatus LStatus;
  LApi.FServiceAttach(LStatus.Get(), ushort(LName.size()), LName.constData(), FImpl->FHandle.Ptr(),
                      ushort(LBlock.size()), LBlock.constData());
  if (LStatus.Failed()) {
    // Clears whatever the failed attach left in the handle, so that the TImpl's destructor does
    // not release it as the exception leaves the constructor.
    FImpl->FHandle.Forget();
    Fb::RaiseStatus(LStatus.FVector);
  }
}

TDbService::~TDbService() = default;

TServerVersion TDbService::ServerVersion() {
  const QByteArray LAnswer = FImpl->Query({}, QByteArray(1, char(isc_info_svc_server_version)));
  TServerVersion LVersion;
  // With any other first tag, Text stays empty, the pattern below cannot match, and Major and
  // Minor are not set here.
  if (std::uint8_t(LAnswer[0]) == isc_info_svc_server_version) {
    const int LLength = Word(LAnswer.constData() + 1);
    LVersion.Text = QString::fromUtf8(LAnswer.constData() + 3, LLength);
  }
  // "LI-V3.0.11.33703 Firebird 3.0": the numbers after the platform's letters.
  const QRegularExpressionMatch LMatch = QRegularExpression(QStringLiteral("-[A-Z](\\d+)\\.(\\d+)")).match(LVersion.Text);
  if (LMatch.hasMatch()) {
    LVersion.Major = LMatch.captured(1).toInt();
    LVersion.Minor = LMatch.captured(2).toInt();
  }
  return LVersion;
}

void TDbService::BackupMetadata(const QString& aDatabase, const std::function<void(QByteArrayView)>& aSink,
                                const TCancellationPtr& aCancellation, const QString& aStopped) {
  // "stdout": the server hands the backup to the client through the queries below.
  FImpl->Start(TRequest(isc_action_svc_backup)
                   .Text(isc_spb_dbname, aDatabase.toUtf8())
                   .Text(isc_spb_bkp_file, QByteArrayLiteral("stdout"))
                   .Number(isc_spb_options, isc_spb_bkp_metadata_only)
                   .Bytes());
  // The timeout item is its tag, a two-byte length of 4, then the seconds in four bytes with the
  // low byte first.
  QByteArray LTimeout;
  LTimeout.append(char(isc_info_svc_timeout));
  LTimeout.append(char(4));
  LTimeout.append(char(0));
  for (int I = 0; I < 4; ++I) LTimeout.append(char((CQueryTimeout >> (8 * I)) & 0xFF));
  const QByteArray LAsk(1, char(isc_info_svc_to_eof));
  for (;;) {
    if (aCancellation) aCancellation->Check(aStopped);
    // The answer is a tag, a two-byte length, the data, and then one more tag.
    const QByteArray LAnswer = FImpl->Query(LTimeout, LAsk);
    const char* LAt = LAnswer.constData();
    if (std::uint8_t(*LAt) != isc_info_svc_to_eof) throw TCorvaneError(QStringLiteral("Resposta inesperada do servidor ao copiar o schema"));
    const int LLength = Word(LAt + 1);
    if (LLength > 0) aSink(QByteArrayView(LAt + 3, LLength));
    // The tag after the data tells an idle moment from the end. A length of 0 followed by a
    // timeout tag means nothing has come yet, and the loop goes on.
    const std::uint8_t LAfter = std::uint8_t(LAt[3 + LLength]);
    // Nothing more and no flag that more may come: the backup has ended.
    if (LLength == 0 && LAfter != isc_info_truncated && LAfter != isc_info_svc_timeout && LAfter != isc_info_data_not_ready)
      break;
  }
}

void TDbService::Restore(const QString& aDatabase, const std::function<QByteArray(qsizetype)>& aSource,
                         const std::function<void(qint64)>& aProgress, const TCancellationPtr& aCancellation,
                         const QString& aStopped) {
  // isc_spb_res_create without isc_spb_res_replace: the server never writes over a database.
  FImpl->Start(TRequest(isc_action_svc_restore)
                   .Text(isc_spb_bkp_file, QByteArrayLiteral("stdin"))
                   .Text(isc_spb_dbname, aDatabase.toUtf8())
                   .Number(isc_spb_options, isc_spb_res_create)
                   .Bytes());
  // Each query asks both how many bytes the server wants and for any text that the restore prints.
  QByteArray LAsk;
  LAsk.append(char(isc_info_svc_stdin));
  LAsk.append(char(isc_info_svc_line));
  qint64 LSent = 0;
  // These are the bytes the server last asked for. At 0 the query sends only the timeout and waits
  // on the server.
  qsizetype LWanted = 0;
  bool LEnded = false;
  for (;;) {
    if (aCancellation) aCancellation->Check(aStopped);
    QByteArray LSend;
    if (LWanted > 0) {
      // The send block's length is a short: a piece at most that large.
      const QByteArray LPiece = LEnded ? QByteArray() : aSource(std::min<qsizetype>(LWanted, 32000));
      if (LPiece.isEmpty()) LEnded = true;
      LSend.append(char(isc_info_svc_line));
      LSend.append(char(LPiece.size() & 0xFF));
      LSend.append(char((LPiece.size() >> 8) & 0xFF));
      LSend.append(LPiece);
      // Progress is given as the total bytes sent so far.
      LSent += LPiece.size();
      if (aProgress && !LPiece.isEmpty()) aProgress(LSent);
    } else {
      LSend.append(char(isc_info_svc_timeout));
      LSend.append(char(4));
      LSend.append(char(0));
      for (int I = 0; I < 4; ++I) LSend.append(char((CQueryTimeout >> (8 * I)) & 0xFF));
    }
    const QByteArray LAnswer = FImpl->Query(LSend, LAsk);
    // LWanted is reset here and read again from this answer. If the server asks for nothing, the
    // next round sends only the timeout.
    LWanted = 0;
    bool LMore = false;
    // The walk stops at isc_info_end. A stdin item carries four bytes with the count wanted, and a
    // line item carries two length bytes and text that is skipped.
    for (const char* LAt = LAnswer.constData(); LAt < LAnswer.constData() + LAnswer.size();) {
      const std::uint8_t LTag = std::uint8_t(*LAt++);
      if (LTag == isc_info_end) break;
      if (LTag == isc_info_svc_stdin) {
        LWanted = qsizetype(Long(LAt));
        LAt += 4;
      } else if (LTag == isc_info_svc_line) {
        const int LLength = Word(LAt);
        LAt += 2 + LLength;
        if (LLength > 0) LMore = true;
      } else if (LTag == isc_info_truncated || LTag == isc_info_svc_timeout || LTag == isc_info_data_not_ready) {
        // Printed text, a timeout or a truncated answer each mean that the restore is still
        // running.
        LMore = true;
      } else {
        throw TCorvaneError(QStringLiteral("Resposta inesperada do servidor ao criar o banco"));
      }
    }
    // The loop ends only when the server neither asks for input nor signals that more may come.
    if (LWanted == 0 && !LMore) break;
  }
}

namespace {

void AttachTo(const QString& aParameters, Fb::TAttachment& aHandle) {
  TDbConnection LConnection;
  LConnection.SetParams(aParameters);
  LConnection.SetParam(QStringLiteral("CharacterSet"), QString());
  const QByteArray LBlock = Fb::AttachmentParameterBlock(LConnection);
  const QByteArray LName = LConnection.AttachmentString().toUtf8();
  Fb::TStatus LStatus;
  Fb::Api().FAttachDatabase(LStatus.Get(), short(LName.size()), LName.constData(), aHandle.Ptr(), short(LBlock.size()),
                            LBlock.constData());
  if (LStatus.Failed()) {
    aHandle.Forget();
    Fb::RaiseStatus(LStatus.FVector);
  }
}

}  // namespace

bool DatabaseExists(const QString& aParameters) {
  Fb::TAttachment LHandle;
  try {
    AttachTo(aParameters, LHandle);
  } catch (const TDatabaseError& aError) {
    // Only an open failure counts as absent: the open-error code, or a general I/O error whose
    // message mentions "open". Any other error is rethrown.
    if (aError.Codes().contains(isc_io_open_err) || (aError.Codes().contains(isc_io_error) && aError.Message().contains("open")))
      return false;
    throw;
  }
  return true;
}

void DropDatabase(const QString& aParameters) {
  Fb::TAttachment LHandle;
  AttachTo(aParameters, LHandle);
  Fb::TStatus LStatus;
  // If the drop fails, Check throws while LHandle still holds the attachment, and its destructor
  // releases it.
  Fb::Api().FDropDatabase(LStatus.Get(), LHandle.Ptr());
  Fb::Check(LStatus);
  LHandle.Forget();  // a dropped database leaves no attachment to release
}

}  // namespace Corvane
