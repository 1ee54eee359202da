cmake_minimum_required(VERSION 3.25)
# Fails the docs target when doxygen warned about a header or page that is
# checked, or when a checked header lacks its file comment (doxygen documents
# no free function, enum or macro of an undocumented file, and says nothing
# about them either).
#   WARN_LOG  doxygen's warning log
#   HEADERS   every public header given to doxygen
#   PENDING   file names (no directory) whose warnings do not count yet
foreach(var WARN_LOG HEADERS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not set")
  endif()
endforeach()

set(failures "")
set(pending_count 0)

function(is_pending path out)
  get_filename_component(name "${path}" NAME)
  if(name IN_LIST PENDING)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

foreach(header IN LISTS HEADERS)
  is_pending("${header}" pending)
  if(pending)
    continue()
  endif()
  file(STRINGS "${header}" file_comment REGEX "^/// [\\\\@]file")
  if(NOT file_comment)
    string(APPEND failures "${header}:1: warning: no '/// \\file' (or @file) comment: its free names are left out of the reference\n")
  endif()
endforeach()

set(log "")
if(EXISTS "${WARN_LOG}")
  file(READ "${WARN_LOG}" log)
endif()
# One warning per line that starts a new message; indented lines continue
# the previous one.
string(REGEX REPLACE "\n([ \t])" "\\\\n\\1" log "${log}")
string(REPLACE ";" "\\;" log "${log}")
string(REPLACE "\n" ";" warnings "${log}")
foreach(w IN LISTS warnings)
  if(w STREQUAL "")
    continue()
  endif()
  string(REGEX MATCH "^[^:]+" path "${w}")
  is_pending("${path}" pending)
  if(pending)
    math(EXPR pending_count "${pending_count} + 1")
    continue()
  endif()
  string(REPLACE "\\n" "\n" w "${w}")
  string(APPEND failures "${w}\n")
endforeach()

if(pending_count GREATER 0)
  message(STATUS "docs: ${pending_count} warnings in headers still pending (${PENDING}); not counted")
endif()
if(NOT failures STREQUAL "")
  message(NOTICE "${failures}")
  message(FATAL_ERROR "docs: warnings in checked headers and pages (above)")
endif()
message(STATUS "docs: no warnings in checked headers and pages")
