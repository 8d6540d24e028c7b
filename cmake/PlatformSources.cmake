# Backends are picked by file name: foo_posix.cpp is built on Linux only,
# foo_windows.cpp on Windows only, and a test of one backend is named
# foo_posix_test.cpp / foo_windows_test.cpp. Every other file is portable.
#
#   orvan_platform_sources(<out-var> [RECURSE] <files or globs>...)
#
# Sets <out-var> to the files given and the files the globs match (into
# subfolders too with RECURSE), less the other platform's.
function(orvan_platform_sources out)
  cmake_parse_arguments(arg "RECURSE" "" "" ${ARGN})
  set(glob GLOB)
  if(arg_RECURSE)
    set(glob GLOB_RECURSE)
  endif()
  set(sources "")
  foreach(item IN LISTS arg_UNPARSED_ARGUMENTS)
    if(item MATCHES "[*?]")
      file(${glob} found CONFIGURE_DEPENDS "${item}")
      list(APPEND sources ${found})
    else()
      list(APPEND sources "${item}")
    endif()
  endforeach()
  if(WIN32)
    set(other_platform posix)
  else()
    set(other_platform windows)
  endif()
  list(FILTER sources EXCLUDE REGEX "_${other_platform}(_test)?\\.cpp$")
  list(SORT sources)
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
