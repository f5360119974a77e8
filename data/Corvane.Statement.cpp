// The statement of a query: prepared once per text, executed with its bound parameters and
// fetched row by row; the rows and fields it hands out and the reader of deferred BLOBs.
#include "Corvane.DatabaseInternal.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace Corvane {

using Db::TColumn;
using Db::TParamType;

// Opens the BLOB by its identifier, reads it segment by segment into one growing array, then
// closes it. For a 40000-byte BLOB, the first read fills 32768 bytes and the second fills 7232.
// The third returns isc_segstr_eof with nothing read.
QByteArray Db::ReadBlobContent(Fb::TCallGate& aGate, FB_API_HANDLE* aAttachment, FB_API_HANDLE* aTransaction,
                               ISC_QUAD aId) {
  const Fb::TApi& LApi = Fb::Api();
  // The second argument false marks the call as not cancellable, as Open's choice of that flag
  // shows.
  const Fb::TCallGate::TCall LCall(aGate, false);
  Fb::TBlob LBlob;
  Fb::TStatus LStatus;
  // On a failed open the handle is forgotten before the status is raised, since nothing was opened
  // to close.
  LApi.FOpenBlob2(LStatus.Get(), aAttachment, aTransaction, LBlob.Ptr(), &aId, 0, nullptr);
  if (LStatus.Failed()) {
    LBlob.Forget();
    Fb::RaiseStatus(LStatus.FVector);
  }
  QByteArray LContent;
  // The chunk must fit the unsigned short length that the segment call takes.
  constexpr unsigned short CChunk = 32768;
  for (;;) {
    const qsizetype LOld = LContent.size();
    // The array grows by a whole chunk before each read and is cut back to the bytes actually
    // read.
    LContent.resize(LOld + CChunk);
    unsigned short LRead = 0;
    const ISC_STATUS LResult = LApi.FGetSegment(LStatus.Get(), LBlob.Ptr(), &LRead, CChunk, LContent.data() + LOld);
    LContent.resize(LOld + LRead);
    if (LResult == isc_segstr_eof) break;
    // isc_segment means the segment was longer than the room given, and the rest comes on the next
    // call. Any other nonzero result is an error.
    if (LResult != 0 && LResult != isc_segment) Fb::RaiseStatus(LStatus.FVector);
  }
  LApi.FCloseBlob(LStatus.Get(), LBlob.Ptr());
  Fb::Check(LStatus);
  // Forgotten only after a successful close, so the handle is not released twice.
  LBlob.Forget();
  return LContent;
}

// ---------------------------------------------------------------------------------------
// The statement

TDbQuery::TImpl::~TImpl() {
  // Unregisters from the connection's list of queries, where the constructor put it.
  if (FConnection) {
    auto& LQueries = FConnection->FQueries;
    LQueries.erase(std::remove(LQueries.begin(), LQueries.end(), this), LQueries.end());
  }
  // FStatement's own destructor drops the statement while the attachment still exists.
}

// Only the cursor ends with the transaction. The statement stays prepared for the next Open.
void TDbQuery::TImpl::TransactionEnding() noexcept { CloseCursorQuietly(); }

// The statement belongs to the attachment, so it is dropped, and FPrepared false makes the next
// Open prepare again.
void TDbQuery::TImpl::Detaching() noexcept {
  CloseCursorQuietly();
  FStatement.Reset();
  FPrepared = false;
}

// Nothing is left to free the statement on, so its handle is only forgotten. Connection() throws
// from now on.
void TDbQuery::TImpl::ConnectionGone() noexcept {
  FConnection = nullptr;
  FStatement.Forget();
  FPrepared = false;
}

// Frees only the cursor (DSQL_close) and ignores the status, so it can run from noexcept paths.
// The gate is entered only while a connection still exists.
void TDbQuery::TImpl::CloseCursorQuietly() noexcept {
  if (FCursorOpen && FStatement.Valid() && Fb::Loaded()) {
    Fb::TStatus LStatus;
    std::optional<Fb::TCallGate::TCall> LCall;
    if (FConnection) LCall.emplace(FConnection->FGate, false);
    Fb::Api().FFreeStatement(LStatus.Get(), FStatement.Ptr(), DSQL_close);
  }
  FCursorOpen = false;
  FOpen = false;
  FSingleRow = false;
  // FEof true keeps Eof reporting the end once the query is closed.
  FEof = true;
}

