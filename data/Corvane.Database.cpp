// The attachment to a database and its transactions. The statement lives in
// Corvane.Statement.cpp, its parameter binding in Corvane.Binding.cpp, its value decoding in
// Corvane.Decoding.cpp and the parsing of named parameters in Corvane.NamedSql.cpp.
#include "Corvane.Database.h"

#include "Corvane.DatabaseInternal.h"

namespace Corvane {

using Db::ConnectionNotOpen;
using Db::IQueryLink;

TDbConnection::TDbConnection() : FImpl(std::make_unique<TImpl>()) {}

// Leaves the cancellation before detaching, so a stop request from another thread no longer
// reaches this connection while its attachment goes away.
TDbConnection::~TDbConnection() {
  if (FImpl->FCancellation) FImpl->FCancellation->Leave(this);
  FImpl->CloseQuietly();
  // Queries outliving their connection must not touch it again.
  for (IQueryLink* LQuery : FImpl->FQueries) LQuery->ConnectionGone();
  FImpl->FQueries.clear();
}

// CR LF and lone CR are first turned into LF. A line with no '=', or one that starts with '=', is
// skipped. The value is everything after the first '=', so "Password=a=b" sets Password to "a=b".
void TDbConnection::SetParams(const QString& aText) {
  FImpl->FParams.clear();
  QString LText = aText;
  LText.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  const QStringList LLines = LText.split(QLatin1Char('\n'));
  for (const QString& LLine : LLines) {
    const qsizetype LEqual = LLine.indexOf(QLatin1Char('='));
    if (LEqual <= 0) continue;
    FImpl->SetParam(LLine.left(LEqual), LLine.mid(LEqual + 1));
  }
}

// Writes the Name=Value form that SetParams reads back, so one connection's text can rebuild
// another's parameters (as OpenSource does with aParameters).
QString TDbConnection::ParamsText() const {
  QString LText;
  for (const auto& LParam : FImpl->FParams) LText += LParam.first + QLatin1Char('=') + LParam.second + QLatin1String("\r\n");
  return LText;
}

QString TDbConnection::Param(const QString& aName) const { return FImpl->Param(aName); }
void TDbConnection::SetParam(const QString& aName, const QString& aValue) { FImpl->SetParam(aName, aValue); }

void TDbConnection::SetLoginPrompt(bool aValue) { FImpl->FLoginPrompt = aValue; }
bool TDbConnection::LoginPrompt() const { return FImpl->FLoginPrompt; }
void TDbConnection::SetSilent(bool aValue) { FImpl->FSilent = aValue; }
bool TDbConnection::Silent() const { return FImpl->FSilent; }
void TDbConnection::SetReadOnly(bool aValue) { FImpl->FReadOnly = aValue; }
bool TDbConnection::ReadOnly() const { return FImpl->FReadOnly; }
void TDbConnection::SetIsolation(TIsolation aValue) { FImpl->FIsolation = aValue; }
TIsolation TDbConnection::Isolation() const { return FImpl->FIsolation; }

// NETBEUI gives \\server\path. Any other protocol with a server gives server:path, and no server
// (embedded, or an empty Server) gives the path alone. Server "db/3051" with Database
// "/data/x.fdb" gives "db/3051:/data/x.fdb".
QString TDbConnection::AttachmentString() const {
  const QString LProtocol = Param("Protocol").trimmed();
  const QString LServer = Param("Server").trimmed();
  const QString LDatabase = Param("Database");
  if (LProtocol.compare(QLatin1String("NETBEUI"), Qt::CaseInsensitive) == 0)
    return QLatin1String("\\\\") + LServer + QLatin1Char('\\') + LDatabase;
  if (!LServer.isEmpty()) return LServer + QLatin1Char(':') + LDatabase;
  return LDatabase;
}

namespace Fb {

QByteArray AttachmentParameterBlock(const TDbConnection& aConnection) {
  // Every text in UTF-8, as utf8_filename declares. A line with an empty value does not
  // exist, so an empty Param means the line is absent.
  TParameterBlock LBlock(isc_dpb_version1);
  const QString LUser = aConnection.Param("User_Name");
  if (!LUser.isEmpty()) LBlock.AddString(isc_dpb_user_name, LUser.toUtf8(), QStringLiteral("User_Name"));
  const QString LPassword = aConnection.Param("Password");
  if (!LPassword.isEmpty()) LBlock.AddString(isc_dpb_password, LPassword.toUtf8(), QStringLiteral("Password"));
  const QString LCharacterSet = aConnection.Param("CharacterSet").trimmed();
  // A CharacterSet of NONE sets no lc_ctype, just like an absent one.
  if (!LCharacterSet.isEmpty() && LCharacterSet.compare(QLatin1String("NONE"), Qt::CaseInsensitive) != 0)
    LBlock.AddString(isc_dpb_lc_ctype, LCharacterSet.toUtf8(), QStringLiteral("CharacterSet"));
  // SQL dialect 3 is always requested, whatever the parameters say.
  LBlock.AddInteger(isc_dpb_sql_dialect, SQL_DIALECT_V6);
  LBlock.AddFlag(isc_dpb_utf8_filename);
  // Compressed traffic (zlib on both ends), asked of the client library for this attachment.
  if (aConnection.Param("WireCompression").trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
    LBlock.AddString(isc_dpb_config, QByteArrayLiteral("WireCompression=true"), QStringLiteral("WireCompression"));
  return LBlock.Bytes();
}

// Order is access mode, isolation, then nowait, so a lock conflict fails at once instead of
// waiting. Snapshot maps to concurrency and serializable to consistency. Read committed adds
// rec_version, which reads the latest committed version of a row instead of waiting on an
// uncommitted one.
QByteArray TransactionParameterBlock(bool aReadOnly, TIsolation aIsolation) {
  TParameterBlock LBlock(isc_tpb_version3);
  LBlock.AddTag(aReadOnly ? isc_tpb_read : isc_tpb_write);
  switch (aIsolation) {
    case TIsolation::tiSnapshot: LBlock.AddTag(isc_tpb_concurrency); break;
    case TIsolation::tiSerializable: LBlock.AddTag(isc_tpb_consistency); break;
    case TIsolation::tiReadCommitted:
      LBlock.AddTag(isc_tpb_read_committed);
      LBlock.AddTag(isc_tpb_rec_version);
      break;
  }
  LBlock.AddTag(isc_tpb_nowait);
  return LBlock.Bytes();
}

}  // namespace Fb

// Every check that can fail runs before the attach call: driver, parameter block, length and
// encodings. The connection's state changes only after the server accepts, so a failed Open leaves
// it closed as before.
void TDbConnection::Open() {
  if (IsOpen()) return;
  const QString LDriver = Param("DriverID").trimmed();
  // An empty DriverID is taken as Firebird.
  if (!LDriver.isEmpty() && LDriver.compare(QLatin1String("FB"), Qt::CaseInsensitive) != 0)
    throw TCorvaneError("Driver de banco de dados nao suportado: " + LDriver);
  const Fb::TApi& LApi = Fb::Api();
  const QByteArray LBlock = Fb::AttachmentParameterBlock(*this);
  const QByteArray LAttachment = AttachmentString().toUtf8();
  // The length goes to the API as a short, hence the limit of 32767 UTF-8 bytes.
  if (LAttachment.size() > 32767) throw TCorvaneError(QStringLiteral("Caminho do banco de dados longo demais"));

  const QString LCharacterSet = Param("CharacterSet").trimmed().toUpper();
  auto LUtf8 = TTextEncoding::ForCharacterSet(QStringLiteral("UTF8"));
  auto LSingleByte = TTextEncoding::ForCharacterSet(SingleByteDecodingSet(LCharacterSet));

  Fb::TAttachment LHandle;
  Fb::TStatus LStatus;
  LApi.FAttachDatabase(LStatus.Get(), short(LAttachment.size()), LAttachment.constData(), LHandle.Ptr(),
                       short(LBlock.size()), LBlock.constData());
  if (LStatus.Failed()) {
    LHandle.Forget();  // a refused attachment hands out no handle
    Fb::RaiseStatus(LStatus.FVector);
  }
  FImpl->FAttachment = std::move(LHandle);
  // Zero forces LongestName to ask the server again, since a new Open may attach to another
  // database with other parameters.
  FImpl->FLongestName = 0;
  // Both flags come from the upper-cased name, so "utf8" and "UTF8" agree. UNICODE_FSS also counts
  // as UTF-8.
  FImpl->FUtf8Connection = LCharacterSet == QLatin1String("UTF8") || LCharacterSet == QLatin1String("UNICODE_FSS");
  FImpl->FHasCharacterSet = !LCharacterSet.isEmpty() && LCharacterSet != QLatin1String("NONE");
  FImpl->FUtf8 = std::move(LUtf8);
  FImpl->FSingleByte = std::move(LSingleByte);
  // Joins only once attached; SetCancellation likewise joins only an open connection.
  if (FImpl->FCancellation) FImpl->FCancellation->Join(this);
}

QString TDbConnection::DatabaseIdentity() const {
  if (!IsOpen()) throw TCorvaneError(QStringLiteral("Conexao fechada"));
  const char LItems[] = {isc_info_db_id, isc_info_creation_date, isc_info_end};
  char LBuffer[1024] = {};
  Fb::TStatus LStatus;
  Fb::TAttachment& LAttachment = FImpl->FAttachment;
  Fb::Api().FDatabaseInfo(LStatus.Get(), LAttachment.Ptr(), short(sizeof(LItems)), LItems, short(sizeof(LBuffer)),
                          LBuffer);
  if (LStatus.Failed()) Fb::RaiseStatus(LStatus.FVector);
  QStringList LParts;
  const unsigned char* LAt = reinterpret_cast<const unsigned char*>(LBuffer);
  const unsigned char* LEnd = LAt + sizeof(LBuffer);
  // The reply is a run of items, each a tag byte, a two-byte little-endian length and its data.
  // Parsing stops at the end tag, at a truncation tag, or at an item that would run past the
  // buffer.
  while (LAt + 3 <= LEnd && *LAt != isc_info_end && *LAt != isc_info_truncated) {
    const unsigned char LItem = *LAt;
    const int LLength = LAt[1] | (LAt[2] << 8);
    const unsigned char* LData = LAt + 3;
    if (LData + LLength > LEnd) break;
    if (LItem == isc_info_db_id && LLength > 0) {
      // A count of strings, each after its length: the file name, then the site name.
      const unsigned char* LString = LData + 1;
      for (int LIndex = 0; LIndex < LData[0] && LString < LData + LLength; ++LIndex) {
        // Clamps each string to the bytes left in the item, so a length byte larger than the item
        // cannot read past it.
        const int LSize = std::min<int>(*LString, int(LData + LLength - LString - 1));
        LParts << QString::fromUtf8(reinterpret_cast<const char*>(LString + 1), LSize);
        LString += 1 + LSize;
      }
    } else if (LItem == isc_info_creation_date) {
      // The creation date is kept as the hexadecimal of its raw bytes, not decoded: bytes 0x01
      // 0xAB give "01ab".
      LParts << QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(LData), LLength).toHex());
    }
    LAt = LData + LLength;
  }
  if (LParts.isEmpty()) throw TCorvaneError(QStringLiteral("O servidor nao identificou o banco de dados"));
  // Parts are joined in the order the server sent them, for example file|site|hexdate.
  return LParts.join(u'|');
}

