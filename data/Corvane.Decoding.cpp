// Value decoding: each field of a fetched row becomes a typed value, from the server's
// description of its column; BLOBs are read, deferred, or taken from the row's inline copy.
#include "Corvane.DatabaseInternal.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace Corvane {

using Db::TColumn;

bool Db::MapKind(const TColumn& aColumn, TValueKind& aKind) {
  switch (aColumn.FType) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
    case SQL_QUAD:
      if (aColumn.FScale == 0) {
        aKind = TValueKind::vkInteger;
        return true;
      }
      if (aColumn.FScale < 0 && aColumn.FScale >= -18) {
        aKind = TValueKind::vkDecimal;
        return true;
      }
      return false;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: aKind = TValueKind::vkFloat; return true;
    case SQL_TYPE_DATE: aKind = TValueKind::vkDate; return true;
    case SQL_TYPE_TIME: aKind = TValueKind::vkTime; return true;
    case SQL_TIMESTAMP: aKind = TValueKind::vkTimestamp; return true;
    case SQL_TEXT:
    case SQL_VARYING: aKind = aColumn.FCharset == CCharsetOctets ? TValueKind::vkBytes : TValueKind::vkText; return true;
    case SQL_NULL: aKind = TValueKind::vkText; return true;
    case SQL_BLOB: aKind = aColumn.FSubType == isc_blob_text ? TValueKind::vkTextBlob : TValueKind::vkBytes; return true;
    case SQL_BOOLEAN: aKind = TValueKind::vkBoolean; return true;
    default: return false;
  }
}

bool Db::CarryAsText(XSQLVAR& aVar) {
  switch (aVar.sqltype & ~1) {
    case 32748:  // TIMESTAMP WITH TIME ZONE, with the offset (the client's extended form)
    case 32750:  // TIME WITH TIME ZONE, likewise
    case 32752:  // INT128, and NUMERIC and DECIMAL of 19 to 38 digits
    case 32754:  // TIMESTAMP WITH TIME ZONE
    case 32756:  // TIME WITH TIME ZONE
    case 32758:  // DECIMAL of 19 to 34 digits in a Firebird 4 beta
    case 32760:  // DECFLOAT(16)
    case 32762:  // DECFLOAT(34)
      aVar.sqltype = short(SQL_VARYING | (aVar.sqltype & 1));
      aVar.sqlscale = 0;
      aVar.sqlsubtype = CCharsetAscii;
      aVar.sqllen = CTextCarriedLength;
      return true;
    default: return false;
  }
}

// The one decoding of CHARACTER SET NONE, for CHAR, VARCHAR and text BLOBs alike. The server
// hands NONE data over as the stored bytes under every connection set and takes parameters
// for NONE columns the same way, so the bytes are kept as the value. The text read from them
// is for display: the connection set's reading where it gives the same bytes back (so that
// such text is written as before), else the single-byte set's.
TValue Db::UntranslatedValue(TValueKind aKind, const QByteArray& aBytes, bool aUtf8Connection,
                             const TTextEncoding& aSingleByte) {
  if (aUtf8Connection) {
    QString LText = QString::fromUtf8(aBytes);
    if (LText.toUtf8() == aBytes) return TValue::UntranslatedText(aKind, aBytes, LText);
  }
  return TValue::UntranslatedText(aKind, aBytes, aSingleByte.Decode(aBytes));
}

// The value of a BLOB's content: bytes, text in the set the server delivered it in, or the
// untranslated bytes of a NONE text BLOB.
TValue Db::BlobValue(const QByteArray& aContent, bool aText, bool aUtf8, bool aUntranslated,
                     const TTextEncoding& aSingleByte) {
  if (!aText) return TValue::Bytes(aContent);
  if (aUntranslated) return UntranslatedValue(TValueKind::vkTextBlob, aContent, aUtf8, aSingleByte);
  return TValue::TextBlob(aUtf8 ? QString::fromUtf8(aContent) : aSingleByte.Decode(aContent));
}

