#!/usr/bin/env bash
# Installs the Debian packages that are missing: those that build kavro, and
# with --tests also those that the tests use. One list for every script.
set -euo pipefail

build_packages=(cmake ninja-build g++)
# libc-bin brings iconv (CP932); lhasa is the archive oracle of the tests;
# groff-base and man-db render the manual pages.
test_packages=(libgtest-dev libc-bin lhasa groff-base man-db)

packages=("${build_packages[@]}")
if [ "${1:-}" = "--tests" ]; then packages+=("${test_packages[@]}"); fi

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
