# ---- Debian packages ----
# `cpack -G DEB` in a build directory (scripts/package.sh uses the `package`
# preset, configured for the prefix /usr) writes one package per component:
#   libtarnwick<SOVERSION>  the shared library under its SONAME
#   libtarnwick-dev         headers, the linker name, CMake package, tarnwick.pc
#   tarnwick                the tool, its man page and bash completion
#   python3-tarnwick        the Python module, when the python component exists
# Included after every install() rule: the component list is read here.

set(TARNWICK_PACKAGE_CONTACT "tarnwick maintainers <maintainers@tarnwick.invalid>"
  CACHE STRING "Maintainer field of the Debian packages")

get_cmake_property(_tw_installed_components COMPONENTS)
set(_tw_package_components library development)
if(TARGET tarnwick_cli)
  list(APPEND _tw_package_components tool)
endif()
if("python" IN_LIST _tw_installed_components)
  list(APPEND _tw_package_components python)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR "tarnwick")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${TARNWICK_PACKAGE_CONTACT}")
# Each package's synopsis is the first line of its own description; a
# package-wide summary would be put in front of all of them.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_COMPONENTS_ALL ${_tw_package_components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends: from the ELF files (libc, libstdc++) and between the components,
# each on the same version of the library package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
if(CMAKE_CROSSCOMPILING AND TARNWICK_TARGET_FAMILY STREQUAL "aarch64")
  # cpack would take the build machine's architecture from dpkg, and
  # dpkg-shlibdeps finds no arm64 libc or libstdc++ package on an amd64
  # machine (the cross toolchain's copies are not registered as such). The
  # dependencies are then those of the toolchain the packages are built
  # with: the C library and GCC 12's C++ runtime of Debian 12.
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.36), libgcc-s1 (>= 3.0), libstdc++6 (>= 12)")
endif()
# The tool and the module link the library of this very build, which no
# installed package provides yet; their dependency on it is the component
# dependency above.
set(_tw_library_dir "${PROJECT_BINARY_DIR}")
if(CMAKE_LIBRARY_OUTPUT_DIRECTORY)
  set(_tw_library_dir "${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${_tw_library_dir}")

# The library: a shlibs file and the ldconfig trigger, so that packages built
# against it depend on it and the loader cache learns the new SONAME.
set(_tw_lib_package "libtarnwick${PROJECT_VERSION_MAJOR}")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME "${_tw_lib_package}")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_COMPONENT_LIBRARY_DISPLAY_NAME "tarnwick shared library")
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
  "JSON parsing at gigabytes per second with vector instructions - shared library\n\
tarnwick indexes, parses, validates, minifies and pretty-prints JSON with the\n\
processor's vector instructions (AVX-512, AVX2, SSE4.2), choosing the best\n\
kernel for the machine at run time.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtarnwick-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
set(CPACK_COMPONENT_DEVELOPMENT_DISPLAY_NAME "tarnwick development files")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "JSON parsing at gigabytes per second with vector instructions - development files\n\
The C++17 and C headers, the CMake package (find_package(tarnwick), target\n\
tarnwick::tarnwick) and the pkg-config file (pkg-config tarnwick).")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME tarnwick)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOL_DEPENDS library)
set(CPACK_COMPONENT_TOOL_DISPLAY_NAME "tarnwick command-line tool")
set(CPACK_DEBIAN_TOOL_DESCRIPTION
  "JSON validation, formatting, minifying and querying at vector speed\n\
The tarnwick command validates, formats, minifies, indexes and queries JSON\n\
files and newline-delimited logs, with a man page and bash completion.")

# The extension module carries the library's objects itself, so it needs no
# libtarnwick package; it needs the very interpreter version it was built for.
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-tarnwick)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(_tw_python_depends "python3")
# The interpreter the module was built for: the one python/ chose, which is
# Debian's own unless Python_EXECUTABLE names another.
set(_tw_python "${Python_EXECUTABLE}")
if(NOT _tw_python AND EXISTS /usr/bin/python3)
  set(_tw_python /usr/bin/python3)
endif()
if("python" IN_LIST _tw_package_components AND _tw_python)
  execute_process(COMMAND "${_tw_python}" -c
      "import sys; print('%d.%d' % sys.version_info[:2]); print('%d.%d' % (sys.version_info[0], sys.version_info[1] + 1))"
    OUTPUT_VARIABLE _tw_python_versions OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _tw_python_rc)
  if(_tw_python_rc EQUAL 0)
    string(REPLACE "\n" ";" _tw_python_versions "${_tw_python_versions}")
    list(GET _tw_python_versions 0 _tw_python_this)
    list(GET _tw_python_versions 1 _tw_python_next)
    set(_tw_python_depends "python3 (>= ${_tw_python_this}), python3 (<< ${_tw_python_next})")
  endif()
endif()
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${_tw_python_depends}")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-dask, python3-distributed, python3-pandas")
set(CPACK_COMPONENT_PYTHON_DISPLAY_NAME "tarnwick Python module")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION
  "JSON parsing at gigabytes per second with vector instructions - Python 3\n\
The tarnwick module: loads, dumps, format, minify, validate and iter_lines,\n\
and newline-delimited logs as Dask bags.")

include(CPack)
