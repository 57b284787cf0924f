#!/usr/bin/env bash
# Runs kavro over each folder given with one worker and with eight, for a
# few listing forms, and fails when the two differ in a byte of standard
# output, standard error or the exit status. Run on the ThreadSanitizer
# build by scripts/test-all.sh (ctest label "parallel"), where a data race
# also ends the run with status 66.
set -uo pipefail
kavro=$1
shift
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
for folder in "$@"; do
  if [ ! -d "$folder" ]; then
    echo "skipped: $folder is absent"
    continue
  fi
  for options in "" "-F2 -E" "--json" "-q -C"; do
    for jobs in 1 8; do
      # shellcheck disable=SC2086
      "$kavro" -j "$jobs" $options -S "$folder/" >"$scratch/out$jobs" 2>"$scratch/err$jobs"
      echo $? >"$scratch/status$jobs"
    done
    for part in out err status; do
      if ! cmp -s "$scratch/${part}1" "$scratch/${part}8"; then
        echo "-j 8 differs from -j 1 ($part) with options '$options' over $folder"
        head -c 2000 "$scratch/err8"
        failed=1
      fi
    done
  done
done
exit $failed
