#!/usr/bin/env bash
# Installs what is missing, builds, and starts Lumitakt.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-dependencies.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target lumitakt
exec build/lumitakt
