#!/usr/bin/env bash
# Measures the program over a slow link: a relay on loopback (corvane-relay) delays each
# direction by RTT/2, optionally carries at most KBIT_S kilobits a second each way, and counts
# request/response turns and the bytes the server sends. For the demo documents and the
# 10,000-item benchmark Nota it prints
#   wan_rtt_ms=R document=D wan_export_s=S round_trips=N bytes_to_client=B
# the 10,000-item Nota once more with WireCompression=Sim in its settings,
#   wan_rtt_ms=R document=D wire_compression=sim wan_export_s=S round_trips=N bytes_to_client=B
# and for the replay of the demo Nota into an empty database, against isql-fb through the same link,
#   wan_rtt_ms=R document=D wan_replay_s=S wan_isql_s=S replay_round_trips=N isql_round_trips=N
#   scripts/wan-bench.sh [RTT_MS [KBIT_S]]   (default 50 ms and no cap; CORVANE_WAN_BIG=0 leaves the
#                                            10,000-item Nota out)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
RTT=${1:-50}
KBIT=${2:-0}
"$ROOT/scripts/setup.sh" >/dev/null
BUILD="$ROOT/build-release"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target corvane-cli corvane-relay >/dev/null
CLI=$BUILD/cli/corvane-cli
RELAY=$BUILD/bench/corvane-relay
DEMO_DIR=${CORVANE_DEMO_DIR:-/var/tmp/corvane}
WORK=$(mktemp -d "$DEMO_DIR/wan.XXXXXX")
chmod 777 "$WORK"
trap 'rm -rf "$WORK"' EXIT
# shellcheck source=../demo/settings.sh
. "$ROOT/demo/settings.sh"

RELAY_PID=""
RELAY_OUT=""
start_relay() {  # start_relay: a fresh relay, its port in PORT
  RELAY_OUT=$WORK/relay.$RANDOM
  "$RELAY" $((RTT / 2)) 0 3050 "$KBIT" >"$RELAY_OUT" &
  RELAY_PID=$!
  for _ in $(seq 1 50); do grep -q '^port=' "$RELAY_OUT" 2>/dev/null && break; sleep 0.1; done
  PORT=$(sed -n 's/^port=//p' "$RELAY_OUT")
}
stop_relay() {  # stop_relay: TURNS holds the count, BYTES what the server sent
  kill -TERM "$RELAY_PID"
  wait "$RELAY_PID" || true
  TURNS=$(sed -n 's/^round_trips=\([0-9]*\).*/\1/p' "$RELAY_OUT")
  BYTES=$(sed -n 's/.*bytes_to_client=\([0-9]*\).*/\1/p' "$RELAY_OUT")
}
via_relay() {  # via_relay SETTINGS OUT: the settings with the server behind the relay
  sed "s|^SERVER_NAME=.*|SERVER_NAME=localhost/$PORT|" "$1" >"$2"
}
seconds() { date +%s.%N; }
elapsed() { echo "$1 $2" | awk '{ printf "%.2f", $2 - $1 }'; }

export_through() {  # export_through SETTINGS NAME ARGS...   (NAME may carry more fields)
  local LIni=$1 LName=$2
  shift 2
  start_relay
  via_relay "$LIni" "$WORK/link.ini"
  local LStart LEnd
  LStart=$(seconds)
  "$CLI" "$@" -o "$WORK/${LName%% *}.sql" --config "$WORK/link.ini" --quiet >/dev/null
  LEnd=$(seconds)
  stop_relay
  printf 'wan_rtt_ms=%s document=%s wan_export_s=%s round_trips=%s bytes_to_client=%s\n' "$RTT" "$LName" \
    "$(elapsed "$LStart" "$LEnd")" "$TURNS" "$BYTES"
}

DEMO_INI=$BUILD/cli/config.ini
[ -f "$DEMO_INI" ] || "$ROOT/demo/make-demo.sh" "$BUILD" >/dev/null
export_through "$DEMO_INI" nota-000123 nota 000123
export_through "$DEMO_INI" nfse-1001 nfse 1001
export_through "$DEMO_INI" pedido-5001 doc Pedido 5001
if [ "${CORVANE_WAN_BIG:-1}" != 0 ]; then
  [ -f "$DEMO_DIR/bench-10000.ini" ] || "$ROOT/demo/make-bench.sh" 10000 >/dev/null
  export_through "$DEMO_DIR/bench-10000.ini" nota-900001-10000 nota 900001
  sed 's/^CharacterSet=.*/&\nWireCompression=Sim/' "$DEMO_DIR/bench-10000.ini" >"$WORK/compressed.ini"
  export_through "$WORK/compressed.ini" "nota-900001-10000 wire_compression=sim" nota 900001
fi

# The replay of the demo Nota into an empty database, ours and isql's, through the same link.
"$ROOT/demo/make-empty.sh" "$WORK/ours.fdb" >/dev/null
"$ROOT/demo/make-empty.sh" "$WORK/isql.fdb" >/dev/null
start_relay
via_relay "$WORK/ours.ini" "$WORK/link.ini"
LStart=$(seconds)
"$CLI" replay "$WORK/nota-000123.sql" --config "$WORK/link.ini" --quiet >/dev/null
LEnd=$(seconds)
stop_relay
OURS_S=$(elapsed "$LStart" "$LEnd")
OURS_TURNS=$TURNS
start_relay
LStart=$(seconds)
isql-fb -q -b -ch UTF8 -i "$WORK/nota-000123.sql" "localhost/$PORT:$WORK/isql.fdb" >/dev/null
LEnd=$(seconds)
stop_relay
printf 'wan_rtt_ms=%s document=nota-000123 wan_replay_s=%s wan_isql_s=%s replay_round_trips=%s isql_round_trips=%s\n' \
  "$RTT" "$OURS_S" "$(elapsed "$LStart" "$LEnd")" "$OURS_TURNS" "$TURNS"
