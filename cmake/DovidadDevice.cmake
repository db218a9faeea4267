# Device floating-point policy and the conformance program.
#
# DOVIDAD_STRICT_DEVICE_FP chooses how device code rounds. OFF (the default):
# nvcc may contract a multiply and an add into one fused multiply-add, so the
# value types' device results can differ from the host's. ON: --fmad=false
# for every CUDA unit that links dovidad (it is part of the target's usage
# requirements, like -ffp-contract=off for host code), so + - * / and sqrt
# round on the device exactly as on the host. nvcc's other defaults already
# give IEEE division and square root (-prec-div=true, -prec-sqrt=true) and
# keep subnormals (-ftz=false); -use_fast_math would undo all of that and is
# refused in strict mode.
option(DOVIDAD_STRICT_DEVICE_FP "Device code rounds + - * / and sqrt as the host does (nvcc --fmad=false)" OFF)

# Gives the library target its device floating-point usage requirements.
function(dovidad_device_fp_policy target)
  if(NOT DOVIDAD_STRICT_DEVICE_FP)
    return()
  endif()
  if(CMAKE_CUDA_FLAGS MATCHES "use_fast_math|fmad=true|ftz=true|prec-div=false|prec-sqrt=false")
    message(FATAL_ERROR "dovidad: DOVIDAD_STRICT_DEVICE_FP conflicts with CMAKE_CUDA_FLAGS '${CMAKE_CUDA_FLAGS}'")
  endif()
  target_compile_definitions(${target} PUBLIC DOVIDAD_STRICT_DEVICE_FP=1)
  target_compile_options(${target} PUBLIC
    "$<$<COMPILE_LANGUAGE:CUDA>:--fmad=false;-ftz=false;-prec-div=true;-prec-sqrt=true>")
endfunction()

option(DOVIDAD_DEVICE_PROBE "Compile the device-compile probe (cuda backend, warnings as errors)" OFF)

# dovidad-conformance: runs the host-device operations on the device and on
# the host and compares them (installed with the package). With
# DOVIDAD_DEVICE_PROBE on the cuda backend, also the probe: every public
# host-device function and template compiled for the device, where any
# warning (such as a host-only call) is an error.
function(dovidad_add_device_targets)
  set(sources ${PROJECT_SOURCE_DIR}/src/conformance/conformance.cpp)
  dovidad_backend_sources(${sources})
  add_executable(dovidad-conformance ${sources})
  target_link_libraries(dovidad-conformance PRIVATE dovidad)
  dovidad_project_options(dovidad-conformance)

  if(DOVIDAD_DEVICE_PROBE AND DOVIDAD_BACKEND STREQUAL "cuda")
    set(probe ${PROJECT_SOURCE_DIR}/tests/device_probe/device_probe.cpp)
    set_source_files_properties(${probe} PROPERTIES LANGUAGE CUDA)
    add_library(dovidad-device-probe OBJECT ${probe})
    target_link_libraries(dovidad-device-probe PRIVATE dovidad)
    target_compile_options(dovidad-device-probe PRIVATE -Werror=all-warnings -Xcompiler=-Wall,-Wextra,-Werror)
  endif()
endfunction()
