#!/usr/bin/env bash
# The one packaging command. On Debian 12 it installs what it needs (quietly, and only what
# is missing) and leaves in dist/:
#   quorvane-controlfile_<version>_amd64.deb          Debian package of the command line
#   quorvane-controlfile-dev_<version>_amd64.deb      Debian package of the libraries
#                                                     and headers (docs/library.md)
#   quorvane-controlfile-gui_<version>_amd64.deb      Debian package of the dialog
#                                                     (all three from packaging/deb/)
#   quorvane-controlfile-<version>.tar.gz             source archive of HEAD (git archive)
#   quorvane-controlfile-<version>-win64.zip          Windows executables and texts
#   quorvane-controlfile-<version>-win64-setup.exe    Windows installer (NSIS)
#   SHA256SUMS                                        over the six
# It says which stage it is in, and how long each took.
# <version> is the one in project(... VERSION) of CMakeLists.txt. Every date inside the
# packages is the commit time of HEAD (SOURCE_DATE_EPOCH), so that building the same
# commit again gives the same bytes where the tools allow it (packaging/README.md).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ make pkg-config zlib1g-dev libcli11-dev qt6-base-dev dpkg-dev fakeroot
          git gzip g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine wine64
          nsis zip groff-base)
bash cmake/ensure-packages.sh "${packages[@]}"

VERSION=$(sed -n 's/^project([^)]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$VERSION" ] || { echo "no VERSION in project() of CMakeLists.txt" >&2; exit 1; }
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
DIST=$PWD/dist
export VERSION SOURCE_DATE_EPOCH DIST
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
  echo "Note: uncommitted changes; the source archive holds HEAD only" >&2

rm -rf "$DIST"
mkdir -p "$DIST"
stage_start=$SECONDS
stage() {
  echo "== $1 ..."
  stage_start=$SECONDS
}
stage_done() {
  echo "== $1: $((SECONDS - stage_start)) s"
}

stage "source archive"
git archive --format=tar --prefix="quorvane-controlfile-$VERSION/" HEAD |
  gzip -9n >"$DIST/quorvane-controlfile-$VERSION.tar.gz"
stage_done "source archive"
stage "Debian packages"
bash packaging/deb/build-deb.sh
stage_done "Debian packages"
stage "Windows ZIP and installer"
bash packaging/windows/build-windows.sh
stage_done "Windows ZIP and installer"

(cd "$DIST" && sha256sum -- *.deb *.tar.gz *.zip *.exe >SHA256SUMS)
ls -l "$DIST"
