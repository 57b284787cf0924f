#!/usr/bin/env bash
# Runs every fuzz target for a bounded time on its seed corpus and fails on
# any finding (crash, sanitizer report, leak, timeout, out of memory).
#
#   FUZZ_SECONDS   seconds per target (default 60)
#   FUZZ_PARALLEL  targets run at once (default 2, never above the cores)
#   FUZZ_TARGETS   names of the targets to run (default: every one built)
#   FUZZ_NO_BUILD  set to 1 to use the targets already in build/fuzz/bin
#   FUZZ_FIXTURES  the shared fixtures (default <checkout>/../shared/fixtures)
#   FUZZ_ARGS      more libFuzzer flags for every target
#
# Corpora grow in build/fuzz/corpus/<target> from run to run; findings go to
# build/fuzz/findings/<target>/, logs to build/fuzz/logs/<target>.log.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${FUZZ_SECONDS:-60}
parallel=${FUZZ_PARALLEL:-2}
cores=$(nproc)
[ "$parallel" -gt "$cores" ] && parallel=$cores
fixtures=${FUZZ_FIXTURES:-$root/../shared/fixtures}
out=$root/build/fuzz

if [ "${FUZZ_NO_BUILD:-0}" != 1 ]; then
  fuzz/build.sh || exit 1
fi
rm -rf "$out/seeds"
python3 fuzz/make_seeds.py "$fixtures" "$out/seeds" || exit 1

if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
else
  targets=()
  for binary in "$out"/bin/*_fuzzer; do targets+=("$(basename "$binary")"); done
fi

run_target() {
  local target=$1
  mkdir -p "$out/corpus/$target" "$out/findings/$target" "$out/logs" \
           "$out/seeds/$target" "fuzz/seeds/$target"
  # -timeout: one input taking this long is a hang; -rss_limit_mb: memory.
  # fuzz/<target>.flags: flags of one target (read there why).
  local flags=""
  [ -f "fuzz/$target.flags" ] && flags=$(grep -v '^#' "fuzz/$target.flags")
  # shellcheck disable=SC2086
  "$out/bin/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
    -max_len=131072 -dict="$root/fuzz/kavro.dict" -print_final_stats=1 \
    -artifact_prefix="$out/findings/$target/" $flags ${FUZZ_ARGS:-} \
    "$out/corpus/$target" "$out/seeds/$target" "$root/fuzz/seeds/$target" \
    >"$out/logs/$target.log" 2>&1
}

declare -A status
running=0
for target in "${targets[@]}"; do
  [ -x "$out/bin/$target" ] || { echo "no such target: $target"; exit 1; }
  run_target "$target" &
  status[$target]=$!
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n
    running=$((running - 1))
  fi
done

failed=0
passed_count=0
failed_count=0
printf '%-26s %12s %8s %8s  %s\n' target executions cov features result
for target in "${targets[@]}"; do
  wait "${status[$target]}"
  rc=$?
  log=$out/logs/$target.log
  execs=$(grep -a 'stat::number_of_executed_units' "$log" | awk '{print $2}' | tail -1)
  done_line=$(grep -a -E '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE|INITED)' "$log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")
  findings=$(find "$out/findings/$target" -type f | wc -l)
  result=ok
  if [ "$rc" -ne 0 ] || [ "$findings" -ne 0 ]; then
    result="FAILED (exit $rc, $findings finding(s); see $log)"
    failed=1
    failed_count=$((failed_count + 1))
  else
    passed_count=$((passed_count + 1))
  fi
  printf '%-26s %12s %8s %8s  %s\n' "$target" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$result"
done
echo "fuzz: $passed_count passed, $failed_count failed"
if [ "$failed" -ne 0 ]; then
  for target in "${targets[@]}"; do
    for finding in "$out/findings/$target"/*; do
      [ -f "$finding" ] && echo "reproduce: $out/bin/$target $finding"
    done
  done
  exit 1
fi