void TDbQuery::TImpl::DropStatement() noexcept {
  CloseCursorQuietly();
  FStatement.Reset();
  FPrepared = false;
}

// Throws first when the connection was released, then when it is not attached.
TDbConnection::TImpl& TDbQuery::TImpl::Connection() {
  if (!FConnection) throw TCorvaneError(QStringLiteral("A conexao desta consulta foi liberada"));
  if (!FConnection->FAttachment.Valid()) throw TCorvaneError(Db::ConnectionNotOpen());
  return *FConnection;
}

// Parameter names match case-insensitively through the upper-cased key. An unknown name gives -1.
int TDbQuery::TImpl::ParamIndex(const QString& aName) const { return FParamIndex.value(aName.toUpper(), -1); }

QString TDbQuery::TImpl::DecodeName(const char* aName, short aLength) const {
  // XSQLVAR name fields hold at most 31 bytes, so longer lengths are clamped and negative ones
  // give an empty name.
  const int LLength = std::clamp<int>(aLength, 0, 31);
  const QByteArray LBytes(aName, LLength);
  return FConnection->ConnectionEncoding().Decode(LBytes);
}

// Asks for the described columns as an information buffer and rebuilds their untruncated names.
// Each item is a tag, then a two-byte little-endian length, then its data. isc_info_sql_sqlda_seq
// starts a column, numbered from 1. An alias that is not empty wins over the field name. Columns
// the buffer never reaches stay empty, and the caller keeps the XSQLVAR name for them.
QStringList TDbQuery::TImpl::WholeNames(int aCount) {
  const char LItems[] = {isc_info_sql_select, isc_info_sql_describe_vars, isc_info_sql_sqlda_seq,
                         isc_info_sql_field,  isc_info_sql_alias,         isc_info_sql_describe_end};
  QByteArray LBuffer(32767, '\0');
  Fb::TStatus LStatus;
  {
    const Fb::TCallGate::TCall LCall(FConnection->FGate, false);
    Fb::Api().FSqlInfo(LStatus.Get(), FStatement.Ptr(), short(sizeof LItems), LItems, short(LBuffer.size()),
                       LBuffer.data());
  }
  Fb::Check(LStatus);
  QStringList LNames(aCount);
  const auto LByte = [&](int aAt) { return int(static_cast<unsigned char>(LBuffer[aAt])); };
  int LIndex = -1;
  QString LField;
  for (int LAt = 0; LAt < LBuffer.size();) {
    const int LTag = LByte(LAt++);
    if (LTag == isc_info_end || LTag == isc_info_truncated) break;
    // These two tags carry no length or data.
    if (LTag == isc_info_sql_select || LTag == isc_info_sql_describe_end) continue;
    if (LAt + 2 > LBuffer.size()) break;
    const int LLength = LByte(LAt) | (LByte(LAt + 1) << 8);
    LAt += 2;
    if (LAt + LLength > LBuffer.size()) break;
    const char* LData = LBuffer.constData() + LAt;
    LAt += LLength;
    if (LTag == isc_info_sql_sqlda_seq) {
      int LSeq = 0;  // little-endian, as every number of an information buffer
      // Bytes are taken from the highest down. For data 03 00 00 00, LSeq becomes 3, so LIndex is
      // 2.
      for (int I = std::min(LLength, 4) - 1; I >= 0; --I) LSeq = (LSeq << 8) | LByte(LAt - LLength + I);
      LIndex = LSeq - 1;
      LField.clear();
    } else if (LIndex >= 0 && LIndex < aCount && (LTag == isc_info_sql_field || LTag == isc_info_sql_alias)) {
      const QString LName = FConnection->ConnectionEncoding().Decode(QByteArray(LData, LLength));
      if (LTag == isc_info_sql_field) LField = LName;
      LNames[LIndex] = LTag == isc_info_sql_alias && !LName.isEmpty() ? LName : LField;
    }
  }
  return LNames;
}

