# The folder a Windows user runs, and a ZIP of it, made with every build: the
# program (without its debugging information), the WebView2 loader beside it,
# the licence texts of what it ships or links in, and a README. A build that
# isn't a release names itself a test build, in the folder's and ZIP's name
# and at the top of the README. A release build's ZIP is the same bytes from
# every build of one commit (cmake/make_zip.py).
if(ORVAN_RELEASE_BUILD)
  set(orvan_dist_default "${CMAKE_BINARY_DIR}/dist")
  set(ORVAN_DIST_NAME "Orvan Shell")
  set(ORVAN_DIST_NOTICE "")
else()
  set(orvan_dist_default "${CMAKE_SOURCE_DIR}/build/windows-dist")
  set(ORVAN_DIST_NAME "Orvan Shell (test build)")
  set(ORVAN_DIST_NOTICE [=[
TEST BUILD - NOT FOR USERS
This program was built for tests, without the release settings: it looks
for releases at @ORVAN_RELEASE_ORIGIN@ and trusts only the key and root
certificates of the build it came from. Give users the publisher's release
build, whose README has no such notice.
]=])
  string(REPLACE "@ORVAN_RELEASE_ORIGIN@" "${ORVAN_RELEASE_ORIGIN}" ORVAN_DIST_NOTICE "${ORVAN_DIST_NOTICE}")
  # configure_file sets the template's line ends, not those inside a value.
  string(APPEND ORVAN_DIST_NOTICE "\n")
  string(REPLACE "\n" "\r\n" ORVAN_DIST_NOTICE "${ORVAN_DIST_NOTICE}")
endif()
set(ORVAN_DIST_DIR "${orvan_dist_default}" CACHE PATH
    "Where the Windows distribution folder and ZIP are made")
# What the tests and the installer take.
set(ORVAN_DIST_FOLDER "${ORVAN_DIST_DIR}/${ORVAN_DIST_NAME}")
set(ORVAN_DIST_ZIP "${ORVAN_DIST_DIR}/${ORVAN_DIST_NAME}.zip")
file(MAKE_DIRECTORY "${ORVAN_DIST_DIR}")  # the ZIP is made from there
find_program(ORVAN_MINGW_STRIP NAMES ${ORVAN_MINGW_TRIPLE}-strip REQUIRED)

# The README, with the line ends Notepad and other Windows editors expect.
set(orvan_dist_readme "${CMAKE_BINARY_DIR}/windows-dist/README.txt")
configure_file("${CMAKE_SOURCE_DIR}/cmake/windows-dist-README.txt.in" "${orvan_dist_readme}"
               @ONLY NEWLINE_STYLE CRLF)

# The licence texts: the shell's own; WebView2's from the restored package;
# nlohmann/json's, the mingw-w64 runtime's (the C runtime and winpthreads) and
# GCC's runtime libraries' (libstdc++ and libgcc), all three linked in, from
# Debian's copyright files; and Mozilla's, for its root list when the program
# trusts that.
set(orvan_dist_licenses
  "${CMAKE_SOURCE_DIR}/LICENSE|Orvan-Shell.txt"
  "${ORVAN_WEBVIEW2_LICENSE}|WebView2.txt"
  "/usr/share/doc/nlohmann-json3-dev/copyright|nlohmann-json.txt"
  "/usr/share/doc/mingw-w64-x86-64-dev/copyright|mingw-w64-runtime.txt"
  "/usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright|gcc-runtime.txt")
file(SHA256 "${ORVAN_ROOTS_PEM}" orvan_roots_digest)
file(SHA256 "${CMAKE_SOURCE_DIR}/certs/mozilla-roots.pem" orvan_mozilla_roots_digest)
if(orvan_roots_digest STREQUAL orvan_mozilla_roots_digest)
  list(APPEND orvan_dist_licenses "/usr/share/doc/ca-certificates/copyright|mozilla-roots.txt")
