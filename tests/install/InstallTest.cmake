# Run by ctest with cmake -P: install BUILD_DIR into WORK_DIR/prefix, check
# what was installed, build examples/list_and_extract against it twice (CMake
# package, pkg-config) and run both builds on a small archive.

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(RUN_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# What a user finds in the prefix.
foreach(f bin/zaunzip share/man/man1/zaunzip.1 include/za/archiver/ZipArchiver.h
    include/za/archiver/ZAVersion.h ${LIBDIR}/pkgconfig/zaarchiver.pc
    ${LIBDIR}/cmake/ZAArchiver/ZAArchiverConfig.cmake
    ${LIBDIR}/cmake/ZAArchiver/ZAArchiverConfigVersion.cmake)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
# Internal headers stay private, and every installed header includes only
# installed ones.
foreach(f zip/ZADirManager.h zip/ZADirItem.h crypto/ZAZipCrypt.h platform/Lock.h)
  if(EXISTS ${prefix}/include/za/${f})
    message(FATAL_ERROR "internal header installed: ${f}")
  endif()
endforeach()
file(GLOB_RECURSE headers RELATIVE ${prefix}/include/za ${prefix}/include/za/*.h)
foreach(h ${headers})
  file(STRINGS ${prefix}/include/za/${h} includes REGEX "^#include \"")
  foreach(line ${includes})
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" inc "${line}")
    if(NOT EXISTS ${prefix}/include/za/${inc})
      message(FATAL_ERROR "${h} includes ${inc}, which is not installed")
    endif()
  endforeach()
endforeach()

file(READ ${prefix}/share/man/man1/zaunzip.1 manual)
if(NOT manual MATCHES "\"zaunzip ${VERSION}\"")
  message(FATAL_ERROR "the manual page does not name version ${VERSION}")
endif()
run(${prefix}/bin/zaunzip --version)
if(NOT RUN_OUTPUT STREQUAL "zaunzip ${VERSION}\n")
  message(FATAL_ERROR "zaunzip --version printed '${RUN_OUTPUT}'")
endif()

# A small archive made by CMake's own archiver (Deflate entries).
set(data ${WORK_DIR}/data)
file(WRITE ${data}/a.txt "alpha alpha alpha alpha\n")
file(WRITE ${data}/sub/b.txt "beta\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${WORK_DIR}/sample.zip --format=zip a.txt sub
  WORKING_DIRECTORY ${data} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot make the sample archive")
endif()

function(check_example program out)
  run(${program} ${WORK_DIR}/sample.zip ${out})
  foreach(name a.txt sub/b.txt)
    if(NOT RUN_OUTPUT MATCHES "  ${name}\n")
      message(FATAL_ERROR "${program} did not list ${name}:\n${RUN_OUTPUT}")
    endif()
  endforeach()
  foreach(f a.txt sub/b.txt)
    run(${CMAKE_COMMAND} -E compare_files ${data}/${f} ${out}/${f})
  endforeach()
endfunction()

# Through the CMake package.
set(launcher "")
if(CXX_LAUNCHER)
  set(launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${CXX_LAUNCHER})
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/list_and_extract -B ${WORK_DIR}/example
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} ${launcher}
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/example)
check_example(${WORK_DIR}/example/za_list_extract ${WORK_DIR}/out-cmake)

# Through pkg-config.
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
    ${PKG_CONFIG} --cflags --libs zaarchiver)
  separate_arguments(pc_flags UNIX_COMMAND "${RUN_OUTPUT}")
  separate_arguments(extra UNIX_COMMAND "${CXX_FLAGS}")
  # The run path finds shared libraries (BUILD_SHARED_LIBS) in the prefix.
  run(${CXX} -std=c++20 ${extra} ${SOURCE_DIR}/examples/list_and_extract/main.cpp ${pc_flags}
    -Wl,-rpath,${prefix}/${LIBDIR} -o ${WORK_DIR}/za_list_extract_pc)
  check_example(${WORK_DIR}/za_list_extract_pc ${WORK_DIR}/out-pkgconfig)
endif()
