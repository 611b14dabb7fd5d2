#!/usr/bin/env bash
# Installs the Debian packages asked for that are not installed yet, quietly; does nothing
# when all are there. Used by the run, test, hardening, Windows and packaging scripts.
#
#   bash cmake/ensure-packages.sh [--build-depends] [--nocheck] [--depends-of PACKAGE]
#                                 [--list FILE] [PACKAGE...]
#
# --build-depends    the Build-Depends of debian/control: the one list of what the build
#                    and its tests need (apt-get build-dep's list; build-essential with it)
# --nocheck          of those, not the ones marked <!nocheck> (what only the tests run)
# --depends-of NAME  the packages named in the Depends of binary package NAME in
#                    debian/control (what its programs need at run time)
# --list FILE        the names in FILE, one or more a line, # starting a comment
# A version or architecture restriction is not checked: the first alternative is installed.
set -euo pipefail
control=$(dirname "$0")/../debian/control

# Prints the names of one field of one paragraph of debian/control (the source paragraph
# when PACKAGE is empty), dropping substitution variables, the source's own packages and,
# with nocheck, those marked <!nocheck>.
control_names() {
  local package=$1 field=$2 nocheck=$3
  awk -v package="$package" -v field="$field" '
    /^$/ { paragraph++; inside = 0; next }
    /^Package:/ { name = $2 }
    /^[^ \t]/ { inside = 0 }
    $0 ~ "^" field ":" { inside = 1; sub("^" field ":", "") }
    inside && ((package == "" && paragraph == 0) || (package != "" && name == package)) {
      print
    }' "$control" |
    tr ',' '\n' | sed 's/|.*//; s/^[[:space:]]*//; s/[[:space:]]*$//' |
    { if [ "$nocheck" = 1 ]; then grep -v '<!nocheck>' || true; else cat; fi } |
    sed 's/[[:space:]]*[([<].*//' | grep -v '^\$\|^$' |
    sed 's/^debhelper-compat$/debhelper/' |
    grep -vxF -f <(sed -n 's/^Package: *//p' "$control") || true
}

packages=()
nocheck=0
build_depends=0
depends_of=()
while (($#)); do
  case $1 in
  --build-depends) build_depends=1 ;;
  --nocheck) nocheck=1 ;;
  --depends-of) depends_of+=("$2"); shift ;;
  --list)
    mapfile -t listed < <(sed 's/#.*//' "$2" | tr -s ' \t' '\n' | grep -v '^$')
    packages+=("${listed[@]}")
    shift
    ;;
  -*) echo "ensure-packages: unknown option $1" >&2; exit 2 ;;
  *) packages+=("$1") ;;
  esac
  shift
done
if ((build_depends)); then
  mapfile -t listed < <(control_names "" Build-Depends "$nocheck")
  packages+=(build-essential "${listed[@]}")
fi
for package in "${depends_of[@]}"; do
  mapfile -t listed < <(control_names "$package" Depends 0)
  packages+=("${listed[@]}")
done

# Sets missing to the packages asked for that are not installed.
find_missing() {
  missing=()
  local package
  for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
}
find_missing
((${#missing[@]})) || exit 0

# One install at a time, should several scripts of this checkout ask at once (CI runs
# stages side by side); apt waits for dpkg's own lock, held by any other installer.
exec 9<"$control"
flock 9
# (Another install may have brought them meanwhile.)
find_missing
((${#missing[@]})) || exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
  -o DPkg::Lock::Timeout=600 \
  "${missing[@]}" >/dev/null
