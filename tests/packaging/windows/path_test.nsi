; Runs packaging/windows/path.nsh on the cases under HKCU\Software\KOLT2PathTest: each subkey
; holds "Op" (add or remove), "Entry" and, unless the case is about a missing value, "Path". The
; result goes into its "Result"; installer_test.py set the cases up and checks what became of
; them. Silent: it shows nothing.
;   makensis -DTARGET=amd64-unicode -DPACKAGING=<packaging/windows> -DOUTFILE=<exe> path_test.nsi
Unicode true
Target ${TARGET}
!addincludedir "${PACKAGING}"
!include LogicLib.nsh
!include path.nsh
!insertmacro KOLT2_PATH_FUNCTIONS ""

Name "KOLT2 PATH test"
OutFile "${OUTFILE}"
RequestExecutionLevel user
SilentInstall silent

!define CASES "Software\KOLT2PathTest"
Var Index
Var Case
Var Op
Var Entry
Var Result

Section
  StrCpy $Index 0
  ${Do}
    ClearErrors
    EnumRegKey $Case HKCU "${CASES}" $Index
    ${If} ${Errors}
    ${OrIf} $Case == ""
      ${ExitDo}
    ${EndIf}
    ReadRegStr $Op HKCU "${CASES}\$Case" "Op"
    ReadRegStr $Entry HKCU "${CASES}\$Case" "Entry"
    ${If} $Op == add
      !insertmacro Kolt2PathAdd ${KOLT2_HKCU} "${CASES}\$Case" $Entry $Result
    ${ElseIf} $Op == remove
      !insertmacro Kolt2PathRemove ${KOLT2_HKCU} "${CASES}\$Case" $Entry $Result
    ${Else}
      StrCpy $Result "no such operation: $Op"
    ${EndIf}
    WriteRegStr HKCU "${CASES}\$Case" "Result" $Result
    IntOp $Index $Index + 1
  ${Loop}
SectionEnd