// Unlike the destructor, this keeps the queries linked to the connection, so they can re-prepare
// after a later Open.
void TDbConnection::Close() {
  if (FImpl->FCancellation) FImpl->FCancellation->Leave(this);
  FImpl->CloseQuietly();
}

// Setting the same pointer again does nothing, so the connection never leaves and rejoins one
// cancellation. A closed connection joins the new cancellation only when Open succeeds.
void TDbConnection::SetCancellation(const TCancellationPtr& aCancellation) {
  if (FImpl->FCancellation == aCancellation) return;
  if (FImpl->FCancellation) FImpl->FCancellation->Leave(this);
  FImpl->FCancellation = aCancellation;
  if (FImpl->FCancellation && IsOpen()) FImpl->FCancellation->Join(this);
}

const TCancellationPtr& TDbConnection::Cancellation() const { return FImpl->FCancellation; }

void TDbConnection::CancelOperation() noexcept {
  // With no attachment, no server call can be in flight, and the gate is left alone.
  if (!FImpl->FAttachment.Valid()) return;
  // Raise: the call in flight fails and the attachment stays usable. Nothing in flight, or a
  // call that may not be cancelled: the run sees the request at its next check.
  FImpl->FGate.Cancel(FImpl->FAttachment.Ptr());
}

bool TDbConnection::IsOpen() const { return FImpl->FAttachment.Valid(); }