// Starts with room for 32 columns. When the server reports more, the descriptor grows to the
// reported count and is described again. For 40 columns, the second call fills all 40.
void TDbQuery::TImpl::Describe(bool aInput, Fb::TSqlda& aSqlda) {
  const Fb::TApi& LApi = Fb::Api();
  auto LDescribe = [&] {
    Fb::TStatus LStatus;
    const Fb::TCallGate::TCall LCall(FConnection->FGate, false);
    if (aInput)
      LApi.FDescribeBind(LStatus.Get(), FStatement.Ptr(), SQLDA_VERSION1, aSqlda.Get());
    else
      LApi.FDescribe(LStatus.Get(), FStatement.Ptr(), SQLDA_VERSION1, aSqlda.Get());
    Fb::Check(LStatus);
  };
  if (aSqlda.Capacity() < 32) aSqlda.Resize(32);
  LDescribe();
  if (aSqlda.Count() > aSqlda.Capacity()) {
    aSqlda.Resize(aSqlda.Count());
    LDescribe();
  }
}

// Reads the statement type as a little-endian number after its tag and two-byte length. It returns
// 0 when the first tag is not the type.
int TDbQuery::TImpl::StatementType() {
  const char LItems[] = {isc_info_sql_stmt_type};
  char LBuffer[16] = {};
  Fb::TStatus LStatus;
  const Fb::TCallGate::TCall LCall(FConnection->FGate, false);
  Fb::Api().FSqlInfo(LStatus.Get(), FStatement.Ptr(), short(sizeof LItems), LItems, short(sizeof LBuffer), LBuffer);
  Fb::Check(LStatus);
  if (LBuffer[0] != isc_info_sql_stmt_type) return 0;
  const int LLength = int(static_cast<unsigned char>(LBuffer[1])) | (int(static_cast<unsigned char>(LBuffer[2])) << 8);
  int LValue = 0;
  for (int I = 0; I < LLength && I < 4; ++I) LValue |= int(static_cast<unsigned char>(LBuffer[3 + I])) << (8 * I);
  return LValue;
}

