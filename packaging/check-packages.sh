#!/usr/bin/env bash
# CI's packaging stage: builds the packages (packaging/build-packages.sh) and tries each as
# an operator would, on this machine, then takes it away again:
#   1. the three .debs: lintian --pedantic (any tag fails); the command-line package alone,
#      installed with apt-get (so that its Depends resolve), which must not depend on or
#      link Qt: its tool's version, a round trip of examples/, its man page, completions
#      that bash, Debian's zsh and fish find, the pre-commit hook; then the dialog's
#      package: man page, desktop entry, the dialog starting; the development package: the
#      example consumer built against /usr with nothing but what it installed
#      (tests/library_consumer.sh); then all three purged, and nothing any listed may be
#      left;
#   2. the installer under wine, in a fresh prefix: silent per-machine and per-user
#      installs, the tool's version and the same round trip (the same bytes as the .deb's),
#      the entry in the list of installed programs, the install folder on the PATH with
#      /AddToPath and the PATH untouched without it, then the silent uninstaller, after
#      which the install folder, shortcut, entry and PATH change must be gone; the ZIP's
#      texts are plain text;
#   3. the source archive: its files those of `git ls-files`; unpacked under build/, built
#      and tested there with its tests/run.sh (the tests made otherwise than in
#      build/default, whose suite tests/run.sh ran).
# Every version seen (package fields, --version of both builds, the installed programs'
# entry) must equal the project's. Prints the time of each stage. Runs as root (CI).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# What trying the packages needs beyond what building them does (build-packages.sh).
bash cmake/ensure-packages.sh lintian desktop-file-utils bash-completion unzip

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

# The suite ran in tests/run.sh: the Debian packages are built without running it again.
DEB_BUILD_PROFILES=nocheck DEB_BUILD_OPTIONS=nocheck bash packaging/build-packages.sh
stage_done "build"

version=$(sed -n 's/^project([^)]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
cli_deb=$root/dist/quorvane-controlfile_${version}_amd64.deb
gui_deb=$root/dist/quorvane-controlfile-gui_${version}_amd64.deb
dev_deb=$root/dist/quorvane-controlfile-dev_${version}_amd64.deb
zip=$root/dist/quorvane-controlfile-$version-win64.zip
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

# ---- 1. The Debian packages -----------------------------------------------------------
apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o DPkg::Lock::Timeout=300 "$@" >/dev/null
}
for deb in "$cli_deb" "$gui_deb" "$dev_deb"; do
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb: Version is not $version"
done
for package in quorvane-controlfile quorvane-controlfile-gui; do
  [ -f "$root/dist/$package-dbgsym_${version}_amd64.deb" ] || fail "no $package-dbgsym"
done
# The source package and every binary one, debugging symbols included.
lintian --pedantic --fail-on error,warning,info,pedantic \
  "$root/dist/quorvane-controlfile_${version}_source.changes" \
  "$root/dist/quorvane-controlfile_${version}_amd64.changes"
# A server takes the command line without a window toolkit.
case "$(dpkg-deb -f "$cli_deb" Depends)" in
*qt* | *Qt*) fail "quorvane-controlfile depends on Qt: $(dpkg-deb -f "$cli_deb" Depends)" ;;
esac
apt_get install "$cli_deb"
listed=$(dpkg-query -L quorvane-controlfile)
! ldd /usr/bin/quorvane-controlfile | grep -i qt || fail "quorvane-controlfile links Qt"
[ "$(quorvane-controlfile --version)" = "quorvane-controlfile $version" ] ||
  fail "installed quorvane-controlfile --version: $(quorvane-controlfile --version)"
round_trip "$work/deb" quorvane-controlfile
man -w quorvane-controlfile >/dev/null || fail "man page quorvane-controlfile not found"
# Each shell finds the completion where the package put it, as installed.
bash -c 'source /usr/share/bash-completion/bash_completion; _completion_loader quorvane-controlfile
  complete -p quorvane-controlfile' >/dev/null || fail "bash does not find the completion"
