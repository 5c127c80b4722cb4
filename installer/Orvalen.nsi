; Orvalen: an NSIS installer for the title, its launcher Kelvaro.exe and its
; uninstall cleanup Dunmora.exe. An example to copy: change the names and
; keep the rules.
;
; Build (makensis 3), a 32-bit or a 64-bit installer (the programs are
; 32-bit either way):
;   makensis -DVERSION=1.0.0 -DPROGRAMS=bin -DTITLE=Application \
;            -DOUTFILE=Orvalen-setup.exe Orvalen.nsi
;   makensis -DAMD64 ... Orvalen.nsi            (a 64-bit installer)
; PROGRAMS: folder holding Kelvaro.exe and Dunmora.exe; TITLE: folder holding
; the title's Torvane.exe. Silent install: Orvalen-setup.exe /S
; [/USERCODE=code] [/D=folder]; silent removal: Uninstall.exe /S.
;
; The record always goes to the 32-bit registry view (WOW6432Node on 64-bit
; Windows): the shipped programs are 32-bit and read only that view. A
; 64-bit NSIS installer starts in the 64-bit view, hence SetRegView 32 in
; both. (Our own tests run x86_64 builds of the programs, which read the
; 64-bit view; they build this file with -DORVALEN_TEST_RECORD_VIEW_64.
; Never set it for the shipped programs.)

Unicode true
!ifdef AMD64
  Target amd64-unicode
!endif

!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh

!define RECORD_KEY "SOFTWARE\Quillery\Orvalen"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvalen"

Name "Orvalen"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES32\Quillery\Orvalen"
; Writing under HKLM and Program Files needs an administrator.
RequestExecutionLevel admin
VIProductVersion "${VERSION}.0"
VIAddVersionKey ProductName "Orvalen"
VIAddVersionKey ProductVersion "${VERSION}"
VIAddVersionKey FileVersion "${VERSION}"
VIAddVersionKey FileDescription "Orvalen setup"
VIAddVersionKey LegalCopyright "Quillery"

; No "run Orvalen now" on the last page: the installer runs elevated, and a
; title started from it would run elevated too, with the installer's
; environment instead of the user's.
Page directory
Page instfiles
UninstPage instfiles

!ifdef AMD64
; A 64-bit installer's $PROGRAMFILES32 may name the 64-bit folder (it did
; under Wine): the 32-bit programs' folder comes from the environment.
Function .onInit
  ${If} $INSTDIR == "$PROGRAMFILES32\Quillery\Orvalen"
    ReadEnvStr $0 "ProgramFiles(x86)"
    StrCpy $INSTDIR "$0\Quillery\Orvalen"
  ${EndIf}
FunctionEnd
!endif

!macro RecordView
  !ifdef ORVALEN_TEST_RECORD_VIEW_64
    SetRegView 64
  !else
    SetRegView 32
  !endif
!macroend

; Closes a resident launcher before its file is replaced or removed, as a
; user's own close would: WM_CLOSE to its application window, the hidden
; top-level window of class "TApplication" titled "Kelvaro", which the
; launcher answers by ending with status 0. Then waits until the file can
; go: the window is gone before the process has ended. No kill; after 10 s
; the file is left to the usual in-use handling.
!macro CloseLauncher un
  Function ${un}CloseLauncher
    StrCpy $1 0
    ${Do}
      FindWindow $0 "TApplication" "Kelvaro"
      ${IfThen} $0 = 0 ${|} ${ExitDo} ${|}
      SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
      Sleep 100
      IntOp $1 $1 + 1
      ${IfThen} $1 >= 100 ${|} ${ExitDo} ${|}
    ${Loop}
    StrCpy $1 0
    ${DoWhile} ${FileExists} "$INSTDIR\Kelvaro.exe"
      ClearErrors
      Delete "$INSTDIR\Kelvaro.exe"
      ${IfNot} ${Errors}
        ${ExitDo}
      ${EndIf}
      Sleep 100
      IntOp $1 $1 + 1
      ${IfThen} $1 >= 100 ${|} ${ExitDo} ${|}
    ${Loop}
  FunctionEnd
!macroend
!insertmacro CloseLauncher ""
!insertmacro CloseLauncher "un."

Section "Orvalen"
  ; An upgrade installs over the old version: the launcher first, if it runs.
  Call CloseLauncher
  SetOutPath "$INSTDIR"
  File "${PROGRAMS}\Kelvaro.exe"
  File "${PROGRAMS}\Dunmora.exe"
  SetOutPath "$INSTDIR\Application"
  File "${TITLE}\Torvane.exe"

  ; The record: the title's folder, with its final backslash, and the user's
  ; code. Only these two values: the key and any other value in it are not
  ; the installer's, and the uninstaller leaves all of them to Dunmora.exe,
  ; so Uninstall=Disabled spares them as it should.
  ${GetParameters} $0
  ${GetOptions} $0 "/USERCODE=" $1
  ${IfThen} ${Errors} ${|} StrCpy $1 "0000-0000" ${|}
  !insertmacro RecordView
  WriteRegStr HKLM "${RECORD_KEY}" "TorvanePath" "$INSTDIR\Application\"
  WriteRegStr HKLM "${RECORD_KEY}" "User Code" "$1"

  ; The title inherits the launcher's current folder, which for a shortcut
  ; is its "Start in" (the SetOutPath in force): the title's own folder.
  SetShellVarContext all
  SetOutPath "$INSTDIR\Application"
  CreateShortcut "$SMPROGRAMS\Orvalen.lnk" "$INSTDIR\Kelvaro.exe"

  ; The uninstaller's entry is the installer's own, in the view of its bitness.
  SetRegView default
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Orvalen"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
SectionEnd

Section "Uninstall"
  Call un.CloseLauncher
  ; The cleanup from its installed place, while it is still there: it
  ; deletes TorvanePath and User Code unless Uninstall=Disabled, and the
  ; marker always. This uninstaller runs elevated, as the cleanup needs.
  ExecWait '"$INSTDIR\Dunmora.exe"'
  Delete "$INSTDIR\Dunmora.exe"
  Delete "$INSTDIR\Application\Torvane.exe"
  RMDir "$INSTDIR\Application"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Orvalen.lnk"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  RMDir "$INSTDIR\.."
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
