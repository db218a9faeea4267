# Picks nvcc for the CUDA language when neither CMAKE_CUDA_COMPILER nor
# CUDACXX names one: from the PATH, else from the toolkit's usual places
# (CUDA_PATH, /usr/local/cuda). Runs whether or not CMAKE_CUDA_ARCHITECTURES
# is given, so a missing nvcc is always reported as the backend's need.
function(dovidad_find_nvcc)
  if(NOT CMAKE_CUDA_COMPILER AND NOT "$ENV{CUDACXX}" STREQUAL "")
    set(CMAKE_CUDA_COMPILER "$ENV{CUDACXX}" CACHE FILEPATH "CUDA compiler")
  endif()
  if(NOT CMAKE_CUDA_COMPILER)
    find_program(DOVIDAD_NVCC nvcc HINTS ENV CUDA_PATH PATH_SUFFIXES bin PATHS /usr/local/cuda/bin)
    if(NOT DOVIDAD_NVCC)
      message(FATAL_ERROR "dovidad: the cuda backend needs nvcc: put it on the PATH or set CMAKE_CUDA_COMPILER")
    endif()
    set(CMAKE_CUDA_COMPILER "${DOVIDAD_NVCC}" CACHE FILEPATH "CUDA compiler")
  endif()
endfunction()

# Default CMAKE_CUDA_ARCHITECTURES to the oldest real architecture that the
# nvcc in use (CMAKE_CUDA_COMPILER, after dovidad_find_nvcc) accepts. The
# library's device code needs nothing newer, and recent toolkits drop old
# architectures (nvcc 13 starts at 7.5).
function(dovidad_default_cuda_architecture)
  if(DEFINED CMAKE_CUDA_ARCHITECTURES AND NOT CMAKE_CUDA_ARCHITECTURES STREQUAL "")
    return()
  endif()
  set(nvcc "${CMAKE_CUDA_COMPILER}")
  execute_process(COMMAND "${nvcc}" --list-gpu-arch OUTPUT_VARIABLE archs RESULT_VARIABLE rc ERROR_QUIET)
  string(REGEX MATCHALL "compute_[0-9]+" found "${archs}")
  set(oldest "")
  foreach(a IN LISTS found)
    string(REPLACE "compute_" "" n "${a}")
    if(oldest STREQUAL "" OR n LESS oldest)
      set(oldest "${n}")
    endif()
  endforeach()
  if(NOT rc EQUAL 0 OR oldest STREQUAL "")
    message(FATAL_ERROR "dovidad: '${nvcc} --list-gpu-arch' gave no architectures; set CMAKE_CUDA_ARCHITECTURES")
  endif()
  set(CMAKE_CUDA_ARCHITECTURES "${oldest}" CACHE STRING "GPU architectures to compile for (default: oldest nvcc accepts)")
  message(STATUS "dovidad: CMAKE_CUDA_ARCHITECTURES defaults to ${oldest}, the oldest that ${nvcc} accepts")
endfunction()
