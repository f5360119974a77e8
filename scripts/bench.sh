#!/usr/bin/env bash
# Measures exports of one Nota Fiscal of N items (default 1000 10000 50000) against the floor
# of reading the same tables with one plain query each, then the replay of that slice with
# corvane-cli's replayer against isql-fb -b -ch UTF8 -i on identical empty databases, one line
# replay_ratio=<ours/isql> per size (CORVANE_BENCH_REPLAY=0 leaves it out). Builds in release
# mode first. Last, the desktop window against corvane-cli on the largest size: one line
# desktop_ratio=<desktop/cli> (CORVANE_BENCH_DESKTOP=0 leaves it out).
#   scripts/bench.sh [N...]      RUNS=5 by default (first run reported apart as cold)
#
# BASE=<commit> also builds that commit (a git worktree and a release build of its own under
# $BASE_DIR, /var/tmp/corvane-base by default) and runs its benchmark and ours turn by turn,
# ROUNDS times per size (3 by default), so that a busy machine favours neither. After the lines
# above, one line per size and ratio, each as min/median/max over the rounds:
#   compare N=<n> <ratio> current=<min>/<median>/<max> base=<min>/<median>/<max> base_commit=<sha>
# for ratio (export / read floor), replay_ratio (replay / isql) and catalogue_ratio (a small
# document with 300 more tables in the schema / on the bare schema; "base=-" where the base
# does not measure it).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/setup.sh" >/dev/null
BUILD="$ROOT/build-release"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target corvane-bench corvane-cli corvane-desktop-bench >/dev/null
BASE_BENCH=""
if [ -n "${BASE:-}" ]; then
  BASE_SHA=$(git -C "$ROOT" rev-parse --verify "$BASE^{commit}")
  BASE_SRC="${BASE_DIR:-/var/tmp/corvane-base}/$BASE_SHA"
  if [ ! -d "$BASE_SRC" ]; then
    mkdir -p "$(dirname "$BASE_SRC")"
    git -C "$ROOT" worktree add --detach "$BASE_SRC" "$BASE_SHA" >/dev/null 2>&1
  fi
  cmake -S "$BASE_SRC" -B "$BASE_SRC/build-release" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BASE_SRC/build-release" -j"$(nproc)" --target corvane-bench corvane-cli >/dev/null
  BASE_BENCH="$BASE_SRC/build-release/bench/corvane-bench"
fi
# spread VALUES...: min/median/max of the numbers given, "-" when none.
spread() {
  [ $# -gt 0 ] || { printf -- '-'; return; }
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.3f/%.3f/%.3f", v[1], m, v[NR] }'
}
# field LINES NAME: the values of NAME=... on the lines that start with it.
field() { printf '%s\n' "$1" | sed -n "s/^$2=\([0-9.]*\).*/\1/p"; }
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(1000 10000 50000)
LAST=""
for N in "${SIZES[@]}"; do
  OUT=$("$BUILD/bench/corvane-bench" "$N" "${RUNS:-5}")
  if [ -n "$BASE_BENCH" ]; then
    OURS="$OUT" THEIRS=""
    for ((R = 0; R < ${ROUNDS:-3}; ++R)); do
      [ "$R" -eq 0 ] || OURS+=$'\n'$("$BUILD/bench/corvane-bench" "$N" "${RUNS:-5}")
      THEIRS+=$("$BASE_BENCH" "$N" "${RUNS:-5}")$'\n'
    done
    COMPARE=""
    for NAME in ratio replay_ratio catalogue_ratio; do
      mapfile -t A < <(field "$OURS" "$NAME")
      mapfile -t B < <(field "$THEIRS" "$NAME")
      [ ${#A[@]} -gt 0 ] || continue
      COMPARE+="compare N=$N $NAME current=$(spread "${A[@]}") base=$(spread "${B[@]}") base_commit=$BASE_SHA"$'\n'
    done
  fi
  printf '%s\n' "$OUT" | head -n 1
  printf '%s\n' "$OUT" | grep '^replay_ratio=' || true
  printf '%s\n' "$OUT" | grep '^catalogue_ratio=' || true
  LAST=$(printf '%s\n' "$OUT" | grep '^ratio=')
  [ -z "$BASE_BENCH" ] || printf '%s' "$COMPARE"
done
printf '%s\n' "$LAST"
if [ "${CORVANE_BENCH_DESKTOP:-1}" != 0 ]; then
  N=${SIZES[${#SIZES[@]}-1]}
  DEMO_DIR=${CORVANE_DEMO_DIR:-/var/tmp/corvane}
  [ -f "$DEMO_DIR/bench-$N.ini" ] || "$ROOT/demo/make-bench.sh" "$N" >/dev/null
  QT_QPA_PLATFORM=offscreen "$BUILD/bench/corvane-desktop-bench" "$DEMO_DIR/bench-$N.ini" 900001 \
    "$BUILD/cli/corvane-cli" "${DESKTOP_RUNS:-3}" 2>/dev/null
fi
