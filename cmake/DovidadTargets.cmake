# Helpers shared by the library, tests, benchmarks and examples.

# Compiles the given sources for the selected backend: nvcc for cuda, the
# host C++ compiler otherwise. Every unit is written once for both.
function(dovidad_backend_sources)
  if(DOVIDAD_BACKEND STREQUAL "cuda")
    set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}
                                PROPERTIES LANGUAGE CUDA)
  endif()
endfunction()

# Strict, reproducible floating point and warnings for the project's own code.
function(dovidad_project_options target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic>
    $<$<COMPILE_LANGUAGE:CUDA>:-Xcompiler=-Wall,-Wextra>)
endfunction()
