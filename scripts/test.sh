#!/usr/bin/env bash
# Builds dovidad on the host backend and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset host
cmake --build --preset host -j "$jobs"
ctest --preset host -j "$jobs"
