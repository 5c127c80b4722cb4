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
; the title's Torvane.exe. makensis takes relative PROGRAMS, TITLE and
; OUTFILE paths from this script's folder, not from the current one: give
; absolute paths when building from elsewhere. Keep this file UTF-8 with its
; byte-order mark: makensis on Windows reads a script without one in the
; system's code page, and the French messages would come out garbled.
; Silent install: Orvalen-setup.exe /S [/USERCODE=code] [/D=folder] (without
; /USERCODE an install over an earlier one keeps the code in the record;
; without /D it goes where the earlier one is). It ends with 0, or 3010 when
; a file it replaces is in use: the new file is then moved into place at
; the next restart (nothing restarts by itself), or 2 when the new file
; cannot be written beside it or its move cannot be booked.
; Silent removal: "<folder>\Uninstall.exe" /S copies itself to the
; temporary folder, starts the copy and ends at once with 0, before the
; removal has even begun. A script that waits for the removal and reads
; its status runs it in place instead:
;   "<folder>\Uninstall.exe" /S _?=<folder>
; (the folder unquoted, last on the line). It ends with 0, or 3010 when a
; file in use goes only at the next restart; run in place, it cannot delete
; itself: Uninstall.exe and the folder stay, for the script to delete.
; Per machine only: the record is in HKLM.
;
; The wizard speaks French or English, after the user's display language
; (French for a French one, else English), without asking; so do its own
; messages.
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
!include MUI2.nsh

!define RECORD_KEY "SOFTWARE\Quillery\Orvalen"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvalen"

