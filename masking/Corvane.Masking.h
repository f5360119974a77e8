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

namespace Corvane {

enum class TMaskKind { mkCpf, mkCnpj, mkCpfCnpj, mkNome, mkRazaoSocial, mkEmail, mkTelefone, mkEndereco, mkTexto, mkNulo };

// The name of a kind as the rules file writes it (cpf, razao_social...).
QString MaskKindName(TMaskKind aKind);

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

private:
  QList<TMaskRule> FRules;
  QString FKey;
  QString FFileName;
};

// Generators: pure functions of a source text and a seed (the keyed hash of the source), so
// that equal sources give equal results. Each keeps NULL-free, empty-empty and fits in
// aMaxChars characters (a result may need fewer).
namespace Masking {
// HMAC-SHA-256 of aKind and aSource under aKey, stretched to aSize bytes.
QByteArray Seed(const QByteArray& aKey, TMaskKind aKind, const QString& aSource, int aSize = 64);
QString Generate(TMaskKind aKind, const QString& aSource, const QByteArray& aSeed, int aMaxChars);
bool ValidCpf(const QString& aText);   // 11 digits, punctuation ignored
bool ValidCnpj(const QString& aText);  // 14 digits, punctuation ignored
// The fewest characters a column needs to hold a value of aKind.
int MinimumChars(TMaskKind aKind);
// The text without accents or any other character beyond ASCII.
QString AsciiFolded(const QString& aText);
}  // namespace Masking

// Two columns whose values link rows without a declared foreign key: the child's column and the
// parent's of one of the document's relations (`--related`, RelacaoN=).
struct TMaskLink {
  QString Table;
  QString Column;
  QString ParentTable;
  QString ParentColumn;
};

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
  };

  // Reads the columns and keys of aConnection within its open transaction. A rule on one side of
  // a foreign key or of a relation of aRelations applies to the other side too; refuses rules
  // that give two sides different kinds, name a column that is not there, or cannot fit a
  // column of the family. aConnectionCharset: the script's character set.
  TMasker(const TMaskRulesPtr& aRules, TDbConnection& aConnection, const QString& aConnectionCharset,
          const QList<TMaskLink>& aRelations = {});

  const TColumn* Find(const QString& aTable, const QString& aColumn) const;
  // The masked value; const and free of state, so the walk may call it for comments too.
  TValue Masked(const TColumn& aColumn, const TValue& aValue) const;
  // Masked(), and the check that two different sources of a key column never meet, as the key
  // compares them.
  TValue MaskForScript(const TColumn& aColumn, const TValue& aValue);
  // The header line of a masked script: the rules file, never the key.
  QString Note() const;
  bool RandomKey() const { return FRandomKey; }
  bool HasColumns(const QString& aTable) const { return FTables.contains(aTable); }
  // What the run should say before it starts: rules that mask nothing.
  const QStringList& Warnings() const { return FWarnings; }

private:
  void Build(TDbConnection& aConnection, const QString& aConnectionCharset, const QList<TMaskLink>& aRelations);
  // aText as aColumn's key compares it: trailing blanks aside, and case and accents when its
  // family's collations ignore them.
  static QString Compared(const TColumn& aColumn, const QString& aText);

  TMaskRulesPtr FRules;
  QByteArray FKey;
  bool FRandomKey = false;
  QHash<QString, TColumn> FColumns;  // TABLE + '\0' + COLUMN
  QSet<QString> FTables;
  QHash<QString, QString> FKeySources;  // family + masked -> source, for key columns
  QStringList FWarnings;
};

}  // namespace Corvane
