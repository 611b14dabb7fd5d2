#!/usr/bin/env bash
# The one test command: on Debian 12 it installs what the build needs (quietly, and only
# what is missing), builds everything and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

# The build's needs, then the tools the tests run: git and ansible-playbook for the recipes
# and the Ansible module, xvfb-run for the dialog, bash, zsh and fish for the completions.
packages=(cmake g++ make pkg-config zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev
          libssl-dev libcli11-dev qt6-base-dev libx11-dev xvfb xauth fonts-liberation
          git ansible-core zsh fish)
bash cmake/ensure-packages.sh "${packages[@]}"

# A new compiler warning fails the test command (and so CI).
cmake --preset default -DQV_WERROR=ON
cmake --build --preset default -j "$(nproc)"
ctest --preset default
