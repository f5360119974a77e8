#!/usr/bin/env bash
# Tests and benchmarks are no user: run as a user whose settings file holds remembered folders
# and recent scripts, the window tests and the desktop benchmark (one run on the demo Nota)
# leave that file and its folder exactly as they were.
#   tests/scripts/user-settings.sh BUILD_DIR
set -euo pipefail
BUILD=$(cd "${1:?uso: user-settings.sh BUILD_DIR}" && pwd)
LHome=$(mktemp -d /tmp/corvane-user-XXXXXX)
trap 'rm -rf "$LHome"' EXIT
LSettings=$LHome/.config/Corvane
mkdir -p "$LSettings"
printf '[Pastas]\nSalvar=%s\nAbrir=%s\n[Recentes]\nScripts=%s\n' "$LHome" "$LHome" "$LHome/nota.sql" \
  >"$LSettings/corvane.ini"
: >"$LHome/nota.sql"
state() {
  (cd "$LSettings" && find . | sort | while IFS= read -r LFile; do
    if [ -f "$LFile" ]; then printf '%s %s\n' "$LFile" "$(sha256sum <"$LFile")"; else printf '%s dir\n' "$LFile"; fi
  done)
}
LBefore=$(state)

# As the user runs them: no XDG_CONFIG_HOME, the user's own home.
as_user() { env -u XDG_CONFIG_HOME HOME="$LHome" QT_QPA_PLATFORM=offscreen "$@"; }
LFailed=0
for LTests in MainFormTests ReproduzirViewTests; do
  as_user "$BUILD/tests/$LTests" --gtest_brief=1 >"$LHome/$LTests.log" 2>&1 || {
    echo "$LTests falhou:"; tail -n 20 "$LHome/$LTests.log"; LFailed=1; }
done
as_user "$BUILD/bench/corvane-desktop-bench" "$BUILD/config.ini" 000123 "$BUILD/cli/corvane-cli" 1 \
  >"$LHome/bench.log" 2>&1 || { echo "corvane-desktop-bench falhou:"; tail -n 20 "$LHome/bench.log"; LFailed=1; }

LAfter=$(state)
if [ "$LBefore" != "$LAfter" ]; then
  echo "as configuracoes do usuario mudaram:"
  diff <(printf '%s\n' "$LBefore") <(printf '%s\n' "$LAfter") || true
  cat "$LSettings/corvane.ini"
  echo "0 passed, 1 failed"
  exit 1
fi
[ "$LFailed" = 0 ] || { echo "0 passed, 1 failed"; exit 1; }
echo "1 passed, 0 failed"
