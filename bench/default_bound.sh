#!/usr/bin/env bash
# The bound on plain text at its real default, 64 MiB, with the real tool and no option: the
# costliest plain texts of exactly that size (the shortest network entries; empty lines, CR
# LF) encrypt, and every reader takes what encrypt wrote: verify, decrypt, rekey, the next
# encrypt (whose guard reads the output), standard input both ways. One byte more of plain
# text is refused before anything is written. The tests do the same at a small bound
# (tests/cli/bound_test.cpp); this runs for some seconds and some hundred MB of disk.
#
#   bash bench/default_bound.sh [build folder]
#
# Prints each file's size and each step's exit status; exits with 1 when any step did not
# do what it should.
set -uo pipefail
cd "$(dirname "$0")/.."

tool=${1:-build/default}/cli/quorvane-controlfile
[ -x "$tool" ] || { echo "no $tool: build the quorvane-controlfile target first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# plain <file> <line> <line end> <bytes of plain text>: "// a", then <line> over and over,
# and a clear line of what is left, each line counted with one LF.
plain() {
  python3 - "$@" <<'EOF'
import sys
path, line, end, size = sys.argv[1], sys.argv[2], sys.argv[3].encode().decode("unicode_escape"), int(sys.argv[4])
count = (size - 5) // (len(line) + 1)
rest = size - 5 - count * (len(line) + 1)
tail = [("x" * (rest - 1))] if rest else []
with open(path, "w", newline="") as f:
    f.write(end.join(["// a"] + [line] * count + tail) + end)
EOF
}

failed=0
# step <expected status> <name> <command...>
step() {
  local want=$1 name=$2
  shift 2
  "$@" >/dev/null 2>"$work/err"
  local got=$?
  printf '  %-28s exit %d%s\n' "$name" "$got" "$([ "$got" = "$want" ] || echo "  (expected $want: $(head -c 200 "$work/err"))")"
  [ "$got" = "$want" ] || failed=1
}

bound=$((64 << 20))
for shape in "entries NetworkEntry \\n" "empty-lines - \\r\\n"; do
  set -- $shape
  name=$1 line=$2 end=$3
  [ "$line" = - ] && line=
  dir=$work/$name
  mkdir -p "$dir"
  plain "$dir/QuorvaneControlFile_In.txt" "$line" "$end" "$bound"
  touch -d '1 hour ago' "$dir/QuorvaneControlFile_In.txt"
  echo "$name: plain file $(stat -c %s "$dir/QuorvaneControlFile_In.txt") bytes"
  step 0 encrypt "$tool" encrypt --dir "$dir"
  echo "  encrypted file $(stat -c %s "$dir/QuorvaneControlFile.txt") bytes"
  step 0 verify "$tool" verify "$dir/QuorvaneControlFile.txt"
  step 0 "verify -" sh -c '"$0" verify - <"$1"' "$tool" "$dir/QuorvaneControlFile.txt"
  step 0 decrypt "$tool" decrypt --dir "$dir"
  step 0 "decrypt - -" sh -c '"$0" decrypt -i - -o - <"$1"' "$tool" "$dir/QuorvaneControlFile.txt"
  step 0 "encrypt again" "$tool" encrypt --dir "$dir"
  step 0 "encrypt - -" sh -c '"$0" encrypt -i - -o - <"$1"' "$tool" "$dir/QuorvaneControlFile_In.txt"
  step 0 "encrypt the decrypted" "$tool" encrypt -i "$dir/QuorvaneControlFile_Out.txt" -o -
  step 0 rekey "$tool" rekey --comment "// b" "$dir/QuorvaneControlFile.txt"
  plain "$dir/over.txt" "$line" "$end" $((bound + 1))
  step 1 "one byte more: encrypt" "$tool" encrypt -i "$dir/over.txt" -o "$dir/over.enc"
  [ ! -e "$dir/over.enc" ] || { echo "  over.enc was written"; failed=1; }
  rm -rf "$dir"
done
exit $failed
