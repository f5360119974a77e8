#!/usr/bin/env bash
# Renders the windows of the desktop program to PNG files with Qt's offscreen platform: the
# main window after a finished NFSe export of the demo database, the covered-tables window and
# the replay window in each of its states, replaying that export into an empty database (with
# the confirmation asked before writing), the form of a named support database (new, and opened
# again to mend it), the replay window on it (its menu, a refused password asked again in place,
# the question that names it) and the picker beside "Reproduzir", the masking
# rules suggested for the documents, the main window after a masked export and after one refused
# for personal data outside the rules (with the panel that lists it), and the main
# window after an export whose server cannot be reached; a first run without settings (the form
# of the source database, the main window after it is saved, "Sobre") and the menu entry of
# the package (its .desktop file and the icon found by name in a hicolor tree).
#   scripts/screenshots.sh [OUTPUT_FOLDER]     (default: build/screenshots)
# Environment: CORVANE_BUILD_DIR (default build/), CORVANE_SCREENSHOT_NFSID (default 1001),
# CORVANE_SCREENSHOT_LARGE (a large script for the viewer while it is read; none by default).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${CORVANE_BUILD_DIR:-$ROOT/build}
OUT=${1:-$ROOT/build/screenshots}
NFSID=${CORVANE_SCREENSHOT_NFSID:-1001}

port_open() { (exec 3<>/dev/tcp/127.0.0.1/3050) >/dev/null 2>&1; }
if ! port_open; then
  # No server yet: the set-up installs and starts it (and builds everything).
  CORVANE_BUILD_DIR="$BUILD_DIR" "$ROOT/scripts/setup.sh"
fi

if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="${CORVANE_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
fi
cmake --build "$BUILD_DIR" --target corvane-screenshots -j"$(nproc)"
"$ROOT/demo/make-demo.sh" "$BUILD_DIR"

mkdir -p "$OUT"
TARGET_DB=${CORVANE_DEMO_DIR:-/var/tmp/corvane}/screenshots-target.fdb
"$ROOT/demo/make-empty.sh" "$TARGET_DB" >/dev/null
# The viewer on a masked Nota Fiscal, and (CORVANE_SCREENSHOT_LARGE=FILE) on a large script while it is read.
cmake --build "$BUILD_DIR" --target corvane-cli -j"$(nproc)" >/dev/null
(cd "$BUILD_DIR/ui" && "$BUILD_DIR/cli/corvane-cli" nota 000123 -o "$OUT/NotaFiscal_mascarada.sql" \
  --config "$BUILD_DIR/ui/config.ini" --mask mascaramento.ini --quiet >/dev/null)
LARGE=()
[ -n "${CORVANE_SCREENSHOT_LARGE:-}" ] && LARGE=(--large "$CORVANE_SCREENSHOT_LARGE")
# The icons as the package installs them.
ICONS=$OUT/icons
mkdir -p "$ICONS/hicolor/64x64/apps" "$ICONS/hicolor/scalable/apps"
cp "$ROOT/ui/artwork/corvane.png" "$ICONS/hicolor/64x64/apps/"
cp "$ROOT/ui/artwork/corvane.svg" "$ICONS/hicolor/scalable/apps/"
if [ -r /usr/share/icons/hicolor/index.theme ]; then
  cp /usr/share/icons/hicolor/index.theme "$ICONS/hicolor/"
else
  printf '[Icon Theme]\nName=Hicolor\nDirectories=64x64/apps,scalable/apps\n[64x64/apps]\nSize=64\nType=Fixed\n[scalable/apps]\nSize=64\nMinSize=16\nMaxSize=512\nType=Scalable\n' \
    >"$ICONS/hicolor/index.theme"
fi
QT_QPA_PLATFORM=offscreen "$BUILD_DIR/ui/corvane-screenshots" \
  --config "$BUILD_DIR/ui/config.ini" --nfsid "$NFSID" --out "$OUT" --target "${TARGET_DB%.fdb}.ini" \
  --masked "$OUT/NotaFiscal_mascarada.sql" "${LARGE[@]}" --first-run \
  --menu-entry "$ROOT/package/corvane.desktop" --icons "$ICONS"
echo "screenshots in $OUT:"
ls -1 "$OUT"/*.png
