#pragma once
// Masking of personal data on export: the rules file, their check against the database's keys
// and the generators of realistic values. The exporter applies a TMasker only where a row's
// values become literals (and to the key values its comments show); the walk, lookups and row
// identities keep the real values.
#include "Corvane.Database.h"
#include "Corvane.Values.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace Corvane {

enum class TMaskKind {
  mkCpf, mkCnpj, mkCpfCnpj, mkNome, mkRazaoSocial, mkEmail, mkTelefone, mkEndereco, mkTexto, mkNulo,
  mkTextoLivre, mkData, mkNumero, mkVazio
};

// The name of a kind as the rules file writes it (cpf, razao_social...).
QString MaskKindName(TMaskKind aKind);
// Every kind's name, in the order the messages list them.
QStringList MaskKindNames();

struct TMaskRule {
  QString Table;  // empty: the column in every table (*.COLUNA)
  QString Column;
  TMaskKind Kind = TMaskKind::mkTexto;
  QString Written;  // TABELA.COLUNA as the file writes it, for messages
  int Line = 0;     // its line in the file, from 1
};

class TMaskRules;
using TMaskRulesPtr = std::shared_ptr<const TMaskRules>;

class TMaskRules {
public:
  // Reads the section [Mascaramento] of aFileName with the INI rules of config.ini. Every line
  // is a comment, the section's header or a rule: anything the INI rules would pass over (a
  // line without =, a key outside the section or given twice, another section), an unknown
  // kind or a malformed name fails, naming the file, the line and its text; so does an empty set.
  // The environment variable CORVANE_CHAVE_MASCARA, when set, replaces the file's Chave=.
  static TMaskRulesPtr Load(const QString& aFileName);
  static TMaskRulesPtr Parse(const QByteArray& aBytes, const QString& aFileName);

  const QList<TMaskRule>& Rules() const { return FRules; }
  const QString& Key() const { return FKey; }  // empty: a random key per export
  const QString& FileName() const { return FFileName; }
  // Estrito=Sim (or --mask-strict): personal data found outside the rules keeps the script from
  // being written.
  bool Strict() const { return FStrict; }
  // Whether the run looks for personal data in the text no rule names (on unless measured without).
  bool Scans() const { return FScans; }
  // A copy of these rules, strict or not scanning.
  TMaskRulesPtr WithStrict(bool aStrict) const;
  TMaskRulesPtr WithScan(bool aScans) const;

private:
  QList<TMaskRule> FRules;
  QString FKey;
  QString FFileName;
  bool FStrict = false;
  bool FScans = true;
};

