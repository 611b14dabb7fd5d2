#!/usr/bin/env bash
# Builds examples/consumer against an installed copy of the codec and cipher libraries,
# once through their CMake package and once with pkg-config alone, and checks that it reads
# the encrypted example exactly as the tool's decrypt does and rejects a plain file. First,
# each installed header must compile alone, with nothing but the installed headers and the
# standard library.
#
#   bash tests/library_consumer.sh BUILD-FOLDER [PREFIX]
#
# Without PREFIX the Development component of BUILD-FOLDER is installed into a staging
# folder first; with one (/usr, where the -dev package put them) the libraries found there
# are used. BUILD-FOLDER's quorvane-controlfile is the reference. CXXFLAGS and LDFLAGS, when
# set, go to both of the consumer's builds (a sanitizer build's libraries need them).
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(cd "${1:?build folder}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=${2:-}
if [[ -z $prefix ]]; then
  prefix=$work/stage
  cmake --install "$build" --component Development --prefix "$prefix" >/dev/null
fi
tool=$build/cli/quorvane-controlfile

include=$prefix/include
headers=(quorvane/controlfile_subs.h quorvane/encryption/aes-api.h)
for header in "${headers[@]}"; do
  [[ -f $include/$header ]] || { echo "$header is not installed" >&2; exit 1; }
done
# Everything under the project's own folder, which no other package's headers claim.
if [[ $prefix != /usr ]] && [[ $(ls "$include") != quorvane ]]; then
  echo "headers installed outside include/quorvane: $(ls "$include")" >&2
  exit 1
fi
for header in $(cd "$include" && find quorvane -name '*.h' | sort); do
  echo "#include \"$header\"" |
    "${CXX:-c++}" -std=c++17 -fsyntax-only -Wall -Wextra -Werror -I"$include" -x c++ - ||
    { echo "$header does not compile alone" >&2; exit 1; }
  echo "$header compiles alone"
done

"$tool" encrypt --input examples/QuorvaneControlFile_In.txt --output "$work/encrypted.txt"
"$tool" decrypt --input "$work/encrypted.txt" --output - | tr -d '\r' |
  { grep '^NetworkEntry' || true; } >"$work/expected"
[[ -s $work/expected ]] || { echo "the example has no network entries" >&2; exit 1; }

# check NAME PROGRAM: the program prints the expected entries and rejects the plain file.
check() {
  "$2" "$work/encrypted.txt" >"$work/$1.out"
  if ! cmp -s "$work/expected" "$work/$1.out"; then
    echo "$1: the entries differ from decrypt's" >&2
    diff "$work/expected" "$work/$1.out" >&2 || true
    exit 1
  fi
  if "$2" examples/QuorvaneControlFile_In.txt >/dev/null 2>&1; then
    echo "$1: a plain control file was not rejected" >&2
    exit 1
  fi
  echo "$1: reads the example as decrypt does"
}

# The system's own places need no hint: that is what a consumer of the -dev package sees.
hint=()
pcPath=${PKG_CONFIG_PATH:-}
if [[ $prefix != /usr ]]; then
  hint=(-DCMAKE_PREFIX_PATH="$prefix")
  pcPath=$(dirname "$(find "$prefix" -name quorvane-controlfile.pc -print -quit)")
fi
cmake -S examples/consumer -B "$work/cmake" "${hint[@]}" >/dev/null
cmake --build "$work/cmake" >/dev/null
check "CMake package" "$work/cmake/read_control_file"

# A program that only reads links nothing that writes a file, starts a thread or takes a
# signal: of the system's calls it imports the reads and the shared lock alone.
forbidden='pthread_create|sigaction|sigwait|sigprocmask|pthread_sigmask|atexit|rename|unlink|'
forbidden+='fsync|fdatasync|ftruncate|fchmod|fchown|mkdir|linkat|xattr|memfd_create|^write$'
imported=$(nm -u --format=posix "$work/cmake/read_control_file" | cut -d' ' -f1 | sed 's/@.*//')
if found=$(printf '%s\n' "$imported" | grep -E "$forbidden"); then
  echo "a reader imports what only a writer needs: $(echo $found)" >&2
  exit 1
fi
echo "CMake package: imports no call that writes, starts a thread or takes a signal"

read -r -a flags <<<"$(PKG_CONFIG_PATH=$pcPath pkg-config --cflags --libs quorvane-controlfile)"
read -r -a extra <<<"${CXXFLAGS:-} ${LDFLAGS:-}"
"${CXX:-c++}" -std=c++17 "${extra[@]}" examples/consumer/read_control_file.cpp "${flags[@]}" \
  -o "$work/pc"
check "pkg-config" "$work/pc"
