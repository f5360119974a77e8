#pragma once
// A slice script as a person looks into it: each record with its table, key, values (decoded
// by the reader) and the reason it came, as its comment lines give it; the rows each row
// brought, as the walk made them; the rows per table and the links between tables; the
// header's facts. Built on the reader alone, so that the format has one parser.
#include "Corvane.ScriptReader.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace Corvane {

enum class TReasonKind {
  rkRoot,        // the document's root row
  rkReferenced,  // a row another row references through a foreign key
  rkChild,       // a row of a relation of the document, under its parent row
  rkCompletion,  // the second statement of a row in a cycle: its deferred references
  rkOther        // a comment of another form
};

// Why a record came, read from its second comment line.
struct TScriptReason {
  TReasonKind Kind = TReasonKind::rkOther;
  QString Text;        // the comment as written
  QString Row;         // the row that brought it ("TABLE | KEY=VALUE, ..."); rkCompletion: the row itself
  QString RowTable;    // the table of Row
  QString ForeignKey;  // rkReferenced, rkCompletion: the foreign key's name
  QString Link;        // its columns as written: "COLUMN -> TABLE.COLUMN, ..."
  QStringList Deferred;  // foreign keys this statement leaves NULL, completed by a later one

  static TScriptReason Parse(const QString& aOrigin);
  // One line for people: "referenciado por NOTAFI | NOTANUM=1 pela FK FK_X (CLICOD -> CLIENTE.CLICOD)".
  QString Summary() const;
};

// One column of a record: its name and literal, and what the script says about it.
struct TScriptValue {
  QString Column;
  TScriptLiteral Literal;
  bool Key = false;     // a column of the statement's MATCHING list
  bool Masked = false;  // named by the masking rules of a masked script (when they are known)
};

// One record, decoded.
struct TScriptRow {
  int Index = 0;  // from 0, in script order
  int Line = 0;   // of the statement
  QString Table;
  QString Description;  // the first comment line
  TScriptReason Reason;
  QStringList Matching;
  std::vector<TScriptValue> Values;
  // "COLUMN=value, ..." of the MATCHING columns, from the statement's own values.
  QString KeyText() const;
};

// A link between two tables that the walk followed, and how many records it brought.
struct TScriptLink {
  QString From;  // the table of the rows that brought them
  QString To;
  bool Relation = false;  // a relation of the document (parent to child), else a foreign key
  QString ForeignKey;
  int Records = 0;
};

// A record placed in the tree while the script is read: its bringer is placed already.
struct TScriptNode {
  int Record = 0;
  int Bringer = -1;  // -1: at the top (the root, or a row whose bringer is not in the script)
  QString Table;
  QString Description;
  TReasonKind Kind = TReasonKind::rkOther;
  QString ForeignKey;  // of the reason, when it names one
};
using TScriptModelProgress =
    std::function<void(std::vector<TScriptNode>&& aPlaced, qsizetype aDone, qsizetype aTotal)>;

// A match of a search: the record and the column whose value holds the text.
struct TScriptHit {
  int Record = 0;
  int Column = 0;
};

class TScriptModel {
public:
  // Reads and checks the script (TScriptFormatError as the reader fails). aProgress, when
  // given, receives the records as they are placed in the tree, in batches, on this thread;
  // it may throw to stop the reading.
  static TScriptModel Read(const QByteArray& aBytes, const TScriptModelProgress& aProgress = {});
  static TScriptModel ReadFile(const QString& aFileName, const TScriptModelProgress& aProgress = {});
  // As ReadFile, but a script cut short (no footer: a copy or a disk that stopped) gives the
  // records that can be read up to the cut, with Break() saying where it is; any other fault
  // still fails.
  static TScriptModel ReadReadable(const QString& aFileName, const TScriptModelProgress& aProgress = {});
  // Empty for a whole script; else where it was cut and what was read before.
  const QString& Break() const { return FBreak; }

  const TSliceScript& Script() const { return FScript; }
  int Count() const { return FScript.Count(); }

