#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing for building (and, with --test, for the
# tests). Uses sudo only when not already root; never prompts.
set -euo pipefail

# GoogleTest is among the build packages because configuring the project looks for it. Boost
# 1.81 rather than libboost-dev's 1.74, whose extended-precision differences are not all right.
packages=(cmake g++ make pkg-config libboost1.81-dev libpng-dev libsdl2-dev unifont googletest
  libgtest-dev)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(libbenchmark-dev xvfb xdotool imagemagick tmux sigrok-cli)
fi
# The aarch64 cross build (scripts/build-aarch64.sh): the cross compiler, qemu-user to run what
# it builds, and the target's libraries from Debian's arm64 multiarch packages.
if [[ "${1:-}" == "--aarch64" ]]; then
  packages+=(g++-aarch64-linux-gnu qemu-user libpng-dev:arm64 libgtest-dev:arm64)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

as_root=()
[[ $(id -u) -ne 0 ]] && as_root=(sudo)
echo "Installing: ${missing[*]}"
if [[ "${1:-}" == "--aarch64" ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  "${as_root[@]}" dpkg --add-architecture arm64
fi
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "${missing[@]}"
