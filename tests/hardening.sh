#!/usr/bin/env bash
# The hardening checks, run by CI after tests/run.sh:
#   sanitizers  the whole test suite built with AddressSanitizer and
#               UndefinedBehaviorSanitizer;
#   fuzzing     every libFuzzer target for a bounded time, from a copy of its committed
#               corpus;
#   valgrind    valgrind (memcheck) on quorvane-controlfile encrypting and decrypting the
#               example.
#
#   bash tests/hardening.sh [CHECK...]     (all three, in this order, when none is named)
#
# On Debian 12 it first installs what these need beyond tests/run.sh (quietly, and only
# what is missing). Any finding fails the script. A fuzzer's failing input is kept under
# build/fuzz-findings/<target>/; commit it under tests/fuzz_regressions/<target>/.
#
# QV_FUZZ_SECONDS (default 60) is the fuzzing time each target gets, in seconds of one
# processor. All targets run at once and share the processors (QV_FUZZ_JOBS, default their
# number), each for QV_FUZZ_SECONDS x targets / processors seconds of the clock: the same
# work as one after the other, with no processor idle while the last one runs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source cmake/compiler-cache.sh

# The build's needs (debian/control), then clang with its sanitizer and libFuzzer run-times
# and valgrind.
bash cmake/ensure-packages.sh --build-depends clang libclang-rt-14-dev valgrind

fuzz_seconds=${QV_FUZZ_SECONDS:-60}
fuzz_jobs=${QV_FUZZ_JOBS:-$(nproc)}
fuzz_targets=(hexscan roundtrip decoder reader cipher)
fuzz_wall=$(((fuzz_seconds * ${#fuzz_targets[@]} + fuzz_jobs - 1) / fuzz_jobs))
work=$(mktemp -d "${TMPDIR:-/tmp}/qv-hardening-XXXXXX")
trap 'rm -rf "$work"' EXIT

stage_start=$SECONDS
stage_done() {
  echo "== $1: $((SECONDS - stage_start)) s"
  stage_start=$SECONDS
}

# ---- The test suite under AddressSanitizer and UndefinedBehaviorSanitizer ---------------
# Leaks that system libraries keep for the life of the process (Qt's fonts, X display,
# session bus) are suppressed by name in tests/sanitizers/lsan.supp; nothing of ours is.
check_sanitizers() {
  cmake --preset asan-ubsan
  cmake --build --preset asan-ubsan -j "$(nproc)"
  ASAN_OPTIONS=check_initialization_order=1:detect_stack_use_after_return=1 \
    LSAN_OPTIONS=suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1 bash tests/ctest.sh --preset asan-ubsan
  stage_done "sanitizer build and tests"
}

# ---- Fuzzing ----------------------------------------------------------------------------
# Runs one target on a copy of its corpus, so the tree does not grow. Returns non-zero,
# after saying why and keeping the input, when the target failed.
fuzz_one() {
  local name=$1
  local corpus=$work/corpus/$name findings=$work/findings/$name log=$work/fuzz-$name.log
  mkdir -p "$corpus" "$findings"
  cp -R "$root/fuzz/corpus/$name/." "$corpus/"
  if build/fuzz/fuzz/fuzz_"$name" -max_total_time="$fuzz_wall" -timeout=25 \
    -dict="$root/fuzz/quorvane.dict" -artifact_prefix="$findings/" -print_final_stats=1 \
    "$corpus" >"$log" 2>&1; then
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz_$name: ${runs:-?} runs, no failure; corpus $(ls "$root/fuzz/corpus/$name" | wc -l)" \
      "-> $(ls "$corpus" | wc -l) inputs"
    grep '^hexscan:' "$log" || true
    return 0
  fi
  echo "fuzz_$name FAILED:"
  grep -v '^#' "$log" | tail -n 80
  mkdir -p "build/fuzz-findings/$name"
  cp "$findings"/* "build/fuzz-findings/$name/" 2>/dev/null || true
  echo "The failing input is kept in build/fuzz-findings/$name/;" \
    "commit it under tests/fuzz_regressions/$name/."
  return 1
}

# The targets' clock time is their processors' share: CI runs this check when nothing else
# runs beside it.
check_fuzzing() {
  cmake --preset fuzz
  cmake --build --preset fuzz -j "$(nproc)"
  stage_done "fuzz build"
  local fuzz_status=0 name
  for name in "${fuzz_targets[@]}"; do
    fuzz_one "$name" &
  done
  for _ in "${fuzz_targets[@]}"; do
    wait -n || fuzz_status=1
  done
  stage_done "fuzzing (${fuzz_seconds} processor-seconds per target: ${#fuzz_targets[@]} targets for ${fuzz_wall} s on ${fuzz_jobs} processors)"
  if ((fuzz_status != 0)); then
    echo "Fuzzing found failures." >&2
    exit 1
  fi
}

# ---- valgrind on the command-line tool ----------------------------------------------------
check_valgrind() {
  local tool=build/default/cli/quorvane-controlfile folder=$work/valgrind command
  if [ ! -x "$tool" ]; then
    cmake --preset default
    cmake --build --preset default -j "$(nproc)" --target quorvane-controlfile
  fi
  mkdir -p "$folder"
  cp examples/QuorvaneControlFile_In.txt "$folder/"
  for command in encrypt decrypt verify; do
    valgrind --quiet --error-exitcode=99 --leak-check=full \
      --suppressions="$root/tests/sanitizers/valgrind.supp" \
      --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes \
      "$tool" "$command" --dir "$folder"
  done
  # The decrypted file holds every line of the input (network entries moved last).
  if ! diff <(tr -d '\r' <"$folder/QuorvaneControlFile_In.txt" | sort) \
    <(tr -d '\r' <"$folder/QuorvaneControlFile_Out.txt" | sort) >/dev/null; then
    echo "valgrind run: the decrypted file does not hold the lines of the input" >&2
    exit 1
  fi
  stage_done "valgrind"
}

checks=("$@")
((${#checks[@]})) || checks=(sanitizers fuzzing valgrind)
for check in "${checks[@]}"; do
  case $check in
  sanitizers | fuzzing | valgrind) "check_$check" ;;
  *) echo "hardening: no check named $check (sanitizers, fuzzing, valgrind)" >&2; exit 2 ;;
  esac
done
echo "Hardening checks passed: ${checks[*]}."