// Encodes the text, allocates the statement when needed, prepares it, then builds columns, fields
// and parameter types from the output and input descriptions. Any failure drops the statement, so
// the next Open starts from nothing.
void TDbQuery::TImpl::Prepare() {
  TDbConnection::TImpl& LConnection = Connection();
  const Fb::TApi& LApi = Fb::Api();
  QByteArray LText;
  if (!LConnection.ConnectionEncoding().TryEncode(FParsed.Positional, LText))
    throw TCorvaneError(QStringLiteral("Texto SQL com caracteres fora do conjunto de caracteres da conexao"));
  try {
    // Allocating and preparing send the statement's text, however long.
    const Fb::TCallGate::TCall LCall(LConnection.FGate, false);
    if (!FStatement.Valid()) {
      Fb::TStatus LStatus;
      LApi.FAllocateStatement(LStatus.Get(), LConnection.FAttachment.Ptr(), FStatement.Ptr());
      if (LStatus.Failed()) {
        FStatement.Forget();
        Fb::RaiseStatus(LStatus.FVector);
      }
    }
    {
      // Length 0 tells the client the text ends at its NUL: texts beyond 64 KB must not
      // be cut by the short length argument.
      const unsigned short LLength = LText.size() > 65535 ? 0 : static_cast<unsigned short>(LText.size());
      Fb::TStatus LStatus;
      LApi.FPrepare(LStatus.Get(), LConnection.FTransaction.Ptr(), FStatement.Ptr(), LLength, LText.constData(),
                    SQL_DIALECT_V6, nullptr);
      Fb::Check(LStatus);
    }
    const int LType = StatementType();
    // A cursor is opened only for these two types. Open chooses between cursor, single row and
    // plain execution by this flag and by whether there are fields.
    FSelect = LType == isc_info_sql_stmt_select || LType == isc_info_sql_stmt_select_for_upd;

    Describe(false, FOut);
    const int LCount = FOut.Count();
    FColumns.assign(std::size_t(LCount), TColumn{});
    FInlineOf.clear();
    FFields.assign(std::size_t(LCount), TDbField{});
    // A name of 31 bytes may be the start of a longer one.
    QStringList LWhole;
    // The loop stops at the first name that may be truncated, since one WholeNames call returns
    // every column's name.
    for (int I = 0; I < LCount && LWhole.isEmpty(); ++I)
      if (FOut.Var(I).aliasname_length >= 31 || FOut.Var(I).sqlname_length >= 31) LWhole = WholeNames(LCount);
    for (int I = 0; I < LCount; ++I) {
      XSQLVAR& LVar = FOut.Var(I);
      Db::CarryAsText(LVar);
      TColumn& LColumn = FColumns[std::size_t(I)];
      // The low bit of sqltype only flags a nullable column, so it is cleared.
      LColumn.FType = short(LVar.sqltype & ~1);
      LColumn.FScale = LVar.sqlscale;
      LColumn.FSubType = LVar.sqlsubtype;
      LColumn.FLength = LVar.sqllen;
      // For text types the character set id sits in the low byte of the subtype.
      LColumn.FCharset = LVar.sqlsubtype & 0xFF;
      TDbField& LField = FFields[std::size_t(I)];
      LField.FName = LVar.aliasname_length > 0 ? DecodeName(LVar.aliasname, LVar.aliasname_length)
                                               : DecodeName(LVar.sqlname, LVar.sqlname_length);
      // The untruncated name replaces the XSQLVAR one only when the information buffer supplied
      // it.
      if (!LWhole.value(I).isEmpty()) LField.FName = LWhole[I];
      if (!Db::MapKind(LColumn, LField.FKind))
        throw TCorvaneError("Tipo de dado nao suportado no campo " + LField.FName + " (tipo " +
                            QString::number(LColumn.FType) + ")");
      // Each field starts as a null of its kind until a row is decoded.
      LField.FValue = TValue::Null(LField.FKind);
    }
    FOut.AllocateDataBuffers();

    Describe(true, FIn);
    const int LParams = FIn.Count();
    // FPositionParam has one entry per marker, so a name used twice counts twice. ":A or :B or :A"
    // gives 3 markers and expects 3 described parameters.
    if (LParams != int(FPositionParam.size()))
      throw TCorvaneError("O servidor descreve " + QString::number(LParams) + " parametros, o texto nomeia " +
                          QString::number(FPositionParam.size()));
    FParamTypes.assign(std::size_t(LParams), TParamType{});
    for (int I = 0; I < LParams; ++I) {
      XSQLVAR& LVar = FIn.Var(I);
      Db::CarryAsText(LVar);
      FParamTypes[std::size_t(I)] = {short(LVar.sqltype & ~1), LVar.sqlscale, LVar.sqlsubtype, LVar.sqllen};
    }
    FInData.resize(std::size_t(LParams));
    // The indicators start at 0.
    FInIndicators.assign(std::size_t(LParams), 0);
    FPrepared = true;
  } catch (...) {
    DropStatement();
    throw;
  }
}

QByteArray TDbQuery::TImpl::ReadBlob(ISC_QUAD aId) {
  return Db::ReadBlobContent(FConnection->FGate, FConnection->FAttachment.Ptr(), FConnection->FTransaction.Ptr(), aId);
}

// Sums sqllen plus 4 per parameter. Parameters with sqllen 100 and 4 give 112, which Open compares
// with CSmallRequest to decide whether the call may be cancelled.
int TDbQuery::TImpl::InputSize() {
  int LSize = 0;
  for (int I = 0; I < FIn.Count(); ++I) LSize += FIn.Var(I).sqllen + 4;
  return LSize;
}

