#!/usr/bin/env bash
# package.sh [BUILD_DIR]
# Builds the Debian package (scripts/package.sh, reusing BUILD_DIR, default build), unpacks it
# into a throwaway root with dpkg -x and runs the installed programs from there, with settings
# only under a temporary HOME: --version of both, the files an installation holds, the manual
# pages, the shell completion, docs --docs on the installed examples, the message of a first
# run without settings, and an export of the demo Nota Fiscal against the demo database.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD_DIR=$(cd "${1:-$ROOT/build}" && pwd)
LStart=$(date +%s)

LWork=$(mktemp -d /tmp/corvane-package-test-XXXXXX)
trap 'rm -rf "$LWork"' EXIT
fail() { printf '[package-test] FALHOU: %s\n' "$*" >&2; exit 1; }
log() { printf '[package-test] %s\n' "$*"; }

LDeb=$("$ROOT/scripts/package.sh" "$BUILD_DIR" | tail -n 1)
[ -f "$LDeb" ] || fail "scripts/package.sh made no package"
LVersion=$(dpkg-deb --field "$LDeb" Version)
dpkg-deb --field "$LDeb" Depends | grep -q 'libfbclient2' || fail "the package does not depend on libfbclient2"
dpkg-deb --field "$LDeb" Depends | grep -q 'libqt6widgets6' || fail "the computed dependencies miss Qt 6 Widgets"
dpkg-deb --field "$LDeb" Depends | grep -q 'libicu' || fail "the computed dependencies miss ICU"
dpkg -x "$LDeb" "$LWork/root"
USR=$LWork/root/usr

for LFile in bin/corvane bin/corvane-cli share/applications/corvane.desktop \
  share/icons/hicolor/64x64/apps/corvane.png share/icons/hicolor/scalable/apps/corvane.svg \
  share/metainfo/org.corvane.Corvane.metainfo.xml share/man/man1/corvane.1.gz share/man/man1/corvane-cli.1.gz \
  share/bash-completion/completions/corvane-cli share/doc/corvane/examples/documentos.ini \
  share/doc/corvane/examples/mascaramento.ini share/doc/corvane/copyright share/doc/corvane/changelog.gz; do
  [ -e "$USR/$LFile" ] || fail "the package lacks /usr/$LFile"
done
if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$USR/share/applications/corvane.desktop" || fail "desktop-file-validate"
fi
if command -v appstreamcli >/dev/null 2>&1; then
  appstreamcli validate --no-net "$USR/share/metainfo/org.corvane.Corvane.metainfo.xml" >/dev/null ||
    fail "appstreamcli validate"
fi

# Nothing beside the installed programs, nothing in the user's folder yet.
export HOME=$LWork/home
unset XDG_CONFIG_HOME
mkdir -p "$HOME"
export PATH=$USR/bin:$PATH
cd "$LWork"

[ "$(corvane-cli --version)" = "corvane-cli $LVersion" ] || fail "corvane-cli --version: $(corvane-cli --version)"
[ "$(corvane --version)" = "corvane $LVersion" ] || fail "corvane --version: $(corvane --version)"
log "version $LVersion"

# The manual pages are the --help texts, and man reads them without a warning.
command -v man >/dev/null 2>&1 || log "man is not installed: the manual pages were not read"
for LProgram in corvane corvane-cli; do
  command -v man >/dev/null 2>&1 || break
  LWarnings=$(man --warnings -E UTF-8 -l -Tutf8 -Z "$USR/share/man/man1/$LProgram.1.gz" 2>&1 >/dev/null) || true
  [ -z "$LWarnings" ] || fail "man $LProgram: $LWarnings"
  LPage=$(MANWIDTH=200 man -l "$USR/share/man/man1/$LProgram.1.gz" 2>/dev/null)
  grep -q -- '--version' <<<"$LPage" || fail "the manual page of $LProgram lacks its synopsis"
  grep -q 'XDG_CONFIG_HOME/Corvane' <<<"$LPage" || fail "the manual page of $LProgram lacks the settings folder"
done

LExamples=$USR/share/doc/corvane/examples
LDocs=$(corvane-cli docs --docs "$LExamples/documentos.ini") || fail "docs --docs on the installed examples"
grep -q '^Pedido: ' <<<"$LDocs" || fail "docs --docs: $LDocs"
log "documents of the installed examples: $(tail -n 1 <<<"$LDocs")"

# A first run: the message names both places a config.ini is looked for.
if LOut=$(corvane-cli nota 000123 -o "$LWork/x.sql" --quiet 2>&1); then fail "an export without settings succeeded"; fi
grep -qF "nao encontrado: $USR/bin/config.ini nem $HOME/.config/Corvane/config.ini" <<<"$LOut" ||
  fail "the missing settings: $LOut"

# The demo database, and its settings where an installed program reads them.
"$ROOT/demo/make-demo.sh" "$LWork/demo" >/dev/null
mkdir -p "$HOME/.config/Corvane"
cp "$LWork/demo/config.ini" "$HOME/.config/Corvane/config.ini"
cp "$LExamples/documentos.ini" "$HOME/.config/Corvane/documentos.ini"
corvane-cli nota 000123 -o "$LWork/NotaFiscal_000123.sql" --quiet >/dev/null || fail "the export of the demo Nota Fiscal"
grep -q 'UPDATE OR INSERT INTO "NOTAFI"' "$LWork/NotaFiscal_000123.sql" || fail "the script lacks the Nota Fiscal"
# The same script, byte for byte, as the build's own program exports from the same settings.
"$BUILD_DIR/cli/corvane-cli" nota 000123 -o "$LWork/reference.sql" --config "$HOME/.config/Corvane/config.ini" --quiet >/dev/null
cmp -s "$LWork/NotaFiscal_000123.sql" "$LWork/reference.sql" || fail "the installed program exported another script than the build's"
corvane-cli doc Pedido 5001 -o "$LWork/Pedido_5001.sql" --quiet >/dev/null || fail "a document of ~/.config/Corvane/documentos.ini"
log "Nota Fiscal 000123 exported by the installed program: $(corvane-cli show "$LWork/NotaFiscal_000123.sql" --resumo | sed -n 2p)"

# The completion offers the commands, the documents of the settings folder and the tables of
# the database that --config names.
if [ -r /usr/share/bash-completion/bash_completion ]; then
  complete_line() {  # complete_line WORD... : what the completion offers for the last word
    bash -c 'source /usr/share/bash-completion/bash_completion
             source "$0"
             COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 )); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
             _corvane_cli corvane-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
             printf "%s\n" "${COMPREPLY[@]}"' "$USR/share/bash-completion/completions/corvane-cli" "$@"
  }
  grep -qx 'mask-suggest' <<<"$(complete_line corvane-cli m)" || fail "completion of the commands"
  grep -qx -- '--mask-strict' <<<"$(complete_line corvane-cli nota 000123 --mask-)" || fail "completion of the options"
  grep -qx 'Pedido' <<<"$(complete_line corvane-cli doc P)" || fail "completion of the documents"
  grep -qx 'PEDRES' <<<"$(complete_line corvane-cli export --config "$HOME/.config/Corvane/config.ini" --table PED)" ||
    fail "completion of the tables"
  log "completion: commands, options, documents and tables"
else
  log "bash-completion is not installed: the completion was not tried"
fi

log "passed in $(($(date +%s) - LStart)) s"
