#!/usr/bin/env bash
# The one test command: on Debian 12 it installs what the build needs (quietly, and only
# what is missing), builds everything and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ make pkg-config zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev
          libssl-dev libcli11-dev qt6-base-dev libx11-dev xvfb xauth fonts-liberation)
bash cmake/ensure-packages.sh "${packages[@]}"

cmake --preset default
cmake --build --preset default -j "$(nproc)"
ctest --preset default
