#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: once as built for use and,
# under CI (CI=true), once more with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-dependencies.sh --test

strict=OFF
[[ "${CI:-}" == "true" ]] && strict=ON
jobs=$(nproc)

# Its own build type, whatever configured build/ before; scripts/run.sh builds in build-release/.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMITAKT_WERROR="$strict" >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

if [[ "${CI:-}" == "true" || "${LUMITAKT_SANITIZE:-}" == "1" ]]; then
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMITAKT_WERROR="$strict" \
    -DLUMITAKT_SANITIZE=ON >/dev/null
  cmake --build build-sanitize -j"$jobs"
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs"
fi