// Zero means not read yet; Open resets it to zero. The query runs in the current transaction,
// which TDbQuery::Open needs. A missing row or a NULL counts as 31. Above 31, the character count
// is multiplied by four UTF-8 bytes: 63 gives 252, while 31 or fewer gives 31.
int TDbConnection::LongestName() {
  if (FImpl->FLongestName == 0) {
    TDbQuery LQuery(*this);
    LQuery.SetSQL(QStringLiteral("SELECT RDB$CHARACTER_LENGTH FROM RDB$FIELDS WHERE RDB$FIELD_NAME = 'RDB$RELATION_NAME'"));
    LQuery.Open();
    const int LCharacters = LQuery.Eof() || LQuery.Field(0).IsNull() ? 31 : int(LQuery.Field(0).Value().AsInteger());
    FImpl->FLongestName = LCharacters > 31 ? 4 * LCharacters : 31;
  }
  return FImpl->FLongestName;
}

bool TDbConnection::InTransaction() const { return FImpl->FTransaction.Valid(); }

void TDbConnection::StartTransaction() {
  if (!IsOpen()) throw TCorvaneError(ConnectionNotOpen());
  if (InTransaction()) throw TCorvaneError(QStringLiteral("Ja existe uma transacao ativa"));
  const Fb::TApi& LApi = Fb::Api();
  const QByteArray LBytes = Fb::TransactionParameterBlock(FImpl->FReadOnly, FImpl->FIsolation);
  Fb::TTransaction LHandle;
  Fb::TStatus LStatus;
  // The server call runs while a TCall on FGate is in scope, the gate that CancelOperation
  // signals; Rollback and Commit do the same.
  const Fb::TCallGate::TCall LCall(FImpl->FGate, false);
  LApi.FStartTransaction(LStatus.Get(), LHandle.Ptr(), short(1), FImpl->FAttachment.Ptr(), short(LBytes.size()),
                         LBytes.constData());
  if (LStatus.Failed()) {
    // A refused start hands out no handle, so it is forgotten rather than released.
    LHandle.Forget();
    Fb::RaiseStatus(LStatus.FVector);
  }
  FImpl->FTransaction = std::move(LHandle);
}

