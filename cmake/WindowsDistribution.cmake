# The folder a Windows user runs, and a ZIP of it, made with every build:
# build/windows-dist/Orvan Shell/ holds the program (without its debugging
# information), the WebView2 loader beside it, the licence texts of what it
# ships or links in, and a README.
set(ORVAN_DIST_DIR "${CMAKE_SOURCE_DIR}/build/windows-dist" CACHE PATH
    "Where the Windows distribution folder and ZIP are made")
set(orvan_dist_folder "${ORVAN_DIST_DIR}/Orvan Shell")
set(orvan_dist_zip "${ORVAN_DIST_DIR}/Orvan Shell.zip")
file(MAKE_DIRECTORY "${ORVAN_DIST_DIR}")  # the ZIP is made from there
find_program(ORVAN_MINGW_STRIP NAMES ${ORVAN_MINGW_TRIPLE}-strip REQUIRED)

# The licence texts: WebView2's from the restored package, nlohmann/json's and
# the mingw-w64 runtime's (winpthreads, linked in) from Debian's copyright files.
set(orvan_dist_licenses
  "${ORVAN_WEBVIEW2_LICENSE}|WebView2.txt"
  "/usr/share/doc/nlohmann-json3-dev/copyright|nlohmann-json.txt"
  "/usr/share/doc/mingw-w64-x86-64-dev/copyright|mingw-w64-runtime.txt")
set(orvan_license_commands "")
set(orvan_license_inputs "")
foreach(entry IN LISTS orvan_dist_licenses)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 source)
  list(GET parts 1 name)
  if(NOT EXISTS "${source}")
    message(FATAL_ERROR "The licence text ${source} is missing (for the Windows distribution)")
  endif()
  list(APPEND orvan_license_inputs "${source}")
  list(APPEND orvan_license_commands
    COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${orvan_dist_folder}/licenses/${name}")
endforeach()

# A publisher's build signs the program before it is packed (the ZIP and the
# installer then carry the signed one); installer/sign-windows.sh takes the
# certificate from the build's environment.
option(ORVAN_SIGN_WINDOWS "Sign the program, uninstaller and installer (installer/sign-windows.sh)" OFF)
set(orvan_dist_sign "")
if(ORVAN_SIGN_WINDOWS)
  find_program(ORVAN_BASH bash REQUIRED)
  set(orvan_dist_sign COMMAND ${ORVAN_BASH} "${CMAKE_SOURCE_DIR}/installer/sign-windows.sh" "${orvan_dist_folder}/orvan-shell.exe")
endif()

add_custom_command(
  OUTPUT "${orvan_dist_zip}"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${orvan_dist_folder}" "${orvan_dist_zip}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${orvan_dist_folder}/licenses"
  COMMAND ${ORVAN_MINGW_STRIP} --strip-debug -o "${orvan_dist_folder}/orvan-shell.exe" "$<TARGET_FILE:orvan-shell>"
  ${orvan_dist_sign}
  COMMAND ${CMAKE_COMMAND} -E copy "${ORVAN_WEBVIEW2_LOADER}" "${orvan_dist_folder}/WebView2Loader.dll"
  COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_SOURCE_DIR}/cmake/windows-dist-README.txt" "${orvan_dist_folder}/README.txt"
  ${orvan_license_commands}
  COMMAND ${CMAKE_COMMAND} -E tar cf "${orvan_dist_zip}" --format=zip "Orvan Shell"
  WORKING_DIRECTORY "${ORVAN_DIST_DIR}"
  DEPENDS orvan-shell "${ORVAN_WEBVIEW2_LOADER}" "${CMAKE_SOURCE_DIR}/cmake/windows-dist-README.txt"
          ${orvan_license_inputs}
  COMMENT "Making build/windows-dist/Orvan Shell and its ZIP"
  VERBATIM)
add_custom_target(windows-dist ALL DEPENDS "${orvan_dist_zip}")
