#!/bin/bash
# The crash simulator over larger files than the test suite's: every case of
# crash_simulator_test with its files QV_CRASH_SCALE times as large (default 16: about
# 80 KB to 112 KB) and each write cut at every page boundary too. Not a timed test; run it
# by hand or in a nightly job. Each case prints how many cut points it had and how many held.
#
#   tests/crash_sweep.sh [BUILD_DIR] [GTEST_FILTER]
#
# A growing rewrite of 43 MB to 60 MB, as an operator's largest file would be:
#   QV_CRASH_SCALE=8600 tests/crash_sweep.sh build/default '*HardLinksGrow*'
set -euo pipefail
build=${1:-build/default}
filter=${2:-*}
export QV_CRASH_SCALE=${QV_CRASH_SCALE:-16}
export QV_CRASH_EVERY_PAGE=1
exec "$build/tests/quorvane/crash_simulator_test" --gtest_filter="$filter" --gtest_brief=1