// Generators: pure functions of a source and a seed (the keyed hash of the source), so that
// equal sources give equal results. Each keeps NULL-free, empty-empty and fits in aMaxChars
// characters (a result may need fewer); a result never equals its source (case, accents and
// trailing blanks aside) when another one exists.
namespace Masking {
// HMAC-SHA-256 of aKind and aSource under aKey, stretched to aSize bytes.
QByteArray Seed(const QByteArray& aKey, TMaskKind aKind, const QString& aSource, int aSize = 64);
QString Generate(TMaskKind aKind, const QString& aSource, const QByteArray& aSeed, int aMaxChars);
// The kind a value is made by: cpf_cnpj is cpf for 11 digits and cnpj for 14.
TMaskKind ResolvedKind(TMaskKind aKind, const QString& aSource);
// What a value is seeded by, wherever it appears: the digits of documents and phones, an
// e-mail in lower case, anything else as it is.
QString SeedSource(TMaskKind aKind, const QString& aSource);
// An e-mail at example.com made of a masked name ("ana.lima42@example.com").
QString EmailFromName(const QString& aName, const QByteArray& aSeed, int aMaxChars);
// Another date of the same year (a timestamp keeps its time of day).
TValue MaskedDate(const TValue& aValue, const QByteArray& aSeed);
// An exact number with as many digits and the same sign, no larger than aMax (unscaled).
TValue MaskedNumber(const TValue& aValue, const QByteArray& aSeed, std::int64_t aMax);
// The types Firebird 4 added, carried as the server's text of them (see TMasker::TColumn):
// INT128, NUMERIC/DECIMAL of 19 to 38 digits (aDecFloat false) and DECFLOAT as a number with as
// many digits, the same sign and the same scale or exponent (a value within 64 bits as
// MaskedNumber makes it; Infinity and NaN as they are); TIMESTAMP WITH TIME ZONE as another day
// of the same year, seeded as MaskedDate is, its time of day and zone kept.
TValue MaskedCarriedNumber(const TValue& aValue, const QByteArray& aKey, std::int64_t aMax, bool aDecFloat);
TValue MaskedZonedDate(const TValue& aValue, const QByteArray& aKey);
// A CPF or CNPJ stored as a number: valid check digits, digits only.
TValue MaskedDocumentNumber(TMaskKind aKind, const TValue& aValue, const QByteArray& aKey);
bool ValidCpf(const QString& aText);   // 11 digits, punctuation ignored
bool ValidCnpj(const QString& aText);  // 14 digits, punctuation ignored
// A name as a rules file writes it: bare when Firebird takes it so, else in double quotes; and
// TABELA.COLUNA so written.
QString RuleName(const QString& aName);
QString ColumnName(const QString& aTable, const QString& aColumn);
// A Brazilian area code (DDD) in use.
bool ValidAreaCode(int aCode);
// The fewest characters a column needs to hold a value of aKind.
int MinimumChars(TMaskKind aKind);
// The text without accents or any other character beyond ASCII.
QString AsciiFolded(const QString& aText);
// A character as the scan compares text: upper case, without accents.
QChar Folded(QChar aChar);
QString DigitsOf(const QString& aText);
// How the end of a masked run starts each line naming a column with personal data outside the
// rules ("AVISO: dados pessoais fora das regras em VENDA.XML: 1 CPF.").
QString OutsideRulesWarning();
// How a masked script's header note says that personal data outside the rules was written
// (a run that is not strict), before the columns it was found in.
QString PartialMaskNote();
}  // namespace Masking

// Two columns whose values link rows without a declared foreign key: the child's column and the
// parent's of one of the document's relations (`--related`, RelacaoN=) or references
// (`--reference`, ReferenciaN=).
struct TMaskLink {
  QString Table;
  QString Column;
  QString ParentTable;
  QString ParentColumn;
  bool Reference = false;  // a reference the schema does not declare, rather than a relation
};

namespace Masking {
class TTextScan;
struct TFound;
}

// What a run masks, worked out from the rules and the database before anything is written.
class TMasker {
public:
  // One masked column: its kind and what its family can hold.
  struct TColumn {
    QString Table;
    QString Column;
    TMaskKind Kind = TMaskKind::mkTexto;
    // What every column of the family holds, so that one real value masks alike in each of them.
    int MaxChars = 0;      // 0: no limit (BLOB)
    int MaxBytes = 0;      // of its UTF-8 columns
    bool Utf8 = false;     // some column's bytes are UTF-8; otherwise one byte a character
    bool AsciiOnly = false;
    bool Key = false;      // part of a primary, unique or foreign key, a unique index or a relation
    // The family: the columns its foreign keys and the document's relations link it to. A key
    // column's value is compared as its keys compare it (case or accents aside when their
    // collation says so).
    int Family = -1;
    bool FoldCase = false;
    bool FoldAccents = false;
    std::int64_t MaxNumber = 0;  // numbers: the largest unscaled value every column holds
    // A type of Firebird 4 and later whose values come as the server's text of them.
    enum class TCarried { caNone, caNumber, caDecFloat, caZonedTimestamp };
    TCarried Carried = TCarried::caNone;
    int Index = -1;              // its place in the run's list of masked columns
    int Rule = -1;               // the rule that reaches it, in the rules' order
  };

