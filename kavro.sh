#!/usr/bin/env bash
# Runs kavro from this checkout, building it first when needed (build/release).
# Every argument goes to kavro unchanged; quote the wildcard: ./kavro.sh 'music/*.*'
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
build="$root/build/release"
log="$build/build.log"
mkdir -p "$build"
if ! command -v cmake >/dev/null || ! command -v ninja >/dev/null || ! command -v g++ >/dev/null ||
  [ ! -f /usr/include/archive.h ]; then
  "$root/scripts/install-deps.sh"
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVRO_TESTS=OFF >"$log" 2>&1 ||
    { cat "$log" >&2; exit 1; }
fi
# An up-to-date build is a quick no-op.
cmake --build "$build" --target kavro >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
exec "$build/kavro" "$@"
