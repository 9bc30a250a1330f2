#!/usr/bin/env bash
# Installs what is missing, builds, and starts Lumitakt. The Release build lives in
# build-release/, apart from the tests' build/, so neither rebuilds the other.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-dependencies.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release -j"$(nproc)" --target lumitakt
exec build-release/lumitakt