Name "Orvalen"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES32\Quillery\Orvalen"
; An install over an earlier one goes where that one is (its entry is in
; the view of the installer's bitness, as written below).
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
; Writing under HKLM and Program Files needs an administrator.
RequestExecutionLevel admin
VIProductVersion "${VERSION}.0"
VIAddVersionKey ProductName "Orvalen"
VIAddVersionKey ProductVersion "${VERSION}"
VIAddVersionKey FileVersion "${VERSION}"
VIAddVersionKey FileDescription "Orvalen setup"
VIAddVersionKey LegalCopyright "Quillery"

; A file that cannot be replaced is never skipped quietly (NSIS's default
; in a silent run picks "Ignore" and ends with 0): the product's files go
; through ReplaceFile below, and any other File stops the install.
AllowSkipFiles off

; No "run Orvalen now" on the last page: the installer runs elevated, and a
; title started from it would run elevated too, with the installer's
; environment instead of the user's.
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one for a user whose display language is
; neither. No language question: NSIS takes the user's display language
; when it is one of these (MUI_LANGDLL_DISPLAY would ask).
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "French"

LangString FilesInUse ${LANG_ENGLISH} "Some files of Orvalen are in use. They will be replaced or removed when Windows restarts."
LangString FilesInUse ${LANG_FRENCH} "Certains fichiers d'Orvalen sont en cours d'utilisation. Ils seront remplacés ou supprimés au redémarrage de Windows."
LangString CannotWrite ${LANG_ENGLISH} "Orvalen could not be installed: $0 is in use. Close the program using it, then run the setup again."
LangString CannotWrite ${LANG_FRENCH} "Orvalen n'a pas pu être installé : $0 est en cours d'utilisation. Fermez le programme qui l'utilise, puis relancez l'installation."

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

;- Writes a product's file into $OUTDIR, and when the file there is in use
; (the title running, a launcher that did not end), writes the new one
; beside it as NAME.new and books its move into place for the next restart
; (the reboot flag, status 3010 below). When either fails (NAME.new cannot
; be written, or the booking is refused), the install stops with status 2,
; naming the file. The booking is made here, not by Rename /REBOOTOK:
; NSIS ignores a refused booking and sets the reboot flag all the same.
!macro ReplaceFile SOURCE NAME
  SetOverwrite try
  ClearErrors
  File "/oname=${NAME}" "${SOURCE}"
  ${If} ${Errors}
    ClearErrors
    File "/oname=${NAME}.new" "${SOURCE}"
    ${IfNot} ${Errors}
      ; MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT
      System::Call 'kernel32::MoveFileExW(w "$OUTDIR\${NAME}.new", w "$OUTDIR\${NAME}", i 5) i .r1'
      ${If} $1 = 0
        Delete "$OUTDIR\${NAME}.new"
        SetErrors
      ${Else}
        SetRebootFlag true
      ${EndIf}
    ${EndIf}
    ${If} ${Errors}
      StrCpy $0 "$OUTDIR\${NAME}"
      MessageBox MB_OK|MB_ICONSTOP "$(CannotWrite)" /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
  ${EndIf}
  SetOverwrite on
!macroend

!macro RecordView
  !ifdef ORVALEN_TEST_RECORD_VIEW_64
    SetRegView 64
  !else
    SetRegView 32
  !endif
!macroend

;- Closes a resident launcher before its file is replaced or removed, as
; its user would: a launcher asking for the disc has its prompt closed, as
; by the prompt's title-bar close (that counts as Cancel, and the launcher
; ends: while the prompt is up the launcher ignores any other close); a
; resident one gets WM_CLOSE on its application window, the hidden
; top-level window of class "TApplication" titled "Kelvaro", and ends with
; status 0. Only dialog boxes of the launcher's own process are closed,
; never another program's box of the same caption. Then waits for the
; process to end, not only for the window to go: 10 s in all, and up to 4 s
; more if the launcher hangs (each message waits 2 s at most). An installer
; running as another account (a standard user typed an administrator's
; password) may be refused the process, while its messages still arrive:
; then it asks all the same and waits, as long, for the process id to
; leave the process list (a snapshot needs no rights on the process). No
; kill: a launcher that does not end is left to the file's in-use handling
; below.
!macro CloseLauncher un
  Function ${un}CloseLauncher
    FindWindow $0 "TApplication" "Kelvaro"
    ${IfThen} $0 = 0 ${|} Return ${|}
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i 0 r1)'
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r1) p .r2' ; SYNCHRONIZE
    System::Call 'kernel32::GetTickCount() i .r3'
    ${Do}
      ; The prompt, asked again each round: it may come back between two
      ; looks for the disc.
      StrCpy $4 0
      ${Do}
        FindWindow $4 "#32770" "" 0 $4
        ${IfThen} $4 = 0 ${|} ${ExitDo} ${|}
        System::Call 'user32::GetWindowThreadProcessId(p r4, *i 0 r5)'
        ${If} $5 = $1
          SendMessage $4 ${WM_CLOSE} 0 0 /TIMEOUT=2000
        ${EndIf}
      ${Loop}
      SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=2000
      ${If} $2 P<> 0
        System::Call 'kernel32::WaitForSingleObject(p r2, i 250) i .r6'
        ${IfThen} $6 = 0 ${|} ${ExitDo} ${|} ; WAIT_OBJECT_0: it has ended
      ${Else}
        ; No handle: the process list is where its end shows.
        Call ${un}LauncherGone
        ${IfThen} $6 = 1 ${|} ${ExitDo} ${|}
        Sleep 250
        Call ${un}LauncherGone
        ${IfThen} $6 = 1 ${|} ${ExitDo} ${|}
      ${EndIf}
      System::Call 'kernel32::GetTickCount() i .r7'
      IntOp $7 $7 - $3
      ${IfThen} $7 >= 10000 ${|} ${ExitDo} ${|}
    ${Loop}
    ${If} $2 P<> 0
      System::Call 'kernel32::CloseHandle(p r2)'
    ${EndIf}
  FunctionEnd
  ; $6: 1 once process $1 is no longer in the process list, else 0 (also
  ; when the list cannot be taken: it always holds this installer).
  ; PROCESSENTRY32W starts with dwSize, cntUsage and th32ProcessID; its
  ; size is 556 bytes in a 32-bit process, 568 in a 64-bit one.
  Function ${un}LauncherGone
    StrCpy $6 0
    System::Call 'kernel32::CreateToolhelp32Snapshot(i 2, i 0) p .r8' ; TH32CS_SNAPPROCESS
    System::Alloc 568
    Pop $9
    !if ${NSIS_PTR_SIZE} > 4
      System::Call '*$9(i 568)'
    !else
      System::Call '*$9(i 556)'
    !endif
    System::Call 'kernel32::Process32FirstW(p r8, p r9) i .r5'
    ${If} $5 <> 0
      StrCpy $6 1
      ${Do}
        System::Call '*$9(i, i, i .r7)'
        ${If} $7 = $1
          StrCpy $6 0
          ${ExitDo}
        ${EndIf}
        System::Call 'kernel32::Process32NextW(p r8, p r9) i .r5'
      ${LoopWhile} $5 <> 0
    ${EndIf}
    System::Free $9
    System::Call 'kernel32::CloseHandle(p r8)'
  FunctionEnd
