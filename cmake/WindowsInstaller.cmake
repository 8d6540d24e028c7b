# The per-user installer, made beside the ZIP from the same folder:
# build/windows-dist/OrvanShellSetup-VERSION.exe (installer/orvan-shell.nsi,
# Debian's makensis 3.08). With ORVAN_SIGN_WINDOWS (WindowsDistribution.cmake)
# the program, the uninstaller and the installer are signed.
find_program(ORVAN_MAKENSIS makensis)
if(NOT ORVAN_MAKENSIS)
  message(STATUS "No makensis (package nsis): the Windows installer is not built")
  return()
endif()
find_program(ORVAN_BASH bash REQUIRED)

set(ORVAN_INSTALLER "${ORVAN_DIST_DIR}/OrvanShellSetup-${PROJECT_VERSION}.exe")
set(orvan_installer_sign "")
if(ORVAN_SIGN_WINDOWS)
  set(orvan_installer_sign --sign)
endif()
add_custom_command(
  OUTPUT "${ORVAN_INSTALLER}"
  COMMAND ${CMAKE_COMMAND} -E env "ORVAN_MAKENSIS=${ORVAN_MAKENSIS}"
          ${ORVAN_BASH} "${CMAKE_SOURCE_DIR}/installer/build-installer.sh"
          --files "${ORVAN_DIST_FOLDER}" --version "${PROJECT_VERSION}" --publisher "${ORVAN_COMPANY_NAME}"
          --icon "${ORVAN_ICON_FILE}" --out "${ORVAN_INSTALLER}" ${orvan_installer_sign}
  # What the distribution folder is made from, not the ZIP itself: a file
  # that another target's command makes would be made again here, in
  # parallel with it (Makefile generators).
  DEPENDS orvan-shell "${ORVAN_WEBVIEW2_LOADER}" "${orvan_dist_readme}" ${orvan_license_inputs}
          "${CMAKE_SOURCE_DIR}/installer/orvan-shell.nsi"
          "${CMAKE_SOURCE_DIR}/installer/build-installer.sh" "${CMAKE_SOURCE_DIR}/installer/sign-windows.sh"
          "${ORVAN_ICON_FILE}"
  COMMENT "Making build/windows-dist/OrvanShellSetup-${PROJECT_VERSION}.exe"
  VERBATIM)
add_custom_target(windows-installer ALL DEPENDS "${ORVAN_INSTALLER}")
# The folder it packs is the distribution's.
add_dependencies(windows-installer windows-dist)