namespace {

// SMALLINT, INTEGER, BIGINT and the NUMERIC and DECIMAL stored in them.
TValue DecodeExactNumber(const TColumn& aColumn, const char* aData) {
  std::int64_t LNumber = 0;
  if (aColumn.FType == SQL_SHORT) {
    std::int16_t L16;
    std::memcpy(&L16, aData, sizeof L16);
    LNumber = L16;
  } else if (aColumn.FType == SQL_LONG) {
    std::int32_t L32;
    std::memcpy(&L32, aData, sizeof L32);
    LNumber = L32;
  } else {
    std::memcpy(&LNumber, aData, sizeof LNumber);
  }
  return aColumn.FScale == 0 ? TValue::Integer(LNumber) : TValue::Decimal(LNumber, -aColumn.FScale);
}

// FLOAT and DOUBLE PRECISION.
TValue DecodeFloatNumber(const TColumn& aColumn, const char* aData) {
  if (aColumn.FType == SQL_FLOAT) {
    float LNumber;
    std::memcpy(&LNumber, aData, sizeof LNumber);
    return TValue::SingleFloat(LNumber);
  }
  double LNumber;
  std::memcpy(&LNumber, aData, sizeof LNumber);
  return TValue::Float(LNumber);
}

TValue DecodeDate(const char* aData) {
  ISC_DATE LDate;
  std::memcpy(&LDate, aData, sizeof LDate);
  std::tm LTm{};
  Fb::Api().FDecodeSqlDate(&LDate, &LTm);
  return TValue::Date(TDate{LTm.tm_year + 1900, LTm.tm_mon + 1, LTm.tm_mday});
}

TValue DecodeTime(const char* aData) {
  ISC_TIME LTime;
  std::memcpy(&LTime, aData, sizeof LTime);
  std::tm LTm{};
  Fb::Api().FDecodeSqlTime(&LTime, &LTm);
  return TValue::Time(TTime{LTm.tm_hour, LTm.tm_min, LTm.tm_sec, int(LTime % 10000) / 10, int(LTime % 10)});
}

TValue DecodeTimestamp(const char* aData) {
  ISC_TIMESTAMP LStamp;
  std::memcpy(&LStamp, aData, sizeof LStamp);
  std::tm LTm{};
  Fb::Api().FDecodeTimestamp(&LStamp, &LTm);
  return TValue::Timestamp(TTimestamp{TDate{LTm.tm_year + 1900, LTm.tm_mon + 1, LTm.tm_mday},
                                      TTime{LTm.tm_hour, LTm.tm_min, LTm.tm_sec,
                                            int(LStamp.timestamp_time % 10000) / 10,
                                            int(LStamp.timestamp_time % 10)}});
}

}  // namespace

// CHAR and VARCHAR.
TValue TDbQuery::TImpl::DecodeText(const TColumn& aColumn, const char* aData) const {
  const char* LBytes = aData;
  int LLength = aColumn.FLength;
  if (aColumn.FType == SQL_VARYING) {
    ISC_USHORT LActual;
    std::memcpy(&LActual, aData, sizeof LActual);
    LLength = std::min<int>(LActual, aColumn.FLength);
    LBytes = aData + sizeof LActual;
  }
  LLength = std::max(LLength, 0);
  if (aColumn.FCharset == Db::CCharsetOctets) return TValue::Bytes(QByteArray(LBytes, LLength));
  if (aColumn.FCharset == Db::CCharsetNone) {
    if (aColumn.FType == SQL_TEXT)
      while (LLength > 0 && LBytes[LLength - 1] == ' ') --LLength;
    return Db::UntranslatedValue(TValueKind::vkText, QByteArray(LBytes, LLength), FConnection->FUtf8Connection,
                                 *FConnection->FSingleByte);
  }
  QString LText = aColumn.FCharset == Db::CCharsetUtf8 || aColumn.FCharset == Db::CCharsetUnicodeFss
                      ? QString::fromUtf8(LBytes, LLength)
                      : FConnection->FSingleByte->Decode(QByteArray::fromRawData(LBytes, LLength));
  if (aColumn.FType == SQL_TEXT) {
    qsizetype LEnd = LText.size();
    while (LEnd > 0 && LText[LEnd - 1] == u' ') --LEnd;
    LText.truncate(LEnd);
  }
  return TValue::Text(LText);
}