void TDbQuery::TImpl::Fetch() {
  // A stop requested while the rows come: the next one is not asked for.
  if (FConnection->FCancellation)
    FConnection->FCancellation->Check(QStringLiteral("Operacao interrompida pelo usuario."));
  Fb::TStatus LStatus;
  ISC_STATUS LResult;
  {
    const Fb::TCallGate::TCall LCall(FConnection->FGate, true);
    LResult = Fb::Api().FFetch(LStatus.Get(), FStatement.Ptr(), SQLDA_VERSION1, FOut.Get());
  }
  // 100 is the fetch result for no more rows. The fields then keep the last row decoded.
  if (LResult == 100) {
    FEof = true;
    return;
  }
  if (LStatus.Failed() || LResult != 0) Fb::RaiseStatus(LStatus.FVector);
  FEof = false;
  DecodeRow();
}

// Checks the connection, the transaction and a requested stop. It then closes a previous cursor,
// rejects empty text and prepares lazily before binding and executing.
void TDbQuery::TImpl::Open() {
  TDbConnection::TImpl& LConnection = Connection();
  if (!LConnection.FTransaction.Valid()) throw TCorvaneError(QStringLiteral("Nenhuma transacao ativa"));
  // A stop requested between server calls: the next statement does not start.
  if (LConnection.FCancellation)
    LConnection.FCancellation->Check(QStringLiteral("Operacao interrompida pelo usuario."));
  if (FOpen) CloseCursorQuietly();
  if (FSQL.trimmed().isEmpty()) throw TCorvaneError(QStringLiteral("Texto SQL vazio"));
  if (!FPrepared) Prepare();
  try {
    Bind();
    const Fb::TApi& LApi = Fb::Api();
    Fb::TStatus LStatus;
    std::optional<Fb::TCallGate::TCall> LCall;
    // Only a statement with a cursor may be cancelled: the server can leave one without a
    // cursor (DELETE, UPDATE, a block without SUSPEND) unanswered when a cancel meets it.
    LCall.emplace(LConnection.FGate, FSelect && InputSize() <= Fb::TCallGate::CSmallRequest);
    if (FSelect) {
      LApi.FExecute(LStatus.Get(), LConnection.FTransaction.Ptr(), FStatement.Ptr(), SQLDA_VERSION1, FIn.Get());
      Fb::Check(LStatus);
      FCursorOpen = true;
      FOpen = true;
      // The gate call ends before Fetch, which takes its own call on the same gate.
      LCall.reset();
      Fetch();
    } else if (!FFields.empty()) {
      // EXECUTE PROCEDURE and RETURNING clauses: one row, no cursor.
      LApi.FExecute2(LStatus.Get(), LConnection.FTransaction.Ptr(), FStatement.Ptr(), SQLDA_VERSION1, FIn.Get(),
                     FOut.Get());
      Fb::Check(LStatus);
      FOpen = true;
      // FSingleRow makes Next end the query without fetching, since there is no cursor.
      FSingleRow = true;
      FEof = false;
      DecodeRow();
    } else {
      LApi.FExecute(LStatus.Get(), LConnection.FTransaction.Ptr(), FStatement.Ptr(), SQLDA_VERSION1, FIn.Get());
      Fb::Check(LStatus);
      FOpen = true;
      // A statement with no result is open, but already at its end.
      FEof = true;
    }
  } catch (...) {
    CloseCursorQuietly();
    throw;
  }
}

// ---------------------------------------------------------------------------------------
// The query, its rows and fields

TDbQuery::TDbQuery(TDbConnection& aConnection) : FImpl(std::make_unique<TImpl>()) {
  // Registers the implementation with the connection. TImpl's destructor removes it again.
  FImpl->FConnection = aConnection.FImpl.get();
  FImpl->FConnection->FQueries.push_back(FImpl.get());
}

TDbQuery::~TDbQuery() {
  // The cursor and statement are released here, before the implementation is destroyed.
  FImpl->CloseCursorQuietly();
  FImpl->FStatement.Reset();
}

