#!/usr/bin/env bash
# Builds dovidad on the host backend and runs its main job: the banner, then
# every self-check of the library (in ./run, which holds ./test_scripts/).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset host
cmake --build --preset host -j "$jobs" --target dovidad-banner dovidad-selfcheck
mkdir -p run/test_scripts
cd run
../build/host/src/dovidad-banner
../build/host/src/dovidad-selfcheck
# Histograms of the two fills that test_dbuff_rand_dpr32 wrote.
/usr/bin/python3 ../tools/plot_rand_hist.py test_scripts/test_dbuff_rand_dpr32.bin test_scripts/test_dbuff_rand_dpr32.png
