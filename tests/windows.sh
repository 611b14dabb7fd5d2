#!/usr/bin/env bash
# The Windows build: on Debian 12 it installs what the cross build needs (quietly, and only
# what is missing), cross-builds the Windows executables with mingw-w64 (preset
# windows-cross) and runs their tests through CTest under wine, the dialog's own test on a
# virtual X display. Wine gets one fresh prefix for the whole run, removed afterwards.
#
#   bash tests/windows.sh [build|tests]    (both, the build first, when neither is named)
set -euo pipefail
cd "$(dirname "$0")/.."
source cmake/compiler-cache.sh

# The build's needs (debian/control), then what the cross build and wine add.
bash cmake/ensure-packages.sh --build-depends --list cmake/windows-cross.packages

steps=("$@")
((${#steps[@]})) || steps=(build tests)
for step in "${steps[@]}"; do
  case $step in
  build)
    cmake --preset windows-cross
    cmake --build --preset windows-cross -j "$(nproc)"
    ;;
  tests)
    # Wine's first start in a new prefix takes a while: make the prefix once, keep its server
    # running for all the tests, and end both when the run ends.
    WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/qv-wine.XXXXXX")
    export WINEPREFIX WINEDEBUG=-all
    # No installers for wine's .NET and HTML engines, which nothing here uses.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    cleanup() {
      wineserver -k 2>/dev/null || true
      rm -rf "$WINEPREFIX"
    }
    trap cleanup EXIT
    echo "Preparing the wine prefix $WINEPREFIX"
    wineserver -p
    wineboot --init >/dev/null 2>&1
    # The virtual display has no window manager: wine draws the windows' frames itself.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
    bash tests/ctest.sh --preset windows-cross
    ;;
  *) echo "windows: no step named $step (build, tests)" >&2; exit 2 ;;
  esac
done
