#!/usr/bin/env bash
# The command-line tool, the libraries and their tests built with Qt 6 out of reach (the
# cli-only preset), as a headless server builds them; run by CI after tests/run.sh. It
# fails when anything compiled still names Qt.
set -euo pipefail
cd "$(dirname "$0")/.."

rm -rf build/cli-only
cmake --preset cli-only -DQV_WERROR=ON
cmake --build --preset cli-only -j "$(nproc)"
if grep -qi 'qt6' build/cli-only/compile_commands.json; then
  echo "cli-only: a compiled file still names Qt 6" >&2
  exit 1
fi
ctest --preset cli-only
