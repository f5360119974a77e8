#!/usr/bin/env bash
# package.sh [BUILD_DIR]
# Builds the Debian package corvane_VERSION_ARCH.deb with CPack and checks it with lintian.
# BUILD_DIR defaults to build-package: a Release build with Debian's hardening flags
# (dpkg-buildflags). An existing build folder (e.g. build) may be given instead to save a
# full build; its binaries then carry that build's flags.
# Prints the path of the package as its last line. lintian's errors and warnings fail it; its
# informational notes are shown. CORVANE_NO_LINTIAN=1 skips lintian.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${1:-$ROOT/build-package}
mkdir -p "$BUILD_DIR"
BUILD_DIR=$(cd "$BUILD_DIR" && pwd)

log() { printf '[package] %s\n' "$*" >&2; }

LLauncher=()
if command -v ccache >/dev/null 2>&1; then
  LLauncher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  log "configuring $BUILD_DIR (Release, Debian hardening flags)"
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release "${LLauncher[@]}" \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >&2
fi
# Only what the package holds; the tests of that folder are not built for it.
log "building the programs and their manual pages in $BUILD_DIR"
cmake --build "$BUILD_DIR" -j2 --target corvane corvane-cli corvane-manpages corvane-changelog >&2

log "making the package"
rm -rf "$BUILD_DIR/package-out"
(cd "$BUILD_DIR" && cpack -G DEB -B "$BUILD_DIR/package-out" >&2)
LDeb=$(find "$BUILD_DIR/package-out" -maxdepth 1 -name 'corvane_*.deb' | sort | tail -n 1)
[ -n "$LDeb" ] || { log "no package was made"; exit 1; }
dpkg-deb --field "$LDeb" Package Version Architecture Depends Recommends >&2

if [ "${CORVANE_NO_LINTIAN:-}" != 1 ]; then
  if command -v lintian >/dev/null 2>&1; then
    log "lintian $LDeb"
    lintian --fail-on error,warning --display-info "$LDeb" >&2
  else
    log "lintian is not installed (apt-get install lintian): the package was not checked"
  fi
fi
printf '%s\n' "$LDeb"
