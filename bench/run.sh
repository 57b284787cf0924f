#!/usr/bin/env bash
# The benchmark: builds a Release kavro and lzhdump, makes the data under
# build/bench/ (once; again when its generator changes), runs the command
# pairs side by side and writes bench/RESULTS.md. Not part of CI.
#
#   bench/run.sh              # everything, about 10 minutes
#   BENCH_ROUNDS=3 bench/run.sh
#   BENCH_ONLY=decoding,search bench/run.sh   # some groups only, written to
#                                             # build/bench/RESULTS-partial.md
#   bench/decode_micro.py build/bench-release build/bench   # the decoder
#                                             # microbenchmark alone, printed
#   BENCH_ONLY=realsize bench/run.sh          # the real-size tree alone (too)
#
# Where kavro has -j (kavro --help names -j or --jobs), each catalogue row is also
# measured with -j 1 and -j 4 and against the parallel I/O floor; before
# that, the serial rows only.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
tools=${KAVRO_TOOLS_DIR:-$root/../shared/tools}
data=$root/build/bench
build=$root/build/bench-release

need=()
for pkg in cmake ninja-build g++ python3 lhasa 7zip file default-jdk-headless libjlha-java time \
  libarchive-dev libarchive-tools zip gcab mtools valgrind libdeflate-tools strace; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVRO_TESTS=OFF -DKAVRO_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs" --target kavro lzhdump io_floor image_floor

# The data depend only on their generators; a stamp of those says whether
# the data at hand are still theirs.
stamp=$(cat bench/make_data.py bench/BatchMkLzh.java "$tools/mkmusic.py" "$tools/MkLzh.java" | sha256sum | cut -c1-16)
if [ "$(cat "$data/.stamp" 2>/dev/null)" != "$stamp" ]; then
  echo "making the data under $data" >&2
  rm -rf "$data"
  mkdir -p "$data"
  python3 bench/make_data.py "$data" "$tools"
  # An independent reader checks every packed member once.
  for archive in "$data"/decode/*.LZH "$data"/lazy*/ONE.LZH "$data"/search*/ONE.LZH; do
    if ! lhasa t "$archive" >/dev/null 2>&1; then
      echo "lhasa does not accept $archive" >&2
      exit 1
    fi
  done
  echo "$stamp" >"$data/.stamp"
fi

# A run of some groups only does not stand for the whole: it is written
# beside the data, and bench/RESULTS.md keeps the last full run.
results=bench/RESULTS.md
[ -n "${BENCH_ONLY:-}" ] && results=$data/RESULTS-partial.md
python3 bench/measure.py "$build" "$data" "$results"
# The decoder microbenchmark: CPU-time ratios beside instructions per byte.
[ -z "${BENCH_ONLY:-}" ] && python3 bench/decode_micro.py "$build" "$data" "$results"
# The real-size tree (bench/make_real_tree.py, made once from the data's
# pool of music files) and its row, kavro against reading every byte once.
if [ -z "${BENCH_ONLY:-}" ] || [[ ",$BENCH_ONLY," == *,realsize,* ]]; then
  real=$root/build/bench-real
  real_stamp=$( (cat bench/make_real_tree.py; echo "$stamp") | sha256sum | cut -c1-16)
  if [ "$(cat "$real/.stamp" 2>/dev/null)" != "$real_stamp" ]; then
    rm -rf "$real"
    python3 bench/make_real_tree.py "$data" "$real"
    echo "$real_stamp" >"$real/.stamp"
  fi
  python3 bench/real_tree.py "$build" "$real" "$results"
fi
# The rows of the containers read through libarchive and of the disk
# images (each its own section; the images are made once, like the data).
if [ -z "${BENCH_ONLY:-}" ]; then
  python3 bench/containers.py "$build" "$data" "$results" "$tools"
  python3 bench/container_curves.py "$build" "$data" "$results"
  images=$root/build/bench-images
  image_stamp=$(sha256sum bench/make_images.py | cut -c1-16)
  if [ "$(cat "$images/.stamp" 2>/dev/null)" != "$image_stamp" ]; then
    rm -rf "$images"
    python3 bench/make_images.py "$images"
    echo "$image_stamp" >"$images/.stamp"
  fi
  python3 bench/measure_images.py "$build" "$images" "$results"
  # The cost curves of hostile images (cross-linked chains, D88s of many disks).
  python3 bench/image_curves.py "$build/kavro" "$root/build/bench-curves" "$results"
fi
