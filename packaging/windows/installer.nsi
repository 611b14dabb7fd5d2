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
; off by default; /AddToPath turns it on, for a silent install too. A PATH that NSIS's
; strings (NSIS_MAX_STRLEN characters) cannot hold with the folder is never written back
; cut short: a silent /AddToPath install is refused before anything is installed, and the
; components page's choice is reported; both end with exit status 2. The uninstaller takes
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

; READ_PATH_IN ROOT KEY: reads the PATH under ROOT\KEY into $R0 and says in $R8 whether
; $INSTDIR can be added to it or taken off: "ok", or why not. NSIS strings hold
; NSIS_MAX_STRLEN characters: a PATH that long, or one that cannot be read, must be left as
; it is, so that it is never written back cut short.
!macro READ_PATH_IN ROOT KEY
  StrCpy $R8 "ok"
  ClearErrors
  ReadRegStr $R0 ${ROOT} "${KEY}" "Path"
  ${If} ${Errors}
    ; Absent, or too long to read: only an absent PATH may be made.
    StrCpy $R0 ""
    StrCpy $R2 0
    ${Do}
      EnumRegValue $R3 ${ROOT} "${KEY}" $R2
      ${IfThen} $R3 == "" ${|} ${ExitDo} ${|}
      ${If} $R3 == "Path"
        StrCpy $R8 "it could not be read whole (it may be longer than ${NSIS_MAX_STRLEN} characters)"
        ${ExitDo}
      ${EndIf}
      IntOp $R2 $R2 + 1
    ${Loop}
  ${EndIf}
  StrLen $R2 $R0
  StrLen $R3 $INSTDIR
  IntOp $R2 $R2 + $R3
  ${If} $R8 == "ok"
  ${AndIf} $R2 >= ${NSIS_MAX_STRLEN}
    StrCpy $R8 "with the install folder it would be longer than the ${NSIS_MAX_STRLEN} characters this installer can write"
  ${EndIf}
!macroend

; EDIT_PATH_IN ROOT KEY: adds (+) or takes off (-) $INSTDIR on the PATH under ROOT\KEY, as
; $R9 says, when READ_PATH_IN finds that it may; $R8 says why not otherwise.
!macro EDIT_PATH_IN ROOT KEY
  !insertmacro READ_PATH_IN ${ROOT} "${KEY}"
  ${If} $R8 != "ok"
    DetailPrint "The PATH is left as it is: $R8."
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

; Sets $R8 to "ok" when the PATH of the install mode can take $INSTDIR, else to why not.
Function CheckPathRoom
  ${If} $MultiUser.InstallMode == "AllUsers"
    !insertmacro READ_PATH_IN HKLM "${MACHINE_ENVIRONMENT}"
  ${Else}
    !insertmacro READ_PATH_IN HKCU "${USER_ENVIRONMENT}"
  ${EndIf}
FunctionEnd

; Refuses to go on when the PATH cannot take the install folder: said in a message (in a
; silent install too, on its exit status 2), rather than a PATH silently left as it was.
!macro REFUSE_UNLESS_PATH_HAS_ROOM
  Call CheckPathRoom
  ${If} $R8 != "ok"
    MessageBox MB_OK|MB_ICONSTOP "$INSTDIR cannot be put on the PATH: $R8. Nothing was installed; install without putting it on the PATH, and add the folder to the PATH by hand." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
!macroend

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
  ${If} $R8 != "ok"
    ; Chosen on the components page: the program is installed, and the operator told what
    ; was not done; the exit status says so too.
    MessageBox MB_OK|MB_ICONEXCLAMATION "$INSTDIR was not put on the PATH: $R8. Add it by hand." /SD IDOK
    SetErrorLevel 2
  ${EndIf}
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
    ; A silent install has its folder already: refused before anything is installed.
    ${If} ${Silent}
      !insertmacro REFUSE_UNLESS_PATH_HAS_ROOM
    ${EndIf}
  ${EndIf}
FunctionEnd
