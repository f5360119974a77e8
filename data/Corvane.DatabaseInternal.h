#pragma once
// Private to the data layer: what the attachment (Corvane.Database.cpp), the statement
// (Corvane.Statement.cpp), its parameter binding (Corvane.Binding.cpp) and its value decoding
// (Corvane.Decoding.cpp) share. Includes ibase.h through Corvane.FbClient.h, so it must stay
// out of every public header.
#include "Corvane.Charsets.h"
#include "Corvane.Database.h"
#include "Corvane.FbClient.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <memory>
#include <vector>

namespace Corvane {

namespace Db {

// What a connection tells the queries that hold a pointer to it.
class IQueryLink {
public:
  virtual ~IQueryLink() = default;
  // The transaction is about to end: cursors must be closed.
  virtual void TransactionEnding() noexcept = 0;
  // The attachment is about to end: statements must be freed.
  virtual void Detaching() noexcept = 0;
  // The connection object is being destroyed.
  virtual void ConnectionGone() noexcept = 0;
};

constexpr int CCharsetNone = 0;
constexpr int CCharsetOctets = 1;
constexpr int CCharsetUnicodeFss = 3;
constexpr int CCharsetUtf8 = 4;

inline QString ConnectionNotOpen() { return QStringLiteral("Conexao com o banco de dados nao esta aberta"); }

// The server's description of one select-list item, kept for decoding.
struct TColumn {
  short FType = 0;  // without the null flag
  short FScale = 0;
  short FSubType = 0;
  short FLength = 0;
  int FCharset = 0;
};

// The server's description of one input parameter, restored before every binding because
// binding may change the type the client sends.
struct TParamType {
  short FType = 0;
  short FScale = 0;
  short FSubType = 0;
  short FLength = 0;
};

// Types of Firebird 4 and later (INT128 and NUMERIC/DECIMAL above 18 digits, DECFLOAT, the
// time-zone types) travel as text the server converts both ways: its text of them is exact
// (every digit, -0, the exponent as stored, Infinity, NaN and sNaN; the instant to 1/10000 s
// with its zone's region or offset) and reads back to the same value. aVar is described by
// the server; it is turned into a VARCHAR of ASCII when its type is one of these.
constexpr short CTextCarriedLength = 128;
constexpr int CCharsetAscii = 2;
bool CarryAsText(XSQLVAR& aVar);

// The kind of value a column delivers; false for a type that cannot be read (Corvane.Decoding.cpp).
bool MapKind(const TColumn& aColumn, TValueKind& aKind);

// The whole content of a BLOB, read within the connection's active transaction
// (Corvane.Statement.cpp).
QByteArray ReadBlobContent(Fb::TCallGate& aGate, FB_API_HANDLE* aAttachment, FB_API_HANDLE* aTransaction, ISC_QUAD aId);

// The value of CHARACTER SET NONE data and of a BLOB's content (Corvane.Decoding.cpp).
TValue UntranslatedValue(TValueKind aKind, const QByteArray& aBytes, bool aUtf8Connection,
                         const TTextEncoding& aSingleByte);
TValue BlobValue(const QByteArray& aContent, bool aText, bool aUtf8, bool aUntranslated,
                 const TTextEncoding& aSingleByte);

}  // namespace Db

struct TDbConnection::TImpl {
  // Parameter list in order of first setting.
  QList<QPair<QString, QString>> FParams;
  bool FLoginPrompt = true;
  bool FSilent = false;
  bool FReadOnly = false;
  TIsolation FIsolation = TIsolation::tiReadCommitted;

  Fb::TAttachment FAttachment;
  Fb::TTransaction FTransaction;
  std::vector<Db::IQueryLink*> FQueries;
  TCancellationPtr FCancellation;
  Fb::TCallGate FGate;  // which calls in progress a stop may cancel
  int FLongestName = 0;  // bytes of the catalogue's names; 0 until asked for

  // Fixed at Open from CharacterSet.
  bool FUtf8Connection = false;
  bool FHasCharacterSet = false;  // false for an empty CharacterSet or NONE
  std::unique_ptr<TTextEncoding> FUtf8;
  std::unique_ptr<TTextEncoding> FSingleByte;

  qsizetype IndexOf(const QString& aName) const {
    for (qsizetype I = 0; I < FParams.size(); ++I)
      if (FParams[I].first.compare(aName, Qt::CaseInsensitive) == 0) return I;
    return -1;
  }
  QString Param(const QString& aName) const {
    const qsizetype LIndex = IndexOf(aName);
    return LIndex < 0 ? QString() : FParams[LIndex].second;
  }
  bool HasParam(const QString& aName) const { return IndexOf(aName) >= 0; }
  void SetParam(const QString& aName, const QString& aValue) {
    const qsizetype LIndex = IndexOf(aName);
    if (aValue.isEmpty()) {
      if (LIndex >= 0) FParams.removeAt(LIndex);
    } else if (LIndex >= 0) {
      FParams[LIndex].second = aValue;
    } else {
      FParams.append({aName, aValue});
    }
  }

  // Encoding of the statement text, metadata names and text parameters of the connection set.
  TTextEncoding& ConnectionEncoding() const { return FUtf8Connection ? *FUtf8 : *FSingleByte; }

  void EndTransactionOfQueries() noexcept {
    for (Db::IQueryLink* LQuery : FQueries) LQuery->TransactionEnding();
  }

