#!/usr/bin/env bash
# Every performance ratio in one run on this machine: the cipher against OpenSSL with its
# hardware paths on and off (cipher_ratios.sh), then the whole command against
# `openssl enc`, peak memory against the input, cost per byte at 32 MB against 4 MB and a
# 4 KB control file (command_ratios.sh). Builds the release build's benchmark and the tool
# first.
#
#   bash bench/ratios.sh [build folder, default build/default]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/default}
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake --preset default >/dev/null
fi
cmake --build "$build" --target cipher_bench quorvane-controlfile -j "$(nproc)" >/dev/null

echo "== The cipher against OpenSSL"
bash bench/cipher_ratios.sh "$build"
echo
echo "== The command against openssl enc, memory, cost per byte"
bash bench/command_ratios.sh "$build"
