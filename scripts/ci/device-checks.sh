#!/usr/bin/env bash
# Checks on the device code that need no GPU, each of which fails the run:
#   * dovidad-conformance on the host backend (device and host results are
#     one here, so this checks the program itself), and its exit status 77
#     under the cuda backend without a driver;
#   * one cuda build for every architecture (CMAKE_CUDA_ARCHITECTURES=all)
#     with zero warnings, including the device-compile probe (warnings are
#     errors there);
#   * the resource gate on that build's ptxas report: every kernel and device
#     function of every architecture that nvcc lists, without spills, stack
#     frame or local memory, within 64 registers;
#   * the PTX check: float-only kernels hold no double arithmetic beyond the
#     documented places, and with DOVIDAD_STRICT_DEVICE_FP the kernels built
#     from + - * / and sqrt hold no fused (or fusable) multiply-add.
# Expects build/host from scripts/test.sh. Uses $DOVIDAD_JOBS cores (default: all).
set -euo pipefail
cd "$(dirname "$0")/../.."

nvcc=${CUDACXX:-$(command -v nvcc || true)}
[ -n "$nvcc" ] || nvcc=/usr/local/cuda/bin/nvcc  # where the toolkit installs it
jobs=${DOVIDAD_JOBS:-$(nproc 2>/dev/null || echo 2)}
out=build/device-checks
mkdir -p "$out"
fail() { echo "device checks: $*"; exit 1; }

echo "== dovidad-conformance on the host backend"
build/host/src/dovidad-conformance >"$out/conformance-host.txt" || { cat "$out/conformance-host.txt"; fail "conformance failed on the host backend"; }
tail -1 "$out/conformance-host.txt"

if [ ! -x "$nvcc" ]; then
  echo "== nvcc not found: device checks skipped"
  exit 0
fi
mapfile -t archs < <("$nvcc" --list-gpu-arch | sed -n 's/^compute_\([0-9]*\)$/sm_\1/p')
[ "${#archs[@]}" -gt 0 ] || fail "nvcc --list-gpu-arch listed no architectures"

echo "== cuda backend for every architecture (${archs[*]}): zero warnings, resource report"
cmake -S . -B build/cuda-all -G Ninja -DDOVIDAD_BACKEND=cuda -DCMAKE_CUDA_COMPILER="$nvcc" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CUDA_ARCHITECTURES=all -DCMAKE_CUDA_FLAGS=-Xptxas=-v \
  -DDOVIDAD_BUILD_TESTS=OFF -DDOVIDAD_BUILD_BENCHMARKS=OFF -DDOVIDAD_DEVICE_PROBE=ON >"$out/all-archs-configure.log"
# A clean build, so that every unit's report is in the log.
cmake --build build/cuda-all --target clean >/dev/null
cmake --build build/cuda-all -j "$jobs" >"$out/all-archs.log" 2>&1 || { grep -v 'ptxas info\|bytes stack frame' "$out/all-archs.log" | tail -40; fail "the build for every architecture failed"; }
if grep -i 'warning' "$out/all-archs.log"; then fail "the build for every architecture printed warnings"; fi
python3 scripts/ci/device_checks.py resources "$out/all-archs.log" "${archs[@]}" || fail "resource gate"

echo "== cuda dovidad-conformance without a driver: exit status 77"
rc=0
build/cuda-all/src/dovidad-conformance >"$out/conformance-cuda.txt" || rc=$?
cat "$out/conformance-cuda.txt"
[ "$rc" -eq 77 ] || fail "dovidad-conformance without a device exited with $rc, not 77"

echo "== strict mode: --fmad=false reaches every CUDA unit that links dovidad"
cmake -S . -B build/cuda-strict -G Ninja -DDOVIDAD_BACKEND=cuda -DCMAKE_CUDA_COMPILER="$nvcc" \
  -DDOVIDAD_STRICT_DEVICE_FP=ON -DDOVIDAD_DEVICE_PROBE=ON -DDOVIDAD_BUILD_TESTS=OFF -DDOVIDAD_BUILD_BENCHMARKS=OFF \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$out/strict-configure.log"
python3 - build/cuda-strict/compile_commands.json <<'PY' || fail "strict mode does not reach every CUDA unit"
import json, sys
# The units that link dovidad carry its usage requirements, DOVIDAD_BACKEND_CUDA among them.
commands = [c for c in json.load(open(sys.argv[1])) if "nvcc" in c["command"] and "DOVIDAD_BACKEND_CUDA=1" in c["command"]]
missing = [c["file"] for c in commands if "--fmad=false" not in c["command"] or "DOVIDAD_STRICT_DEVICE_FP=1" not in c["command"]]
for f in missing:
    print("without --fmad=false:", f)
print(f"strict mode: {len(commands) - len(missing)} of {len(commands)} CUDA units compile with --fmad=false")
sys.exit(1 if missing or not commands else 0)
PY

echo "== PTX: no double arithmetic in float kernels; in strict mode no fused multiply-add"
ptx() {  # ptx <source> <output> [nvcc options...]
  local src=$1 dst=$2
  shift 2
  "$nvcc" -std=c++17 -x cu -DDOVIDAD_BACKEND_CUDA=1 -Iinclude -arch=compute_75 -ptx "$@" "$src" -o "$dst"
}
ptx tests/device_probe/device_probe.cpp "$out/probe.ptx"
ptx tests/device_probe/device_probe.cpp "$out/probe-strict.ptx" --fmad=false -DDOVIDAD_STRICT_DEVICE_FP=1
ptx src/korcuarray_dops.cpp "$out/dops.ptx"
ptx src/korcuarray_dops.cpp "$out/dops-strict.ptx" --fmad=false -DDOVIDAD_STRICT_DEVICE_FP=1
status=0
python3 scripts/ci/device_checks.py ptx "$out/probe.ptx" || status=1
python3 scripts/ci/device_checks.py ptx "$out/probe-strict.ptx" --strict || status=1
python3 scripts/ci/device_checks.py ptx "$out/dops.ptx" --library || status=1
python3 scripts/ci/device_checks.py ptx "$out/dops-strict.ptx" --library --strict || status=1
[ "$status" -eq 0 ] || fail "PTX check"
echo "device checks: all passed"
