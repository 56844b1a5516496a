# Dependencies of a cross build. The host's packages are not built for the target: header-only
# cxxopts is taken as its single header, GoogleTest is built from Debian's sources, and the
# toolchain's runtime DLLs are placed beside the executables so that they start as they are.

find_file(QORVEL_CXXOPTS_HEADER cxxopts.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
# Only this header, not the host's whole include folder, goes on the target's include path.
file(COPY ${QORVEL_CXXOPTS_HEADER} DESTINATION ${PROJECT_BINARY_DIR}/cross_include)
add_library(qorvel_cxxopts INTERFACE)
target_include_directories(qorvel_cxxopts SYSTEM INTERFACE ${PROJECT_BINARY_DIR}/cross_include)
add_library(cxxopts::cxxopts ALIAS qorvel_cxxopts)

if(QORVEL_BUILD_TESTS)
  set(QORVEL_GTEST_SOURCES /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Its CMake project defines GTest::gtest and GTest::gtest_main itself.
  add_subdirectory(${QORVEL_GTEST_SOURCES} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

if(WIN32)
  set(QORVEL_RUNTIME_DLLS)
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
      message(FATAL_ERROR "Runtime DLL ${dll} of the toolchain not found")
    endif()
    list(APPEND QORVEL_RUNTIME_DLLS ${path})
  endforeach()
  file(COPY ${QORVEL_RUNTIME_DLLS} DESTINATION ${PROJECT_BINARY_DIR})
  file(COPY ${QORVEL_RUNTIME_DLLS} DESTINATION ${PROJECT_BINARY_DIR}/tests)
  install(FILES ${QORVEL_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
