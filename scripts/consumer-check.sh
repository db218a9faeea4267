#!/usr/bin/env bash
# Installs dovidad (backend $1: host or cuda) and builds the client projects
# of tests/ against it, as users' builds would:
#   * tests/consumer: a program through find_package (and COMPONENTS: the
#     other backend must be a clear not-found);
#   * tests/consumer-shared: a shared library linking dovidad, against the
#     static (position-independent) install and a BUILD_SHARED_LIBS install,
#     whose SONAME and exported symbols are checked;
#   * host: the same program through pkg-config, and tests/consumer-fetch, a
#     FetchContent parent that installs its own exported library, used in
#     turn by tests/consumer-fetch/user;
#   * cuda: side by side with the host install of an earlier host run, each
#     backend in its own prefix.
# Installs are kept in build/consumer-check/<backend>-static and -shared.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
backend=${1:-host}
top=$root/build/consumer-check
work=$top/$backend
rm -rf "$work"
mkdir -p "$work"
jobs=$(nproc 2>/dev/null || echo 2)
log=$work/log.txt

say() { echo "consumer ($backend): $*"; }
fail() { echo "consumer ($backend): FAILED: $*"; tail -30 "$log"; exit 1; }
quiet() { "$@" >>"$log" 2>&1 || fail "$*"; }

# run PROGRAM: runs a client program. Without a GPU driver the cuda backend's
# runtime calls fail; its programs then must report that (exit status 2 from
# the shared-library client) and not crash.
run() {
  local rc=0
  "$@" || rc=$?
  if [ "$rc" -eq 0 ] || { [ "$backend" = cuda ] && [ "$rc" -eq 2 ]; }; then return 0; fi
  fail "$* exited with $rc"
}

cuda_args=()
if [ "$backend" = cuda ]; then
  nvcc=$(command -v nvcc || true)
  [ -n "$nvcc" ] || nvcc=/usr/local/cuda/bin/nvcc  # where the toolkit installs it
  cuda_args=(-DCMAKE_CUDA_COMPILER="$nvcc")
fi

# install_dovidad NAME CMAKE-ARGS...: library-only build installed to $work/NAME.
install_dovidad() {
  local name=$1; shift
  quiet cmake -S . -B "$work/build-$name" -DDOVIDAD_BACKEND="$backend" -DDOVIDAD_BUILD_TESTS=OFF \
        -DDOVIDAD_BUILD_BENCHMARKS=OFF -DDOVIDAD_BUILD_EXAMPLES=OFF -DDOVIDAD_BUILD_PROGRAMS=OFF \
        "${cuda_args[@]}" "$@"
  quiet cmake --build "$work/build-$name" -j "$jobs"
  quiet cmake --install "$work/build-$name" --prefix "$work/$name"
}

# client NAME SOURCE PREFIX-PATH CMAKE-ARGS...: configures and builds a client project.
client() {
  local name=$1 source=$2 prefixes=$3; shift 3
  quiet cmake -S "$source" -B "$work/$name" -DCMAKE_PREFIX_PATH="$prefixes" "${cuda_args[@]}" "$@"
  quiet cmake --build "$work/$name" -j "$jobs"
}

other=host
[ "$backend" = host ] && other=cuda

install_dovidad static
static=$work/static
client consumer tests/consumer "$static" -DCONSUMER_BACKEND="$backend"
run "$work/consumer/consumer"
say "find_package(dovidad COMPONENTS $backend): built and ran"

# The same client as C++20 with its own strict warnings: the public headers
# must give it none.
client consumer-cxx20 tests/consumer "$static" -DCMAKE_CXX_STANDARD=20 -DCMAKE_CUDA_STANDARD=20 \
  "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Wpedantic -Werror"
run "$work/consumer-cxx20/consumer" >/dev/null
say "the same client as C++20 with -Wall -Wextra -Wpedantic -Werror: built and ran"

if cmake -S tests/consumer -B "$work/wrong-backend" -DCMAKE_PREFIX_PATH="$static" -DCONSUMER_BACKEND="$other" \
     "${cuda_args[@]}" >"$work/wrong-backend.log" 2>&1; then
  fail "find_package(dovidad COMPONENTS $other) accepted the $backend install"