endif()
set(orvan_license_commands "")
set(orvan_license_inputs "")
set(orvan_license_names "")
foreach(entry IN LISTS orvan_dist_licenses)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 source)
  list(GET parts 1 name)
  if(NOT EXISTS "${source}")
    message(FATAL_ERROR "The licence text ${source} is missing (for the Windows distribution)")
  endif()
  list(APPEND orvan_license_inputs "${source}")
  list(APPEND orvan_license_names "licenses/${name}")
  list(APPEND orvan_license_commands
    COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${ORVAN_DIST_FOLDER}/licenses/${name}")
endforeach()

# The ZIP's entries, in this order, each stamped with the commit's time in a
# release build.
set(orvan_zip_entries orvan-shell.exe WebView2Loader.dll README.txt ${orvan_license_names})
list(TRANSFORM orvan_zip_entries PREPEND "${ORVAN_DIST_NAME}/")
list(JOIN orvan_zip_entries "\n" orvan_zip_list)
set(orvan_zip_list_file "${CMAKE_BINARY_DIR}/windows-dist/zip-entries.txt")
file(CONFIGURE OUTPUT "${orvan_zip_list_file}" CONTENT "${orvan_zip_list}\n")
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# A release build's program is stripped at link time; strip itself would stamp
# the file with the clock.
if(ORVAN_RELEASE_BUILD)
  set(orvan_dist_program COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:orvan-shell>" "${ORVAN_DIST_FOLDER}/orvan-shell.exe")
else()
  set(orvan_dist_program COMMAND ${ORVAN_MINGW_STRIP} --strip-debug -o "${ORVAN_DIST_FOLDER}/orvan-shell.exe" "$<TARGET_FILE:orvan-shell>")
endif()

# A publisher's build signs the program before it is packed (the ZIP and the
# installer then carry the signed one); installer/sign-windows.sh takes the
# certificate from the build's environment.
option(ORVAN_SIGN_WINDOWS "Sign the program, uninstaller and installer (installer/sign-windows.sh)" OFF)
set(orvan_dist_sign "")
if(ORVAN_SIGN_WINDOWS)
  find_program(ORVAN_BASH bash REQUIRED)
  set(orvan_dist_sign COMMAND ${ORVAN_BASH} "${CMAKE_SOURCE_DIR}/installer/sign-windows.sh" "${ORVAN_DIST_FOLDER}/orvan-shell.exe")
endif()

add_custom_command(
  OUTPUT "${ORVAN_DIST_ZIP}"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${ORVAN_DIST_FOLDER}" "${ORVAN_DIST_ZIP}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${ORVAN_DIST_FOLDER}/licenses"
  ${orvan_dist_program}
  ${orvan_dist_sign}
  COMMAND ${CMAKE_COMMAND} -E copy "${ORVAN_WEBVIEW2_LOADER}" "${ORVAN_DIST_FOLDER}/WebView2Loader.dll"
  COMMAND ${CMAKE_COMMAND} -E copy "${orvan_dist_readme}" "${ORVAN_DIST_FOLDER}/README.txt"
  ${orvan_license_commands}
  COMMAND ${Python3_EXECUTABLE} "${CMAKE_SOURCE_DIR}/cmake/make_zip.py" "${ORVAN_DIST_ZIP}" "${ORVAN_DIST_DIR}"
          "${orvan_zip_list_file}" ${ORVAN_SOURCE_DATE_EPOCH}
  WORKING_DIRECTORY "${ORVAN_DIST_DIR}"
  DEPENDS orvan-shell "${ORVAN_WEBVIEW2_LOADER}" "${orvan_dist_readme}" "${orvan_zip_list_file}"
          "${CMAKE_SOURCE_DIR}/cmake/make_zip.py"
          ${orvan_license_inputs}
  COMMENT "Making ${ORVAN_DIST_NAME} and its ZIP in ${ORVAN_DIST_DIR}"
  VERBATIM)
add_custom_target(windows-dist ALL DEPENDS "${ORVAN_DIST_ZIP}")