// A BLOB: its content, or, with deferred BLOBs, an unassigned value and the identifier kept
// for the row.
TValue TDbQuery::TImpl::DecodeBlob(int aIndex, const TColumn& aColumn, const char* aData) {
  ISC_QUAD LId;
  std::memcpy(&LId, aData, sizeof LId);
  const bool LText = aColumn.FSubType == isc_blob_text;
  // The server hands text BLOBs over in the connection set; a connection without one
  // gets them in their own set, which the description names in the scale.
  const int LBlobCharset = aColumn.FScale & 0xFF;
  const bool LUtf8 = FConnection->FUtf8Connection ||
                     (!FConnection->FHasCharacterSet &&
                      (LBlobCharset == Db::CCharsetUtf8 || LBlobCharset == Db::CCharsetUnicodeFss));
  const bool LUntranslated = LText && LBlobCharset == Db::CCharsetNone;
  if (FDeferBlobs) {
    TDbRow::TDeferredBlob LDeferred;
    LDeferred.Field = aIndex;
    std::memcpy(LDeferred.Id, &LId, sizeof LId);
    LDeferred.Text = LText;
    LDeferred.Utf8 = LUtf8;
    LDeferred.Untranslated = LUntranslated;
    FDeferred.push_back(LDeferred);
    return TValue();
  }
  return Db::BlobValue(ReadBlob(LId), LText, LUtf8, LUntranslated, *FConnection->FSingleByte);
}

TValue TDbQuery::TImpl::Decode(int aIndex) {
  const TColumn& LColumn = FColumns[std::size_t(aIndex)];
  const XSQLVAR& LVar = FOut.Var(aIndex);
  const TValueKind LKind = FFields[std::size_t(aIndex)].FKind;
  if (*LVar.sqlind == -1 || LColumn.FType == SQL_NULL) return TValue::Null(LKind);
  const char* LData = LVar.sqldata;
  switch (LColumn.FType) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
    case SQL_QUAD: return DecodeExactNumber(LColumn, LData);
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return DecodeFloatNumber(LColumn, LData);
    case SQL_TYPE_DATE: return DecodeDate(LData);
    case SQL_TYPE_TIME: return DecodeTime(LData);
    case SQL_TIMESTAMP: return DecodeTimestamp(LData);
    case SQL_TEXT:
    case SQL_VARYING: return DecodeText(LColumn, LData);
    case SQL_BLOB: return DecodeBlob(aIndex, LColumn, LData);
    case SQL_BOOLEAN: return TValue::Boolean(static_cast<unsigned char>(LData[0]) != 0);
    default: return TValue::Null(LKind);
  }
}

void TDbQuery::TImpl::DecodeRow() {
  FDeferred.clear();
  if (FSegmented) {  // the segments are decoded as they are taken
    if (!FFields.empty()) FFields.front().FValue = Decode(0);
    return;
  }
  // The contents of inline BLOBs are taken raw by CurrentRow.
  for (int I = 0; I < int(FFields.size()); ++I)
    if (I < FInlineFirst || I >= FInlineFirst + FInlineCount) FFields[std::size_t(I)].FValue = Decode(I);
}

const std::vector<int>& TDbQuery::TImpl::InlineOf() {
  if (FInlineOf.empty() && FInlineFirst > 0) {
    FInlineOf.assign(std::size_t(std::min(FInlineFirst, int(FColumns.size()))), -1);
    int LNext = FInlineFirst;
    for (std::size_t I = 0; I < FInlineOf.size(); ++I)
      if (FColumns[I].FType == SQL_BLOB && LNext < FInlineFirst + FInlineCount && LNext < int(FColumns.size()))
        FInlineOf[I] = FColumns[std::size_t(LNext)].FType == SQL_VARYING ? LNext++ : (LNext++, -1);
  }
  return FInlineOf;
}

bool TDbQuery::TImpl::InlineContent(const TDbRow::TDeferredBlob& aBlob, TValue& aValue) {
  const std::vector<int>& LInline = InlineOf();
  if (std::size_t(aBlob.Field) >= LInline.size() || LInline[std::size_t(aBlob.Field)] < 0) return false;
  return ContentAt(LInline[std::size_t(aBlob.Field)], aBlob, aValue);
}

bool TDbQuery::TImpl::ContentAt(int aColumn, const TDbRow::TDeferredBlob& aBlob, TValue& aValue) {
  if (aColumn < 0 || aColumn >= int(FColumns.size()) || FColumns[std::size_t(aColumn)].FType != SQL_VARYING) return false;
  const XSQLVAR& LVar = FOut.Var(aColumn);
  if (*LVar.sqlind == -1) return false;
  std::uint16_t LLength;
  std::memcpy(&LLength, LVar.sqldata, sizeof LLength);
  aValue = Db::BlobValue(QByteArray(LVar.sqldata + 2, LLength), aBlob.Text, aBlob.Utf8, aBlob.Untranslated,
                         *FConnection->FSingleByte);
  return true;
}

}  // namespace Corvane
