#!/usr/bin/env bash
# Optional, not part of CI: cross-builds the cipher and its tests for aarch64 and runs them
# under qemu's user-mode emulator with a CPU that has the ARMv8 Cryptography Extensions,
# so that the armv8 implementation runs the whole known-answer suite next to the portable
# one. Needs g++-aarch64-linux-gnu, qemu-user and the GoogleTest sources (googletest).
#
#   bash tests/encryption/aarch64.sh [build folder, default build/aarch64-cipher]
set -euo pipefail
cd "$(dirname "$0")/../.."
source_dir=$PWD
build=${1:-build/aarch64-cipher}
sysroot=/usr/aarch64-linux-gnu
emulator=(qemu-aarch64 -cpu max -L "$sysroot")

for tool in aarch64-linux-gnu-g++ qemu-aarch64; do
  if ! command -v "$tool" >/dev/null; then
    echo "aarch64.sh: $tool is missing; install g++-aarch64-linux-gnu and qemu-user" >&2
    exit 1
  fi
done

# A small project of its own: the cipher library and its tests only, because the rest of
# the program needs libraries that have no aarch64 build here.
mkdir -p "$build/project"
cat >"$build/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(QuorvaneCipherAarch64 LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
add_compile_options(-Wall -Wextra -Wpedantic)
# The library and the test helper take their paths from the real source tree.
set(PROJECT_SOURCE_DIR "$source_dir")
set(QV_CAVP_DIR "$source_dir/tests/data/cavp" CACHE PATH "NIST CAVP response files")
include("$source_dir/cmake/QvTest.cmake")
add_subdirectory("$source_dir/encryption" encryption)
add_subdirectory("$source_dir/tests/encryption" tests)
CMAKE

cmake -S "$build/project" -B "$build" \
  -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=aarch64 \
  -DCMAKE_CXX_COMPILER=aarch64-linux-gnu-g++ -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_EXE_LINKER_FLAGS=-static \
  "-DCMAKE_CROSSCOMPILING_EMULATOR=$(IFS=';'; echo "${emulator[*]}")"
cmake --build "$build" --target encryption_test -j "$(nproc)"

test_binary="$build/tests/encryption_test"
if ! "${emulator[@]}" "$test_binary" --gtest_list_tests | grep -q armv8; then
  echo "aarch64.sh: the emulated CPU does not offer the armv8 implementation" >&2
  exit 1
fi
"${emulator[@]}" "$test_binary" --gtest_brief=1
