# Installs a build into a fresh prefix, builds the outside host of tests/install against the
# installed package alone, installs the host into the prefix and runs it and the installed
# program; then moves the prefix and does it again, finding the package at its new place.
# ELF files installed must carry no absolute RUNPATH.
# Run as: cmake -DBUILD_DIR=<build> -DHOST_SOURCE=<tests/install> -DWORK_DIR=<scratch>
#   -DGENERATOR=<gen> [-DCXX_COMPILER=<c++>] [-DTOOLCHAIN_FILE=<file>] [-DEMULATOR=<wine>]
#   [-DHOST_FLAGS=<compile and link flags>] -P checkInstall.cmake

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${ARGN}\n${out}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

# The host built against the package found under prefix and installed into it.
function(build_host prefix hostbuild)
  file(GLOB_RECURSE config "${prefix}/*/qorvelConfig.cmake")
  if(NOT config)
    message(FATAL_ERROR "No qorvelConfig.cmake under ${prefix}")
  endif()
  get_filename_component(config_dir "${config}" DIRECTORY)
  set(args -S "${HOST_SOURCE}" -B "${hostbuild}" -G "${GENERATOR}" -DCMAKE_BUILD_TYPE=Release
      "-DCMAKE_INSTALL_PREFIX=${prefix}")
  if(TOOLCHAIN_FILE)
    # A cross toolchain re-roots search paths: name the package's folder itself.
    list(APPEND args "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}" "-Dqorvel_DIR=${config_dir}")
  else()
    list(APPEND args "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_PREFIX_PATH=${prefix}"
         -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
  endif()
  if(HOST_FLAGS)
    list(APPEND args "-DCMAKE_CXX_FLAGS=${HOST_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${HOST_FLAGS}")
  endif()
  run("Configuring the host" ${CMAKE_COMMAND} ${args})
  file(STRINGS "${hostbuild}/CMakeCache.txt" found REGEX "^qorvel_DIR:")
  if(NOT found STREQUAL "qorvel_DIR:PATH=${config_dir}")
    message(FATAL_ERROR "The host found the package elsewhere: ${found}, not ${config_dir}")
  endif()
  run("Building the host" ${CMAKE_COMMAND} --build "${hostbuild}")
  run("Installing the host" ${CMAKE_COMMAND} --install "${hostbuild}")
endfunction()

function(run_installed prefix)
  file(GLOB host "${prefix}/bin/qorvel_host*")
  file(GLOB program "${prefix}/bin/qorvel" "${prefix}/bin/qorvel.exe")
  if(NOT host OR NOT program)
    message(FATAL_ERROR "Host or program missing in ${prefix}/bin")
  endif()
  run("The installed host" ${EMULATOR} ${host})
  message(STATUS "${last_output}")
  if(NOT last_output MATCHES "closed sphere")
    message(FATAL_ERROR "The host did not report a closed sphere")
  endif()
  run("The installed program" ${EMULATOR} ${program} -h)
endfunction()

function(check_runpaths prefix)
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${prefix}/bin/*" "${prefix}/lib*/*.so*")
  foreach(f ${files})
    if(IS_SYMLINK "${f}" OR f MATCHES "\\.(exe|dll|cmake)$")
      continue()
    endif()
    file(READ_ELF "${f}" RUNPATH runpath RPATH rpath CAPTURE_ERROR err)
    if(err)
      continue() # not an ELF file
    endif()
    string(REPLACE ":" ";" entries "${runpath}:${rpath}")
    foreach(entry ${entries})
      if(NOT entry MATCHES "^\\$ORIGIN")
        message(FATAL_ERROR "${f} has the search path '${entry}', which does not move with the prefix")
      endif()
    endforeach()
  endforeach()
endfunction()

foreach(v BUILD_DIR HOST_SOURCE WORK_DIR GENERATOR)
  if(NOT ${v})
    message(FATAL_ERROR "${v} not given")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
set(moved "${WORK_DIR}/moved")

run("Installing" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
if(NOT EXISTS "${prefix}/include/qorvel/qorvel_api.h")
  message(FATAL_ERROR "qorvel_api.h not installed")
endif()
build_host("${prefix}" "${WORK_DIR}/host")
check_runpaths("${prefix}")
run_installed("${prefix}")

file(RENAME "${prefix}" "${moved}")
run_installed("${moved}")
build_host("${moved}" "${WORK_DIR}/host-moved")
run_installed("${moved}")
file(REMOVE_RECURSE "${WORK_DIR}")