  // Reads the columns and keys of aConnection within its open transaction. A rule on one side of
  // a foreign key or of a relation of aRelations applies to the other side too; refuses rules
  // that give two sides different kinds, name a column that is not there, or cannot fit a
  // column of the family. aConnectionCharset: the script's character set.
  TMasker(const TMaskRulesPtr& aRules, TDbConnection& aConnection, const QString& aConnectionCharset,
          const QList<TMaskLink>& aRelations = {});
  ~TMasker();

  const TColumn* Find(const QString& aTable, const QString& aColumn) const;
  // The masked value; const and free of state, so the walk may call it for comments too.
  TValue Masked(const TColumn& aColumn, const TValue& aValue) const;
  // Masked(), and the check that two different sources of a key column never meet, as the key
  // compares them.
  TValue MaskForScript(const TColumn& aColumn, const TValue& aValue);
  // One row of aTable on its way into the script: its masked values (one per field; an
  // unassigned one leaves the field as it is), or null when the row goes as it is. Counts what
  // it changes, and scans the text no rule names for personal data.
  const std::vector<TValue>* MaskRow(const QString& aTable, const TDbRow& aRow);

  // The header line of a masked script: the rules file by its name only, never the key, and the
  // masked columns of the tables written.
  QString Note() const;
  // The end of the run: each masked column with the values it changed, the rules that masked
  // nothing, and the personal data found in the columns no rule names.
  QStringList Summary() const;
  // Fails, when the rules are strict, if personal data was found outside them.
  void CheckStrict() const;
  bool RandomKey() const { return FRandomKey; }
  bool HasColumns(const QString& aTable) const { return FTables.contains(aTable); }
  // What the run should say before it starts: rules that mask nothing.
  const QStringList& Warnings() const { return FWarnings; }

private:
  struct TTablePlan;
  void Build(TDbConnection& aConnection, const QString& aConnectionCharset, const QList<TMaskLink>& aRelations);
  TTablePlan& Plan(const QString& aTable, const TDbRow& aRow);
  // aReal with the personal data the scan finds in it replaced, each piece by its masked value,
  // and every other character (or byte, of untranslated text) as it was.
  TValue FreeText(const TColumn& aColumn, const TValue& aReal);
  QString FreePiece(const QString& aSource, const Masking::TFound& aPiece);
  // aText made to fit aColumn, as a value of aReal's kind.
  static TValue Fitted(const TColumn& aColumn, const TValue& aReal, QString aText);
  void Scan(const QString& aTable, const QString& aColumn, const QString& aText);
  // aText as aColumn's key compares it: trailing blanks aside, and case and accents when its
  // family's collations ignore them.
  static QString Compared(const TColumn& aColumn, const QString& aText);

  TMaskRulesPtr FRules;
  QByteArray FKey;
  bool FRandomKey = false;
  QHash<QString, TColumn> FColumns;  // TABLE + '\0' + COLUMN
  QSet<QString> FTables;
  QHash<QString, QString> FKeySources;  // family + masked -> source, for key columns
  // TABLE + '\0' + COLUMN of the types that come as text but are not (numbers, instants with
  // zones): never scanned for personal data.
  QSet<QString> FCarriedColumns;
  QStringList FWarnings;
  QStringList FMissing;  // rules that name no column of the database

  // The run so far.
  struct TCount {
    qint64 Values = 0;
    qint64 Changed = 0;
  };
  QList<TCount> FCounts;             // by TColumn::Index
  QList<const TColumn*> FByIndex;
  QHash<QString, std::shared_ptr<TTablePlan>> FPlans;
  std::vector<TValue> FRow;
  std::unique_ptr<Masking::TTextScan> FScan;
  QHash<QString, QString> FEmails;  // real e-mail, lower case -> its masked value
  // What the scan found: "TABLE.COLUMN" in the order met -> label -> count.
  QStringList FFoundColumns;
  QHash<QString, QList<QPair<QString, qint64>>> FFound;
};

}  // namespace Corvane
