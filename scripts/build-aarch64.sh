#!/usr/bin/env bash
# Cross-builds for 64-bit ARM Linux into build-aarch64/: lumitakt with its SDL2 front end,
# lumitakt-headless and the unit tests. The font generator is built for and run on this
# machine. Installs what is missing (the cross compiler, qemu-user and the arm64 libraries).
# Run the tests under qemu-user with: ctest --test-dir build-aarch64
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-dependencies.sh --aarch64
source scripts/aarch64-cross.sh

strict=OFF
[[ "${CI:-}" == "true" ]] && strict=ON
jobs=$(($(nproc) < 8 ? $(nproc) : 8))

aarch64_host_tools "$jobs"
cmake -S . -B build-aarch64 "${aarch64_cmake_args[@]}" -DLUMITAKT_WERROR="$strict" >/dev/null
cmake --build build-aarch64 -j"$jobs"
