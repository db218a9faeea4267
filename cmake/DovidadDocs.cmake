# API reference: `cmake --build --preset host --target docs` runs Doxygen over
# the public headers and the guides in docs/ into <build>/docs/html.
option(DOVIDAD_BUILD_DOCS "Add the docs target (needs doxygen and python3)" OFF)
# Any warning (a public declaration without a description, a \param that
# names no parameter, a broken reference) fails the target.
option(DOVIDAD_DOCS_WARN_AS_ERROR "Fail the docs target on any Doxygen warning" ON)

if(DOVIDAD_BUILD_DOCS)
  find_package(Doxygen REQUIRED)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)

  file(GLOB dovidad_docs_headers CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/include/dovidad/*.hpp
       ${PROJECT_SOURCE_DIR}/hostrt/include/dovidad/hostrt/*.hpp)
  file(GLOB dovidad_docs_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
  list(APPEND dovidad_docs_pages ${PROJECT_SOURCE_DIR}/README.md)
  # Pictures of the guides; Doxygen warns about a folder that does not exist.
  set(DOVIDAD_DOCS_IMAGES "")
  foreach(dir docs docs/images)
    if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${dir})
      string(APPEND DOVIDAD_DOCS_IMAGES " ${PROJECT_SOURCE_DIR}/${dir}")
    endif()
  endforeach()
  set(dovidad_docs_filter ${PROJECT_SOURCE_DIR}/docs/tools/comment_filter.py)

  set(DOVIDAD_DOCS_OUTPUT ${PROJECT_BINARY_DIR}/docs)
  string(REPLACE ";" " " DOVIDAD_DOCS_INPUT "${dovidad_docs_pages};${dovidad_docs_headers}")
  set(DOVIDAD_DOCS_FILTER "${Python3_EXECUTABLE} ${dovidad_docs_filter}")
  if(DOVIDAD_DOCS_WARN_AS_ERROR)
    set(DOVIDAD_DOCS_WARN_AS_ERROR FAIL_ON_WARNINGS)
  else()
    set(DOVIDAD_DOCS_WARN_AS_ERROR NO)
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${DOVIDAD_DOCS_OUTPUT}/Doxyfile @ONLY)

  # Always out of date (a few seconds): each build of docs reports every
  # warning, not only those of the headers changed since the last one.
  add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${DOVIDAD_DOCS_OUTPUT}/html  # no page left from an older run
    COMMAND Doxygen::doxygen ${DOVIDAD_DOCS_OUTPUT}/Doxyfile
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Doxygen: the API reference into ${DOVIDAD_DOCS_OUTPUT}/html"
    VERBATIM)
endif()

# The documentation tools are tested with the rest, doxygen or not.
if(DOVIDAD_BUILD_TESTS)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    add_test(NAME docs.tools COMMAND ${Python3_EXECUTABLE} -m unittest test_docs_tools
             WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/docs/tools)
    set_tests_properties(docs.tools PROPERTIES ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1" TIMEOUT 120)
    # The README's and the guides' C++ blocks against the examples, and their links.
    add_test(NAME docs.snippets COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/docs/tools/check_docs.py snippets)
    add_test(NAME docs.links COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/docs/tools/check_docs.py links)
  endif()
endif()
