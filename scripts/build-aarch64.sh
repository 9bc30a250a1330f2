#!/usr/bin/env bash
# Cross-builds for 64-bit ARM Linux into build-aarch64/: lumitakt-headless and the unit tests,
# without the SDL2 front end and the program built on it. The font generator is built for and
# run on this machine. Installs what is missing (the cross compiler, qemu-user and the arm64
# libraries). Run the tests under qemu-user with: ctest --test-dir build-aarch64
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-dependencies.sh --aarch64

strict=OFF
[[ "${CI:-}" == "true" ]] && strict=ON
jobs=$(($(nproc) < 8 ? $(nproc) : 8))

cmake -S tools/font_generator -B build-aarch64/host-font-generator >/dev/null
cmake --build build-aarch64/host-font-generator -j"$jobs"

cmake -S . -B build-aarch64 --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake \
  -DLUMITAKT_WITH_SDL=OFF -DLUMITAKT_WERROR="$strict" \
  -DLUMITAKT_HOST_FONT_GENERATOR="$PWD/build-aarch64/host-font-generator/make_cp852_font" \
  >/dev/null
cmake --build build-aarch64 -j"$jobs"
