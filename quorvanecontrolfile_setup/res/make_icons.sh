#!/usr/bin/env bash
# Makes the icon images from QuorvaneControlFile_Setup.svg: the PNGs at 16, 32 and 48
# pixels that the Qt build and the desktop use, and the Windows icon file with its nine
# images. Run it after changing the drawing and commit what it makes.
# Needs rsvg-convert (Debian: librsvg2-bin) and python3.
set -euo pipefail
cd "$(dirname "$0")"

for size in 48 32 16; do
  rsvg-convert -w "$size" -h "$size" QuorvaneControlFile_Setup.svg \
    -o "QuorvaneControlFile_Setup-$size.png"
done
python3 make_ico.py QuorvaneControlFile_Setup.ico QuorvaneControlFile_Setup-48.png \
  QuorvaneControlFile_Setup-32.png QuorvaneControlFile_Setup-16.png
