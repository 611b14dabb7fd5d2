; Windows installer of QuorvaneControlFile_Setup.exe and quorvane-controlfile.exe, made by
; packaging/windows/build-windows.sh with makensis (NSIS 3, 64-bit Unicode stubs, like
; the executables it installs). Defines given on makensis's command line:
;   VERSION  the project's version, e.g. 1.0.0.1
;   STAGE    the folder holding the files to install
;   OUTFILE  the installer to write
;   ICON     the icon of the installer and the uninstaller
;   ESTIMATED_KB  the installed size, for the list of installed programs
; Per-machine (Program Files, needs administrator rights) or per-user (the user's
; programs folder): chosen on the first page, or with /AllUsers or /CurrentUser; /S runs
; silently, for the installer and the uninstaller alike.
Target amd64-unicode
SetCompressor /SOLID lzma
; Installed files keep the time they have in STAGE, which the build script fixes.
SetDateSave on

!define PRODUCT "QuorvaneControlFile_Setup"
!define DISPLAY_NAME "Quorvane control file setup"
!define PUBLISHER "The Quorvane control file tool authors"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Name "${DISPLAY_NAME} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${DISPLAY_NAME} ${VERSION}"
VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${DISPLAY_NAME}"
VIAddVersionKey /LANG=1033 "FileDescription" "${DISPLAY_NAME} installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER}, MIT License"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "Quorvane control file setup"
!include MultiUser.nsh
!include MUI2.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  !insertmacro MULTIUSER_INIT
FunctionEnd

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  File "${STAGE}\QuorvaneControlFile_Setup.exe"
  File "${STAGE}\quorvane-controlfile.exe"
  File "${STAGE}\README.txt"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\NOTICE.txt"
  File "${STAGE}\QuorvaneControlFile_Setup.txt"
  File "${STAGE}\quorvane-controlfile.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The dialog works on the control files of the folder it starts in: the shortcut starts
  ; it in Documents (the shared one for a per-machine install).
  SetOutPath "$DOCUMENTS"
  CreateShortCut "$SMPROGRAMS\${DISPLAY_NAME}.lnk" "$INSTDIR\QuorvaneControlFile_Setup.exe"

  ; The entry in the list of installed programs, under HKLM or HKCU as the mode says; the
  ; uninstaller is told the same mode.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${DISPLAY_NAME}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\QuorvaneControlFile_Setup.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" \
    '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" \
    '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" ${ESTIMATED_KB}
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${DISPLAY_NAME}.lnk"
  Delete "$INSTDIR\QuorvaneControlFile_Setup.exe"
  Delete "$INSTDIR\quorvane-controlfile.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\NOTICE.txt"
  Delete "$INSTDIR\QuorvaneControlFile_Setup.txt"
  Delete "$INSTDIR\quorvane-controlfile.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
