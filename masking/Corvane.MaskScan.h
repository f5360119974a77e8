#pragma once
// The scan for personal data inside text: CPF and CNPJ with valid check digits, e-mail
// addresses, Brazilian phone numbers, and the real values the rules mask in other columns of
// the same export. One pass over the text finds them all, in order and apart, so that a masked
// export can say what travels in clear and free text can be masked piece by piece.
#include "Corvane.MaskPeople.h"
#include "Corvane.Masking.h"

#include <QStringView>
#include <unordered_map>
#include <vector>

namespace Corvane::Masking {

enum class TFoundKind { fkCpf, fkCnpj, fkEmail, fkPhone, fkKnown, fkPerson, fkRegistration, fkRg };

struct TFound {
  qsizetype Start = 0;
  qsizetype Length = 0;
  TFoundKind Kind = TFoundKind::fkKnown;
  int Known = -1;  // fkKnown: the known value
  // A known street with the number and complement that follow it: the street's own length,
  // the rest being the number and complement (0: the whole piece is the value).
  qsizetype Street = 0;
  int Number = -1;  // the known value the number and complement are, or -1
};

// A real value a rule masks, as the run met it.
struct TKnownValue {
  TMaskKind Kind = TMaskKind::mkNome;
  int Column = -1;  // TMasker::TColumn::Index of the column it was met in
  QString Masked;   // its masked value there
};

class TTextScan {
public:
  // A real value that a rule masks: looked for in the texts scanned from now on. Values too
  // short to tell apart from ordinary words are left out; the first column a value is met in
  // names it.
  void AddKnown(const QString& aReal, TMaskKind aKind, int aColumn, const QString& aMasked);
  const TKnownValue& Known(int aIndex) const { return FKnown[std::size_t(aIndex)]; }
  // The personal data in aText, in order, none overlapping another; valid until the next call.
  const std::vector<TFound>& Find(QStringView aText);
  // Whether Find looks for people named only in the text (names, registrations, RG).
  void FindPeople(bool aFind) { FPeople = aFind; }

private:
  // Extends a known street ending at the word aLast over the number and complement after it.
  void AddressRest(QStringView aText, std::size_t aLast, TFound& aPiece) const;
  struct TWords {
    int Known = -1;
    QStringList Words;  // folded
  };
  std::vector<TKnownValue> FKnown;
  QHash<QString, int> FDigits;  // the digits of a known document, phone or CEP -> its known value
  // The digits of a known house number or complement ("1508", "40 apto 1203"): looked for only
  // after a known street, too short to be told apart elsewhere.
  QHash<QString, int> FShortNumbers;
  QHash<QString, int> FNames;   // folded words joined by blanks -> known value
  std::unordered_map<std::size_t, std::vector<TWords>> FFirstWords;  // hash of the first word
  // Scratch of one text, kept between calls.
  QString FFolded;
  std::vector<std::pair<qsizetype, qsizetype>> FWordSpans;
  std::vector<TFound> FCandidates;
  std::vector<TFound> FFound;
  std::vector<TPersonPiece> FPeoplePieces;
  bool FPeople = true;
};

// How the run's messages call what a value is ("CPF", "nome"...).
QString FoundLabel(TFoundKind aKind, TMaskKind aKnownKind = TMaskKind::mkNome);
// aShape with its digits replaced, in order, by the last digits of aDigits (as many as it has),
// or as it is when aDigits has fewer.
QString ShapedDigits(const QString& aShape, const QString& aDigits);

}  // namespace Corvane::Masking
