# Two release builds of one commit give the same bytes, wherever their source
# and build folders are: no absolute path, clock or build-machine detail in
# what is built, and the programs stripped.

# SOURCE_DATE_EPOCH is the commit's time unless the caller sets it.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ORVAN_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  if(Git_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
                    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
                    OUTPUT_VARIABLE ORVAN_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE git_result ERROR_QUIET)
    if(NOT git_result EQUAL 0)
      set(ORVAN_SOURCE_DATE_EPOCH "")
    endif()
    # A new commit configures again, so its time is the one built with.
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --path-format=absolute
                            --git-path HEAD --git-path logs/HEAD
                    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
                    OUTPUT_VARIABLE git_files OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REPLACE "\n" ";" git_files "${git_files}")
    foreach(git_file IN LISTS git_files)
      if(EXISTS "${git_file}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_file}")
      endif()
    endforeach()
  endif()
endif()
if(NOT ORVAN_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "A release build takes its time stamp from the commit (git log -1 --format=%ct): "
                      "build from a git checkout, or set SOURCE_DATE_EPOCH")
endif()
# For CMake itself (string(TIMESTAMP)) and whatever configure runs.
set(ENV{SOURCE_DATE_EPOCH} "${ORVAN_SOURCE_DATE_EPOCH}")

# Paths in __FILE__ and assertions relative to the folders; no __DATE__ or __TIME__.
add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}=."
                    "-ffile-prefix-map=${CMAKE_BINARY_DIR}=build"
                    -Werror=date-time)
# Stripped programs: no symbols or debugging sections in what users get.
add_link_options(-s)
# GNU ld stamps a PE file with SOURCE_DATE_EPOCH when it is set, else the clock.
set(CMAKE_CXX_LINKER_LAUNCHER "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=${ORVAN_SOURCE_DATE_EPOCH}")
