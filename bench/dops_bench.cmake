# Buffer operations of korcuarray_dops on the host runtime, against memcpy and
# memset of the same bytes and, where the CUDA toolkit's thrust headers and
# OpenMP are available, thrust's OpenMP host backend.
dovidad_add_benchmark(bench_dops dops_bench.cpp)

find_package(OpenMP COMPONENTS CXX QUIET)
find_path(DOVIDAD_THRUST_INCLUDE_DIR thrust/reduce.h
          HINTS /usr/local/cuda/include/cccl /usr/local/cuda/targets/x86_64-linux/include/cccl
          NO_DEFAULT_PATH)
if(OpenMP_CXX_FOUND AND DOVIDAD_THRUST_INCLUDE_DIR)
  add_library(dovidad_thrust_omp_baseline STATIC thrust_omp_baseline.cpp)
  target_include_directories(dovidad_thrust_omp_baseline SYSTEM PRIVATE ${DOVIDAD_THRUST_INCLUDE_DIR})
  target_compile_features(dovidad_thrust_omp_baseline PRIVATE cxx_std_17)
  target_compile_definitions(dovidad_thrust_omp_baseline PRIVATE THRUST_DEVICE_SYSTEM=THRUST_DEVICE_SYSTEM_OMP)
  target_link_libraries(dovidad_thrust_omp_baseline PUBLIC OpenMP::OpenMP_CXX)
  target_link_libraries(bench_dops PRIVATE dovidad_thrust_omp_baseline)
  target_compile_definitions(bench_dops PRIVATE DOVIDAD_BENCH_THRUST=1)
else()
  message(STATUS "dovidad: thrust headers or OpenMP not found; bench_dops runs without the thrust baseline")
endif()
