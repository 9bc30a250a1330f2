#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing for building, and with --test for the
# tests, with --benchmark for the benchmark's plots, with --package for building and checking
# the Debian package, with --aarch64 for the cross build. Uses sudo only when not
# already root; never prompts.
set -euo pipefail

# GoogleTest is among the build packages because configuring the project looks for it. Boost
# 1.81 rather than libboost-dev's 1.74, whose extended-precision differences are not all right.
packages=(cmake g++ make pkg-config libboost1.81-dev libpng-dev libsdl2-dev libgpiod-dev unifont
  googletest libgtest-dev)
for wanted in "$@"; do
  case "$wanted" in
    --test) packages+=(libbenchmark-dev xvfb xdotool imagemagick tmux sigrok-cli) ;;
    --benchmark) packages+=(gnuplot-nox) ;;
    # dpkg-dev and file for CPack's shlibdeps; man-db for man -w, which a minimal system lacks.
    --package) packages+=(dpkg-dev file lintian desktop-file-utils man-db) ;;
    # The aarch64 cross build: the cross compiler, qemu-user to run what it builds, and the
    # target's libraries from Debian's arm64 multiarch packages.
    --aarch64)
      packages+=(g++-aarch64-linux-gnu qemu-user libpng-dev:arm64 libgpiod-dev:arm64
        libgtest-dev:arm64)
      ;;
    *)
      echo "usage: install-dependencies.sh [--test] [--benchmark] [--package] [--aarch64]" >&2
      exit 2
      ;;
  esac
done

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

as_root=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Installing them needs root, and sudo is not installed. Either:" >&2
    echo "- run the command again as root, or" >&2
    echo "- install sudo, as root: apt-get install sudo; usermod -aG sudo ${USER:-$(id -un)}" >&2
    echo "  (then log in again), or" >&2
    echo "- install the packages, as root: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
if [[ " $* " == *" --aarch64 "* ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  "${as_root[@]}" dpkg --add-architecture arm64
fi
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "${missing[@]}"
