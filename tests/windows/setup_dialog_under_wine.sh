#!/usr/bin/env bash
# Drives the real QuorvaneControlFile_Setup.exe under wine on a virtual X display, as an
# operator would: the dialog opens, Enter writes the encrypted control file, a missing
# input brings the program's message box, Enter away from "Write output file" does
# nothing, Escape ends the process. The written file must
# be byte for byte the golden one, which the Linux build's encoder tests also write.
# A picture of the dialog as it opens is left in the output folder (setup_dialog_wine.png).
#
# With FOLDER_NAME, the dialog starts in a folder of that name instead (any script, spaces)
# and only the write and the ending are tried: the working folder reaches the dialog and
# the file layer as it is.
#
# Usage: setup_dialog_under_wine.sh SETUP.exe GRAB_WINDOW.exe GOLDEN_DIR OUT_DIR [FOLDER_NAME]
# Exit status 0 on success, 77 when wine, xvfb-run or xdotool is missing, 1 on failure.
set -euo pipefail

readonly kDialogTitle="Quorvane control file setup"
readonly kMessageBoxTitle="QuorvaneControlFile_Setup"

setup_exe=$1 grab_exe=$2 golden=$3 out_dir=$4 folder_name=${5:-}

for tool in wine xvfb-run xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed" >&2
    exit 77
  fi
done
export WINEDEBUG=-all

# Everything below runs on a display of its own.
if [ -z "${QV_ON_VIRTUAL_DISPLAY:-}" ]; then
  QV_ON_VIRTUAL_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Waits up to 120 seconds for a window named exactly $1; prints its id. A passing run
# waits only as long as the window takes; the bound is for wine's first start of a program
# in a new prefix, which on a loaded machine has taken more than 30 seconds.
wait_for_window() {
  timeout 120 xdotool search --sync --name "^$1\$" | head -n 1 ||
    fail "no window \"$1\" appeared"
}

# Waits up to 30 seconds until no window is named exactly $1.
wait_until_gone() {
  for _ in $(seq 150); do
    xdotool search --name "^$1\$" >/dev/null || return 0
    sleep 0.2
  done
  fail "window \"$1\" is still open"
}

# The folder the dialog starts in sits in the prefix's drive C:, so that it shows the paths
# an operator would see.
prefix=${WINEPREFIX:-$HOME/.wine}
if [ ! -d "$prefix/drive_c" ]; then
  wineboot --init >/dev/null 2>&1
  # The virtual display has no window manager: wine draws the windows' frames itself.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
fi
# In a prefix of the dialogs' own (QV_DIALOG_PREFIX), the wine server that the dialog before
# left is let go first, so that this dialog's server and desktop start on this display.
[ -z "${QV_DIALOG_PREFIX:-}" ] || wineserver -w
folder="$prefix/drive_c/${folder_name:-Quorvane}"
rm -rf "$folder"
mkdir -p "$folder" "$out_dir"
app=""
trap '[ -z "$app" ] || kill "$app" 2>/dev/null; rm -rf "$folder"' EXIT
cp "$golden/station.in.txt" "$folder/QuorvaneControlFile_In.txt"

# Started with arguments, which it ignores.
(cd "$folder" && exec wine "$setup_exe" ignored arguments) &
app=$!

dialog=$(wait_for_window "$kDialogTitle")
echo "dialog window $dialog is open"
sleep 1  # let it finish drawing before the picture is taken
if [ -z "$folder_name" ]; then
  wine "$grab_exe" "$kDialogTitle" "$out_dir/setup_dialog_wine.png" ||
    fail "no picture of the dialog"
fi

# Enter: "Write output file" has the focus and writes the encrypted control file.
xdotool key Return
for _ in $(seq 150); do
  [ -f "$folder/QuorvaneControlFile.txt" ] && break
  sleep 0.2
done
cmp "$folder/QuorvaneControlFile.txt" "$golden/station.enc.txt" ||
  fail "QuorvaneControlFile.txt differs from $golden/station.enc.txt"
xdotool search --name "^$kDialogTitle\$" >/dev/null || fail "the dialog closed after writing"
echo "Enter wrote the golden QuorvaneControlFile.txt; the dialog stays open"

if [ -z "$folder_name" ]; then
  # Without an input file, Enter brings the program's message box and writes nothing.
  rm "$folder/QuorvaneControlFile_In.txt"
  xdotool key Return
  wait_for_window "$kMessageBoxTitle" >/dev/null
  cmp -s "$folder/QuorvaneControlFile.txt" "$golden/station.enc.txt" ||
    fail "the failed command changed QuorvaneControlFile.txt"
  echo "a missing input shows the message box \"$kMessageBoxTitle\""
  xdotool key Return
  wait_until_gone "$kMessageBoxTitle"

  # Enter with the focus in a path field (Shift+Tab from the button) does nothing: no
  # command runs, so no message box comes.
  xdotool key shift+Tab Return
  sleep 3
  if xdotool search --name "^$kMessageBoxTitle\$" >/dev/null; then
    fail "Enter ran the command while the focus was in a path field"
  fi
  # Tab brings the focus back to the button, where Enter runs the command again.
  xdotool key Tab Return
  wait_for_window "$kMessageBoxTitle" >/dev/null
  xdotool key Return
  wait_until_gone "$kMessageBoxTitle"
  echo "Enter away from \"Write output file\" does nothing; on it, it runs the command"
fi

# Escape ends the dialog, and with it the process.
xdotool key Escape
for _ in $(seq 150); do
  kill -0 "$app" 2>/dev/null || break
  sleep 0.2
done
if kill -0 "$app" 2>/dev/null; then
  kill "$app"
  fail "Escape did not end the process"
fi
wait "$app" || fail "the process ended with status $?"
app=""
xdotool search --name "^$kDialogTitle\$" >/dev/null && fail "a window stayed behind"
echo "Escape ended the process"
