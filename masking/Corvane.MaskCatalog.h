#pragma once
// The database's columns and keys as masking sees them: what each column holds, how its
// collation compares, and the columns keys and foreign keys tie together. Read in three
// queries of the system tables, within the caller's open transaction.
#include "Corvane.Masking.h"

namespace Corvane::Masking {

// Reads one query's rows as texts and integers, in order.
QList<QList<TValue>> ReadRows(TDbConnection& aConnection, const QString& aSQL);
QString TextOf(const TValue& aValue);
int IntOf(const TValue& aValue);

// A column of the database as masking sees it.
struct TCatalogColumn {
  QString Table;
  QString Name;
  int Type = 0;
  int SubType = 0;
  int Chars = 0;
  int Bytes = 0;
  int Charset = 0;
  bool NotNull = false;
  bool Computed = false;
  int Collation = 0;  // RDB$COLLATION_ATTRIBUTES: 2 case-insensitive, 4 accent-insensitive
  int Scale = 0;      // negative: digits after the point
  int Precision = 0;  // of NUMERIC and DECIMAL; 0 for a plain integer
  QString What() const { return Table + "." + Name; }
  bool Text() const { return (Type == 14 || Type == 37 || (Type == 261 && SubType == 1)) && Charset != 1; }
  bool Blob() const { return Type == 261; }
  bool Integer() const { return Type == 7 || Type == 8 || Type == 16; }  // NUMERIC and DECIMAL too
  bool Date() const { return Type == 12 || Type == 35; }
  // Types of Firebird 4 and later, whose values come as the server's text of them.
  bool WideNumber() const { return Type == 26; }  // INT128, NUMERIC and DECIMAL of 19 to 38 digits
  bool DecFloat() const { return Type == 24 || Type == 25; }
  bool ZonedTimestamp() const { return Type == 29; }
  bool ZonedTime() const { return Type == 28; }
  bool Carried() const { return WideNumber() || DecFloat() || ZonedTimestamp() || ZonedTime(); }
  // The largest unscaled value it holds.
  std::int64_t MaxNumber() const {
    std::int64_t LMax = Type == 7 ? 32767 : Type == 8 ? 2147483647 : INT64_MAX;
    if (Precision > 0 && Precision < 19) {
      std::int64_t LDigits = 9;
      for (int I = 1; I < Precision; ++I) LDigits = LDigits * 10 + 9;
      LMax = qMin(LMax, LDigits);
    }
    return LMax;
  }
  // What a number must hold for aKind: all the digits of a CPF or CNPJ.
  std::int64_t NeededNumber(TMaskKind aKind) const {
    if (!Integer()) return 0;
    return aKind == TMaskKind::mkCpf ? 99999999999LL
           : aKind == TMaskKind::mkCnpj || aKind == TMaskKind::mkCpfCnpj ? 99999999999999LL : 0;
  }
  bool Accepts(TMaskKind aKind) const {
    switch (aKind) {
      case TMaskKind::mkNulo: return true;
      case TMaskKind::mkVazio: return Text() || Blob();
      case TMaskKind::mkData: return Date() || ZonedTimestamp();
      case TMaskKind::mkNumero: return Text() || Integer() || WideNumber() || DecFloat();
      case TMaskKind::mkCpf:
      case TMaskKind::mkCnpj:
      case TMaskKind::mkCpfCnpj: return Text() || (Integer() && Scale == 0);
      default: return Text();
    }
  }
  QString AcceptedKinds() const {
    QStringList LKinds;
    for (const QString& LName : MaskKindNames())
      for (TMaskKind LKind : {TMaskKind::mkCpf, TMaskKind::mkCnpj, TMaskKind::mkCpfCnpj, TMaskKind::mkNome,
                              TMaskKind::mkRazaoSocial, TMaskKind::mkEmail, TMaskKind::mkTelefone, TMaskKind::mkEndereco,
                              TMaskKind::mkTexto, TMaskKind::mkTextoLivre, TMaskKind::mkData, TMaskKind::mkNumero,
                              TMaskKind::mkVazio, TMaskKind::mkNulo})
        if (MaskKindName(LKind) == LName && Accepts(LKind) && MaxNumber() >= NeededNumber(LKind)) LKinds << LName;
    return (LKinds.size() == 1 ? QStringLiteral("o tipo ") : QStringLiteral("os tipos ")) + LKinds.join(QStringLiteral(", "));
  }
  QString Described() const {
    if (Date() || ZonedTimestamp()) return QStringLiteral("e de data");
    if (WideNumber()) return Scale < 0 ? QStringLiteral("e numerica com casas decimais") : QStringLiteral("e numerica");
    if (DecFloat()) return QStringLiteral("e numerica (DECFLOAT)");
    if (Integer()) return Scale < 0 ? QStringLiteral("e numerica com casas decimais") : QStringLiteral("e numerica");
    if (Text()) return QStringLiteral("e de texto");
    if (Blob()) return QStringLiteral("e um BLOB binario");
    return QStringLiteral("nao e de texto, numero nem data");
  }
};

class TCatalog {
public:
  struct TLink {
    int Child = -1;   // places in Columns
    int Parent = -1;
  };
  static TCatalog Read(TDbConnection& aConnection);
  // The place of a column in Columns, or -1.
  int Place(const QString& aTable, const QString& aColumn) const {
    return FPlaces.value(aTable + QChar(0) + aColumn, -1);
  }

  QList<TCatalogColumn> Columns;  // every column of the user's tables (views are never exported)
  // Columns of primary, unique and foreign keys, and of unique indexes without a constraint.
  QSet<int> KeyColumns;
  QList<TLink> ForeignKeys;  // column by column

private:
  QHash<QString, int> FPlaces;
};

}  // namespace Corvane::Masking