  // The header's facts.
  bool DefersCycles() const { return FScript.DefersCycles(); }
  bool Masked() const { return !FScript.MaskNote().isEmpty(); }
  QString MaskNote() const { return FScript.MaskNote(); }
  // The rules file the masking note names; empty when the script is not masked.
  QString MaskRulesFile() const;
  // The masked columns, (table, column), an empty table for every table. A script's header
  // lists them, and they are known as it is read; a script of an earlier version names only the
  // rules file, so a front end that can read it says which columns they are.
  void SetMaskedColumns(const QList<QPair<QString, QString>>& aColumns);
  bool MaskedColumnsKnown() const { return FMaskedKnown; }
  bool ColumnMasked(const QString& aTable, const QString& aColumn) const;
  // Whether the columns came from the script's own header.
  bool MaskedColumnsListed() const { return FScript.MaskedColumnsListed(); }

  // Cheap facts of a record, without decoding its statement.
  QString Table(int aIndex) const { return FScript.Shape(FScript.ShapeOf(aIndex)).Table; }
  QString Description(int aIndex) const;
  TReasonKind ReasonKind(int aIndex) const { return TReasonKind(FKinds[std::size_t(aIndex)]); }
  TScriptReason Reason(int aIndex) const;
  // The tree: the record that brought this one (-1 at the top) and those it brought.
  int Bringer(int aIndex) const { return FBringers[std::size_t(aIndex)]; }
  std::vector<int> Brought(int aIndex) const;
  std::vector<int> TopLevel() const;

  // The whole record, decoded.
  TScriptRow Row(int aIndex) const;

  // Tables in order of their first record, with their record counts.
  const QStringList& Tables() const { return FTables; }
  int TableCount(const QString& aTable) const { return FTableCounts.value(aTable); }
  std::vector<int> RecordsOf(const QString& aTable) const;
  // The links the walk followed, in order of first use.
  const QList<TScriptLink>& Links() const { return FLinks; }

  // Records whose values hold aText (case and accents ignored; for text of digits and punctuation, as a
  // CPF is typed, also the digits alone), at most aLimit, in script order. aStop, when it
  // returns true, ends the search early.
  std::vector<TScriptHit> Find(const QString& aText, int aLimit, const std::function<bool()>& aStop = {}) const;

private:
  void KnowMaskedColumns();
  class TBuilder;
  TSliceScript FScript;
  std::vector<int> FBringers;
  std::vector<int> FFirstBrought, FNextBrought;  // the brought rows as lists, in placing order
  std::vector<int> FTopLevel;
  std::vector<unsigned char> FKinds;
  QStringList FTables;
  QHash<QString, int> FTableCounts;
  QList<TScriptLink> FLinks;
  QSet<QString> FMaskedColumns;  // TABLE + '\0' + COLUMN, and '\0' + COLUMN for every table
  bool FMaskedKnown = false;
  QString FBreak;
};

// A value as a person reads it: NULL; numbers as written (the exact form of a double as its
// shortest exact decimal); dates and times exactly; text decoded in its set (text of
// CHARACTER SET NONE read as UTF-8 when it is, else one byte a character); bytes as
// BytesSummary. Control characters are left as they are: front ends escape them.
QString LiteralText(const TScriptLiteral& aLiteral);
// Whether the literal is bytes people do not read as text (a binary BLOB or OCTETS).
bool LiteralIsBinary(const TScriptLiteral& aLiteral);
// "3 bytes, SHA-256 1a2b3c4d5e6f7a8b..., 00 FF 10": size, the start of the hash and the
// first aPreview bytes in hexadecimal.
QString BytesSummary(const QByteArray& aBytes, int aPreview = 16);
// The name of the form of a literal, as the command line's JSON writes it: nulo, numero,
// data, hora, data_hora, logico, texto, texto_longo, binario.
QString LiteralFormName(const TScriptLiteral& aLiteral);

}  // namespace Corvane
