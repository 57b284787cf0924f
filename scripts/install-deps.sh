#!/usr/bin/env bash
# Installs the Debian packages that are missing: those that build kavro, with
# --tests also those that the tests use, with --fuzz those that build and seed
# the fuzz targets. One list for every script.
set -euo pipefail

# libarchive-dev reads ZIP, 7z, CAB, RAR, tar, ISO, cpio and compressed files.
build_packages=(cmake ninja-build g++ libarchive-dev)
# libc-bin brings iconv (CP932); lhasa is the archive oracle of the tests;
# groff-base and man-db render the manual pages; zip, 7zip, gcab, xorriso,
# genisoimage, libarchive-tools (bsdtar, for cpio), bzip2, xz-utils and zstd
# make the other archives of the tests; dosfstools, mtools and mame-tools
# (floptool) make and convert the disk images the image readers are checked
# against; libfuse3-dev, fuse3 and pkg-config build and mount the
# fault-injecting file system of the tests; jq reads the JSON listing; strace
# counts the system calls of a run; default-jdk-headless and libjlha-java run
# the LHA encoder of ../shared/tools that writes a self-extractor's archive.
test_packages=(libgtest-dev libc-bin lhasa groff-base man-db zip 7zip gcab xorriso genisoimage libarchive-tools
  bzip2 xz-utils zstd dosfstools mtools mame-tools libfuse3-dev fuse3 pkg-config jq strace
  default-jdk-headless libjlha-java)

# clang's libFuzzer builds the targets; python3 makes their seeds.
fuzz_packages=(clang-14 libclang-rt-14-dev python3)

packages=("${build_packages[@]}")
for group in "$@"; do
  case "$group" in
    --tests) packages+=("${test_packages[@]}") ;;
    --fuzz) packages+=("${fuzz_packages[@]}") ;;
    *) echo "usage: $0 [--tests] [--fuzz]" >&2; exit 2 ;;
  esac
done

missing=()
for pkg in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >&2