fi
# CMake wraps the message to its line width wherever the prefix's length puts
# the breaks: read it as one line.
tr -s ' \n' '  ' <"$work/wrong-backend.log" | grep "built for the $backend backend, not $other" >/dev/null ||
  { cat "$work/wrong-backend.log"; fail "no clear message for the other backend"; }
say "find_package(dovidad COMPONENTS $other): not found, with the message"

client shared-on-static tests/consumer-shared "$static"
run "$work/shared-on-static/squares_main"
say "a shared library linking the static (PIC) dovidad: built and ran"

install_dovidad shared -DBUILD_SHARED_LIBS=ON
shared=$work/shared
libdir=$(dirname "$(find "$shared" -name 'libdovidad.so' -print -quit)")
soname=$(readelf -d "$libdir/libdovidad.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libdovidad.so.0.1 ] || fail "SONAME of libdovidad.so is '$soname'"
exported=$(nm -D -C --defined-only "$libdir/libdovidad.so" | awk '{ $1 = ""; $2 = ""; print }')
echo "$exported" | grep 'dovidad::dbuff_sum<float>' >/dev/null || fail "dbuff_sum<float> is not exported"
outside=$(echo "$exported" | grep -v -E "dovidad::|^ *(threadIdx|blockIdx|blockDim|gridDim)$" || true)
if [ -n "$outside" ]; then
  echo "$outside" | head; fail "libdovidad.so exports names outside dovidad::"
fi
if [ "$backend" = host ]; then
  rt_soname=$(readelf -d "$libdir/libdovidad_hostrt.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$rt_soname" = libdovidad_hostrt.so.0.1 ] || fail "SONAME of libdovidad_hostrt.so is '$rt_soname'"
  nm -D -C --defined-only "$libdir/libdovidad_hostrt.so" | grep ' cudaMalloc(' >/dev/null || fail "cudaMalloc is not exported"
fi
client consumer-on-shared tests/consumer "$shared"
client shared-on-shared tests/consumer-shared "$shared"
run "$work/consumer-on-shared/consumer" >/dev/null
run "$work/shared-on-shared/squares_main"
say "shared libdovidad ($soname, only dovidad:: names exported): a program and a shared library built and ran"

if [ "$backend" = host ]; then
  for kind in static shared; do
    pc_dir=$(dirname "$(find "$work/$kind" -name dovidad.pc -print -quit)")
    # shellcheck disable=SC2046
    quiet c++ -o "$work/pkg-config-$kind" tests/consumer/consumer.cpp tests/consumer/host_only.cpp \
      $(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs dovidad) -Wl,-rpath,"$pc_dir/.."
    "$work/pkg-config-$kind" >/dev/null
  done
  say "pkg-config --cflags --libs dovidad (static and shared): built and ran"

  # The parent's configure must keep its own (empty) build type and build no
  # dovidad programs or tests.
  quiet cmake -S tests/consumer-fetch -B "$work/fetch" -DDOVIDAD_SOURCE_DIR="$root"
  build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$work/fetch/CMakeCache.txt")
  [ -z "$build_type" ] || fail "dovidad set the parent's CMAKE_BUILD_TYPE to '$build_type'"
  if cmake --build "$work/fetch" --target help | grep -E 'dovidad-(banner|selfcheck)|_test' >/dev/null; then
    fail "dovidad as a subproject defines programs or tests"
  fi
  quiet cmake --build "$work/fetch" -j "$jobs"
  quiet cmake --install "$work/fetch" --prefix "$work/fetch-prefix"
  client fetch-user tests/consumer-fetch/user "$work/fetch-prefix"
  "$work/fetch-user/user" >/dev/null
  say "FetchContent parent installed its exported library with dovidad's; a user of it built and ran"
fi

if [ "$backend" = cuda ] && [ -d "$top/host/static" ]; then
  both="$top/host/static;$static"
  client side-by-side-cuda tests/consumer "$both" -DCONSUMER_BACKEND=cuda \
    -Ddovidad_DIR="$(dirname "$(find "$static" -name dovidadConfig.cmake -print -quit)")"
  client side-by-side-host tests/consumer "$both" -DCONSUMER_BACKEND=host
  grep -q 'DOVIDAD_BACKEND_HOST' "$work/side-by-side-host/CMakeFiles/consumer.dir/flags.make" ||
    fail "the host prefix did not give the host backend"
  say "host and cuda installs side by side (two prefixes): each consumer got its backend"
fi
