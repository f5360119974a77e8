#!/usr/bin/env bash
# valgrind.sh [BUILD_DIR]
# Memcheck over corvane-cli exports of the demo Nota Fiscal: one that succeeds and one that
# fails (unknown NOTANUM), so that both the normal and the error path are covered; then over
# an export of a small database it makes, whose foreign key references a unique key made of
# part of its parent's primary key, and whose parent has a BLOB named like a placeholder. Any
# memcheck error or definitely lost block fails the script. BUILD_DIR (default build) must
# be a build without sanitizers, with the demo config.ini beside the program
# (demo/make-demo.sh writes it).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-${CORVANE_BUILD_DIR:-$ROOT/build}}
CLI=$BUILD/cli/corvane-cli
SUPPRESSIONS=$ROOT/tests/sanitizers/valgrind.supp

log() { printf '[valgrind] %s\n' "$*"; }
[ -x "$CLI" ] || { echo "corvane-cli nao encontrado em $CLI" >&2; exit 2; }
if grep -q '^CORVANE_SANITIZE:BOOL=ON' "$BUILD/CMakeCache.txt" 2>/dev/null; then
  echo "$BUILD foi compilado com sanitizers; memcheck precisa de uma compilacao normal" >&2
  exit 2
fi

# shellcheck source=../demo/settings.sh
. "$ROOT/demo/settings.sh"

WORK=$(mktemp -d /tmp/corvane-valgrind-XXXXXX)
# The server writes the small database, so it lives where the demo's does.
KEYS_DB=${CORVANE_DEMO_DIR:-/var/tmp/corvane}/valgrind-keys-$$.fdb
trap 'drop_database "$KEYS_DB"; rm -rf "$WORK"' EXIT

# run_memcheck NAME EXPECTED_EXIT ARGS...
run_memcheck() {
  local LName=$1 LExpected=$2
  shift 2
  local LStatus=0
  valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite \
    --error-exitcode=99 --num-callers=40 --suppressions="$SUPPRESSIONS" --log-file="$WORK/$LName.log" \
    "$CLI" "$@" >"$WORK/$LName.out" 2>&1 || LStatus=$?
  if [ "$LStatus" -ne "$LExpected" ]; then
    cat "$WORK/$LName.out" "$WORK/$LName.log" >&2
    log "$LName: saida $LStatus, esperado $LExpected"
    return 1
  fi
  grep -E 'ERROR SUMMARY|definitely lost' "$WORK/$LName.log" | sed "s/^==[0-9]*== /[valgrind] $LName: /"
}

run_memcheck nota-000123 0 nota 000123 -o "$WORK/nota.sql" --quiet
grep -q '^COMMIT;' "$WORK/nota.sql" || { log "o script da nota 000123 nao foi gravado"; exit 1; }
run_memcheck nota-inexistente 1 nota 999999 -o "$WORK/nenhum.sql" --quiet
[ ! -e "$WORK/nenhum.sql" ] || { log "uma exportacao que falhou deixou arquivo"; exit 1; }
create_database "$KEYS_DB" valgrind <<'SQL'
CREATE TABLE P (A INTEGER NOT NULL, B INTEGER NOT NULL, "OBS%1" BLOB SUB_TYPE TEXT,
  CONSTRAINT PK_P PRIMARY KEY (A, B), CONSTRAINT UQ_P UNIQUE (A));
CREATE TABLE C (ID INTEGER NOT NULL PRIMARY KEY, GRP INTEGER, PA INTEGER,
  CONSTRAINT FK_C_P FOREIGN KEY (PA) REFERENCES P (A));
COMMIT;
INSERT INTO P VALUES (1, 7, 'um');
INSERT INTO P VALUES (2, 8, 'dois');
INSERT INTO C VALUES (100, 1, 2);
INSERT INTO C VALUES (101, 1, 1);
INSERT INTO C VALUES (102, 1, 2);
SQL
write_settings "$WORK/keys.ini" "$KEYS_DB" scripts/valgrind.sh
run_memcheck chave-parcial 0 export --table C --key GRP=1 -o "$WORK/keys.sql" --config "$WORK/keys.ini" --quiet
grep -q '^-- Registros exportados: 5' "$WORK/keys.sql" || { log "o script da chave parcial nao tem os 5 registros"; exit 1; }
log "sem erros nem vazamentos definitivos"
