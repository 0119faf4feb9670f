# Build identity shown in the banner: revision, compiler, options, builder and host.
execute_process(COMMAND git rev-parse --short=12 HEAD
                WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                OUTPUT_VARIABLE VELLOQUIN_COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET RESULT_VARIABLE _commit_rc)
if(NOT _commit_rc EQUAL 0 OR VELLOQUIN_COMMIT STREQUAL "")
  set(VELLOQUIN_COMMIT "unknown")
endif()
cmake_host_system_information(RESULT VELLOQUIN_BUILD_HOST QUERY HOSTNAME)
if(DEFINED ENV{USER})
  set(VELLOQUIN_BUILD_USER "$ENV{USER}")
else()
  execute_process(COMMAND id -un OUTPUT_VARIABLE VELLOQUIN_BUILD_USER
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
set(VELLOQUIN_COMPILER "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}")
string(TOUPPER "${CMAKE_BUILD_TYPE}" _bt)
string(STRIP "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_bt}} -std=c++17 -Wall -Wextra ${OpenMP_CXX_FLAGS}" VELLOQUIN_OPTIONS)
if(VELLOQUIN_SANITIZE)
  string(APPEND VELLOQUIN_OPTIONS " -fsanitize=address,undefined")
endif()
set(VELLOQUIN_BUILDINFO_SOURCE ${CMAKE_BINARY_DIR}/generated/BuildInfo.cpp)
configure_file(${CMAKE_SOURCE_DIR}/cmake/BuildInfo.cpp.in ${VELLOQUIN_BUILDINFO_SOURCE} @ONLY)