!macroend
!insertmacro CloseLauncher ""
!insertmacro CloseLauncher "un."

;- Takes back the deletions that an earlier removal booked for the next
; restart under $INSTDIR (its files were in use): a reinstall before that
; restart writes the same names, and the restart would delete the fresh
; files. Windows lists the bookings in PendingFileRenameOperations, pairs
; of paths ("\??\" + path) ending with an empty one; a deletion's target is
; empty. The other pairs are written back as they were; a list holding a
; path too long to read whole is left as it is.
!define SESSION_MANAGER "SYSTEM\CurrentControlSet\Control\Session Manager"
!define /math BOOKED_LONGEST ${NSIS_MAX_STRLEN} - 1
Function TakeBackBookedDeletions
  System::Call 'advapi32::RegOpenKeyExW(p -2147483646, w "${SESSION_MANAGER}", i 0, i 3, *p .R0) i .r1' ; HKLM, KEY_QUERY_VALUE|KEY_SET_VALUE
  ${IfThen} $1 <> 0 ${|} Return ${|}
  System::Call 'advapi32::RegQueryValueExW(p R0, w "PendingFileRenameOperations", p 0, *i .r2, p 0, *i .R2) i .r1'
  ${If} $1 = 0
  ${AndIf} $2 = 7 ; REG_MULTI_SZ
    ; Room for a whole string read at the very end, and terminators.
    IntOp $3 ${NSIS_MAX_STRLEN} * 2
    IntOp $3 $3 + $R2
    IntOp $3 $3 + 4
    System::Alloc $3
    Pop $R1
    System::Alloc $3
    Pop $R5
    System::Call 'advapi32::RegQueryValueExW(p R0, w "PendingFileRenameOperations", p 0, p 0, p R1, *i R2 R2) i .r1'
    IntPtrOp $R4 $R1 + $R2
    StrCpy $R3 $R1
    StrCpy $R6 $R5
    StrCpy $9 0 ; pairs taken back
    StrCpy $5 0 ; 1: a path too long to read whole
    StrLen $8 "\??\$INSTDIR\"
    ${DoWhile} $R3 P< $R4
      Call ReadBooked
      StrCpy $R7 $0
      ${IfThen} $R7 == "" ${|} ${ExitDo} ${|}
      Call ReadBooked
      StrCpy $R8 $0
      StrCpy $7 $R7 $8
      ${If} $R8 == ""
      ${AndIf} $7 == "\??\$INSTDIR\"
        IntOp $9 $9 + 1
      ${Else}
        StrCpy $0 $R7
        Call WriteBooked
        StrCpy $0 $R8
        Call WriteBooked
      ${EndIf}
    ${Loop}
    ${If} $1 = 0
    ${AndIf} $9 > 0
    ${AndIf} $5 = 0
      ${If} $R6 P= $R5
        System::Call 'advapi32::RegDeleteValueW(p R0, w "PendingFileRenameOperations")'
      ${Else}
        StrCpy $0 ""
        Call WriteBooked
        IntPtrOp $R2 $R6 - $R5
        System::Call 'advapi32::RegSetValueExW(p R0, w "PendingFileRenameOperations", i 0, i 7, p R5, i R2)'
      ${EndIf}
    ${EndIf}
    System::Free $R1
    System::Free $R5
  ${EndIf}
  System::Call 'advapi32::RegCloseKey(p R0)'
FunctionEnd
; $0: the string at $R3, which then points past it; $5 set to 1 when it
; may have been cut at NSIS's longest string.
Function ReadBooked
  System::Call '*$R3(&w${NSIS_MAX_STRLEN} .r0)'
  StrLen $6 $0
  ${IfThen} $6 >= ${BOOKED_LONGEST} ${|} StrCpy $5 1 ${|}
  IntOp $6 $6 + 1
  IntOp $6 $6 * 2
  IntPtrOp $R3 $R3 + $6
FunctionEnd
; Writes $0 at $R6, which then points past it.
Function WriteBooked
  System::Call 'kernel32::lstrcpyW(p R6, w r0)'
  StrLen $6 $0
  IntOp $6 $6 + 1
  IntOp $6 $6 * 2
  IntPtrOp $R6 $R6 + $6
FunctionEnd

Section "Orvalen"
  ; An upgrade installs over the old version: the launcher first, if it runs.
  Call CloseLauncher
  Call TakeBackBookedDeletions
  SetOutPath "$INSTDIR"
  !insertmacro ReplaceFile "${PROGRAMS}\Kelvaro.exe" "Kelvaro.exe"
  !insertmacro ReplaceFile "${PROGRAMS}\Dunmora.exe" "Dunmora.exe"
  SetOutPath "$INSTDIR\Application"
  !insertmacro ReplaceFile "${TITLE}\Torvane.exe" "Torvane.exe"

  ; The record: the title's folder, with its final backslash, and the user's
  ; code. Only these two values: the key and any other value in it are not
  ; the installer's, and the uninstaller leaves all of them to Dunmora.exe,
  ; so Uninstall=Disabled spares them as it should.
  ; Without /USERCODE, an install over an earlier one keeps the code the
  ; record holds; only a first install writes the placeholder.
  !insertmacro RecordView
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/USERCODE=" $1
  ${If} ${Errors}
    ClearErrors
    ReadRegStr $1 HKLM "${RECORD_KEY}" "User Code"
    ${IfThen} ${Errors} ${|} StrCpy $1 "0000-0000" ${|}
  ${EndIf}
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
  ; Run as written, it returns at once (a copy in the temporary folder does
  ; the removal) and ends with 0 whatever happens; _?= would make it wait,
  ; but would leave Uninstall.exe and the folder behind (see the top).
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Quillery"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Kelvaro.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  ; Done, but a file in use is replaced only at the next restart: say so,
  ; and end with ERROR_SUCCESS_REBOOT_REQUIRED, as Windows Installer does.
  ; Nothing restarts by itself, silent or not.
  ${If} ${RebootFlag}
    MessageBox MB_OK|MB_ICONINFORMATION "$(FilesInUse)" /SD IDOK
    SetErrorLevel 3010
  ${EndIf}
SectionEnd

Section "Uninstall"
  Call un.CloseLauncher
  ; The cleanup from its installed place, while it is still there: it
  ; deletes TorvanePath and User Code unless Uninstall=Disabled, and the
  ; marker always. This uninstaller runs elevated, as the cleanup needs.
  ExecWait '"$INSTDIR\Dunmora.exe"'
  SetShellVarContext all
  Delete "$SMPROGRAMS\Orvalen.lnk"
  ; The product's files. One still in use (the title itself, running; a
  ; launcher that did not end) goes at the next restart, and so does a
  ; replacement an upgrade booked beside it (NAME.new), which would
  ; otherwise be moved into place after the removal.
  Delete /REBOOTOK "$INSTDIR\Kelvaro.exe"
  Delete /REBOOTOK "$INSTDIR\Kelvaro.exe.new"
  Delete /REBOOTOK "$INSTDIR\Dunmora.exe"
  Delete /REBOOTOK "$INSTDIR\Dunmora.exe.new"
  Delete /REBOOTOK "$INSTDIR\Application\Torvane.exe"
  Delete /REBOOTOK "$INSTDIR\Application\Torvane.exe.new"
  ; Run from the temporary folder (as Programs and Features and a plain
  ; /S run it), the uninstaller deletes itself; run in place (_?=), it
  ; cannot, and stays for the caller to delete.
  Delete "$INSTDIR\Uninstall.exe"
  ; The folders go only when empty: the title runs in Application\, so
  ; its saves and any file of the user's stay there, with the folders
  ; that hold them. A folder that still holds a file of ours in use is
  ; booked too, and goes at the restart if nothing else is left in it by
  ; then. (Windows deletes a folder at restart only when it is empty.)
  ${If} ${RebootFlag}
    RMDir /REBOOTOK "$INSTDIR\Application"
    RMDir /REBOOTOK "$INSTDIR"
  ${Else}
    RMDir "$INSTDIR\Application"
    RMDir "$INSTDIR"
  ${EndIf}
  ; The publisher's folder, only when it is that and empty: never the
  ; parent of a folder the user chose.
  ${GetParent} "$INSTDIR" $0
  ${GetFileName} $0 $1
  ${If} $1 == "Quillery"
    RMDir "$0"
  ${EndIf}
  ; The removal is over even when files wait for the restart: the entry
  ; goes, so Programs and Features no longer lists what is gone.
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${If} ${RebootFlag}
    MessageBox MB_OK|MB_ICONINFORMATION "$(FilesInUse)" /SD IDOK
    SetErrorLevel 3010
  ${EndIf}
SectionEnd
