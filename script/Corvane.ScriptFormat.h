#pragma once
// The fixed lines of a slice script, shared by the exporter that writes them and the script
// reader that recognises them, so that the two cannot drift apart.
#include <QLatin1StringView>

namespace Corvane::ScriptFormat {

// The header, in order: three comment lines, then the two isql settings.
inline constexpr QLatin1StringView CHeader[] = {
    QLatin1StringView("-- Corvane: executar com isql -b -ch UTF8 -i arquivo.sql no destino."),
    QLatin1StringView("-- UPDATE OR INSERT preserva registros extras existentes no destino."),
    QLatin1StringView("-- Triggers do destino permanecem ativos. Conferir versao do schema antes de importar."),
    QLatin1StringView("SET SQL DIALECT 3;"),
    QLatin1StringView("SET AUTODDL OFF;"),
};// Notes some scripts carry just before CHeader[CNotesAt]: the one of a script whose rows in
// foreign-key cycles are written first without a reference and completed later.
inline constexpr int CNotesAt = 3;
inline constexpr QLatin1StringView CCycleNote(
    "-- Registros em ciclos de chaves estrangeiras sao gravados antes sem uma referencia e completados adiante "
    "(\"Completa referencia adiada\").");

// The note of a masked script, after the cycle note: this text, then the rules file and
// whether the key was the team's or one drawn for the export.
inline constexpr QLatin1StringView CMaskNoteStart("-- Dados pessoais mascarados pelas regras de ");
// Within that note, before the masked columns: TABELA.COLUNA as a rules file writes them
// (bare, or in double quotes), separated by ", ", ending with "." ("nenhuma." for none).
inline constexpr QLatin1StringView CMaskColumnsStart(" Colunas mascaradas: ");

// The note of a script that travels with the customer's schema, after the masking note: this
// text, the schema file's name, ": Firebird ", the source server's version, ", ODS " and the
// source's on-disk structure, then ".".
inline constexpr QLatin1StringView CSchemaNoteStart("-- Schema do cliente em ");

// The next to last line: this text, then the number of statements in decimal.
inline constexpr QLatin1StringView CCountPrefix("-- Registros exportados: ");
inline constexpr QLatin1StringView CCommit("COMMIT;");

// The origin comments of the rows the walk of the document reaches (its root, and rows of
// its relations), as opposed to rows it depends on.
inline constexpr QLatin1StringView CRootOrigin("Registro principal selecionado para exportacao.");
inline constexpr QLatin1StringView CChildOrigin("Filho de ");
// The other origins: a row another references ("Referenciado por ROW; vinculo: C -> T.K, ...;
// FK: NAME"), the second statement of a row in a cycle ("Completa referencia adiada: LINK; FK:
// NAME"), and the note of a row written first without some references (after its origin).
inline constexpr QLatin1StringView CReferencedOrigin("Referenciado por ");
inline constexpr QLatin1StringView CLinkPart("; vinculo: ");
inline constexpr QLatin1StringView CForeignKeyPart("; FK: ");
inline constexpr QLatin1StringView CCompletionOrigin("Completa referencia adiada: ");
inline constexpr QLatin1StringView CDeferredPart("; referencia adiada: ");
// A row the walk reaches after it was written for another reason (a root or a related row
// another row referenced first): this line, then the row's description, before the rows its
// relations lead to. Its relations were walked as those of any root or related row.
inline constexpr QLatin1StringView CRootWalkedMark("-- Registro principal selecionado para exportacao, gravado acima: ");
inline constexpr QLatin1StringView CChildWalkedMark("-- Filho percorrido, gravado acima: ");
// Between the table and the key values of a row description ("TABLE | KEY=VALUE, ...").
inline constexpr QLatin1StringView CKeyPart(" | ");

// The pieces of a record statement around its names and literals.
inline constexpr QLatin1StringView CStatementStart("UPDATE OR INSERT INTO ");
inline constexpr QLatin1StringView CValues(") VALUES (");
inline constexpr QLatin1StringView CMatching(") MATCHING (");
inline constexpr QLatin1StringView CStatementEnd(");");
inline constexpr QLatin1StringView CCommentStart("-- ");

}  // namespace Corvane::ScriptFormat