void TDbQuery::SetSQL(const QString& aSQL) {
  // The cursor is closed either way, so Open runs the statement again.
  if (aSQL == FImpl->FSQL) {
    // Same text: the prepared statement and the parameter values stay.
    Close();
    return;
  }
  FImpl->DropStatement();
  FImpl->FSQL = aSQL;
  // Each distinct name, compared case-insensitively, gets one value slot, and each marker maps to
  // a slot. ":ID ... :id ... :NAME" gives names {ID, NAME} and positions {0, 0, 1}.
  FImpl->FParsed = ParseNamedSql(aSQL);
  FImpl->FParamNames.clear();
  FImpl->FParamIndex.clear();
  FImpl->FPositionParam.clear();
  for (const QString& LName : FImpl->FParsed.Names) {
    int LIndex = FImpl->ParamIndex(LName);
    if (LIndex < 0) {
      FImpl->FParamNames.append(LName);
      LIndex = int(FImpl->FParamNames.size()) - 1;
      FImpl->FParamIndex.insert(LName.toUpper(), LIndex);
    }
    FImpl->FPositionParam.push_back(LIndex);
  }
  // Values and captions reset for the new names. Fields stay empty until the next prepare
  // describes them.
  FImpl->FParamValues.assign(std::size_t(FImpl->FParamNames.size()), TValue());
  FImpl->FParamCaptions = QStringList(FImpl->FParamNames.size(), QString());
  FImpl->FColumns.clear();
  FImpl->FInlineOf.clear();
  FImpl->FFields.clear();
}

const QString& TDbQuery::SQL() const { return FImpl->FSQL; }

void TDbQuery::SetParamCaption(const QString& aName, const QString& aCaption) {
  const int LIndex = FImpl->ParamIndex(aName);
  if (LIndex < 0) throw TCorvaneError("Parametro nao encontrado: " + aName);
  FImpl->FParamCaptions[LIndex] = aCaption;
}

void TDbQuery::SetParam(const QString& aName, const TValue& aValue) {
  const int LIndex = FImpl->ParamIndex(aName);
  if (LIndex < 0) throw TCorvaneError("Parametro nao encontrado: " + aName);
  FImpl->FParamValues[std::size_t(LIndex)] = aValue;
}

void TDbQuery::SetParam(const QString& aName, const QString& aText) { SetParam(aName, TValue::Text(aText)); }

// The index counts distinct names in the order of their first appearance.
void TDbQuery::SetParam(int aIndex, const TValue& aValue) {
  if (aIndex < 0 || aIndex >= int(FImpl->FParamValues.size()))
    throw TCorvaneError("Parametro nao encontrado: indice " + QString::number(aIndex));
  FImpl->FParamValues[std::size_t(aIndex)] = aValue;
}

void TDbQuery::Open() { FImpl->Open(); }

void TDbQuery::Prepare() {
  if (!FImpl->FPrepared) FImpl->Prepare();
}

bool TDbQuery::IsOpen() const { return FImpl->FOpen; }

// A query that is not open is always at its end.
bool TDbQuery::Eof() const { return !FImpl->FOpen || FImpl->FEof; }

void TDbQuery::Next() {
  if (!FImpl->FOpen || FImpl->FEof) return;
  if (FImpl->FSingleRow) {
    FImpl->FEof = true;
    return;
  }
  // Called for its checks alone: it throws when the connection was released or detached before
  // fetching.
  FImpl->Connection();
  FImpl->Fetch();
}

void TDbQuery::Close() { FImpl->CloseCursorQuietly(); }

int TDbQuery::FieldCount() const { return int(FImpl->FFields.size()); }

namespace {

const TDbField& FieldAt(const std::vector<TDbField>& aFields, int aIndex) {
  if (aIndex < 0 || aIndex >= int(aFields.size()))
    throw TCorvaneError("Campo nao encontrado: indice " + QString::number(aIndex));
  return aFields[std::size_t(aIndex)];
}

// When names repeat, the first matching field wins.
const TDbField& FieldNamed(const std::vector<TDbField>& aFields, const QString& aName) {
  // Names usually come spelled as the server describes them: try the cheap exact match first.
  for (const TDbField& LField : aFields)
    if (LField.Name() == aName) return LField;
  for (const TDbField& LField : aFields)
    if (LField.Name().compare(aName, Qt::CaseInsensitive) == 0) return LField;
  throw TCorvaneError("Campo nao encontrado: " + aName);
}

// Rows without data look up in this empty list, so lookups throw "not found" rather than
// dereference null.
const std::vector<TDbField> CNoFields;

}  // namespace

