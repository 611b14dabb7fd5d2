#!/usr/bin/env bash
# Builds the Windows packages from the windows-cross preset's executables:
#   dist/quorvane-controlfile-<version>-win64.zip        one top folder: both executables,
#       README (the short Windows one, README-windows.md), CHANGELOG, LICENSE, NOTICE and
#       the two man pages as plain text, all with
#       CR LF line ends
#   dist/quorvane-controlfile-<version>-win64-setup.exe  the NSIS installer of the same files
# Every file is dated SOURCE_DATE_EPOCH and the ZIP's entries are sorted, without extra
# attributes, so that a rebuild gives the same bytes.
# Called by packaging/build-packages.sh with VERSION, SOURCE_DATE_EPOCH and DIST set.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/windows-cross
name=quorvane-controlfile-$VERSION-win64
work=$(mktemp -d "${TMPDIR:-/tmp}/qv-win.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=$work/$name
mkdir -p "$stage"

echo "-- building the Windows executables"
cmake --preset windows-cross >/dev/null
cmake --build "$build" -j "$(nproc)" --target QuorvaneControlFile_Setup quorvane-controlfile \
  >/dev/null
x86_64-w64-mingw32-strip -o "$stage/QuorvaneControlFile_Setup.exe" \
  "$build/quorvanecontrolfile_setup/win32/QuorvaneControlFile_Setup.exe"
x86_64-w64-mingw32-strip -o "$stage/quorvane-controlfile.exe" "$build/cli/quorvane-controlfile.exe"

# Texts for Notepad: CR LF line ends; the man pages rendered as plain text.
crlf() { sed 's/\r$//; s/$/\r/'; }
# README and CHANGELOG as plain text: the ZIP holds no pictures and no Markdown reader. The
# README is the Windows operator's own (README-windows.md); the full one is the source's.
bash packaging/windows/markdown-to-text.sh <packaging/windows/README-windows.md |
  crlf >"$stage/README.txt"
bash packaging/windows/markdown-to-text.sh <CHANGELOG.md | crlf >"$stage/CHANGELOG.txt"
crlf <LICENSE >"$stage/LICENSE.txt"
crlf <NOTICE >"$stage/NOTICE.txt"
for page in quorvane-controlfile QuorvaneControlFile_Setup; do
  groff -man -Tascii -P-c -P-b -P-o -P-u "$build/docs/$page.1" | crlf >"$stage/$page.txt"
done

echo "-- the ZIP"
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
(cd "$work" && find "$name" | LC_ALL=C sort | TZ=UTC zip -X -9 -q -@ "$DIST/$name.zip")
echo "Built $DIST/$name.zip"

echo "-- the installer"
makensis -V2 -DVERSION="$VERSION" -DSTAGE="$stage" -DOUTFILE="$DIST/$name-setup.exe" \
  -DICON="$PWD/quorvanecontrolfile_setup/res/QuorvaneControlFile_Setup.ico" \
  -DESTIMATED_KB="$(du -s -k --apparent-size "$stage" | cut -f1)" \
  packaging/windows/installer.nsi
echo "Built $DIST/$name-setup.exe"
