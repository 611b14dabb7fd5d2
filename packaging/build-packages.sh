#!/usr/bin/env bash
# The one packaging command. On Debian 12 it installs what it needs (quietly, and only what
# is missing) and leaves in dist/:
#   quorvane-controlfile_<version>_amd64.deb          Debian package of the command line
#   quorvane-controlfile-dev_<version>_amd64.deb      Debian package of the libraries
#                                                     and headers (docs/library.md)
#   quorvane-controlfile-gui_<version>_amd64.deb      Debian package of the dialog
#   quorvane-controlfile{,-gui}-dbgsym_<version>_amd64.deb    their debugging symbols
#   quorvane-controlfile_<version>.dsc, .tar.xz       the Debian source package
#   quorvane-controlfile_<version>_{amd64,source}.{buildinfo,changes}
#                                                     (all of the above from debian/, with
#                                                     dpkg-buildpackage -S and -b)
#   quorvane-controlfile-<version>.tar.gz             source archive of HEAD (git archive)
#   quorvane-controlfile-<collection version>.tar.gz  the Ansible collection
#                                                     quorvane.controlfile, with LICENSE
#                                                     (ansible-galaxy collection build)
#   quorvane-controlfile-<version>-win64.zip          Windows executables and texts
#   quorvane-controlfile-<version>-win64-setup.exe    Windows installer (NSIS)
#   SHA256SUMS                                        over all of them
# It says which stage it is in, and how long each took.
# <version> is the one in project(... VERSION) of CMakeLists.txt, which debian/changelog's
# newest entry must carry too. Every date inside the packages is the commit time of HEAD
# (SOURCE_DATE_EPOCH), so that building the same commit again gives the same bytes where
# the tools allow it (packaging/README.md). The Debian packages are built from the
# committed files (git archive), unpacked in build/deb/, and run their tests while being
# built unless DEB_BUILD_PROFILES (or DEB_BUILD_OPTIONS) holds nocheck, as in CI, whose
# tests/run.sh has already run the same suite.
set -euo pipefail
cd "$(dirname "$0")/.."

# The build's own needs (debian/control), the Windows cross build's, then the packagers'.
bash cmake/ensure-packages.sh --build-depends --list cmake/windows-cross.packages \
  gzip nsis zip groff-base
source cmake/compiler-cache.sh

VERSION=$(sed -n 's/^project([^)]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$VERSION" ] || { echo "no VERSION in project() of CMakeLists.txt" >&2; exit 1; }
debian_version=$(dpkg-parsechangelog -S Version)
[ "$debian_version" = "$VERSION" ] || {
  echo "debian/changelog's newest entry is $debian_version, CMakeLists.txt's version $VERSION:" \
    "add an entry (dch -v $VERSION)" >&2
  exit 1
}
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
deb=$PWD/build/deb
rm -rf "$deb"
mkdir -p "$deb"
git archive --format=tar --prefix="quorvane-controlfile-$VERSION/" HEAD | tar -x -C "$deb"
(
  cd "$deb/quorvane-controlfile-$VERSION"
  dpkg-buildpackage -S -us -uc -d >"$deb/source.log" 2>&1 ||
    { tail -40 "$deb/source.log"; exit 1; }
  dpkg-buildpackage -b -us -uc >"$deb/binary.log" 2>&1 ||
    { tail -60 "$deb/binary.log"; exit 1; }
)
cp "$deb"/*.deb "$deb"/*.dsc "$deb"/*.tar.xz "$deb"/*.buildinfo \
  "$deb"/*.changes "$DIST/"
stage_done "Debian packages"
stage "Ansible collection"
# The committed collection, with the project's license when it carries none of its own.
collection=$PWD/build/ansible-collection
rm -rf "$collection"
mkdir -p "$collection"
git archive --format=tar HEAD ansible/ansible_collections/quorvane/controlfile |
  tar -x -C "$collection" --strip-components=4
[ -f "$collection/LICENSE" ] || cp LICENSE "$collection/LICENSE"
# Galaxy names it <namespace>-<name>-<version>.tar.gz; its versions have three numbers, so
# it never takes the source archive's four-number name.
ansible-galaxy collection build "$collection" --output-path "$DIST"
# Galaxy dates MANIFEST.json, FILES.json and the gzip header with the time of the build;
# the same members, dated no later than the commit, give the same bytes from one commit.
python3 - "$DIST"/quorvane-controlfile-[0-9]*.[0-9]*.[0-9]*.tar.gz <<'PY'
import gzip, io, os, sys, tarfile
epoch = int(os.environ["SOURCE_DATE_EPOCH"])
for path in sys.argv[1:]:
    plain = io.BytesIO()
    with tarfile.open(path, "r:gz") as source, tarfile.open(
            fileobj=plain, mode="w", format=source.format) as target:
        for member in source.getmembers():
            member.mtime = min(int(member.mtime), epoch)
            member.pax_headers.pop("mtime", None)  # would override the time set above
            target.addfile(member, source.extractfile(member) if member.isfile() else None)
    with open(path, "wb") as out, gzip.GzipFile(
            filename="", mode="wb", fileobj=out, mtime=epoch) as packed:
        packed.write(plain.getvalue())
PY
stage_done "Ansible collection"
stage "Windows ZIP and installer"
bash packaging/windows/build-windows.sh
stage_done "Windows ZIP and installer"

(cd "$DIST" && sha256sum -- *.deb *.dsc *.tar.* *.buildinfo *.changes *.zip *.exe \
  >SHA256SUMS)
ls -l "$DIST"