[ "$(zsh -fc "autoload -Uz compinit && compinit -u -d '$work/zcompdump' &&
  print -r -- \${_comps[quorvane-controlfile]}")" = _quorvane-controlfile ] ||
  fail "zsh does not find the completion"
# (Output taken whole before it is searched: grep -q leaving early would end the writer
# with SIGPIPE, which pipefail counts as a failure.)
fish_completions=$(fish -c 'complete -C "quorvane-controlfile "')
grep -q '^encrypt' <<<"$fish_completions" || fail "fish does not find the completion"
[ -x /usr/share/doc/quorvane-controlfile/examples/pre-commit ] || fail "no pre-commit example"
# Every document the installed man page points to is there.
docs=$(zcat -f "$(man -w quorvane-controlfile)" |
  grep -o '/usr/share/doc/quorvane\\-controlfile/[A-Za-z0-9_./\\-]*[A-Za-z0-9]' | sed 's/\\-/-/g')
grep -q 'recipes\.md$' <<<"$docs" || fail "the man page does not point to the installed recipes"
for doc in $docs; do
  [ -e "$doc" ] || fail "the man page points to $doc, which the package does not install"
done
# Debian's Ansible finds the collection where the package put it, with no path given.
collections=$(cd "$work" && ansible-galaxy collection list quorvane.controlfile 2>/dev/null)
grep -q '^# /usr/share/ansible/collections/ansible_collections' <<<"$collections" ||
  fail "ansible-galaxy does not find quorvane.controlfile in /usr/share/ansible/collections"
collection_version=$(sed -n 's/^version: *//p' \
  ansible/ansible_collections/quorvane/controlfile/galaxy.yml)
collection_files=$(tar -tzf "$root/dist/quorvane-controlfile-$collection_version.tar.gz")
grep -qx LICENSE <<<"$collection_files" ||
  fail "no collection archive with LICENSE in dist/"

apt_get install "$gui_deb"
listed+=$'\n'$(dpkg-query -L quorvane-controlfile-gui)
# The dialog's layout is made for Liberation Sans: its package brings the font, and
# fontconfig gives it for the name.
case "$(dpkg-deb -f "$gui_deb" Depends)" in
*fonts-liberation*) ;;
*) fail "quorvane-controlfile-gui does not depend on fonts-liberation" ;;
esac
[[ $(fc-match 'Liberation Sans') == LiberationSans-Regular* ]] ||
  fail "Liberation Sans is not there after installing the dialog: $(fc-match 'Liberation Sans')"
man -w QuorvaneControlFile_Setup >/dev/null || fail "man page QuorvaneControlFile_Setup not found"
desktop-file-validate /usr/share/applications/QuorvaneControlFile_Setup.desktop
# The dialog starts and waits for its operator (here on Qt's offscreen platform) until it
# is ended; a missing library or plugin ends it at once.
status=0
(cd "$work/deb" && QT_QPA_PLATFORM=offscreen timeout 10 QuorvaneControlFile_Setup) || status=$?
[ "$status" = 124 ] || fail "the installed dialog ended by itself (status $status)"

# A program outside this tree builds against the development package with no path given.
apt_get install "$dev_deb"
listed+=$'\n'$(dpkg-query -L quorvane-controlfile-dev)
bash tests/library_consumer.sh "build/deb/quorvane-controlfile-$version/debian/build-cli" /usr \
  >/dev/null ||
  fail "the example consumer does not build or read against the installed -dev package"

apt_get purge quorvane-controlfile-dev quorvane-controlfile-gui
[ "$(quorvane-controlfile --version)" = "quorvane-controlfile $version" ] ||
  fail "the command line went with the dialog's package"
apt_get purge quorvane-controlfile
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

# ---- 2. The Windows ZIP and installer under wine -----------------------------------------
# The ZIP's texts are for Notepad: no Markdown pictures or link syntax.
for text in README CHANGELOG; do
  unzip -p "$zip" "quorvane-controlfile-$version-win64/$text.txt" >"$work/$text.txt" ||
    fail "the ZIP has no $text.txt"
  ! grep -n '!\[\|](\|```' "$work/$text.txt" || fail "$text.txt in the ZIP is Markdown"
