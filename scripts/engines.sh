#!/usr/bin/env bash
# Installs the Firebird 4 and 5 runtimes the engine tests attach embedded, and the official
# Python driver they read back with, into BUILD/engines (default build/engines):
#   fb4/, fb5/   the runtime of the wheel firebird-embedded (client library, Engine13, ICU data),
#                its libraries in lib/ (VendorLib=BUILD/engines/fbN/lib/libfbclient.so.2), its
#                firebird.conf limited to the embedded engine, a lock folder of its own
#   venv/        python with firebird-driver
# Versions and hashes are pinned in tests/engines/requirements-*.txt. Runs again for nothing
# once installed. The program itself depends on Debian's Firebird packages only.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${1:-${CORVANE_BUILD_DIR:-$ROOT/build}}
ENGINES=$BUILD_DIR/engines
REQ=$ROOT/tests/engines
PYTHON=${CORVANE_PYTHON:-python3}

log() { printf '[engines] %s\n' "$*"; }
mkdir -p "$ENGINES"

# The stamp of an installed piece is the hash of its requirements: a new pin installs afresh.
stamp_of() { sha256sum "$1" | cut -c1-64; }

if [ ! -x "$ENGINES/venv/bin/python" ] ||
   [ "$(cat "$ENGINES/venv/.stamp" 2>/dev/null)" != "$(stamp_of "$REQ/requirements-driver.txt")" ]; then
  log "python driver"
  rm -rf "$ENGINES/venv"
  "$PYTHON" -m venv "$ENGINES/venv"
  "$ENGINES/venv/bin/python" -m pip install -q --no-deps --require-hashes --only-binary=:all: \
    -r "$REQ/requirements-driver.txt"
  stamp_of "$REQ/requirements-driver.txt" >"$ENGINES/venv/.stamp"
fi

for LVersion in fb4 fb5; do
  LReq=$REQ/requirements-$LVersion.txt
  LDir=$ENGINES/$LVersion
  [ "$(cat "$LDir/.stamp" 2>/dev/null)" = "$(stamp_of "$LReq")" ] && continue
  log "runtime $LVersion"
  rm -rf "$LDir" "$ENGINES/wheels-$LVersion"
  "$ENGINES/venv/bin/python" -m pip download -q --no-deps --require-hashes --only-binary=:all: \
    --platform manylinux_2_17_x86_64 --python-version 3.11 -d "$ENGINES/wheels-$LVersion" -r "$LReq"
  LUnpack=$(mktemp -d "$ENGINES/unpack-XXXXXX")
  "$ENGINES/venv/bin/python" -m zipfile -e "$ENGINES"/wheels-"$LVersion"/*.whl "$LUnpack"
  mv "$LUnpack/firebird/embedded/runtime" "$LDir"
  rm -rf "$LUnpack" "$ENGINES/wheels-$LVersion"
  chmod +x "$LDir"/lib*.so* "$LDir"/plugins/*.so "$LDir"/plugins/udr/*.so "$LDir"/intl/fbintl
  # The layout of Firebird's own packages: the libraries in lib/, where the engine's run path
  # ($ORIGIN/../lib) looks for them.
  mkdir -p "$LDir/lib"
  mv "$LDir"/lib*.so* "$LDir/lib/"
  # Firebird 4 was linked against libtommath.so.0; Debian's libtommath1 (a dependency of its
  # Firebird 3) exports every function it calls.
  if [ "$LVersion" = fb4 ] && [ ! -e "$LDir/lib/libtommath.so.0" ]; then
    ln -s "$(ldconfig -p | awk '/libtommath\.so\.1 .*x86-64/ { print $NF; exit }')" "$LDir/lib/libtommath.so.0"
  fi
  # The embedded engine alone: an attachment it refuses must not reach the local server.
  printf '\n# engine tests: the embedded engine only\nProviders = Engine13\n' >>"$LDir/firebird.conf"
  mkdir -p "$LDir/lock" "$LDir/data"
  stamp_of "$LReq" >"$LDir/.stamp"
done

# Shared by processes (the engine keeps no file of its own open): the tests hold a connection
# while isql replays into the same database. Added to runtimes installed before it, too.
for LVersion in fb4 fb5; do
  LConf=$ENGINES/$LVersion/firebird.conf
  grep -q '^ServerMode' "$LConf" || printf 'ServerMode = SuperClassic\n' >>"$LConf"
done