  void CloseQuietly() noexcept {
    if (FTransaction.Valid()) {
      EndTransactionOfQueries();
      FTransaction.Reset();
    }
    for (Db::IQueryLink* LQuery : FQueries) LQuery->Detaching();
    FAttachment.Reset();
  }
};

// One statement: prepared, executed and fetched in Corvane.Statement.cpp, its parameters bound
// in Corvane.Binding.cpp and its rows decoded in Corvane.Decoding.cpp.
struct TDbQuery::TImpl final : Db::IQueryLink {
  TDbConnection::TImpl* FConnection = nullptr;
  QString FSQL;
  TNamedSql FParsed;
  // Distinct parameter names (first spelling), their values, and the name of each position.
  QStringList FParamNames;
  QHash<QString, int> FParamIndex;  // upper-cased name -> index into FParamNames
  QStringList FParamCaptions;       // what messages call each, or empty
  std::vector<TValue> FParamValues;
  std::vector<int> FPositionParam;

  Fb::TStatement FStatement;
  bool FPrepared = false;
  bool FSelect = false;
  Fb::TSqlda FOut;
  Fb::TSqlda FIn;
  std::vector<Db::TColumn> FColumns;
  std::vector<TDbField> FFields;
  std::vector<Db::TParamType> FParamTypes;
  std::vector<std::vector<char>> FInData;
  std::vector<short> FInIndicators;
  QByteArray FBlobBuffer;
  bool FDeferBlobs = false;
  bool FLookup = false;
  bool FSegmented = false;  // see SetSegmented
  std::vector<TDbRow::TDeferredBlob> FDeferred;  // of the current row
  int FInlineFirst = -1;           // see SetInlineBlobs; -1: none
  int FInlineCount = 0;
  std::vector<int> FInlineOf;      // per column before FInlineFirst: its content's column, or -1

  bool FOpen = false;
  bool FCursorOpen = false;
  bool FSingleRow = false;  // a statement that returns one row without a cursor
  bool FEof = true;

  // The statement (Corvane.Statement.cpp).
  ~TImpl() override;
  void TransactionEnding() noexcept override;
  void Detaching() noexcept override;
  void ConnectionGone() noexcept override;
  void CloseCursorQuietly() noexcept;
  void DropStatement() noexcept;
  TDbConnection::TImpl& Connection();
  int ParamIndex(const QString& aName) const;
  QString DecodeName(const char* aName, short aLength) const;
  void Describe(bool aInput, Fb::TSqlda& aSqlda);
  int StatementType();
  // The select list's names whole (alias, else column), from the statement's information:
  // a description cuts them at 31 bytes, names of Firebird 4 and later run to 63 characters.
  QStringList WholeNames(int aCount);
  void Prepare();
  QByteArray ReadBlob(ISC_QUAD aId);
  // The bytes of the input message: the size of the request that executing sends.
  int InputSize();
  void Fetch();
  void Open();

  // Parameter binding (Corvane.Binding.cpp).
  // What messages call the parameter at a position: its caption, or a general phrase.
  QString PositionCaption(int aPosition) const;
  [[noreturn]] void BindFailure(int aPosition, const TValue& aValue) const;
  void NoEqualValue(int aPosition, const TValue& aValue);
  char* Storage(int aPosition, std::size_t aBytes);
  void StoreText(int aPosition, XSQLVAR& aVar, const QByteArray& aBytes, const TValue& aValue);
  void StoreBlob(int aPosition, XSQLVAR& aVar, const QByteArray& aBytes);
  template <typename TNumber>
  void StoreNumber(int aPosition, XSQLVAR& aVar, TNumber aValue);
  void BindExactNumber(int aPosition, XSQLVAR& aVar, const Db::TParamType& aType, const TValue& aValue);
  void BindFloatNumber(int aPosition, XSQLVAR& aVar, const Db::TParamType& aType, const TValue& aValue);
  void BindDate(int aPosition, XSQLVAR& aVar, const TValue& aValue);
  void BindTime(int aPosition, XSQLVAR& aVar, const TValue& aValue);
  void BindTimestamp(int aPosition, XSQLVAR& aVar, const TValue& aValue);
  void BindText(int aPosition, XSQLVAR& aVar, const Db::TParamType& aType, const TValue& aValue);
  void BindBlob(int aPosition, XSQLVAR& aVar, const Db::TParamType& aType, const TValue& aValue);
  void BindBoolean(int aPosition, XSQLVAR& aVar, const TValue& aValue);
  void BindOne(int aPosition);
  void Bind();

  // Value decoding (Corvane.Decoding.cpp).
  TValue DecodeText(const Db::TColumn& aColumn, const char* aData) const;
  TValue DecodeBlob(int aIndex, const Db::TColumn& aColumn, const char* aData);
  TValue Decode(int aIndex);
  void DecodeRow();
  // The column holding the content of each BLOB column, worked out once per description.
  const std::vector<int>& InlineOf();
  // The content the server sent along with the row for a deferred BLOB; false when it did not.
  bool InlineContent(const TDbRow::TDeferredBlob& aBlob, TValue& aValue);
  // The same from result column aColumn, when it holds one.
  bool ContentAt(int aColumn, const TDbRow::TDeferredBlob& aBlob, TValue& aValue);
};

}  // namespace Corvane
