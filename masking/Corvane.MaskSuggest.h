#pragma once
// Rules suggested from the catalogue and a bounded sample of each table: what the names of the
// columns say (NOME, CPF, EMAIL, FONE, ENDERECO, NASCIMENTO...), what the sampled values are
// (CPF/CNPJ with valid check digits, e-mails, phones) and what free text holds. A suggestion
// it is sure of is a rule; one it is unsure of is written commented out, with its reason.
#include "Corvane.Masking.h"

namespace Corvane {

struct TMaskSuggestion {
  QString Table;
  QString Column;
  TMaskKind Kind = TMaskKind::mkTexto;
  bool Sure = false;  // a rule; otherwise a commented line
  QString Reason;
};

struct TMaskSuggestRequest {
  QStringList Tables;          // as the database names them; empty: every table of the user
  bool Parents = false;        // and every table their foreign keys reach, as an export would
  QList<TMaskLink> Relations;  // the document's, which tie columns as foreign keys do
  QString Charset = QStringLiteral("UTF8");  // of the connection (the script's)
  int Sample = 200;            // rows read per table
  bool SkipMissing = false;    // a table the database lacks is left out instead of refused
};

// Within aConnection's open transaction (the export's read-only snapshot): one query per table
// for its sample. The rules it is sure of are checked as an export checks them, so that the
// file works as it is; a rule the check refuses is commented out with the check's message.
QList<TMaskSuggestion> SuggestMaskRules(TDbConnection& aConnection, const TMaskSuggestRequest& aRequest);
// The rules file of aSuggestions, in UTF-8: a header saying what it was made from (aOrigin),
// then each suggestion after a comment with its reason.
QByteArray MaskRulesText(const QList<TMaskSuggestion>& aSuggestions, const QString& aOrigin);

}  // namespace Corvane
