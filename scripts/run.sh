#!/usr/bin/env bash
# Builds dovidad on the host backend and runs its main job: the banner, then
# every self-check of the library (in ./run, which holds ./test_scripts/),
# then the histograms of the random fills through the Python package.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset host -DDOVIDAD_BUILD_TESTS=OFF -DDOVIDAD_BUILD_BENCHMARKS=OFF -DDOVIDAD_BUILD_EXAMPLES=OFF
cmake --build --preset host -j "$jobs" --target dovidad-banner dovidad-selfcheck
py=$(scripts/find-python.sh numpy matplotlib)
mkdir -p run/test_scripts
cd run
../build/host/src/dovidad-banner
../build/host/src/dovidad-selfcheck
# Histograms of the two fills that test_dbuff_rand_dpr32 wrote.
PYTHONPATH=../python/src "$py" -m dovidad_ndarray plot test_scripts/test_dbuff_rand_dpr32.bin test_scripts/test_dbuff_rand_dpr32.png
