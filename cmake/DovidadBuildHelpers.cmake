# Helpers shared by the library, tests, benchmarks and examples.

# Compiles the given sources for the selected backend: nvcc for cuda, the
# host C++ compiler otherwise. Every unit is written once for both.
function(dovidad_backend_sources)
  if(DOVIDAD_BACKEND STREQUAL "cuda")
    set_source_files_properties(${ARGN} DIRECTORY ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}
                                PROPERTIES LANGUAGE CUDA)
  endif()
endfunction()

# Warnings for the project's own code. The floating-point rule (no
# contraction on the host) travels with the dovidad target itself.
function(dovidad_project_options target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic>
    $<$<COMPILE_LANGUAGE:CUDA>:-Xcompiler=-Wall,-Wextra>)
endfunction()

# dovidad_library(<target> <version-script>): standard C++ without GNU
# extensions, whatever the parent project chose; position-independent code,
# so that the static library links into shared objects; built shared when
# BUILD_SHARED_LIBS is on, with a SONAME from the project version and only the
# symbols the version script lists exported.
function(dovidad_library target version_script)
  set_target_properties(${target} PROPERTIES
    CXX_EXTENSIONS OFF
    CUDA_EXTENSIONS OFF
    POSITION_INDEPENDENT_CODE ON
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT APPLE)
    target_link_options(${target} PRIVATE "LINKER:--version-script=${version_script}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${version_script})
  endif()
endfunction()

# dovidad_optional_package(<name> <what is skipped> [find_package args...]):
# find_package(<name> ...) quietly; without it, one status line says what is
# skipped.
macro(dovidad_optional_package name skipped)
  find_package(${name} ${ARGN} QUIET)
  if(NOT ${name}_FOUND)
    message(STATUS "dovidad: ${name} not found; skipped: ${skipped}")
  endif()
endmacro()