done
# The README is the Windows one: the PATH option and the command line, nothing of apt or
# the Linux scripts.
grep -q 'AddToPath' "$work/README.txt" || fail "README.txt does not tell of /AddToPath"
! grep -nw 'apt\|apt-get\|run\.sh\|Debian' "$work/README.txt" ||
  fail "README.txt in the ZIP is not the Windows one"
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
# Prints the PATH of the hive given (HKLM or HKCU), as stored.
environment_path() {
  local key='Environment'
  [ "$1" = HKCU ] || key='SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
  # An absent PATH prints nothing.
  { wine reg query "$1\\$key" /v Path 2>/dev/null || true; } | tr -d '\r' |
    sed -n 's/^ *Path *REG_[A-Z_]* *//p'
}
# Installs silently in the mode given (with /AddToPath when a fifth argument is given),
# checks what it installed, uninstalls silently.
try_installer() {
  local mode=$1 hive=$2 folder=$3 shortcut=$4 add_to_path=${5:-}
  local path_before
  path_before=$(environment_path "$hive")
  wine "$setup" /S "/$mode" ${add_to_path:+/AddToPath}
  wineserver -w
  local path_after
  path_after=$(environment_path "$hive")
  if [ -n "$add_to_path" ]; then
    case ";$path_after;" in
    *";$folder;"*) ;;
    *) fail "/$mode /AddToPath: $folder is not on the PATH: $path_after" ;;
    esac
    [ "$(wine cmd /c quorvane-controlfile --version | tr -d '\r')" = \
      "quorvane-controlfile $version" ] || fail "/$mode /AddToPath: the tool is not found by name"
  else
    [ "$path_after" = "$path_before" ] || fail "/$mode: the PATH changed without /AddToPath"
  fi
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
  [ "$(environment_path "$hive")" = "$path_before" ] ||
    fail "/$mode: the PATH is not as it was after uninstalling: $(environment_path "$hive")"
  [ ! -e "$dir" ] || fail "/$mode: $folder is left after uninstalling"
  [ ! -e "$(winepath -u "$shortcut")" ] || fail "/$mode: the shortcut is left"
  [ -z "$(entry_value "$hive" DisplayName)" ] || fail "/$mode: the installed programs' entry is left"
}
programs='Microsoft\Windows\Start Menu\Programs\Quorvane control file setup.lnk'
try_installer AllUsers HKLM 'C:\Program Files\Quorvane control file setup' \
  "C:\\ProgramData\\$programs"
user=$(wine cmd /c echo %USERNAME% 2>/dev/null | tr -d '\r')
try_installer CurrentUser HKCU "C:\\users\\$user\\AppData\\Local\\Programs\\Quorvane control file setup" \
  "C:\\users\\$user\\AppData\\Roaming\\$programs" add-to-path
wineserver -k
unset WINEPREFIX
stage_done "Windows installer"

# ---- 3. The source archive -------------------------------------------------------------
# It holds exactly the committed files; unpacked inside build/ (so that ccache, keyed on
# paths relative to each source root, gives its build the objects already compiled here),
# its own tests/run.sh builds it and runs the tests whose executables are made otherwise
# than in build/default, whose whole suite tests/run.sh has run (tests/differing_tests.py).
diff <(tar -tzf "$archive" | sed -n "s|^quorvane-controlfile-$version/||p" | grep -v '/$' |
  grep -v '^$' | LC_ALL=C sort) <(git ls-files | LC_ALL=C sort) ||
  fail "the source archive does not hold exactly the files of git ls-files"
unpacked=$root/build/source-archive
rm -rf "$unpacked"
mkdir -p "$unpacked"
tar -xzf "$archive" -C "$unpacked"
QV_TESTS_REFERENCE=$root/build/default \
  bash "$unpacked/quorvane-controlfile-$version/tests/run.sh" >"$work/source-tests.log" 2>&1 ||
  { tail -40 "$work/source-tests.log"; fail "the source archive's tests failed"; }
tail -3 "$work/source-tests.log"
rm -rf "$unpacked"
stage_done "source archive"
echo "== packaging: $((SECONDS - start)) s in all"
