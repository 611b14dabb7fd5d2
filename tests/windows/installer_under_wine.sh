#!/usr/bin/env bash
# The Windows installer under wine, silent, per user: /AddToPath puts the install folder on
# the user's PATH; with a PATH that NSIS's strings cannot hold together with the folder it
# is refused with exit status 2 and nothing installed, rather than leaving the PATH as it
# was and reporting success.
#
# Usage: installer_under_wine.sh INSTALLER.nsi SETUP.exe CLI.exe ICON OUT_DIR
# Exit status 0 on success, 77 when wine or makensis is missing, 1 on failure.
set -euo pipefail

nsi=$1 setup_exe=$2 cli_exe=$3 icon=$4 out_dir=$5
for tool in wine makensis; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed" >&2
    exit 77
  fi
done
export WINEDEBUG=-all

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

stage="$out_dir/installer-stage"
rm -rf "$stage"
mkdir -p "$stage"
cp "$setup_exe" "$cli_exe" "$stage/"
for text in README CHANGELOG LICENSE NOTICE QuorvaneControlFile_Setup quorvane-controlfile; do
  echo "$text" >"$stage/$text.txt"
done
installer="$out_dir/quorvane-controlfile-test-installer.exe"
makensis -V1 -DVERSION=0.0.0.0 -DSTAGE="$stage" -DOUTFILE="$installer" -DICON="$icon" \
  -DESTIMATED_KB=1 "$nsi" >/dev/null

prefix=${WINEPREFIX:-$HOME/.wine}
[ -d "$prefix/drive_c" ] || wineboot --init >/dev/null 2>&1
programs="$prefix/drive_c/users/${USER:-$(id -un)}/AppData/Local/Programs/Quorvane control file setup"
saved=$(wine reg query 'HKCU\Environment' /v Path 2>/dev/null | tr -d '\r' |
  sed -n 's/^ *Path *REG_[A-Z_]* *//p' || true)
restore() {
  if [ -n "$saved" ]; then
    wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$saved" /f >/dev/null 2>&1
  else
    wine reg delete 'HKCU\Environment' /v Path /f >/dev/null 2>&1 || true
  fi
}
trap restore EXIT
set_path() { wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$1" /f >/dev/null 2>&1; }
user_path() {
  wine reg query 'HKCU\Environment' /v Path | tr -d '\r' | sed -n 's/^ *Path *REG_[A-Z_]* *//p'
}

# A PATH of 1,015 characters: with the install folder it passes NSIS's 1,024.
long="C:\\$(printf 'p%.0s' $(seq 1012))"
set_path "$long"
status=0
wine "$installer" /S /CurrentUser /AddToPath || status=$?
[ "$status" = 2 ] || fail "a PATH too long for the installer: exit status $status, not 2"
[ ! -e "$programs" ] || fail "the refused install installed $programs"
[ "$(user_path)" = "$long" ] || fail "the refused install changed the PATH"
echo "a PATH too long to take the folder: refused with exit status 2, nothing installed"

set_path 'C:\tools'
wine "$installer" /S /CurrentUser /AddToPath || fail "the install with a short PATH failed"
case "$(user_path)" in
  'C:\tools;'*'Quorvane control file setup') ;;
  *) fail "the install folder is not on the PATH: $(user_path)" ;;
esac
echo "a short PATH: the install folder added"
# Uninstalled in place (_?=), so that it has ended when wine returns.
wine "$programs/uninstall.exe" /S /CurrentUser _?="$(winepath -w "$programs")" ||
  fail "the uninstaller failed"
rm -rf "$programs"