void TDbConnection::Rollback() {
  if (!InTransaction()) return;
  // Cursors of the queries are closed first. The TCall covers only the server call, so the error
  // handling below runs outside it.
  FImpl->EndTransactionOfQueries();
  const Fb::TApi& LApi = Fb::Api();
  Fb::TStatus LStatus;
  {
    const Fb::TCallGate::TCall LCall(FImpl->FGate, false);
    LApi.FRollbackTransaction(LStatus.Get(), FImpl->FTransaction.Ptr());
  }
  if (LStatus.Failed()) {
    // The transaction is unusable either way; report the failure but do not stay stuck in it.
    const QString LMessage = Fb::StatusText(LStatus.FVector);
    FImpl->FTransaction.Reset();
    throw TCorvaneError(LMessage);
  }
  FImpl->FTransaction.Forget();
}

void TDbConnection::Commit() {
  if (!InTransaction()) throw TCorvaneError(QStringLiteral("Nenhuma transacao ativa"));
  // Unlike Rollback, committing with no transaction is an error.
  FImpl->EndTransactionOfQueries();
  Fb::TStatus LStatus;
  {
    const Fb::TCallGate::TCall LCall(FImpl->FGate, false);
    Fb::Api().FCommitTransaction(LStatus.Get(), FImpl->FTransaction.Ptr());
  }
  // Check raises before Forget, so after a failed commit the handle stays and InTransaction is
  // still true for the caller's rollback.
  Fb::Check(LStatus);
  FImpl->FTransaction.Forget();
}

}  // namespace Corvane
