#!/usr/bin/env bash
# The one test command: on Debian 12 it installs what the build needs (quietly, and only
# what is missing), builds everything and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

# The build's needs and the tools the tests run, as debian/control's Build-Depends names
# them (the one list), and ccache, which makes a second build quick.
bash cmake/ensure-packages.sh --build-depends ccache

# Compiled through ccache when it is there (tests/run.sh installs it): a second run, another
# preset's tree or the unpacked source archive compile only what changed.
source cmake/compiler-cache.sh

# A new compiler warning fails the test command (and so CI).
cmake --preset default -DQV_WERROR=ON
cmake --build --preset default -j "$(nproc)"

# QV_TESTS_REFERENCE, when set, names a build tree of the same sources (another checkout's
# build/default) whose whole suite has passed: only the tests whose executables or inputs
# are made otherwise here run (tests/differing_tests.py). CI sets it for the unpacked
# source archive; without it every test runs.
if [ -n "${QV_TESTS_REFERENCE:-}" ]; then
  selected=$(python3 tests/differing_tests.py "$QV_TESTS_REFERENCE" build/default)
  if [ -z "$selected" ]; then
    echo "Every test is made as in $QV_TESTS_REFERENCE, whose suite passed: none to run again."
    exit 0
  fi
  exec bash tests/ctest.sh --preset default -R "$selected"
fi
bash tests/ctest.sh --preset default
