#!/usr/bin/env bash
# Installs from Debian's packages what a task of dovidad needs; only missing
# packages are installed, and nothing is fetched when all are there.
#   install-deps.sh run     building the library and drawing the fill histograms (scripts/run.sh)
#   install-deps.sh test    building and running the tests (scripts/test.sh)
#   install-deps.sh ci      also the benchmarks' baselines, clang for the fuzzers, valgrind,
#                           pkg-config and venv for the package checks, doxygen for the
#                           reference (.ci/run)
#   install-deps.sh PKG...  the named packages
set -euo pipefail

build=(cmake make g++)
case "${1:-test}" in
  run) packages=("${build[@]}" python3 python3-numpy python3-matplotlib) ;;
  test) packages=("${build[@]}" libgtest-dev libgmock-dev libeigen3-dev python3 python3-numpy) ;;
  ci) packages=("${build[@]}" libgtest-dev libgmock-dev libeigen3-dev python3 python3-numpy
                python3-matplotlib python3-venv libbenchmark-dev libglm-dev clang libclang-rt-14-dev
                valgrind pkg-config doxygen) ;;
  *) packages=("$@") ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ "${#missing[@]}" -eq 0 ]; then exit 0; fi

echo "installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
