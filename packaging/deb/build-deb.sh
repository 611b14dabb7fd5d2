#!/usr/bin/env bash
# Builds the three Debian packages of one source into DIST:
#   quorvane-controlfile_<version>_amd64.deb      the command-line tool, its man page and
#       completions (install component "cli"), from a build without Qt;
#   quorvane-controlfile-dev_<version>_amd64.deb  the codec's and the cipher's public
#       headers, static libraries, CMake package and pkg-config file (install component
#       "Development"), from the same build; depends on zlib1g-dev;
#   quorvane-controlfile-gui_<version>_amd64.deb  the dialog, its man page, desktop entry
#       and icons (install component "gui"); depends on the first.
# Each is a release build with Debian's hardening flags, installed by `cmake --install`
# into a staging tree (so that whatever the install rules put in the component ships), man
# pages and changelog compressed, copyright file, md5sums, Depends from the shared
# libraries actually linked (dpkg-shlibdeps), every file dated SOURCE_DATE_EPOCH so that a
# rebuild gives the same bytes.
# Called by packaging/build-packages.sh with VERSION, SOURCE_DATE_EPOCH and DIST set.
set -euo pipefail
cd "$(dirname "$0")/../.."
here=packaging/deb
source_package=quorvane-controlfile
work=$(mktemp -d "${TMPDIR:-/tmp}/qv-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Debian's flags for a package: all hardening, and build paths mapped out of the binaries.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS
# Qt's resource compiler dates the embedded icons from this instead of the files' times.
export QT_RCC_SOURCE_DATE_OVERRIDE=$SOURCE_DATE_EPOCH

# build_tree TREE TARGET [CMAKE_ARGUMENTS...]: configures a fresh release tree and builds
# the target in it.
build_tree() {
  local tree=$1 target=$2
  shift 2
  rm -rf "$tree"
  cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr -DQV_WERROR=ON "$@" >/dev/null
  cmake --build "$tree" -j "$(nproc)" --target "$target" >/dev/null
}

# The native package's changelog in Debian's format, made from CHANGELOG.md's entry:
# each "- " item of the version's section becomes a "  * " entry, wrapped at 78 columns.
debian_changelog() {
  echo "$source_package ($VERSION) unstable; urgency=medium"
  echo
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
}

# make_package PACKAGE TREE COMPONENT [EXTRA_DEPENDS]: the component installed from TREE,
# packaged as PACKAGE into DIST.
make_package() {
  local package=$1 tree=$2 component=$3 extra_depends=${4:-}
  local stage=$work/$package
  DESTDIR=$stage cmake --install "$tree" --component "$component" >/dev/null

  # Binaries and static libraries stripped as Debian's packaging helpers strip them.
  local executables=() binary
  for binary in "$stage"/usr/bin/*; do
    [ -e "$binary" ] || continue
    strip --remove-section=.comment --remove-section=.note --strip-unneeded "$binary"
    executables+=("-e$binary")
  done
  [ ! -d "$stage/usr/lib" ] ||
    find "$stage/usr/lib" -name '*.a' -exec strip --strip-debug --remove-section=.comment \
      --remove-section=.note --enable-deterministic-archives {} +
  local doc=$stage/usr/share/doc/$package
  install -d "$doc"
  install -m 644 "$here/copyright" "$doc/copyright"
  debian_changelog >"$doc/changelog"
  gzip -9n "$doc/changelog"
  [ ! -d "$stage/usr/share/man" ] ||
    find "$stage/usr/share/man" -type f -name '*.[1-9]' -exec gzip -9n {} +
  if [ "$component" = cli ]; then
    # The pre-commit hook of docs/recipes.md, ready to copy into a repository.
    install -d "$doc/examples"
    install -m 755 docs/recipes/pre-commit "$doc/examples/pre-commit"
  fi

  # Depends from the libraries the executables link (dpkg-shlibdeps wants a
  # debian/control), after those given.
  local depends=$extra_depends
  if ((${#executables[@]} > 0)); then
    local shlibs=$work/shlibs-$package linked
    mkdir -p "$shlibs/debian"
    printf 'Source: %s\n\nPackage: %s\nArchitecture: amd64\n' "$source_package" "$package" \
      >"$shlibs/debian/control"
    linked=$(cd "$shlibs" && dpkg-shlibdeps -O "${executables[@]}" 2>/dev/null |
      sed -n 's/^shlibs:Depends=//p')
    [ -n "$linked" ] || { echo "$package: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
    depends=${depends:+$depends, }$linked
  fi

  install -d "$stage/DEBIAN"
  (cd "$stage" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$stage/DEBIAN/md5sums"
  local size
  size=$(du -s -k --apparent-size "$stage/usr" | cut -f1)
  sed -e "s|@VERSION@|$VERSION|" -e "s|@INSTALLED_SIZE@|$size|" -e "s|@DEPENDS@|$depends|" \
    "$here/$package.control.in" >"$stage/DEBIAN/control"

  chmod -R u=rwX,go=rX "$stage"
  [ ! -d "$stage/usr/bin" ] || chmod 755 "$stage"/usr/bin/*
  find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  dpkg-deb --root-owner-group -Zxz --build "$stage" "$DIST/${package}_${VERSION}_amd64.deb" \
    >/dev/null
  echo "Built $DIST/${package}_${VERSION}_amd64.deb"
}

step_start=$SECONDS
step() {
  echo "-- $1 ($((SECONDS - step_start)) s so far)"
}
step "building the command-line tool without Qt"
build_tree build/package-deb-cli quorvane-controlfile -DQV_BUILD_DIALOG=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=TRUE
make_package quorvane-controlfile build/package-deb-cli cli
make_package quorvane-controlfile-dev build/package-deb-cli Development zlib1g-dev
step "building the dialog"
build_tree build/package-deb QuorvaneControlFile_Setup
make_package quorvane-controlfile-gui build/package-deb gui "quorvane-controlfile (= $VERSION)"
step "done"
