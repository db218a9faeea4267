#!/usr/bin/env bash
# Builds dovidad on the host backend and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
jobs=$(nproc 2>/dev/null || echo 2)
python_args=()
if py=$(scripts/find-python.sh numpy 2>/dev/null); then python_args=(-DPython3_EXECUTABLE="$py"); fi
cmake --preset host -DDOVIDAD_BUILD_TESTS=ON -DDOVIDAD_BUILD_BENCHMARKS=ON -DDOVIDAD_BUILD_EXAMPLES=ON "${python_args[@]}"
cmake --build --preset host -j "$jobs"
ctest --preset host -j "$jobs"
