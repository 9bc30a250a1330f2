#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing for building, and with --test for the
# tests, with --benchmark for the benchmark's plots, with --package for building and checking
# the Debian package, with --aarch64 for the cross build. Uses sudo only when not
# already root; never prompts.
set -euo pipefail

# GoogleTest is among the build packages because configuring the project looks for it. Boost
# 1.81 rather than libboost-dev's 1.74, whose extended-precision differences are not all right.
# libegl1 to libudev1: what SDL loads at run time for full screen on a bare console (the
# package recommends them), so that scripts/run.sh has them whatever libsdl2-dev brings.
packages=(cmake g++ make pkg-config libboost1.81-dev libpng-dev libsdl2-dev libgpiod-dev libsystemd-dev
  unifont googletest libgtest-dev libegl1 libgles2 libgl1-mesa-dri libudev1)
for wanted in "$@"; do
  case "$wanted" in
    # QEMU (for the PC and the ARM virt board), busybox and cpio for the tests in virtual
    # machines (tests/vm/), which download Debian's kernel packages (and an arm64 guest's
    # busybox) themselves and never install them; debootstrap for the RealtimeKit guest's
    # Debian root.
    --test)
      packages+=(libbenchmark-dev xvfb xdotool imagemagick tmux sigrok-cli qemu-system-x86
        qemu-system-arm busybox-static cpio debootstrap)
      ;;
    --benchmark) packages+=(gnuplot-nox) ;;
    # dpkg-dev and file for CPack's shlibdeps; man-db for man -w, which a minimal system lacks.
    --package) packages+=(dpkg-dev file lintian desktop-file-utils man-db) ;;
    # The aarch64 cross build: the cross compiler, qemu-user to run what it builds, and the
    # target's libraries from Debian's arm64 multiarch packages, which install beside the
    # build machine's own (libsdl2-dev:arm64 beside libsdl2-dev); dpkg-dev for
    # dpkg-architecture, which names the target's Debian architecture.
    --aarch64)
      packages+=(g++-aarch64-linux-gnu qemu-user dpkg-dev libpng-dev:arm64 libgpiod-dev:arm64
        libgtest-dev:arm64 libsdl2-dev:arm64 libsystemd-dev:arm64)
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
    # Only the installer: the build and the tests run as root would leave root's files in build/.
    installer=$0
    [[ $installer == /* ]] || installer=$PWD/$installer
    echo "- run, as root, only the installer: bash $installer $*" >&2
    echo "  (then the command again as yourself), or" >&2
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
