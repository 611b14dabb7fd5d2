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
; silently, for the installer and the uninstaller alike. Putting the install folder on the
; PATH (the machine's or the user's, as the mode says) is offered on the components page,
; off by default; /AddToPath turns it on, for a silent install too. The uninstaller takes
; the folder off that PATH again.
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
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include WinMessages.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The PATH of the install mode: the machine's or the user's environment.
!define MACHINE_ENVIRONMENT "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!define USER_ENVIRONMENT "Environment"

; EDIT_PATH_IN ROOT KEY: adds (+) or takes off (-) $INSTDIR on the PATH under ROOT\KEY, as
; $R9 says. NSIS strings hold NSIS_MAX_STRLEN characters: a PATH that long, or one that
; cannot be read, is left as it is, so that it is never written back cut short.
!macro EDIT_PATH_IN ROOT KEY
  ClearErrors
  ReadRegStr $R0 ${ROOT} "${KEY}" "Path"
  ${If} ${Errors}
    ; Absent, or too long to read: only an absent PATH may be made.
    StrCpy $R2 0
    ${Do}
      EnumRegValue $R3 ${ROOT} "${KEY}" $R2
      ${IfThen} $R3 == "" ${|} ${ExitDo} ${|}
      ${If} $R3 == "Path"
        DetailPrint "The PATH could not be read; it is left as it is."
        Return
      ${EndIf}
      IntOp $R2 $R2 + 1
    ${Loop}
    StrCpy $R0 ""
  ${EndIf}
  StrLen $R2 $R0
  StrLen $R3 $INSTDIR
  IntOp $R2 $R2 + $R3
  ${If} $R2 >= ${NSIS_MAX_STRLEN}
    DetailPrint "The PATH is too long to change here: $INSTDIR is not added or taken off."
    Return
  ${EndIf}
  ${If} $R9 == "+"
    ${If} $R0 == ""
      StrCpy $R1 $INSTDIR
    ${Else}
      ${WordAdd} $R0 ";" "+$INSTDIR" $R1
    ${EndIf}
  ${Else}
    ${WordAdd} $R0 ";" "-$INSTDIR" $R1
  ${EndIf}
  ${If} $R1 == ""
    ; Nothing else was on it: the PATH this install made goes again.
    DeleteRegValue ${ROOT} "${KEY}" "Path"
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  ${ElseIf} $R1 != $R0
    WriteRegExpandStr ${ROOT} "${KEY}" "Path" $R1
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  ${EndIf}
!macroend

!macro EDIT_PATH_FUNCTION UN
Function ${UN}EditPath
  ${If} $MultiUser.InstallMode == "AllUsers"
    !insertmacro EDIT_PATH_IN HKLM "${MACHINE_ENVIRONMENT}"
  ${Else}
    !insertmacro EDIT_PATH_IN HKCU "${USER_ENVIRONMENT}"
  ${EndIf}
FunctionEnd
!macroend
!insertmacro EDIT_PATH_FUNCTION ""
!insertmacro EDIT_PATH_FUNCTION "un."

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "${DISPLAY_NAME}" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}\QuorvaneControlFile_Setup.exe"
  File "${STAGE}\quorvane-controlfile.exe"
  File "${STAGE}\README.txt"
  File "${STAGE}\CHANGELOG.txt"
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

Section /o "Put quorvane-controlfile.exe on the PATH" SecPath
  StrCpy $R9 "+"
  Call EditPath
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "The dialog, the command-line tool and their texts."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} \
    "Lets a command prompt run quorvane-controlfile from any folder: the install folder goes on the PATH of all users or of the current user, as installed."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Section "Uninstall"
  ; Taken off the PATH whether or not this install put it there: nothing else belongs there.
  StrCpy $R9 "-"
  Call un.EditPath
  Delete "$SMPROGRAMS\${DISPLAY_NAME}.lnk"
  Delete "$INSTDIR\QuorvaneControlFile_Setup.exe"
  Delete "$INSTDIR\quorvane-controlfile.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\CHANGELOG.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\NOTICE.txt"
  Delete "$INSTDIR\QuorvaneControlFile_Setup.txt"
  Delete "$INSTDIR\quorvane-controlfile.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd

; After the sections, whose indexes it uses.
Function .onInit
  !insertmacro MULTIUSER_INIT
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/AddToPath" $R1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecPath} ${SF_SELECTED}
  ${EndIf}
FunctionEnd
