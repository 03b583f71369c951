; The KOLT2 setup for Windows. Built by packaging/windows/CMakeLists.txt:
;   makensis -DVERSION=0.1.0 -DTARGET=x86-unicode -DSTAGE=<folder> -DOUTFILE=<setup.exe>
;            kolt2.nsi
; STAGE holds kolt2.exe, kolt2ctl.exe, LICENSE.txt and README.txt.
; TARGET is x86-unicode for the 32-bit programs we ship, amd64-unicode for the x86_64 build's
; programs, which the tests install under wine64.
;
; It runs on Windows 7 with Service Pack 1 and every later Windows, as the programs do, and refuses
; an older system with a message (silently: exit code 2), installing nothing.
;
; It installs for every user of the machine: the programs into Program Files\KOLT2, a Start-menu
; entry for the window, an uninstaller and its entry in Add/Remove Programs. kolt2ctl's folder
; goes on the system PATH only when asked for (the component "kolt2ctl on the PATH", or /ADDTOPATH
; on the command line): the window needs no PATH, and a change to the system PATH reaches every
; user and program, so it is not made unasked. /S installs silently, with the same choices.

!ifndef VERSION | TARGET | STAGE | OUTFILE
  !error "define VERSION, TARGET, STAGE and OUTFILE"
!endif

Unicode true
Target ${TARGET}
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!include LogicLib.nsh
!include MUI2.nsh
!include FileFunc.nsh
!include WinMessages.nsh
!include WinVer.nsh
!addincludedir "${__FILEDIR__}"
!include path.nsh

!define PRODUCT KOLT2
!define PUBLISHER "KOLT2 developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KOLT2"
!define UNINSTALLER "uninstall.exe"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
!if "${TARGET}" == "amd64-unicode"
  InstallDir "$PROGRAMFILES64\${PRODUCT}"
!else
  InstallDir "$PROGRAMFILES\${PRODUCT}"
!endif
; An install over an earlier one goes to the same folder.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

; Windows shows these in the file's properties. Its version has four numbers.
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER}, MIT License"

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE English

!insertmacro KOLT2_PATH_FUNCTIONS ""
!insertmacro KOLT2_PATH_FUNCTIONS "un."

Var PathResult
Var PathEntry

; Tells running programs (Explorer, and through it what it starts next) that the environment
; changed. Bounded: a program that does not answer does not hold up the setup.
!macro BroadcastEnvironmentChange
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
!macroend

Section "${PRODUCT}" SectionProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}/kolt2.exe"
  File "${STAGE}/kolt2ctl.exe"
  File "${STAGE}/LICENSE.txt"
  File "${STAGE}/README.txt"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  SetShellVarContext all
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\kolt2.exe" "" "$INSTDIR\kolt2.exe" 0 \
      SW_SHOWNORMAL "" "Tune a cutting plotter"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kolt2.exe"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "kolt2ctl on the PATH" SectionPath
SectionEnd

; The PATH, after the files: whether to change it is known once the components are chosen.
; An entry an earlier install added comes out first, so that the PATH holds the folder once if
; the component is chosen, and not at all if it is not (unless the user put it there).
Section "-PATH"
  StrCpy $0 0
  ReadRegStr $PathEntry HKLM "${UNINSTALL_KEY}" "PathEntry"
  ${If} $PathEntry != ""
    !insertmacro Kolt2PathRemove ${KOLT2_HKLM} "${KOLT2_ENVIRONMENT_KEY}" $PathEntry $PathResult
    DetailPrint "PATH: $PathEntry $PathResult"
    ${If} $PathResult == removed
      StrCpy $0 1
    ${ElseIf} $PathResult != absent
      ; Still there, and still ours: the uninstaller tries again.
      Call TellPathLeftAlone
      Goto done
    ${EndIf}
    DeleteRegValue HKLM "${UNINSTALL_KEY}" "PathEntry"
  ${EndIf}
  ${If} ${SectionIsSelected} ${SectionPath}
    !insertmacro Kolt2PathAdd ${KOLT2_HKLM} "${KOLT2_ENVIRONMENT_KEY}" "$INSTDIR" $PathResult
    DetailPrint "PATH: $INSTDIR $PathResult"
    ${If} $PathResult == added
      WriteRegStr HKLM "${UNINSTALL_KEY}" "PathEntry" "$INSTDIR"
      StrCpy $0 1
    ${ElseIf} $PathResult != present
      Call TellPathLeftAlone
    ${EndIf}
  ${EndIf}
done:
  ${If} $0 = 1
    !insertmacro BroadcastEnvironmentChange
  ${EndIf}
SectionEnd

; After a change to the PATH that was not made ($PathResult says why).
Function TellPathLeftAlone
  ${If} $PathResult == too-long
    StrCpy $1 "The system PATH is longer than this setup can change safely"
  ${Else}
    StrCpy $1 "The system PATH could not be changed ($PathResult)"
  ${EndIf}
  StrCpy $1 "$1, so it was left as it is.$\r$\n$\r$\nTo run kolt2ctl from any folder, add this "
  StrCpy $1 "$1folder to the PATH yourself:$\r$\n$INSTDIR"
  DetailPrint "$1"
  MessageBox MB_OK|MB_ICONEXCLAMATION "$1" /SD IDOK
FunctionEnd

; Ends the setup on a Windows older than Windows 7 with Service Pack 1 (NT 6.1 SP1), which the
; programs need: it says why, and installs nothing.
Function RefuseOlderWindows
  ${WinVerGetMajor} $0
  ${WinVerGetMinor} $1
  ${WinVerGetServicePackLevel} $2
  IntOp $0 $0 * 100
  IntOp $0 $0 + $1  ; 601 for Windows 7
  StrCpy $3 ""
  ${If} $0 < 601
    StrCpy $3 "KOLT2 needs Windows 7 with Service Pack 1 or a later Windows, and this Windows is older."
  ${ElseIf} $0 = 601
  ${AndIf} $2 < 1
    StrCpy $3 "KOLT2 needs Service Pack 1 for Windows 7. Install it through Windows Update, then run this setup again."
  ${EndIf}
  ${If} $3 != ""
    MessageBox MB_OK|MB_ICONSTOP "$3$\r$\n$\r$\nNothing was installed." /SD IDOK
    Abort
  ${EndIf}
FunctionEnd

Function .onInit
  Call RefuseOlderWindows
  ; /ADDTOPATH chooses the PATH component, also for a silent install.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/ADDTOPATH" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SectionPath}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ReadRegStr $PathEntry HKLM "${UNINSTALL_KEY}" "PathEntry"
  ${If} $PathEntry != ""
    !insertmacro Kolt2PathRemove ${KOLT2_HKLM} "${KOLT2_ENVIRONMENT_KEY}" $PathEntry $PathResult
    DetailPrint "PATH: $PathEntry $PathResult"
    ${If} $PathResult == removed
      !insertmacro BroadcastEnvironmentChange
    ${ElseIf} $PathResult != absent
      StrCpy $1 "The system PATH could not be changed safely ($PathResult). Remove this "
      StrCpy $1 "$1folder from it yourself:$\r$\n$PathEntry"
      DetailPrint "$1"
      MessageBox MB_OK|MB_ICONEXCLAMATION "$1" /SD IDOK
    ${EndIf}
  ${EndIf}

  SetShellVarContext all
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\kolt2.exe"
  Delete "$INSTDIR\kolt2ctl.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when empty: files the user put there (the maker's CUTUSB.DLL) stay, with the folder.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
