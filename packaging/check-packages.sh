#!/usr/bin/env bash
# CI's packaging stage: builds the packages (packaging/build-packages.sh) and tries each as
# an operator would, on this machine, then takes it away again:
#   1. the .deb: lintian (errors fail), installed with apt-get (so that its Depends
#      resolve), its tool's version and a round trip of examples/, its man pages and desktop
#      entry, then purged, and nothing it listed may be left;
#   2. the installer under wine, in a fresh prefix: silent per-machine and per-user
#      installs, the tool's version and the same round trip (the same bytes as the .deb's),
#      the entry in the list of installed programs, then the silent uninstaller, after which
#      the install folder, shortcut and entry must be gone;
#   3. the source archive, unpacked in a temporary folder, built and tested there with
#      tests/run.sh.
# Every version seen (package fields, --version of both builds, the installed programs'
# entry) must equal the project's. Prints the time of each stage. Runs as root (CI).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

packages=(lintian desktop-file-utils man-db wine wine64 apt)
bash cmake/ensure-packages.sh "${packages[@]}"

start=$SECONDS
stage_start=$SECONDS
stage_done() {
  echo "== packaging: $1: $((SECONDS - stage_start)) s"
  stage_start=$SECONDS
}
fail() {
  echo "check-packages: $*" >&2
  exit 1
}

bash packaging/build-packages.sh
stage_done "build"

version=$(sed -n 's/^project([^)]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=$root/dist/quorvane-controlfile_${version}_amd64.deb
setup=$root/dist/quorvane-controlfile-$version-win64-setup.exe
archive=$root/dist/quorvane-controlfile-$version.tar.gz
(cd dist && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match dist/"

work=$(mktemp -d "${TMPDIR:-/tmp}/qv-packages.XXXXXX")
cleanup() {
  [ -z "${WINEPREFIX:-}" ] || wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Encrypts and decrypts examples/ in a fresh folder with the command given, run there;
# the decrypted file must hold the plain lines, network entries last.
round_trip() {
  local dir=$1
  shift
  mkdir -p "$dir"
  cp examples/QuorvaneControlFile_In.txt "$dir/"
  (cd "$dir" && "$@" encrypt && "$@" verify && "$@" decrypt) >/dev/null 2>&1 ||
    fail "round trip with $* failed in $dir"
  local expected
  expected=$({ grep -v '^NetworkEntry' "$dir/QuorvaneControlFile_In.txt"
               grep '^NetworkEntry' "$dir/QuorvaneControlFile_In.txt"; } | tr -d '\r')
  [ "$(tr -d '\r' <"$dir/QuorvaneControlFile_Out.txt")" = "$expected" ] ||
    fail "round trip with $*: the decrypted file differs from the plain one"
}

# ---- 1. The Debian package -----------------------------------------------------------
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb: Version is not $version"
lintian --fail-on error "$deb"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$deb" >/dev/null
listed=$(dpkg-query -L quorvane-controlfile)
[ "$(quorvane-controlfile --version)" = "quorvane-controlfile $version" ] ||
  fail "installed quorvane-controlfile --version: $(quorvane-controlfile --version)"
round_trip "$work/deb" quorvane-controlfile
man -w quorvane-controlfile >/dev/null || fail "man page quorvane-controlfile not found"
man -w QuorvaneControlFile_Setup >/dev/null || fail "man page QuorvaneControlFile_Setup not found"
desktop-file-validate /usr/share/applications/QuorvaneControlFile_Setup.desktop
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=300 quorvane-controlfile >/dev/null
# Every file is gone; a folder may stay only while another package still owns it.
while IFS= read -r path; do
  [ "$path" != "/." ] || continue
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    dpkg-query -S "$path" >/dev/null 2>&1 || fail "left after purge: folder $path"
  elif [ -e "$path" ] || [ -L "$path" ]; then
    fail "left after purge: $path"
  fi
done <<<"$listed"
stage_done "Debian package"

# ---- 2. The Windows installer under wine ---------------------------------------------
WINEPREFIX=$work/wine
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot --init >/dev/null 2>&1
wineserver -w
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\QuorvaneControlFile_Setup'
# Prints the value of the installed programs' entry under the hive given (HKLM or HKCU).
entry_value() {
  wine reg query "$1\\$uninstall_key" /v "$2" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
# Installs silently in the mode given, checks what it installed, uninstalls silently.
try_installer() {
  local mode=$1 hive=$2 folder=$3 shortcut=$4
  wine "$setup" /S "/$mode"
  wineserver -w
  local dir
  dir=$(winepath -u "$folder")
  [ -f "$dir/QuorvaneControlFile_Setup.exe" ] || fail "/$mode: nothing installed in $folder"
  [ -f "$(winepath -u "$shortcut")" ] || fail "/$mode: no Start-menu shortcut $shortcut"
  local shown
  shown=$(wine "$dir/quorvane-controlfile.exe" --version | tr -d '\r')
  [ "$shown" = "quorvane-controlfile $version" ] || fail "/$mode: --version says $shown"
  [ "$(entry_value "$hive" DisplayVersion)" = "$version" ] ||
    fail "/$mode: DisplayVersion is not $version"
  [ "$(entry_value "$hive" InstallLocation)" = "$folder" ] || fail "/$mode: InstallLocation"
  round_trip "$work/wine-$mode" wine "$dir/quorvane-controlfile.exe"
  cmp "$work/deb/QuorvaneControlFile.txt" "$work/wine-$mode/QuorvaneControlFile.txt" ||
    fail "/$mode: the Windows tool wrote other bytes than the Linux tool"
  local quiet
  quiet=$(entry_value "$hive" QuietUninstallString)
  [ "$quiet" = "\"$folder\\uninstall.exe\" /$mode /S" ] ||
    fail "/$mode: QuietUninstallString is $quiet"
  wine "$dir/uninstall.exe" "/$mode" /S
  wineserver -w
  [ ! -e "$dir" ] || fail "/$mode: $folder is left after uninstalling"
  [ ! -e "$(winepath -u "$shortcut")" ] || fail "/$mode: the shortcut is left"
  [ -z "$(entry_value "$hive" DisplayName)" ] || fail "/$mode: the installed programs' entry is left"
}
programs='Microsoft\Windows\Start Menu\Programs\Quorvane control file setup.lnk'
try_installer AllUsers HKLM 'C:\Program Files\Quorvane control file setup' \
  "C:\\ProgramData\\$programs"
user=$(wine cmd /c echo %USERNAME% 2>/dev/null | tr -d '\r')
try_installer CurrentUser HKCU "C:\\users\\$user\\AppData\\Local\\Programs\\Quorvane control file setup" \
  "C:\\users\\$user\\AppData\\Roaming\\$programs"
wineserver -k
unset WINEPREFIX
stage_done "Windows installer"

# ---- 3. The source archive -------------------------------------------------------------
tar -xzf "$archive" -C "$work"
bash "$work/quorvane-controlfile-$version/tests/run.sh" >"$work/source-tests.log" 2>&1 ||
  { tail -40 "$work/source-tests.log"; fail "the source archive's tests failed"; }
tail -3 "$work/source-tests.log"
stage_done "source archive"
echo "== packaging: $((SECONDS - start)) s in all"
