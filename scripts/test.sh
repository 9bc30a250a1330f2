#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: once as built for use, in
# build/ and, under CI (CI=true), in build-ci/ with warnings as errors and once more in
# build-ci-sanitize/ with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-dependencies.sh --test

source scripts/test-results.sh

# CI's strict build in directories of its own: -Werror changes every compile command, and
# sharing build/ would rebuild everything whenever CI and a plain run took turns.
strict=OFF
build=build
if [[ "${CI:-}" == "true" ]]; then
  strict=ON
  build=build-ci
fi
jobs=$(nproc)

# Its own build type, whatever configured it before; scripts/run.sh builds in build-release/.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMITAKT_WERROR="$strict" >/dev/null
cmake --build "$build" -j"$jobs"
# shellcheck disable=SC2046 # the options are words
ctest --test-dir "$build" --output-on-failure -j"$jobs" $(ctest_result_options x86)

if [[ "${CI:-}" == "true" || "${LUMITAKT_SANITIZE:-}" == "1" ]]; then
  cmake -S . -B "$build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMITAKT_WERROR="$strict" \
    -DLUMITAKT_SANITIZE=ON >/dev/null
  cmake --build "$build-sanitize" -j"$jobs"
  # shellcheck disable=SC2046
  ctest --test-dir "$build-sanitize" --output-on-failure -j"$jobs" \
    $(ctest_result_options x86-sanitized)
fi
