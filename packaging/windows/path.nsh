; Adding a folder to a PATH value in the registry, and taking it out again, without ever harming
; the rest of the value.
;
; An NSIS string holds NSIS_MAX_STRLEN - 1 characters (1023 in Debian's build), and ReadRegStr
; gives an empty string for a longer value: a script that appends to what it read would wipe
; the user's PATH. So the value's size and type are asked first, the value is read only when it
; fits whole, and it is written back only when the new value fits too. Otherwise it is left as
; it is and the caller tells the user.
;
;   !insertmacro KOLT2_PATH_FUNCTIONS ""     (and "un." for the uninstaller, which only removes)
;   !insertmacro Kolt2PathAdd ROOT SUBKEY ENTRY RESULT
;     RESULT: added | present | too-long | unreadable | error
;   !insertmacro Kolt2PathRemove ROOT SUBKEY ENTRY RESULT
;     RESULT: removed | absent | too-long | unreadable | error
;
; ROOT is ${KOLT2_HKLM} or ${KOLT2_HKCU}; SUBKEY holds the value "Path" (the system's is
; ${KOLT2_ENVIRONMENT_KEY} under HKLM). Adding leaves the value alone when an entry already names
; the folder (letter case, quotes, a trailing backslash and %VARIABLES% aside). Removing takes
; out the last entry written exactly as ENTRY, and keeps every other byte: what adding appended
; is what removing takes away, so an add and a remove give back the value as it was.
;
; Registers are left alone; the functions work in the variables below.
; The System calls take outputs as "*i .r0": an input before the output ("*i 0 .r0") leaves
; the register as it was, so each call's result register starts at -1, which reads as a failure.

!include LogicLib.nsh

; Predefined keys as the sign-extended handles the system expects from a 64-bit program too.
!define KOLT2_HKCU -2147483647
!define KOLT2_HKLM -2147483646
!define KOLT2_ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

!define /ifndef KOLT2_REG_SZ 1
!define /ifndef KOLT2_REG_EXPAND_SZ 2
!define /ifndef KOLT2_ERROR_FILE_NOT_FOUND 2
!define /ifndef KOLT2_KEY_QUERY_SET_VALUE 3

Var Kolt2PathRoot
Var Kolt2PathSubkey
Var Kolt2PathEntry
Var Kolt2PathResult
Var Kolt2PathKey
Var Kolt2PathType
Var Kolt2PathValue
Var Kolt2PathNew
Var Kolt2PathPiece
Var Kolt2PathIndex
Var Kolt2PathStart
Var Kolt2PathLength
Var Kolt2PathChar
Var Kolt2PathWanted
Var Kolt2PathFound
Var Kolt2PathCount
Var Kolt2PathScratch
Var Kolt2PathBuffer

!macro Kolt2PathAdd ROOT SUBKEY ENTRY RESULT
  StrCpy $Kolt2PathRoot "${ROOT}"
  StrCpy $Kolt2PathSubkey "${SUBKEY}"
  StrCpy $Kolt2PathEntry "${ENTRY}"
  !ifdef __UNINSTALL__
    Call un.Kolt2PathAdd
  !else
    Call Kolt2PathAdd
  !endif
  StrCpy ${RESULT} $Kolt2PathResult
!macroend

!macro Kolt2PathRemove ROOT SUBKEY ENTRY RESULT
  StrCpy $Kolt2PathRoot "${ROOT}"
  StrCpy $Kolt2PathSubkey "${SUBKEY}"
  StrCpy $Kolt2PathEntry "${ENTRY}"
  !ifdef __UNINSTALL__
    Call un.Kolt2PathRemove
  !else
    Call Kolt2PathRemove
  !endif
  StrCpy ${RESULT} $Kolt2PathResult
!macroend

!macro KOLT2_PATH_FUNCTIONS UN

; Opens $Kolt2PathSubkey and reads its "Path" into $Kolt2PathValue, with its type in
; $Kolt2PathType. $Kolt2PathResult: ok | missing (no such value) | too-long | unreadable (not a
; string, or a string with a null inside) | error. The key stays open in $Kolt2PathKey (0 when
; it could not be opened). Uses $0 to $2, which the callers save.
Function ${UN}Kolt2PathOpenAndRead
  StrCpy $Kolt2PathKey 0
  StrCpy $Kolt2PathValue ""
  StrCpy $Kolt2PathType ${KOLT2_REG_EXPAND_SZ}
  StrCpy $Kolt2PathResult error
  StrCpy $0 $Kolt2PathSubkey
  StrCpy $2 -1
  System::Call "advapi32::RegOpenKeyExW(p $Kolt2PathRoot, w r0, i 0, \
      i ${KOLT2_KEY_QUERY_SET_VALUE}, *p .r1) i .r2"
  ${If} $2 <> 0
    Return
  ${EndIf}
  StrCpy $Kolt2PathKey $1
  ; The type and the size in bytes, without the data.
  StrCpy $2 -1
  System::Call "advapi32::RegQueryValueExW(p $Kolt2PathKey, w 'Path', p 0, *i .r0, p 0, \
      *i .r1) i .r2"
  ${If} $2 = ${KOLT2_ERROR_FILE_NOT_FOUND}
    StrCpy $Kolt2PathResult missing
    Return
  ${ElseIf} $2 <> 0
    Return
  ${EndIf}
  ${If} $0 <> ${KOLT2_REG_SZ}
  ${AndIf} $0 <> ${KOLT2_REG_EXPAND_SZ}
    StrCpy $Kolt2PathResult unreadable
    Return
  ${EndIf}
  StrCpy $Kolt2PathType $0
  IntOp $2 ${NSIS_MAX_STRLEN} * 2
  ${If} $1 > $2
    StrCpy $Kolt2PathResult too-long
    Return
  ${EndIf}
  ; Room for the largest value an NSIS string holds, and a null after it.
  IntOp $2 $2 + 2
  System::Alloc $2
  Pop $Kolt2PathBuffer
  ${If} $Kolt2PathBuffer P= 0
    Return
  ${EndIf}
  StrCpy $0 $1
  StrCpy $2 -1
  System::Call "advapi32::RegQueryValueExW(p $Kolt2PathKey, w 'Path', p 0, *i .r1, \
      p $Kolt2PathBuffer, *i r0 .r0) i .r2"
  ${If} $2 <> 0
  ${OrIf} $1 <> $Kolt2PathType
    ; It changed between the two questions (grew past the buffer, or changed its type).
    System::Free $Kolt2PathBuffer
    Return
  ${EndIf}
  IntOp $2 $0 % 2
  ${If} $2 <> 0
    System::Free $Kolt2PathBuffer
    StrCpy $Kolt2PathResult unreadable
    Return
  ${EndIf}
  ; A value may lack its terminating null: one is put after what was read, and the length
  ; counts the characters before the value's own null, if it has one.
  IntOp $Kolt2PathLength $0 / 2
  IntPtrOp $1 $Kolt2PathBuffer + $0
  System::Call "*$1(&i2 0)"
  ${If} $Kolt2PathLength > 0
    IntPtrOp $1 $1 - 2
    StrCpy $2 -1
    System::Call "*$1(&i2 .r2)"
    ${If} $2 = 0
      IntOp $Kolt2PathLength $Kolt2PathLength - 1
    ${EndIf}
  ${EndIf}
  ${If} $Kolt2PathLength >= ${NSIS_MAX_STRLEN}
    System::Free $Kolt2PathBuffer
    StrCpy $Kolt2PathResult too-long
    Return
  ${EndIf}
  System::Call "*$Kolt2PathBuffer(&w${NSIS_MAX_STRLEN} .r0)"
  System::Free $Kolt2PathBuffer
  StrLen $1 $0
  ${If} $1 <> $Kolt2PathLength
    StrCpy $Kolt2PathResult unreadable
    Return
  ${EndIf}
  StrCpy $Kolt2PathValue $0
  StrCpy $Kolt2PathResult ok
FunctionEnd

; Writes $Kolt2PathNew as the "Path" of the open key, of type $Kolt2PathType, and closes the
; key. $Kolt2PathResult: error when the write failed, otherwise unchanged.
Function ${UN}Kolt2PathWriteAndClose
  StrCpy $0 $Kolt2PathNew
  StrLen $1 $0
  IntOp $1 $1 + 1
  IntOp $1 $1 * 2
  StrCpy $2 -1
  System::Call "advapi32::RegSetValueExW(p $Kolt2PathKey, w 'Path', i 0, i $Kolt2PathType, \
      w r0, i r1) i .r2"
  ${If} $2 <> 0
    StrCpy $Kolt2PathResult error
  ${EndIf}
  Call ${UN}Kolt2PathClose
FunctionEnd

Function ${UN}Kolt2PathClose
  ${If} $Kolt2PathKey P<> 0
    System::Call "advapi32::RegCloseKey(p $Kolt2PathKey)"
    StrCpy $Kolt2PathKey 0
  ${EndIf}
FunctionEnd

; The uninstaller only removes.
!if "${UN}" == ""
; $Kolt2PathScratch as an entry compares with others: variables expanded, the quotes around it
; and trailing backslashes taken off. (StrCmp ignores letter case.)
Function ${UN}Kolt2PathNormalise
  ExpandEnvStrings $Kolt2PathScratch $Kolt2PathScratch
  StrCpy $0 $Kolt2PathScratch 1
  StrCpy $1 $Kolt2PathScratch "" -1
  StrLen $2 $Kolt2PathScratch
  ${If} $0 == '"'
  ${AndIf} $1 == '"'
  ${AndIf} $2 >= 2
    StrCpy $Kolt2PathScratch $Kolt2PathScratch -1 1
  ${EndIf}
  ${Do}
    StrCpy $1 $Kolt2PathScratch "" -1
    ${IfThen} $1 != "\" ${|} ${ExitDo} ${|}
    StrCpy $Kolt2PathScratch $Kolt2PathScratch -1
  ${Loop}
FunctionEnd
!endif

; The entry of $Kolt2PathValue that starts at $Kolt2PathStart, into $Kolt2PathPiece; moves
; $Kolt2PathStart past it and its ";". $Kolt2PathIndex is -1 once the last entry was taken.
Function ${UN}Kolt2PathNextPiece
  StrCpy $Kolt2PathIndex $Kolt2PathStart
  ${Do}
    ${If} $Kolt2PathIndex >= $Kolt2PathLength
      ${Break}
    ${EndIf}
    StrCpy $Kolt2PathChar $Kolt2PathValue 1 $Kolt2PathIndex
    ${IfThen} $Kolt2PathChar == ";" ${|} ${Break} ${|}
    IntOp $Kolt2PathIndex $Kolt2PathIndex + 1
  ${Loop}
  IntOp $0 $Kolt2PathIndex - $Kolt2PathStart
  StrCpy $Kolt2PathPiece ""
  ${If} $0 > 0
    StrCpy $Kolt2PathPiece $Kolt2PathValue $0 $Kolt2PathStart
  ${EndIf}
  ${If} $Kolt2PathIndex >= $Kolt2PathLength
    StrCpy $Kolt2PathIndex -1
  ${Else}
    IntOp $Kolt2PathStart $Kolt2PathIndex + 1
  ${EndIf}
FunctionEnd

!if "${UN}" == ""
Function ${UN}Kolt2PathAdd
  Push $0
  Push $1
  Push $2
  Call ${UN}Kolt2PathOpenAndRead
  ${If} $Kolt2PathResult == missing
    StrCpy $Kolt2PathNew $Kolt2PathEntry
    StrCpy $Kolt2PathResult added
    Call ${UN}Kolt2PathWriteAndClose
    Goto done
  ${ElseIf} $Kolt2PathResult != ok
    Call ${UN}Kolt2PathClose
    Goto done
  ${EndIf}

  StrCpy $Kolt2PathScratch $Kolt2PathEntry
  Call ${UN}Kolt2PathNormalise
  StrCpy $Kolt2PathWanted $Kolt2PathScratch
  StrCpy $Kolt2PathStart 0
  ${Do}
    Call ${UN}Kolt2PathNextPiece
    StrCpy $Kolt2PathScratch $Kolt2PathPiece
    Call ${UN}Kolt2PathNormalise
    ${If} $Kolt2PathScratch != ""
    ${AndIf} $Kolt2PathScratch == $Kolt2PathWanted
      StrCpy $Kolt2PathResult present
      Call ${UN}Kolt2PathClose
      Goto done
    ${EndIf}
  ${LoopUntil} $Kolt2PathIndex = -1

  ; A value that ends in ";" keeps ending in one, so that removing the entry gives it back.
  StrLen $0 $Kolt2PathEntry
  StrCpy $1 $Kolt2PathValue "" -1
  ${If} $Kolt2PathLength = 0
    StrCpy $Kolt2PathNew $Kolt2PathEntry
  ${ElseIf} $1 == ";"
    IntOp $0 $0 + 1
    StrCpy $Kolt2PathNew "$Kolt2PathValue$Kolt2PathEntry;"
  ${Else}
    IntOp $0 $0 + 1
    StrCpy $Kolt2PathNew "$Kolt2PathValue;$Kolt2PathEntry"
  ${EndIf}
  ; Checked on the lengths, as the string itself would have been cut short.
  IntOp $0 $0 + $Kolt2PathLength
  ${If} $0 >= ${NSIS_MAX_STRLEN}
    StrCpy $Kolt2PathResult too-long
    Call ${UN}Kolt2PathClose
    Goto done
  ${EndIf}
  StrCpy $Kolt2PathResult added
  Call ${UN}Kolt2PathWriteAndClose
done:
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!endif

Function ${UN}Kolt2PathRemove
  Push $0
  Push $1
  Push $2
  Call ${UN}Kolt2PathOpenAndRead
  ${If} $Kolt2PathResult == missing
    StrCpy $Kolt2PathResult absent
    Call ${UN}Kolt2PathClose
    Goto done
  ${ElseIf} $Kolt2PathResult != ok
    Call ${UN}Kolt2PathClose
    Goto done
  ${EndIf}

  ; The number of the last entry written exactly as the one to remove (StrCmpS: letter case
  ; counts), counting from 1.
  StrCpy $Kolt2PathFound 0
  StrCpy $Kolt2PathCount 0
  StrCpy $Kolt2PathStart 0
  ${Do}
    Call ${UN}Kolt2PathNextPiece
    IntOp $Kolt2PathCount $Kolt2PathCount + 1
    ${If} $Kolt2PathPiece S== $Kolt2PathEntry
      StrCpy $Kolt2PathFound $Kolt2PathCount
    ${EndIf}
  ${LoopUntil} $Kolt2PathIndex = -1
  ${If} $Kolt2PathFound = 0
    StrCpy $Kolt2PathResult absent
    Call ${UN}Kolt2PathClose
    Goto done
  ${EndIf}

  ; Every other entry, empty ones too, joined again by ";".
  StrCpy $Kolt2PathNew ""
  StrCpy $1 0
  StrCpy $Kolt2PathCount 0
  StrCpy $Kolt2PathStart 0
  ${Do}
    Call ${UN}Kolt2PathNextPiece
    IntOp $Kolt2PathCount $Kolt2PathCount + 1
    ${If} $Kolt2PathCount <> $Kolt2PathFound
      ${If} $1 = 0
        StrCpy $Kolt2PathNew $Kolt2PathPiece
      ${Else}
        StrCpy $Kolt2PathNew "$Kolt2PathNew;$Kolt2PathPiece"
      ${EndIf}
      StrCpy $1 1
    ${EndIf}
  ${LoopUntil} $Kolt2PathIndex = -1
  StrCpy $Kolt2PathResult removed
  Call ${UN}Kolt2PathWriteAndClose
done:
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

!macroend
