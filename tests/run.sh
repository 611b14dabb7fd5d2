#!/usr/bin/env bash
# The one test command: on Debian 12 it installs what the build needs (quietly, and only
# what is missing), builds everything and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ make pkg-config zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev
          libssl-dev libcli11-dev qt6-base-dev libx11-dev xvfb xauth fonts-liberation)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

cmake --preset default
cmake --build --preset default -j "$(nproc)"
ctest --preset default
