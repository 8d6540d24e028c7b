; The per-user Windows installer of Orvan Shell, for Debian's makensis 3.08.
; installer/build-installer.sh runs it with these defines:
;   VERSION    the program's version, MAJOR.MINOR.PATCH (the project's version)
;   FILES      the distribution folder to install: orvan-shell.exe,
;              WebView2Loader.dll, README.txt and licenses\
;   OUT_FILE   the installer to write
;   PUBLISHER  the publisher's name, as in the programs' version information
;   ICON       the installer's and uninstaller's icon (the program's)
;   SIGN       optional: a command that signs the file named by %1 in place;
;              the uninstaller is signed with it before it is packed, the
;              installer once it is written
;
; It needs no administrator rights: it writes only to the user's own folders
; and to HKEY_CURRENT_USER. Switches: /S (silent), /D=FOLDER (the install
; folder, last on the command line). Exit codes: 0 installed, 1 cancelled,
; 2 refused (an older version over a newer one in silent mode, or the shell
; still running in silent mode).

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
; No file times in the installer: the same files give the same bytes.
SetDateSave off
CRCCheck force
RequestExecutionLevel user
ManifestDPIAware true

!ifndef VERSION | FILES | OUT_FILE | PUBLISHER | ICON
  !error "build-installer.sh defines VERSION, FILES, OUT_FILE, PUBLISHER and ICON"
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include WordFunc.nsh
!include FileFunc.nsh

!define APP_NAME "Orvan Shell"
!define APP_EXE "orvan-shell.exe"
!define UNINSTALLER "Uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\OrvanShell"
!define SHORTCUT "$SMPROGRAMS\${APP_NAME}.lnk"
; The WebView2 runtime's client id, under which its installer records the
; version it installed (per machine or per user).
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD "https://developer.microsoft.com/microsoft-edge/webview2/"
; How long a silent install waits for a running shell to end (half seconds).
!define WAIT_STEPS 120

Name "${APP_NAME}"
Caption "${APP_NAME} ${VERSION} Setup"
UninstallCaption "${APP_NAME} ${VERSION} Uninstall"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP_NAME}"
; An upgrade goes where the installed version is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${APP_NAME} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${APP_NAME} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) ${PUBLISHER}"

!ifdef SIGN
  !uninstfinalize '${SIGN}'
  !finalize '${SIGN}'
!endif

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${APP_EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${APP_NAME}"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The version of the WebView2 runtime this user can use, or "" when none is
; installed ("0.0.0.0" is what an uninstalled runtime leaves behind).
Function WebView2Version
  Push $0
  SetRegView 64
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == "0.0.0.0"
    StrCpy $0 ""
  ${EndIf}
  Exch $0
FunctionEnd

Function .onInit
  SetShellVarContext current
  ; An older version over a newer one: refused when silent, asked about in the window.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $0 != ""
    ${VersionCompare} "${VERSION}" "$0" $1
    ${If} $1 == 2
      ${If} ${Silent}
        SetErrorLevel 2
        Quit
      ${EndIf}
      MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 \
        "${APP_NAME} $0 is installed, which is newer than ${VERSION}.$\r$\n$\r$\nReplace it with the older version ${VERSION}?" \
        IDYES keep_going
      SetErrorLevel 2
      Quit
      keep_going:
    ${EndIf}
  ${EndIf}
  ; The window needs the WebView2 runtime; the program itself shows no dialog
  ; when it is missing, so the user learns it here.
  Call WebView2Version
  Pop $0
  ${If} $0 == ""
  ${AndIfNot} ${Silent}
    MessageBox MB_OK|MB_ICONINFORMATION \
      "${APP_NAME} needs the Microsoft Edge WebView2 Runtime, which is not installed on this PC.$\r$\n$\r$\nInstall the Evergreen WebView2 Runtime from ${WEBVIEW2_DOWNLOAD} before you start ${APP_NAME}. Windows 11 has it already."
  ${EndIf}
FunctionEnd

; Waits until no running program holds orvan-shell.exe at $INSTDIR (the
; shell's own update starts this installer and then ends). Silent: gives up
; after a minute with exit code 2; in the window the user may retry.
!macro WAIT_FOR_SHELL un
Function ${un}WaitForShell
  ${IfNot} ${FileExists} "$INSTDIR\${APP_EXE}"
    Return
  ${EndIf}
  StrCpy $1 0
  ${Do}
    ClearErrors
    ; Opening for writing fails while the program runs.
    FileOpen $0 "$INSTDIR\${APP_EXE}" a
    ${IfNot} ${Errors}
      FileClose $0
      Return
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 >= ${WAIT_STEPS}
      ${If} ${Silent}
        SetErrorLevel 2
        Quit
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "${APP_NAME} is still running from $INSTDIR.$\r$\n$\r$\nClose it, then choose Retry." \
        IDRETRY retry
      SetErrorLevel 1
      Quit
      retry:
      StrCpy $1 0
    ${EndIf}
    Sleep 500
  ${Loop}
FunctionEnd
!macroend
!insertmacro WAIT_FOR_SHELL ""
!insertmacro WAIT_FOR_SHELL "un."

Section "${APP_NAME}" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  Call WaitForShell
  ; An upgrade replaces these files in place; the user's data is elsewhere.
  File "${FILES}\${APP_EXE}"
  File "${FILES}\WebView2Loader.dll"
  File "${FILES}\README.txt"
  RMDir /r "$INSTDIR\licenses"
  SetOutPath "$INSTDIR\licenses"
  File "${FILES}\licenses\*.txt"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${APP_EXE}" "" "$INSTDIR\${APP_EXE}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${APP_EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Removes what the installer put there: the program's files, its shortcut and
; its entry. The folder goes only when nothing else is left in it; the user's
; data (%LOCALAPPDATA%\orvan-shell, %LOCALAPPDATA%\app.orvan.shell) stays.
Section "Uninstall"
  SetShellVarContext current
  Call un.WaitForShell
  Delete "$INSTDIR\${APP_EXE}"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\README.txt"
  RMDir /r "$INSTDIR\licenses"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
