#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: in the normal
# build (build/test) and with AddressSanitizer and UndefinedBehaviorSanitizer
# (build/asan), the parallel tests once more with ThreadSanitizer (build/tsan),
# then runs every fuzz target for a bounded time (fuzz/run.sh;
# KAVRO_SKIP_FUZZ=1 leaves it out). Fails when any build, test or target fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests

jobs=$(nproc)
if [ "$jobs" -gt 8 ]; then jobs=8; fi

run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DKAVRO_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

run_suite build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_suite build/asan -DCMAKE_BUILD_TYPE=Debug -DKAVRO_SANITIZE=ON
# The parallel tests alone under ThreadSanitizer: the sequencer's, and the
# program with eight workers against one.
cmake -S . -B build/tsan -G Ninja -DKAVRO_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_TSAN=ON >/dev/null
cmake --build build/tsan -j "$jobs" --target kavro_parallel_tests kavro
ctest --test-dir build/tsan -j "$jobs" -L parallel --output-on-failure

if [ "${KAVRO_SKIP_FUZZ:-0}" != 1 ]; then
  fuzz/run.sh
fi