const TDbField& TDbQuery::Field(int aIndex) const { return FieldAt(FImpl->FFields, aIndex); }

const TDbField& TDbQuery::FieldByName(const QString& aName) const { return FieldNamed(FImpl->FFields, aName); }

// Copies the first aCount fields, or all when it is negative. With inline BLOBs set, the copy
// stops at FInlineFirst, where the inline content columns begin. Five fields with FInlineFirst 3
// give three fields.
TDbRow TDbQuery::CurrentRow(int aCount) const {
  TDbRow LRow;
  const auto& LFields = FImpl->FFields;
  std::size_t LCount = aCount < 0 ? LFields.size() : std::min(LFields.size(), std::size_t(aCount));
  if (FImpl->FInlineFirst >= 0) LCount = std::min(LCount, std::size_t(FImpl->FInlineFirst));
  LRow.FData = std::make_shared<TDbRow::TData>();
  LRow.FData->Fields.assign(LFields.begin(), LFields.begin() + LCount);
  for (const TDbRow::TDeferredBlob& LDeferred : FImpl->FDeferred) {
    if (std::size_t(LDeferred.Field) >= LCount) continue;
    // A BLOB whose content was not carried inline stays deferred for TDbBlobReader::Load.
    if (FImpl->FInlineFirst < 0 || !FImpl->InlineContent(LDeferred, LRow.FData->Fields[std::size_t(LDeferred.Field)].FValue))
      LRow.FData->Deferred.push_back(LDeferred);
  }
  return LRow;
}

// Copies the columns from aFirst up to aFirst + aCount, clipped to the field count, renamed by
// aNames where given. An empty range gives a row with no fields.
TDbRow TDbQuery::CurrentRow(int aFirst, int aCount, int aInline, const QStringList& aNames) const {
  const auto& LFields = FImpl->FFields;
  const int LEnd = std::min(int(LFields.size()), aFirst + aCount);
  TDbRow LRow;
  LRow.FData = std::make_shared<TDbRow::TData>();
  if (aFirst < 0 || aFirst >= LEnd) return LRow;
  std::vector<TDbField>& LCopy = LRow.FData->Fields;
  std::size_t LDeferredFrom = 0;
  if (FImpl->FSegmented) {
    // Decoded here, once, into the row; a BLOB's identifier joins the current row's.
    LDeferredFrom = FImpl->FDeferred.size();
    LCopy.reserve(std::size_t(LEnd - aFirst));
    for (int I = aFirst; I < LEnd; ++I)
      LCopy.push_back(TDbField(I - aFirst < aNames.size() ? aNames[I - aFirst] : LFields[std::size_t(I)].FName,
                               LFields[std::size_t(I)].FKind, FImpl->Decode(I)));
  } else {
    LCopy.assign(LFields.begin() + aFirst, LFields.begin() + LEnd);
    for (int I = 0; I < int(LCopy.size()) && I < aNames.size(); ++I) LCopy[std::size_t(I)].FName = aNames[I];
  }
  for (std::size_t D = LDeferredFrom; D < FImpl->FDeferred.size(); ++D) {
    const TDbRow::TDeferredBlob LDeferred = FImpl->FDeferred[D];
    if (LDeferred.Field < aFirst || LDeferred.Field >= LEnd) continue;
    // The k-th BLOB of the segment has its content, when short, in column LEnd + k.
    int LBlob = 0;
    for (int I = aFirst; I < LDeferred.Field; ++I)
      if (FImpl->FColumns[std::size_t(I)].FType == SQL_BLOB) ++LBlob;
    TDbRow::TDeferredBlob LRelative = LDeferred;
    LRelative.Field -= aFirst;
    // For aFirst 2 and LEnd 5, a BLOB at field 4 with one BLOB at field 3 before it has LBlob 1.
    // Its content is looked for in column 6, but only when aInline is above 1.
    if (LBlob >= aInline || !FImpl->ContentAt(LEnd + LBlob, LDeferred, LCopy[std::size_t(LRelative.Field)].FValue))
      LRow.FData->Deferred.push_back(LRelative);
  }
  return LRow;
}

