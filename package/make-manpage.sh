#!/bin/sh
# make-manpage.sh PROGRAM NAME SUMMARY SEE_ALSO OUTPUT.gz
# Writes the manual page of PROGRAM from its own --help and --version, so that the page and the
# help never tell different things: the "Uso:" block becomes the synopsis, the rest the
# description; the paragraphs on the settings folder and the exit status get sections of their
# own. Indented lines (commands, options) keep their layout.
set -eu
PROGRAM=$1 NAME=$2 SUMMARY=$3 SEE_ALSO=$4 OUTPUT=$5

HELP=$("$PROGRAM" --help)
VERSION=$("$PROGRAM" --version | sed 's/^[^ ]* //')
UPPER=$(printf '%s' "$NAME" | tr '[:lower:]' '[:upper:]')

# Text for troff: backslashes and hyphens escaped, no line may begin with a control character.
escape() { sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^\([.']\)/\\\\\&\1/"; }

{
  printf '.TH %s 1 "" "Corvane %s" "Comandos do usu\\[\047a]rio"\n' "$UPPER" "$VERSION"
  printf '.SH NOME\n%s \\- %s\n' "$NAME" "$(printf '%s' "$SUMMARY" | escape)"
  printf '%s\n' "$HELP" | escape | awk '
    function close_nf() { if (nf) { print ".fi"; nf = 0 } }
    BEGIN { state = "start"; nf = 0; para = 1; first = 1 }
    state == "start" && $0 == "Uso:" { print ".SH SINOPSE"; print ".nf"; nf = 1; state = "usage"; next }
    state == "usage" {
      if ($0 == "") { close_nf(); print ".SH DESCRI\\[,C]\\[~A]O"; state = "body"; para = 1; next }
      sub(/^  /, ""); print; next
    }
    $0 == "" { close_nf(); para = 1; next }
    {
      if (para && /^Pasta de configuracao:/) print ".SH ARQUIVOS"
      else if (para && /^Saida:/) print ".SH STATUS DE SA\\[\047I]DA"
      else if (para && !first) print ".PP"
      para = 0; first = 0
      if (/^  /) { if (!nf) { print ".nf"; nf = 1 } }
      else close_nf()
      print
    }
    END { close_nf() }'
  printf '.SH VEJA TAMB\\[\047E]M\n.BR %s (1)\n' "$SEE_ALSO"
} | gzip -9n >"$OUTPUT"
