; The NSIS installer of the update road's tests: it installs the installed
; probe as the client's program in the per-user folder and takes the switches
; update/command_line.cpp writes for an NSIS installer:
;   /S        silent (NSIS itself)      /P     passive: progress only, no question
;   /UPDATE   an update: no shortcut    /R     start the program after installing
;   /ARGS ... the rest of the line, handed to the program as it is
; makensis gets PROBE (the program to install), OUTFILE and VERSION with -D.
; 64-bit: the Wine the tests run under has no 32-bit side (no wine32).
Target amd64-unicode
!include FileFunc.nsh
!include LogicLib.nsh
!include StrFunc.nsh
${StrStr}

!define PRODUCT "DOD Ivoreze"
!define PROGRAM "dod-ivoreze.exe"
!define REGKEY "Software\Varnholt\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\${PRODUCT}"
RequestExecutionLevel user
SetCompressor /SOLID zlib
ShowInstDetails show

Var Passive
Var Update
Var Restart
Var ProgramArgs

Page directory SkipWhenPassive
Page instfiles

; Splits the parameters at the first /ARGS: before it our switches, after it
; the program's own arguments, already quoted for its command line. The
; switches are read only before it, so an argument like "/R" is never one.
Function .onInit
  ${GetParameters} $0
  ${StrStr} $1 $0 "/ARGS"
  StrLen $2 $0
  StrLen $3 $1
  IntOp $2 $2 - $3
  StrCpy $4 $0 $2
  StrCpy $ProgramArgs $1 "" 6
  ClearErrors
  ${GetOptions} $4 "/P" $5
  ${IfNot} ${Errors}
    StrCpy $Passive 1
    SetAutoClose true
  ${EndIf}
  ClearErrors
  ${GetOptions} $4 "/UPDATE" $5
  ${IfNot} ${Errors}
    StrCpy $Update 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $4 "/R" $5
  ${IfNot} ${Errors}
    StrCpy $Restart 1
  ${EndIf}
FunctionEnd

Function SkipWhenPassive
  ${If} $Passive == 1
    Abort
  ${EndIf}
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  File "/oname=${PROGRAM}" "${PROBE}"
  ; Where this installer ran from and what it installed, for the tests and
  ; for support.
  WriteRegStr HKCU "${REGKEY}" "InstallSource" "$EXEPATH"
  WriteRegStr HKCU "${REGKEY}" "Version" "${VERSION}"
  WriteRegStr HKCU "${REGKEY}" "InstallLocation" "$INSTDIR"
  ${If} $Update != 1
    CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}"
  ${EndIf}
  ${If} $Restart == 1
    Exec '"$INSTDIR\${PROGRAM}" $ProgramArgs'
  ${EndIf}
SectionEnd
