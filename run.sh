#!/usr/bin/env bash
# Builds QuorvaneControlFile_Setup and opens it on the sample control file in examples/.
# On Debian 12 it first installs what the build needs (quietly, and only what is missing).
# Without a display it says so and shows how to run the dialog on a virtual display, or
# how to do the same work with quorvane-controlfile.
set -euo pipefail
cd "$(dirname "$0")"

# The build's needs without the tests' (debian/control's Build-Depends but <!nocheck>), and
# what the dialog's package depends on (the font its layout is made for).
packages=(--build-depends --nocheck --depends-of quorvane-controlfile-gui)
# A Wayland session without X11 compatibility needs Qt's own Wayland platform.
if [ -n "${WAYLAND_DISPLAY:-}" ] && [ -z "${DISPLAY:-}" ]; then
  packages+=(qt6-wayland)
fi
bash cmake/ensure-packages.sh "${packages[@]}"
# Through ccache when it is installed, so that building again compiles only what changed.
source cmake/compiler-cache.sh

build=build/app
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target QuorvaneControlFile_Setup quorvane-controlfile \
  >/dev/null
app="$PWD/$build/quorvanecontrolfile_setup/QuorvaneControlFile_Setup"
cli="$PWD/$build/cli/quorvane-controlfile"

# The dialog works on the control files of the folder it is started in.
cd examples
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<MESSAGE
No display: neither DISPLAY nor WAYLAND_DISPLAY is set, so the dialog cannot open here.
It is built as
  $app
Run it from the folder that holds QuorvaneControlFile_In.txt on a desktop, or on a
virtual display (Debian packages xvfb and xauth), where it waits unseen until it is closed:
  cd $PWD && xvfb-run -a "$app"
Or do the same work without a window:
  "$cli" encrypt --dir $PWD
  "$cli" decrypt --dir $PWD
MESSAGE
  exit 1
fi
echo "Opening QuorvaneControlFile_Setup in $PWD"
exec "$app"
