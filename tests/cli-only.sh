#!/usr/bin/env bash
# The command-line tool, the libraries and their tests built with Qt 6 out of reach (the
# cli-only preset), as a headless server builds them; run by CI after tests/run.sh. It
# fails when anything compiled still names Qt.
#
# tests/run.sh has run the whole suite in build/default; here only the tests whose
# executables (or the libraries and programs they use) are compiled or linked otherwise than
# there run again (tests/differing_tests.py), since the others are the same programs. With
# no build/default, or QV_CLI_ONLY_ALL=1, every test runs.
set -euo pipefail
cd "$(dirname "$0")/.."
source cmake/compiler-cache.sh

rm -rf build/cli-only
cmake --preset cli-only -DQV_WERROR=ON
cmake --build --preset cli-only -j "$(nproc)"
if grep -qi 'qt6' build/cli-only/compile_commands.json; then
  echo "cli-only: a compiled file still names Qt 6" >&2
  exit 1
fi

if [ "${QV_CLI_ONLY_ALL:-0}" = 1 ] || [ ! -f build/default/CMakeCache.txt ]; then
  exec bash tests/ctest.sh --preset cli-only
fi
# The reference is brought up to date with these sources first (nothing to do in CI).
cmake --build --preset default -j "$(nproc)" >/dev/null
selected=$(python3 tests/differing_tests.py build/default build/cli-only)
if [ -z "$selected" ]; then
  echo "cli-only: every test is made as in build/default; none to run again."
  exit 0
fi
bash tests/ctest.sh --preset cli-only -R "$selected"
