#!/usr/bin/env bash
# Builds dist/quorvane-controlfile_<version>_amd64.deb: a release build with Debian's
# hardening flags, installed by `cmake --install` into a staging tree (so that whatever
# the install rules put there ships), man pages and changelog compressed, copyright file,
# md5sums, Depends from the shared libraries actually linked (dpkg-shlibdeps), every file
# dated SOURCE_DATE_EPOCH so that a rebuild gives the same bytes.
# Called by packaging/build-packages.sh with VERSION, SOURCE_DATE_EPOCH and DIST set.
set -euo pipefail
cd "$(dirname "$0")/../.."
here=packaging/deb
package=quorvane-controlfile
build=build/package-deb
work=$(mktemp -d "${TMPDIR:-/tmp}/qv-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=$work/root

# Debian's flags for a package: all hardening, and build paths mapped out of the binaries.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS
# Qt's resource compiler dates the embedded icons from this instead of the files' times.
export QT_RCC_SOURCE_DATE_OVERRIDE=$SOURCE_DATE_EPOCH
rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
DESTDIR=$stage cmake --install "$build" >/dev/null

# Binaries stripped as Debian's packaging helpers strip them.
for binary in "$stage"/usr/bin/*; do
  strip --remove-section=.comment --remove-section=.note --strip-unneeded "$binary"
done
doc=$stage/usr/share/doc/$package
install -d "$doc"
install -m 644 "$here/copyright" "$doc/copyright"
# A native package's changelog, in Debian's format, made from CHANGELOG.md's entry.
{
  echo "$package ($VERSION) unstable; urgency=medium"
  echo
  # Each "- " item of the version's section becomes a "  * " entry, wrapped at 78 columns.
  awk -v version="$VERSION" '
    function flush(  n, i, words, line) {
      if (item == "") return
      n = split(item, words, " ")
      line = "  *"
      for (i = 1; i <= n; i++) {
        if (length(line) + 1 + length(words[i]) > 78) { print line; line = "   " }
        line = line " " words[i]
      }
      print line
      item = ""
    }
    /^## / { flush(); inside = index($0, "[" version "]") > 0; next }
    !inside { next }
    /^- / { flush(); item = substr($0, 3); next }
    /^  [^ ]/ && item != "" { item = item " " substr($0, 3); next }
    { flush() }
    END { flush() }' CHANGELOG.md
  echo
  echo " -- The Quorvane control file tool authors <quorvane-controlfile@quorvane.org>  $(
    LC_ALL=C date -u -R -d "@$SOURCE_DATE_EPOCH")"
} >"$doc/changelog"
gzip -9n "$doc/changelog"
find "$stage/usr/share/man" -type f -name '*.[1-9]' -exec gzip -9n {} +

# Depends from the libraries the executables link; dpkg-shlibdeps wants a debian/control.
mkdir -p "$work/shlibs/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: amd64\n' "$package" "$package" \
  >"$work/shlibs/debian/control"
executables=()
for binary in "$stage"/usr/bin/*; do executables+=("-e$binary"); done
depends=$(cd "$work/shlibs" && dpkg-shlibdeps -O "${executables[@]}" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "dpkg-shlibdeps found no dependencies" >&2; exit 1; }

install -d "$stage/DEBIAN"
(cd "$stage" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$stage/DEBIAN/md5sums"
size=$(du -s -k --apparent-size "$stage/usr" | cut -f1)
sed -e "s|@VERSION@|$VERSION|" -e "s|@INSTALLED_SIZE@|$size|" -e "s|@DEPENDS@|$depends|" \
  "$here/control.in" >"$stage/DEBIAN/control"

chmod -R u=rwX,go=rX "$stage"
chmod 755 "$stage"/usr/bin/*
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
dpkg-deb --root-owner-group -Zxz --build "$stage" "$DIST/${package}_${VERSION}_amd64.deb" >/dev/null
echo "Built $DIST/${package}_${VERSION}_amd64.deb"
