#!/usr/bin/env bash
# Cipher throughput beside OpenSSL: runs the cipher benchmark of an existing build for each
# implementation of the block work (QUORVANE_AES_IMPL) and OpenSSL's EVP aes-256-ecb with
# its hardware paths on and off (OPENSSL_ia32cap), all on the same 32 MB, and prints one
# table of MB/s (10^6 bytes per second of CPU time, median of the repetitions) and the
# ratios to OpenSSL. Implementations this machine cannot run are listed as absent.
#
#   bash bench/cipher_ratios.sh [build folder, default build/default]
#   REPETITIONS=9 bash bench/cipher_ratios.sh
# Builds nothing: build the target cipher_bench first.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/default}
repetitions=${REPETITIONS:-5}
bench="$build/bench/cipher_bench"
if [[ ! -x $bench ]]; then
  echo "cipher_ratios.sh: $bench is missing; build the target cipher_bench in $build first" >&2
  exit 1
fi

results=$(mktemp -d "${TMPDIR:-/tmp}/qv-cipher-ratios.XXXXXX")
trap 'rm -rf "$results"' EXIT

# run <result name> <benchmark filter> [VAR=value...]
run() {
  local name=$1 filter=$2
  shift 2
  env "$@" "$bench" --benchmark_filter="$filter" --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true --benchmark_format=json >"$results/$name.json"
}

implementations=(portable aesni vaes armv8)
for impl in "${implementations[@]}"; do
  echo "running $impl" >&2
  run "$impl" '^BM_(En|De)cryptBuffer/33554432$' QUORVANE_AES_IMPL="$impl"
done
echo "running OpenSSL" >&2
run openssl-hw '^BM_OpenSslAes256Ecb/'
run openssl-sw '^BM_OpenSslAes256Ecb/' OPENSSL_ia32cap='~0x200020200000000'

python3 - "$results" "${implementations[@]}" <<'PY'
import json, os, sys

folder, implementations = sys.argv[1], sys.argv[2:]

def medians(name):
    """(encrypt, decrypt) MB/s and the label of the runs, from one result file."""
    with open(os.path.join(folder, name + ".json")) as f:
        runs = json.load(f)["benchmarks"]
    rate, label = {}, None
    for run in runs:
        if run.get("aggregate_name") != "median":
            continue
        encrypt = "Encrypt" in run["run_name"] or run["run_name"].endswith("/1")
        rate["encrypt" if encrypt else "decrypt"] = run["bytes_per_second"] / 1e6
        label = label or run.get("label")
    return rate["encrypt"], rate["decrypt"], label

hw = medians("openssl-hw")[:2]
sw = medians("openssl-sw")[:2]
print(f"AES-256 ECB on 32 MB, median MB/s of CPU time; ratios to OpenSSL EVP aes-256-ecb")
header = ("implementation", "encrypt", "decrypt", "enc/hw", "dec/hw", "enc/sw", "dec/sw")
print("%-22s %9s %9s %7s %7s %7s %7s" % header)
def row(name, enc, dec):
    print("%-22s %9.0f %9.0f %7.2f %7.2f %7.2f %7.2f"
          % (name, enc, dec, enc / hw[0], dec / hw[1], enc / sw[0], dec / sw[1]))
for impl in implementations:
    enc, dec, label = medians(impl)
    if label != impl:
        print("%-22s %s" % (impl, "absent: not offered by this machine or build"))
        continue
    row(impl, enc, dec)
row("OpenSSL, hardware on", *hw)
row("OpenSSL, hardware off", *sw)
PY
