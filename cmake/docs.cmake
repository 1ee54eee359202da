# ---- Reference documentation ----
# `cmake --build <dir> --target docs` runs doxygen over the public headers and
# the pages in docs/, writing <dir>/docs/html, and fails on any warning (an
# undocumented public name, a broken reference) in a header or page it checks.
# scripts/test.sh builds it, so CI fails on an undocumented name.

find_program(TARNWICK_DOXYGEN NAMES doxygen DOC "doxygen, for the docs target")
if(NOT TARNWICK_DOXYGEN)
  message(STATUS "doxygen not found: no docs target")
  return()
endif()

set(TARNWICK_DOCS_OUTPUT_DIR "${PROJECT_BINARY_DIR}/docs")
set(TARNWICK_DOCS_WARN_LOG "${TARNWICK_DOCS_OUTPUT_DIR}/warnings.log")

# Headers whose doc comments are still being written: their warnings are
# listed but do not fail the target. Empty: every header is checked. A new
# header may be listed here (by file name) while its comments are written.
set(TARNWICK_DOCS_PENDING_HEADERS)

file(GLOB _tw_doc_headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/include/tarnwick/*.h")
list(APPEND _tw_doc_headers "${TARNWICK_GENERATED_INCLUDE_DIR}/tarnwick/version.h")
file(GLOB _tw_doc_pages CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/docs/*.md"
     "${PROJECT_SOURCE_DIR}/docs/*.dox")
set(TARNWICK_DOCS_INPUT "")
foreach(f IN LISTS _tw_doc_pages _tw_doc_headers)
  string(APPEND TARNWICK_DOCS_INPUT " \"${f}\"")
endforeach()

configure_file("${PROJECT_SOURCE_DIR}/docs/Doxyfile.in" "${TARNWICK_DOCS_OUTPUT_DIR}/Doxyfile" @ONLY)

add_custom_target(docs
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${TARNWICK_DOCS_OUTPUT_DIR}/html" "${TARNWICK_DOCS_WARN_LOG}"
  COMMAND "${TARNWICK_DOXYGEN}" "${TARNWICK_DOCS_OUTPUT_DIR}/Doxyfile"
  COMMAND "${CMAKE_COMMAND}"
    "-DWARN_LOG=${TARNWICK_DOCS_WARN_LOG}"
    "-DHEADERS=${_tw_doc_headers}"
    "-DPENDING=${TARNWICK_DOCS_PENDING_HEADERS}"
    -P "${PROJECT_SOURCE_DIR}/cmake/check_docs.cmake"
  WORKING_DIRECTORY "${TARNWICK_DOCS_OUTPUT_DIR}"
  COMMENT "Reference documentation: ${TARNWICK_DOCS_OUTPUT_DIR}/html/index.html"
  VERBATIM)
