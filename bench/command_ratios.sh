#!/usr/bin/env bash
# What the quorvane-controlfile command costs beside the cipher work it has to do: encrypt
# and decrypt of a 32 MB control file end to end (flush and read-back check included)
# against `openssl enc -aes-256-ecb -nopad` over the same network-entry bytes, peak memory
# over the input's size for typical entries and for a file of empty lines, the cost per
# byte at 32 MB against 4 MB, and a 4 KB control file end to end.
#
#   bash bench/command_ratios.sh [build folder] [baseline quorvane-controlfile]
#
# The build folder defaults to build/default (a release build). A baseline tool, when
# given, is timed on the same 4 KB file. Times are medians of several runs (hyperfine); all
# ratios come from this one run on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/default}
baseline=${2:-}
tool=$build/cli/quorvane-controlfile
bash cmake/ensure-packages.sh hyperfine openssl time python3
[ -x "$tool" ] || { echo "no $tool: build the quorvane-controlfile target first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---- Inputs ---------------------------------------------------------------------------
# Typical plain files: a first comment line, then clear lines and network entries in turn;
# a file of empty lines; and the network-entry bytes of each typical file as the encoder
# pads them, with the key the first line makes, for openssl.
python3 - "$work" <<'EOF'
import os, struct, sys
work = sys.argv[1]
first = "// Station Alpha, J. Operator, rev 12 Dec 2026"

def typical(size):
    out, entries, n, i = [first + "\n"], [], len(first) + 1, 0
    while n < size:
        if i % 2:
            line = "NetworkEntry host-%d.example.net 10.%d.%d.%d %d 0x%02X\n" % (
                i, i % 251, (i // 7) % 251, (i // 13) % 251, 4000 + i % 1000, i % 17)
            entries.append(line)
        else:
            line = "Parameter%d = %d\n" % (i, i * 7919)
        out.append(line)
        n += len(line)
        i += 1
    return "".join(out), "".join(entries)

for name, size in (("32m", 32 << 20), ("4m", 4 << 20), ("4k", 4 << 10)):
    text, net = typical(size)
    open(os.path.join(work, name + ".txt"), "w").write(text)
    net = net.encode()
    net += b"\0" * (-len(net) % 16)
    open(os.path.join(work, name + ".net"), "wb").write(net)
open(os.path.join(work, "empty20m.txt"), "w").write(first + "\n" + "\n" * (20 << 20))

# The key text: the first line repeated to 32 bytes, in words of four bytes read
# little-endian and printed most significant digit first.
repeated = (first * 32)[:32].encode()
words = struct.unpack("<8I", repeated)
open(os.path.join(work, "key"), "w").write("".join("%08x" % w for w in words))
EOF
key=$(cat "$work/key")
for name in 32m 4m 4k; do
  "$tool" encrypt --input "$work/$name.txt" --output "$work/$name.enc" >/dev/null 2>&1
  openssl enc -aes-256-ecb -nopad -K "$key" -in "$work/$name.net" -out "$work/$name.net.enc"
done
"$tool" encrypt --input "$work/empty20m.txt" --output "$work/empty20m.enc" >/dev/null 2>&1

# ---- Timing ---------------------------------------------------------------------------
# measure <name> <runs> <command...>: sets <name> to the median wall time in seconds and
# <name>Cpu to the mean processor time (user and system). On a machine that other work
# shares, the processor times give the steadier ratios.
measure() {
  local name=$1 runs=$2
  shift 2
  # No shell between hyperfine and the command (-N); hyperfine discards its output.
  hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$work/t.json" "$*" >/dev/null
  read -r "$name" "${name}Cpu" < <(python3 -c 'import json,sys
r = json.load(open(sys.argv[1]))["results"][0]
print(r["median"], r["user"] + r["system"])' "$work/t.json")
}
# peak <command...>: the largest resident set in bytes.
peak() {
  /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1
  echo $(($(cat "$work/rss") * 1024))
}
size() { stat -c %s "$1"; }
ratio() { python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }
# perByte <time a> <size a> <time b> <size b>: the cost per byte of a over that of b.
perByte() {
  python3 -c "import sys; a,s,b,t = map(float, sys.argv[1:]); print('%.2f' % ((a/s)/(b/t)))" "$@"
}
ms() { python3 -c "import sys; print('%.1f ms' % (float(sys.argv[1]) * 1000))" "$1"; }

w=$work
measure enc32 5 "$tool" encrypt --input $w/32m.txt --output $w/out.enc
measure dec32 5 "$tool" decrypt --input $w/32m.enc --output $w/out.txt
measure encOut32 5 "$tool" encrypt --input $w/32m.txt --output -
measure ssl32 5 openssl enc -aes-256-ecb -nopad -K "$key" -in $w/32m.net -out $w/ssl.out
measure sslDec32 5 openssl enc -d -aes-256-ecb -nopad -K "$key" -in $w/32m.net.enc -out $w/ssl.out
measure enc4 10 "$tool" encrypt --input $w/4m.txt --output $w/out.enc
measure dec4 10 "$tool" decrypt --input $w/4m.enc --output $w/out.txt
measure small 50 "$tool" encrypt --input $w/4k.txt --output $w/out.enc
[ -z "$baseline" ] || measure smallBase 50 "$baseline" encrypt --input $w/4k.txt --output $w/out.enc

peakEnc=$(peak "$tool" encrypt --input $w/32m.txt --output $w/out.enc)
peakDec=$(peak "$tool" decrypt --input $w/32m.enc --output $w/out.txt)
peakEmptyEnc=$(peak "$tool" encrypt --input $w/empty20m.txt --output $w/out.enc)
peakEmptyDec=$(peak "$tool" decrypt --input $w/empty20m.enc --output $w/out.txt)
s32=$(size $w/32m.txt)
s4=$(size $w/4m.txt)

# ---- Table ----------------------------------------------------------------------------
row() { printf '%-50s %22s %8s %8s\n' "$@"; }
# times <wall> <cpu>: both in milliseconds.
times() { python3 -c "import sys; print('%.1f / %.1f ms' % tuple(float(x) * 1000 for x in sys.argv[1:]))" "$@"; }
row "quorvane-controlfile, 32 MB ($(size $w/32m.net) network bytes)" "wall / cpu" "wall" "cpu"
row "encrypt, end to end, vs openssl enc" "$(times $enc32 $enc32Cpu)" \
  "$(ratio $enc32 $ssl32)x" "$(ratio $enc32Cpu $ssl32Cpu)x"
row "decrypt, end to end, vs openssl enc -d" "$(times $dec32 $dec32Cpu)" \
  "$(ratio $dec32 $sslDec32)x" "$(ratio $dec32Cpu $sslDec32Cpu)x"
row "encrypt to standard output, vs openssl enc" "$(times $encOut32 $encOut32Cpu)" \
  "$(ratio $encOut32 $ssl32)x" "$(ratio $encOut32Cpu $ssl32Cpu)x"
row "openssl enc" "$(times $ssl32 $ssl32Cpu)" "" ""
row "openssl enc -d" "$(times $sslDec32 $sslDec32Cpu)" "" ""
row "encrypt per byte, 32 MB vs 4 MB" "$(times $enc4 $enc4Cpu)" \
  "$(perByte $enc32 $s32 $enc4 $s4)x" "$(perByte $enc32Cpu $s32 $enc4Cpu $s4)x"
row "decrypt per byte, 32 MB vs 4 MB" "$(times $dec4 $dec4Cpu)" \
  "$(perByte $dec32 $s32 $dec4 $s4)x" "$(perByte $dec32Cpu $s32 $dec4Cpu $s4)x"
row "peak memory / input: encrypt typical 32 MB" "$((peakEnc >> 20)) MB" "$(ratio $peakEnc $s32)x" ""
row "peak memory / input: decrypt typical 32 MB" "$((peakDec >> 20)) MB" \
  "$(ratio $peakDec $(size $w/32m.enc))x" ""
row "peak memory / input: encrypt 20 MB of empty lines" "$((peakEmptyEnc >> 20)) MB" \
  "$(ratio $peakEmptyEnc $(size $w/empty20m.txt))x" ""
row "peak memory / input: decrypt 20 MB of empty lines" "$((peakEmptyDec >> 20)) MB" \
  "$(ratio $peakEmptyDec $(size $w/empty20m.enc))x" ""
if [ -n "$baseline" ]; then
  row "4 KB control file, encrypt, vs baseline" "$(times $small $smallCpu)" \
    "$(ratio $small $smallBase)x" "$(ratio $smallCpu $smallBaseCpu)x"
else
  row "4 KB control file, encrypt end to end" "$(times $small $smallCpu)" "" ""
fi
