# Installs the headers, the libraries with their CMake package (exported as
# dovidad::dovidad and, on the host backend, dovidad::hostrt), a pkg-config
# file and the licence. Included from the top-level CMakeLists.txt and also
# when dovidad is a subproject, so that a parent that installs an exported
# target linking dovidad finds dovidad's targets in an export set.
include(CMakePackageConfigHelpers)

set(DOVIDAD_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/dovidad"
    CACHE STRING "Where the CMake package of dovidad is installed, relative to the prefix")
mark_as_advanced(DOVIDAD_INSTALL_CMAKEDIR)

install(DIRECTORY "${PROJECT_SOURCE_DIR}/include/dovidad" DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(DOVIDAD_BACKEND STREQUAL "host")
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/hostrt/include/dovidad" DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  # The <cuda_runtime.h> shims go to a directory of their own, never next to
  # the toolkit's headers that a shared prefix may hold.
  file(GLOB DOVIDAD_CUDA_HEADER_SHIMS "${PROJECT_SOURCE_DIR}/hostrt/include/*.h")
  install(FILES ${DOVIDAD_CUDA_HEADER_SHIMS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dovidad/hostrt/cuda_headers)
endif()
install(TARGETS ${DOVIDAD_INSTALLED_TARGETS} EXPORT dovidadTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT dovidadTargets NAMESPACE dovidad:: DESTINATION ${DOVIDAD_INSTALL_CMAKEDIR})
configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/dovidadConfig.cmake.in"
                              "${PROJECT_BINARY_DIR}/dovidadConfig.cmake"
                              INSTALL_DESTINATION ${DOVIDAD_INSTALL_CMAKEDIR})
write_basic_package_version_file("${PROJECT_BINARY_DIR}/dovidadConfigVersion.cmake"
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES "${PROJECT_BINARY_DIR}/dovidadConfig.cmake" "${PROJECT_BINARY_DIR}/dovidadConfigVersion.cmake"
        DESTINATION ${DOVIDAD_INSTALL_CMAKEDIR})

# pkg-config: the prefix is found from the .pc file's own place, so the
# package can be installed with `cmake --install --prefix` anywhere.
set(DOVIDAD_PKGCONFIG_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
file(RELATIVE_PATH DOVIDAD_PC_PREFIX "/${DOVIDAD_PKGCONFIG_DIR}" "/")
string(REGEX REPLACE "/$" "" DOVIDAD_PC_PREFIX "${DOVIDAD_PC_PREFIX}")
if(DOVIDAD_BACKEND STREQUAL "cuda")
  list(JOIN CUDAToolkit_INCLUDE_DIRS " -I" cuda_includes)
  set(DOVIDAD_PC_CFLAGS "-DDOVIDAD_BACKEND_CUDA=1 -I${cuda_includes}")
  set(DOVIDAD_PC_LIBS "-ldovidad -L${CUDAToolkit_LIBRARY_DIR} -lcudart")
else()
  set(DOVIDAD_PC_CFLAGS "-DDOVIDAD_BACKEND_HOST=1 -I\${includedir}/dovidad/hostrt/cuda_headers")
  set(DOVIDAD_PC_LIBS "-ldovidad -ldovidad_hostrt")
endif()
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  string(APPEND DOVIDAD_PC_CFLAGS " -ffp-contract=off")
endif()
configure_file("${PROJECT_SOURCE_DIR}/cmake/dovidad.pc.in" "${PROJECT_BINARY_DIR}/dovidad.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/dovidad.pc" DESTINATION ${DOVIDAD_PKGCONFIG_DIR})

install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/dovidad)
