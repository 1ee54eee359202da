# Installs the build tree into a scratch prefix, then builds and runs a small
# consumer project against it twice: through find_package and through
# pkg-config.
foreach(var BINARY_DIR SOURCE_DIR WORK_DIR C_COMPILER CXX_COMPILER)  # VERSION optional
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not set")
  endif()
endforeach()

set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

# The library and development components: what a consumer of the packages
# gets (libtarnwick and libtarnwick-dev), nothing of the tool's.
run(${CMAKE_COMMAND} --install "${BINARY_DIR}" --prefix "${prefix}" --component library)
run(${CMAKE_COMMAND} --install "${BINARY_DIR}" --prefix "${prefix}" --component development)

# The installed tree holds the public headers, the generated one included,
# and no internal ones or templates.
foreach(header tarnwick.h version.h stage1.h)
  if(NOT EXISTS "${prefix}/include/tarnwick/${header}")
    message(FATAL_ERROR "public header ${header} not installed")
  endif()
endforeach()
file(GLOB_RECURSE stray "${prefix}/include/*.in" "${prefix}/include/*-inl.h")
if(stray)
  message(FATAL_ERROR "not public, yet installed: ${stray}")
endif()

# A cross build's consumer uses the same toolchain file, finds the package
# by its directory (the toolchain confines other searches to the target's
# root) and runs under the emulator.
set(cross_args "")
if(TOOLCHAIN_FILE)
  file(GLOB_RECURSE config_files "${prefix}/*/tarnwick-config.cmake")
  if(config_files)
    list(GET config_files 0 config_file)
    get_filename_component(config_dir "${config_file}" DIRECTORY)
    set(cross_args "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}" "-Dtarnwick_DIR=${config_dir}")
  endif()
endif()
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
run(${CMAKE_COMMAND} -S "${SOURCE_DIR}/consumer" -B "${WORK_DIR}/build"
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=Release
    "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" ${cross_args})
run(${CMAKE_COMMAND} --build "${WORK_DIR}/build")
run(${emulator} "${WORK_DIR}/build/consumer")
message(STATUS "find_package consumer: ${last_output}")
# The installed version.h carries the project's version.
if(DEFINED VERSION AND NOT last_output MATCHES "version=${VERSION}\n")
  message(FATAL_ERROR "the installed headers say another version than ${VERSION}: ${last_output}")
endif()

# pkg-config, when the machine has it.
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  file(GLOB_RECURSE pc_files "${prefix}/*/tarnwick.pc")
  list(GET pc_files 0 pc_file)
  get_filename_component(pc_dir "${pc_file}" DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
  run(${PKG_CONFIG} --cflags --libs tarnwick)
  string(STRIP "${last_output}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  get_filename_component(libdir "${pc_dir}" DIRECTORY)
  separate_arguments(extra_cxx UNIX_COMMAND "${CXX_FLAGS}")
  separate_arguments(extra_link UNIX_COMMAND "${LINK_FLAGS}")
  run(${CXX_COMPILER} -std=c++17 ${extra_cxx} "${SOURCE_DIR}/consumer/main.cpp" ${flags} ${extra_link}
      "-Wl,-rpath,${libdir}" -o "${WORK_DIR}/consumer_pc")
  run(${emulator} "${WORK_DIR}/consumer_pc")
  message(STATUS "pkg-config consumer: ${last_output}")
else()
  message(STATUS "pkg-config not found; the pkg-config half was not run")
endif()
