# What the Windows build takes from this (Linux) machine, and the Win32 API level.

# Windows 10 APIs, wide-character (W) entry points, and no min/max macros
# from <windows.h> to clash with the standard library.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE
                        WIN32_LEAN_AND_MEAN NOMINMAX)

# Every Windows program the build or CTest starts runs under Wine in this
# build's own prefix, quietly, and without the .NET and HTML add-ons Wine would
# otherwise offer to download.
set(ORVAN_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "The Wine prefix the test programs run in")
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;WINEPREFIX=${ORVAN_WINEPREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=;${ORVAN_WINE}")

# nlohmann/json is header only and the same on both targets. The host's copy
# is copied apart: putting /usr/include itself on the cross compiler's path
# would mix glibc headers into the Windows build.
set(orvan_json_host_dir "/usr/include/nlohmann" CACHE PATH "The host's nlohmann/json headers")
if(NOT EXISTS "${orvan_json_host_dir}/json.hpp")
  message(FATAL_ERROR "nlohmann/json headers not found in ${orvan_json_host_dir} (package nlohmann-json3-dev)")
endif()
set(orvan_json_include "${CMAKE_BINARY_DIR}/third_party/include")
file(COPY "${orvan_json_host_dir}" DESTINATION "${orvan_json_include}")
add_library(orvan_nlohmann_json INTERFACE)
target_include_directories(orvan_nlohmann_json SYSTEM INTERFACE "${orvan_json_include}")
add_library(nlohmann_json::nlohmann_json ALIAS orvan_nlohmann_json)

# GoogleTest from Debian's sources (libgtest-dev), cross-built with everything
# else rather than fetched.
set(ORVAN_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest sources to cross-build")
function(orvan_add_googletest)
  if(NOT EXISTS "${ORVAN_GTEST_SOURCE}/CMakeLists.txt")
    message(FATAL_ERROR "GoogleTest sources not found in ${ORVAN_GTEST_SOURCE} (package libgtest-dev)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory("${ORVAN_GTEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  # GoogleTest names its targets GTest::... itself, as find_package(GTest) does.
  foreach(name IN ITEMS gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${name})
      add_library(GTest::${name} ALIAS ${name})
    endif()
  endforeach()
endfunction()

# Every program carries the same version information and icon (windres), each
# with its own description. A build that isn't a release says it is a test
# build wherever Explorer shows the file's details.
enable_language(RC)
set(ORVAN_COMPANY_NAME "Orvan" CACHE STRING "The publisher's company name in the programs' resources")
set(ORVAN_LEGAL_COPYRIGHT "Copyright (c) 2026 ${ORVAN_COMPANY_NAME}" CACHE STRING
    "The copyright line in the programs' resources")
set(ORVAN_ICON_FILE "${CMAKE_SOURCE_DIR}/icons/icon.ico")
if(NOT EXISTS "${ORVAN_ICON_FILE}")
  message(FATAL_ERROR "The programs' icon is missing: ${ORVAN_ICON_FILE}")
endif()
if(ORVAN_RELEASE_BUILD)
  set(ORVAN_BUILD_LABEL "")
  set(ORVAN_BUILD_COMMENTS_VALUE "")
else()
  set(ORVAN_BUILD_LABEL " (test build)")
  set(ORVAN_BUILD_COMMENTS_VALUE
      "      VALUE \"Comments\",         \"Test build, not for users: built without the release settings, it talks to ${ORVAN_RELEASE_ORIGIN}\"")
endif()
function(orvan_add_resources target description)
  set(ORVAN_RESOURCE_TARGET "${target}")
  set(ORVAN_RESOURCE_DESCRIPTION "${description}${ORVAN_BUILD_LABEL}")
  set(ORVAN_VERSION_MAJOR "${PROJECT_VERSION_MAJOR}")
  set(ORVAN_VERSION_MINOR "${PROJECT_VERSION_MINOR}")
  set(ORVAN_VERSION_PATCH "${PROJECT_VERSION_PATCH}")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc")
  configure_file("${CMAKE_SOURCE_DIR}/cmake/orvan_resources.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
endfunction()

# The window program's application manifest (DPI awareness, supported Windows
# versions, its assembly version the file version), as a resource like the
# version information.
function(orvan_add_manifest target manifest_template)
  set(ORVAN_ASSEMBLY_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  set(ORVAN_MANIFEST_FILE "${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest")
  configure_file("${manifest_template}" "${ORVAN_MANIFEST_FILE}" @ONLY)
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_manifest.rc")
  configure_file("${CMAKE_SOURCE_DIR}/cmake/orvan_manifest.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
  set_property(SOURCE "${rc}" APPEND PROPERTY OBJECT_DEPENDS "${ORVAN_MANIFEST_FILE}")
endfunction()
