/*
 * Suggests masking rules for a database by reading its catalog, sampling the chosen tables and
 * judging each column by its name and by what its sampled values hold. The tables come from the
 * request, or all tables, and may be widened to the parents their foreign keys reach; each table
 * is sampled with one query. Three passes then fill at most one suggestion per column: values that
 * are whole documents, e-mails or phones, or a strong name; weak names, judged by whether the
 * table is about people; and free text, scanned after the sure columns' values were added as known
 * values. Suggestions that keys, column types or the export itself refuse are demoted to doubtful,
 * and MaskRulesText writes them all as rules text with the doubtful ones commented out.
 */
#include "Corvane.MaskSuggest.h"

#include "Corvane.Errors.h"
#include "Corvane.Literals.h"
#include "Corvane.MaskCatalog.h"
#include "Corvane.MaskScan.h"

#include <optional>

namespace Corvane {

namespace {

using Masking::TCatalog;
using Masking::TCatalogColumn;
using Masking::TFoundKind;

// What a column's name says.
struct THint {
  // The kind suggested when the name alone decides.
  TMaskKind Kind = TMaskKind::mkTexto;
  bool Strong = false;    // personal data wherever it is; otherwise only in a table of people
  bool FreeText = false;  // a text where people write anything
};

// The first test that matches wins, so order matters: "NOME_FANTASIA" meets FANTASIA before NOME
// and gives mkRazaoSocial. LHas matches anywhere in the upper-cased name, while LToken needs a
// whole part between underscores.
std::optional<THint> NameHint(const QString& aName, bool aAddressTable) {
  // Upper-casing makes every test case-insensitive; SkipEmptyParts drops the empty parts of
  // doubled or edge underscores.
  const QString LName = aName.toUpper();
  const QStringList LTokens = LName.split(u'_', Qt::SkipEmptyParts);
  const auto LHas = [&](const char* aPart) { return LName.contains(QLatin1String(aPart)); };
  const auto LToken = [&](const char* aToken) { return LTokens.contains(QLatin1String(aToken)); };
  // Checked before CPF or CNPJ alone, so a name holding both gives the combined kind.
  if (LHas("CPF") && LHas("CNPJ")) return THint{TMaskKind::mkCpfCnpj, true};
  if (LHas("CPF")) return THint{TMaskKind::mkCpf, true};
  if (LHas("CNPJ")) return THint{TMaskKind::mkCnpj, true};
  if (LHas("EMAIL") || LHas("E_MAIL")) return THint{TMaskKind::mkEmail, true};
  // FAX must be a whole token; the other parts match anywhere, so "TELEFONE" matches through FONE.
  if (LHas("FONE") || LHas("CELULAR") || LToken("FAX") || LHas("WHATSAPP")) return THint{TMaskKind::mkTelefone, true};
  if (LHas("ENDERECO") || LHas("LOGRADOURO")) return THint{TMaskKind::mkEndereco, true};
  // A substring test, so "DATA_NASCIMENTO" gives a strong date hint.
  if (LHas("NASC")) return THint{TMaskKind::mkData, true};
  // PIS alone is a person's number; beside a tax's name (CST_PIS, ALIQ_PIS) it is the tax.
  if (LToken("RG") || LHas("INSCRICAO_ESTADUAL") || LToken("IE") || LName == u"PIS" || LHas("PIS_PASEP") ||
      LToken("NIS") || LToken("CNH") || LHas("PASSAPORTE"))
    return THint{TMaskKind::mkNumero, true};
  // A weak hint: it counts only in a table about people.
  if (LToken("CEP")) return THint{TMaskKind::mkNumero, false};
  if (LHas("BAIRRO") || LHas("COMPLEMENTO")) return THint{TMaskKind::mkTexto, false};
  if (LHas("RAZAO") || LHas("FANTASIA")) return THint{TMaskKind::mkRazaoSocial, false};
  if (LHas("NOME") || LToken("RECEBEDOR") || LToken("CONTATO") || LToken("RESPONSAVEL") || LToken("APELIDO"))
    return THint{TMaskKind::mkNome, false};
  // A house number: beside an address, or alone in a table of people.
  if (LName == u"NUMERO" || (LToken("NUMERO") && aAddressTable)) return THint{TMaskKind::mkNumero, false};
  // Tested last, so an earlier hint wins: "OBS_CPF" is a CPF. Free-text hints are never strong.
  for (const char* LFree : {"OBS", "HISTORICO", "DISCRIMINACAO", "XML", "INFO", "MOTIVO", "COMPROVANTE", "DESCRICAO",
                            "MENSAGEM", "TEXTO", "ANOTAC", "COMENTARIO"})
    if (LHas(LFree)) return THint{TMaskKind::mkTextoLivre, false, true};
  // The name says nothing, and the column is judged only by its values.
  return std::nullopt;
}

// A table about people by its name alone.
bool PeopleTable(const QString& aTable) {
  // A substring of the upper-cased table name: "CLIENTES_ENDERECO" counts.
  for (const char* LPart : {"CLIENTE", "FORNECEDOR", "VENDEDOR", "FUNCIONARIO", "PESSOA", "CONTATO", "USUARIO",
                            "MOTORISTA", "PACIENTE", "ALUNO", "DESTINATARIO", "RECEBEDOR", "COLABORADOR", "SOCIO",
                            "DEPENDENTE", "REPRESENTANTE", "TOMADOR", "PRESTADOR"})
    if (aTable.toUpper().contains(QLatin1String(LPart))) return true;
  return false;
}

// A company's name: it ends as companies' names end.
bool CompanyName(const QString& aText) {
  // Accents are folded before upper-casing, so endings compare as plain ASCII.
  const QString LText = Masking::AsciiFolded(aText).toUpper();
  // Besides the endings, " LTDA" anywhere counts, so "ACME LTDA FILIAL" is a company.
  for (const char* LEnding : {" LTDA", " ME", " EPP", " EIRELI", " S.A.", " S/A", " SA", " S.A", " MEI", " LTDA."})
    if (LText.endsWith(QLatin1String(LEnding)) || LText.contains(QLatin1String(" LTDA"))) return true;
  return false;
}

// Count(3, 10, "e-mail") gives "3 de 10 valores amostrados sao e-mail"; a single value or a count
// of one takes "e" instead of "sao".
QString Count(qsizetype aCount, qsizetype aOf, const QString& aWhat) {
  return QString::number(aCount) + " de " + QString::number(aOf) + (aOf == 1 ? " valor amostrado " : " valores amostrados ") +
         (aOf == 1 || aCount == 1 ? QStringLiteral("e ") : QStringLiteral("sao ")) + aWhat;
}

// One column under study: its sample and what was found in it.
struct TStudy {
  // The column's index in the catalog's Columns.
  int Place = -1;
  QStringList Values;  // non-empty sampled texts, trimmed (numbers as digits)
  std::optional<THint> Hint;
  // Set at most once in each pass; later passes skip a column that already has one.
  std::optional<TMaskSuggestion> Suggestion;
};

}  // namespace

// Throws TCorvaneError for an asked table that does not exist unless SkipMissing is set, and
// passes on any export error that names no suggested column.
QList<TMaskSuggestion> SuggestMaskRules(TDbConnection& aConnection, const TMaskSuggestRequest& aRequest) {
  const TCatalog LCatalog = TCatalog::Read(aConnection);
  // The tables: those asked for (with what their foreign keys reach), else every one.
  QStringList LTables;
  // Tables keep the order of the catalog's columns, each one listed once.
  for (const TCatalogColumn& LColumn : LCatalog.Columns)
    if (!LTables.contains(LColumn.Table) && (aRequest.Tables.isEmpty() || aRequest.Tables.contains(LColumn.Table)))
      LTables << LColumn.Table;
  // Only tables present in the catalog are in LTables, so any asked table missing here does not
  // exist.
  for (const QString& LTable : aRequest.Tables)
    if (!LTables.contains(LTable) && !aRequest.SkipMissing) throw TCorvaneError("Tabela " + LTable + " nao existe no banco.");
  // Asked tables are put back in the order asked.
  if (!aRequest.Tables.isEmpty()) {
    QStringList LAsked;  // in the order asked
    for (const QString& LTable : aRequest.Tables)
      if (LTables.contains(LTable)) LAsked << LTable;
    LTables = LAsked;
  }
  for (qsizetype I = 0; aRequest.Parents && I < LTables.size(); ++I)
    for (const TCatalog::TLink& LLink : LCatalog.ForeignKeys)
      if (LLink.Child >= 0 && LLink.Parent >= 0 && LCatalog.Columns[LLink.Child].Table == LTables[I] &&
          !LTables.contains(LCatalog.Columns[LLink.Parent].Table))
        LTables << LCatalog.Columns[LLink.Parent].Table;

  // Each table's sample, one query each, and what the names and the values say.
  QList<TStudy> LStudies;
  for (const QString& LTable : LTables) {
    // Set by a first look at the names, so that a NUMERO part hints a house number only in a table
    // with an address column.
    bool LAddress = false;
    QList<int> LPlaces;
    for (int I = 0; I < LCatalog.Columns.size(); ++I)
      if (LCatalog.Columns[I].Table == LTable && !LCatalog.Columns[I].Computed) {
        LPlaces << I;
        // Passed false because this call only looks for an address hint.
        const std::optional<THint> LHint = NameHint(LCatalog.Columns[I].Name, false);
        LAddress = LAddress || (LHint && LHint->Kind == TMaskKind::mkEndereco);
      }
    QStringList LSelected;
    QList<int> LSampled;
    for (int LPlace : LPlaces) {
      const TCatalogColumn& LColumn = LCatalog.Columns[LPlace];
      TStudy LStudy;
      LStudy.Place = LPlace;
      LStudy.Hint = NameHint(LColumn.Name, LAddress);
      // Text columns are always sampled; integer columns only when their name hints something.
      // LSampled maps each selected position to its study.
      if (LColumn.Text() || (LStudy.Hint && LColumn.Integer())) {
        LSelected << TSqlLiterals::QuoteName(LColumn.Name);
        LSampled << int(LStudies.size());
      }
      // A hinted column that is neither text nor integer gets a study but no sample, so only its
      // name can decide.
      if (!LStudy.Hint && !LColumn.Text()) continue;
      LStudies << LStudy;
    }
    // A table with nothing to sample gets no query.
    if (LSelected.isEmpty()) continue;
    TDbQuery LQuery(aConnection);
    LQuery.SetSQL("SELECT FIRST " + QString::number(aRequest.Sample) + " " + LSelected.join(QStringLiteral(", ")) +
                  " FROM " + TSqlLiterals::QuoteName(LTable));
    for (LQuery.Open(); !LQuery.Eof(); LQuery.Next())
      for (int I = 0; I < LQuery.FieldCount(); ++I) {
        const TValue& LValue = LQuery.Field(I).Value();
        if (LValue.IsNull()) continue;
        // Texts are trimmed; other kinds use their text form, such as an integer's digits. Empty
        // results are dropped.
        const QString LText = LValue.Kind() == TValueKind::vkText || LValue.Kind() == TValueKind::vkTextBlob
                                  ? LValue.AsText().trimmed()
                                  : LValue.TextForm();
        if (!LText.isEmpty()) LStudies[LSampled[I]].Values << LText;
      }
  }

  const auto LColumnOf = [&](const TStudy& aStudy) -> const TCatalogColumn& { return LCatalog.Columns[aStudy.Place]; };
  // Replaces any suggestion the study already had.
  const auto LSuggest = [&](TStudy& aStudy, TMaskKind aKind, bool aSure, const QString& aReason) {
    aStudy.Suggestion = TMaskSuggestion{LColumnOf(aStudy).Table, LColumnOf(aStudy).Name, aKind, aSure, aReason};
  };
  // One scanner for every pass. It has no known values until the third pass, so the first pass
  // finds only patterns.
  Masking::TTextScan LScan;
  // Values that are documents, e-mails or phones as a whole; names; then the tables of people.
  QSet<QString> LPeople;
  for (TStudy& LStudy : LStudies) {
    const TCatalogColumn& LColumn = LColumnOf(LStudy);
    qsizetype LCpf = 0, LCnpj = 0, LEmail = 0, LPhone = 0;
    if (LColumn.Text())
      for (const QString& LValue : std::as_const(LStudy.Values)) {
        const std::vector<Masking::TFound>& LFound = LScan.Find(LValue);
        // Counts a value only when a single piece covers all of it: "123.456.789-09 e outro" is
        // not counted.
        if (LFound.size() != 1 || LFound[0].Start != 0 || LFound[0].Length != LValue.size()) continue;
        LCpf += LFound[0].Kind == TFoundKind::fkCpf;
        LCnpj += LFound[0].Kind == TFoundKind::fkCnpj;
        LEmail += LFound[0].Kind == TFoundKind::fkEmail;
        LPhone += LFound[0].Kind == TFoundKind::fkPhone;
      }
    const qsizetype LOf = LStudy.Values.size();
    const QString LByName = "nome da coluna (" + LColumn.Name + ")";
    const QString LSampleNote = LOf == 0 ? QStringLiteral("nenhum valor na amostra") : QString();
    // More than half: 6 of 10 gives 12 > 10 and is sure, while 5 of 10 is not.
    if (LColumn.Text() && LOf > 0 && (LCpf + LCnpj) * 2 > LOf) {
      const TMaskKind LKind = LCpf && LCnpj ? TMaskKind::mkCpfCnpj : LCpf ? TMaskKind::mkCpf : TMaskKind::mkCnpj;
      // A strong name's kind wins over what the values show, and the name is then given as part of
      // the reason.
      LSuggest(LStudy, LStudy.Hint && LStudy.Hint->Strong ? LStudy.Hint->Kind : LKind, true,
               (LStudy.Hint ? LByName + "; " : QString()) + Count(LCpf + LCnpj, LOf, "CPF ou CNPJ com digitos validos"));
    } else if (LColumn.Text() && LOf > 0 && LEmail * 2 > LOf) {
      LSuggest(LStudy, TMaskKind::mkEmail, true, Count(LEmail, LOf, "e-mail"));
    } else if (LColumn.Text() && LOf > 0 && LPhone * 2 > LOf && (!LStudy.Hint || LStudy.Hint->Strong)) {
      LSuggest(LStudy, TMaskKind::mkTelefone, true, Count(LPhone, LOf, "telefone"));
    } else if (LStudy.Hint && LStudy.Hint->Strong) {
      QString LCounts;
      if (LCpf + LCnpj) LCounts = "; " + Count(LCpf + LCnpj, LOf, "CPF ou CNPJ com digitos validos");
      if (LEmail) LCounts = "; " + Count(LEmail, LOf, "e-mail");
      if (LPhone) LCounts = "; " + Count(LPhone, LOf, "telefone");
      LSuggest(LStudy, LStudy.Hint->Kind, true,
               LByName + (LSampleNote.isEmpty() ? QString() : "; " + LSampleNote) + LCounts);
    }
    // Tables with any sure suggestion from this pass count as tables of people in the next.
    if (LStudy.Suggestion && LStudy.Suggestion->Sure) LPeople.insert(LColumn.Table);
  }
  // Second pass: only weak hints that are not free text and have no suggestion yet.
  for (TStudy& LStudy : LStudies) {
    const TCatalogColumn& LColumn = LColumnOf(LStudy);
    if (LStudy.Suggestion || !LStudy.Hint || LStudy.Hint->Strong || LStudy.Hint->FreeText) continue;
    const bool LPeopleTable = LPeople.contains(LColumn.Table) || PeopleTable(LColumn.Table);
    TMaskKind LKind = LStudy.Hint->Kind;
    QString LReason = "nome da coluna (" + LColumn.Name + ")";
    // A single company-like value is enough: 1 of 20 ending in " LTDA" turns a name into
    // mkRazaoSocial.
    if (LKind == TMaskKind::mkNome || LKind == TMaskKind::mkRazaoSocial) {
      qsizetype LCompanies = 0;
      for (const QString& LValue : std::as_const(LStudy.Values)) LCompanies += CompanyName(LValue);
      if (LCompanies > 0) {
        LKind = TMaskKind::mkRazaoSocial;
        LReason += "; " + Count(LCompanies, LStudy.Values.size(), "nome de empresa");
      }
    }
    // Sure in a table of people; doubtful elsewhere.
    if (LPeopleTable)
      LSuggest(LStudy, LKind, true,
               LReason + (LPeople.contains(LColumn.Table) ? "; a tabela tem documentos, e-mails ou telefones"
                                                          : "; a tabela e de pessoas (" + LColumn.Table + ")"));
    else
      LSuggest(LStudy, LKind, false, LReason + ", mas a tabela nao tem documentos, e-mails nem telefones");
  }

  // Free text: what it holds, the real values of the columns above included.
  for (const TStudy& LStudy : std::as_const(LStudies))
    if (LStudy.Suggestion && LStudy.Suggestion->Sure)
      for (const QString& LValue : LStudy.Values) LScan.AddKnown(LValue, LStudy.Suggestion->Kind, LStudy.Place, QString());
  // Third pass, run after the sure columns' values were added, so free text that repeats them is
  // found as fkKnown pieces naming the column they came from.
  for (TStudy& LStudy : LStudies) {
    const TCatalogColumn& LColumn = LColumnOf(LStudy);
    // Only text columns that have no suggestion yet.
    if (LStudy.Suggestion || !LColumn.Text()) continue;
    qsizetype LHolding = 0;
    QList<QPair<QString, int>> LLabels;
    for (const QString& LValue : std::as_const(LStudy.Values)) {
      // The returned vector is only valid until the next Find, so it is fully read before the loop
      // moves on.
      const std::vector<Masking::TFound>& LFound = LScan.Find(LValue);
      // A code that happens to have a CPF's check digits, in a column of codes, is no CPF.
      if (LFound.size() == 1 && LFound[0].Start == 0 && LFound[0].Length == LValue.size() &&
          LFound[0].Kind != TFoundKind::fkEmail && LFound[0].Kind != TFoundKind::fkKnown)
        continue;
      // A value counts once, however many pieces it holds.
      LHolding += !LFound.empty();
      for (const Masking::TFound& LPiece : LFound) {
        // A known piece's label adds the kind of its value and the column the value was first met
        // in.
        QString LLabel = Masking::FoundLabel(LPiece.Kind);
        if (LPiece.Kind == TFoundKind::fkKnown) {
          const TCatalogColumn& LFrom = LCatalog.Columns[LScan.Known(LPiece.Known).Column];
          LLabel = Masking::FoundLabel(LPiece.Kind, LScan.Known(LPiece.Known).Kind) + " de " +
                   Masking::ColumnName(LFrom.Table, LFrom.Name);
        }
        // A linear search keeps the labels in the order they were first seen.
        auto LAt = std::find_if(LLabels.begin(), LLabels.end(), [&](const auto& aItem) { return aItem.first == LLabel; });
        if (LAt == LLabels.end())
          LLabels.append({LLabel, 1});
        else
          ++LAt->second;
      }
    }
    const qsizetype LOf = LStudy.Values.size();
    // Sure when any value holds personal data; otherwise doubtful only for free-text names, and
    // other columns get no suggestion.
    if (LHolding > 0) {
      QStringList LWhat;
      for (const auto& [LLabel, LCount] : LLabels) LWhat << QString::number(LCount) + u' ' + LLabel;
      LSuggest(LStudy, TMaskKind::mkTextoLivre, true,
               QString::number(LHolding) + " de " + QString::number(LOf) +
                   (LOf == 1 ? " valor amostrado contem " : " valores amostrados contem ") + LWhat.join(QStringLiteral(", ")));
    } else if (LStudy.Hint && LStudy.Hint->FreeText) {
      LSuggest(LStudy, TMaskKind::mkTextoLivre, false,
               "texto livre pelo nome da coluna (" + LColumn.Name + "), mas nenhum dado pessoal " +
                   (LOf == 0 ? QStringLiteral("na amostra vazia")
                             : "em " + QString::number(LOf) + (LOf == 1 ? " valor amostrado" : " valores amostrados")));
    }
  }

  // What an export would refuse stays a comment: kinds keys cannot take, columns too short.
  QList<TMaskSuggestion> LResult;
  for (const TStudy& LStudy : std::as_const(LStudies)) {
    if (!LStudy.Suggestion) continue;
    TMaskSuggestion LSuggestion = *LStudy.Suggestion;
    const TCatalogColumn& LColumn = LColumnOf(LStudy);
    const bool LKey = LCatalog.KeyColumns.contains(LStudy.Place);
    // A sure rule on a key column with one of these kinds is demoted.
    if (LSuggestion.Sure && LKey &&
        (LSuggestion.Kind == TMaskKind::mkTextoLivre || LSuggestion.Kind == TMaskKind::mkNumero ||
         LSuggestion.Kind == TMaskKind::mkTexto)) {
      LSuggestion.Sure = false;
      LSuggestion.Reason += "; faz parte de uma chave";
    } else if (LSuggestion.Sure && !LColumn.Accepts(LSuggestion.Kind)) {
      LSuggestion.Sure = false;
      LSuggestion.Reason += "; a coluna " + LColumn.Described() + " e aceita " + LColumn.AcceptedKinds();
    }
    LResult << LSuggestion;
  }
  // Rules that the export refuses as they stand (two kinds on the two sides of a key, a column
  // too short for its kind) become comments with the export's own message, one at a time.
  for (int LTry = 0; LTry < LResult.size(); ++LTry) {
    QByteArray LText = "[Mascaramento]\n";
    for (const TMaskSuggestion& LSuggestion : std::as_const(LResult))
      if (LSuggestion.Sure)
        LText += (Masking::ColumnName(LSuggestion.Table, LSuggestion.Column) + u'=' + MaskKindName(LSuggestion.Kind) + u'\n')
                     .toUtf8();
    // No sure rule is left to check.
    if (LText == "[Mascaramento]\n") break;
    try {
      // Building the masker is the check itself; the object is then dropped.
      TMasker LCheck(TMaskRules::Parse(LText, QStringLiteral("sugestao")), aConnection, aRequest.Charset,
                     aRequest.Relations);
      break;
    } catch (const TCorvaneError& aError) {
      // The first sure rule whose Table.Column appears in the message is blamed; if none appears,
      // the error is not about a rule and is rethrown.
      TMaskSuggestion* LRefused = nullptr;
      for (TMaskSuggestion& LSuggestion : LResult)
        if (LSuggestion.Sure && !LRefused && aError.Message().contains(LSuggestion.Table + u'.' + LSuggestion.Column))
          LRefused = &LSuggestion;
      if (!LRefused) throw;
      LRefused->Sure = false;
      // Only the text before " (regras em" is kept in the reason.
      LRefused->Reason += "; recusada: " + aError.Message().section(QStringLiteral(" (regras em"), 0, 0);
    }
  }
  return LResult;
}

// Writes a header of comment lines and the section line, then, for each suggestion, a comment with
// its reason followed by its rule, prefixed with ';' when doubtful. Lines end in CR LF, and the
// result is UTF-8.
QByteArray MaskRulesText(const QList<TMaskSuggestion>& aSuggestions, const QString& aOrigin) {
  QString LText = "; Regras de mascaramento sugeridas pelo Corvane: " + aOrigin + ".\r\n" +
                  "; Cada regra vem depois do motivo; as colunas duvidosas ficam comentadas (;) com o motivo.\r\n"
                  "; Revise antes de usar: so as colunas das regras sao mascaradas. Tipos: " +
                  MaskKindNames().join(QStringLiteral(", ")) + ".\r\n" +
                  "; Chave=uma frase que so a equipe conhece (a mesma chave da os mesmos valores mascarados)\r\n"
                  "[Mascaramento]\r\n";
  int LRules = 0;
  for (const TMaskSuggestion& LSuggestion : aSuggestions) {
    const QString LName = Masking::ColumnName(LSuggestion.Table, LSuggestion.Column);
    LText += "; " + LName + ": " + (LSuggestion.Sure ? QString() : QStringLiteral("duvidosa: ")) +
             PrintableText(LSuggestion.Reason) + "\r\n";
    LText += (LSuggestion.Sure ? QString() : QStringLiteral(";")) + LName + u'=' + MaskKindName(LSuggestion.Kind) + "\r\n";
    LRules += LSuggestion.Sure;
  }
  // Marks that no rule is active when every suggestion is doubtful or the list is empty.
  if (LRules == 0) LText += "; nenhuma coluna com dados pessoais encontrada\r\n";
  return LText.toUtf8();
}

}  // namespace Corvane