void TDbQuery::SetDeferBlobs(bool aDefer) { FImpl->FDeferBlobs = aDefer; }

void TDbQuery::SetLookup(bool aLookup) { FImpl->FLookup = aLookup; }

void TDbQuery::SetSegmented(bool aSegmented) { FImpl->FSegmented = aSegmented; }

void TDbQuery::SetInlineBlobs(int aFirst, int aCount) {
  // A count of zero or less turns inline BLOBs off.
  FImpl->FInlineFirst = aCount > 0 ? aFirst : -1;
  FImpl->FInlineCount = aCount > 0 ? aCount : 0;
  // The inline lookup built for the old range no longer applies.
  FImpl->FInlineOf.clear();
}

// Single-byte BLOB text uses the connection's single-byte character set, or WIN1252 when it has
// none.
TDbBlobReader::TDbBlobReader(TDbConnection& aConnection)
    : FConnection(aConnection),
      FSingleByte(TTextEncoding::ForCharacterSet(aConnection.FImpl->FSingleByte
                                                     ? aConnection.FImpl->FSingleByte->Name()
                                                     : QStringLiteral("WIN1252"))) {}

TDbBlobReader::~TDbBlobReader() = default;

// Reads each deferred BLOB of the row in order, against the connection's current transaction. Each
// is removed only after its value is stored, so a failure leaves it and the rest deferred. The
// data is shared, so copies of the row see the loaded values.
void TDbBlobReader::Load(const TDbRow& aRow) {
  if (!aRow.FData || aRow.FData->Deferred.empty()) return;
  if (!FConnection.FImpl->FTransaction.Valid())
    throw TCorvaneError("Nenhuma transacao ativa para ler os BLOBs do registro.");
  std::vector<TDbRow::TDeferredBlob>& LDeferred = aRow.FData->Deferred;
  while (!LDeferred.empty()) {
    const TDbRow::TDeferredBlob& LBlob = LDeferred.front();
    ISC_QUAD LId;
    // The identifier is copied into an ISC_QUAD byte for byte.
    std::memcpy(&LId, LBlob.Id, sizeof LId);
    TDbConnection::TImpl& LConnection = *FConnection.FImpl;
    aRow.FData->Fields[std::size_t(LBlob.Field)].FValue = Db::BlobValue(
        Db::ReadBlobContent(LConnection.FGate, LConnection.FAttachment.Ptr(), LConnection.FTransaction.Ptr(), LId),
        LBlob.Text, LBlob.Utf8, LBlob.Untranslated, *FSingleByte);
    LDeferred.erase(LDeferred.begin());
  }
}

const TDbField& TDbRow::Field(int aIndex) const { return FieldAt(FData ? FData->Fields : CNoFields, aIndex); }

const TDbField& TDbRow::FieldByName(const QString& aName) const {
  return FieldNamed(FData ? FData->Fields : CNoFields, aName);
}

// A tag never set reads as an empty string.
const QString& TDbRow::Tag(int aIndex) const {
  static const QString CNone;
  return FData && aIndex >= 0 && aIndex < FData->Tags.size() ? FData->Tags.at(aIndex) : CNone;
}

// Changes data shared by every copy of the row, growing the tag list as needed. A negative index
// or a row without data is ignored.
void TDbRow::SetTag(int aIndex, const QString& aTag) const {
  if (!FData || aIndex < 0) return;
  if (FData->Tags.size() <= aIndex) FData->Tags.resize(aIndex + 1);
  FData->Tags[aIndex] = aTag;
}

}  // namespace Corvane
