# Buffer operations of korcuarray_dops on the host runtime, against memcpy and
# memset of the same bytes and, where the CUDA toolkit's thrust headers and
# OpenMP are available, thrust's OpenMP host backend.
dovidad_add_benchmark(bench_dops dops_bench.cpp)

find_package(OpenMP COMPONENTS CXX QUIET)
# thrust ships with the CUDA toolkit; its package is found there (or through
# Thrust_DIR / CMAKE_PREFIX_PATH) and needs no CUDA compiler for the OpenMP system.
find_package(CUDAToolkit QUIET)
find_package(Thrust CONFIG QUIET HINTS "${CUDAToolkit_LIBRARY_DIR}/cmake/thrust")
if(OpenMP_CXX_FOUND AND Thrust_FOUND)
  thrust_create_target(dovidad_thrust_omp HOST CPP DEVICE OMP)
  add_library(dovidad_thrust_omp_baseline STATIC thrust_omp_baseline.cpp)
  target_compile_features(dovidad_thrust_omp_baseline PRIVATE cxx_std_17)
  target_link_libraries(dovidad_thrust_omp_baseline PRIVATE dovidad_thrust_omp PUBLIC OpenMP::OpenMP_CXX)
  target_link_libraries(bench_dops PRIVATE dovidad_thrust_omp_baseline)
  target_compile_definitions(bench_dops PRIVATE DOVIDAD_BENCH_THRUST=1)
else()
  message(STATUS "dovidad: thrust or OpenMP not found; skipped: the thrust baseline of bench_dops")
endif()
