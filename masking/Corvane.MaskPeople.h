#pragma once
// People named only in free text: Brazilian personal names (a given name followed by
// capitalised words, or a title such as "Sr." or "Eng.ª" before a name), the numbers of
// professional registrations (CREA, CRM, CRO, OAB, CRC... with the state) and RG numbers.
// The name lists are generated from a maintained data package (Corvane.NameLists.cpp).
#include <QString>
#include <QStringView>
#include <utility>
#include <vector>

namespace Corvane::Masking {

extern const char* const CGivenNameList[];
extern const int CGivenNameListSize;
extern const char* const CSurnameList[];
extern const int CSurnameListSize;

struct TPersonPiece {
  enum class TKind { pkName, pkRegistration, pkRg };
  qsizetype Start = 0;
  qsizetype Length = 0;
  TKind Kind = TKind::pkName;
};

// The people in aText: aFolded is aText folded (upper case, no accents, a blank for every
// character outside a word) and aWords its words, as the scan makes them. Names cover the name
// alone (a title stays); registrations and RGs their number alone.
void FindPeople(QStringView aText, QStringView aFolded, const std::vector<std::pair<qsizetype, qsizetype>>& aWords,
                std::vector<TPersonPiece>& aFound);

// Whether a word (folded) is a common given name or surname of the lists.
bool GivenName(QStringView aFoldedWord);
bool Surname(QStringView aFoldedWord);

}  // namespace Corvane::Masking
