#!/usr/bin/env bash
# Installs dovidad (backend $1: host or cuda) to a temporary prefix and builds
# and runs the separate project in tests/consumer against it.
set -euo pipefail
cd "$(dirname "$0")/.."
backend=${1:-host}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(nproc 2>/dev/null || echo 2)
extra=()
if [ "$backend" = cuda ]; then extra=(-DCMAKE_CUDA_COMPILER=/usr/local/cuda/bin/nvcc); fi
cmake -S . -B "$work/build" -DDOVIDAD_BACKEND="$backend" -DDOVIDAD_BUILD_TESTS=OFF \
      -DDOVIDAD_BUILD_BENCHMARKS=OFF -DDOVIDAD_BUILD_EXAMPLES=OFF "${extra[@]}" >/dev/null
cmake --build "$work/build" -j "$jobs" >/dev/null
cmake --install "$work/build" --prefix "$work/prefix" >/dev/null
cmake -S tests/consumer -B "$work/consumer" -DCMAKE_PREFIX_PATH="$work/prefix" "${extra[@]}" >/dev/null
cmake --build "$work/consumer" -j "$jobs"
"$work/consumer/consumer"
echo "consumer ($backend): built against the installed package and ran"
