; Orvalen: an Inno Setup 6 installer for the title, its launcher Kelvaro.exe
; and its uninstall cleanup Dunmora.exe. An example to copy: change the names
; and the AppId to your own, keep the rules.
;
; Build (ISCC, Inno Setup 6.4), a 32-bit or a 64-bit install mode from this
; one script (the programs are 32-bit either way; Setup itself is a 32-bit
; program in both):
;   ISCC /DVERSION=1.0.0 /DPROGRAMS=C:\build\bin /DTITLE=C:\build\Application
;        /OC:\out /FOrvalen-setup Orvalen.iss
;   ISCC /DARCH64 ... Orvalen.iss               (64-bit install mode)
; PROGRAMS: folder holding Kelvaro.exe and Dunmora.exe; TITLE: folder holding
; the title's Torvane.exe. ISCC takes relative paths from this script's
; folder: give absolute ones when building from elsewhere. /O and /F name
; the output folder and file. Build every version of a title in the same
; mode: the uninstall entry of each mode is in its own registry view, and
; Setup finds an earlier version by it. Keep this file UTF-8 with its
; byte-order mark: ISCC before 6.3 reads a script without one in the
; system's code page, which garbles any accented text added to it.
;
; Silent install:
;   Orvalen-setup.exe /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /RESTARTEXITCODE=3010
;                     [/USERCODE=code] [/DIR=folder]
; (without /USERCODE an install over an earlier one keeps the code in the
; record; without /DIR it goes where the earlier one is). It ends with 0,
; or 3010 when a file it replaces is in use: the new file is moved into
; place at the next restart (restartreplace); or 8 when a removal booked
; the deletion of one of its files for a restart that has not come yet:
; Setup then says so in the user's language and writes nothing (restart,
; then run it again). Silent removal:
;   "{app}\unins000.exe" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART
; The uninstaller copies itself to the temporary folder (_unins.tmp, in a
; folder of its own), starts the copy, and ends with its status once the
; removal proper is done: 0, also when a file in use is only deleted at
; the next restart (uninsrestartdelete). The copy then still deletes
; unins000.exe by its name and the folders it emptied, and ends: before a
; reinstall, wait (bounded) until no process runs _unins.tmp from the
; temporary folder, or the copy may delete the new unins000.exe. Keep
; /NORESTART on both lines: without it a very silent Setup or uninstaller
; that needs a restart restarts Windows at once, without asking. Per
; machine only: the record is in HKLM.

#ifndef VERSION
  #error Give the version: ISCC /DVERSION=1.0.0 /DPROGRAMS=... /DTITLE=... Orvalen.iss
#endif
#ifndef PROGRAMS
  #error Give the programs' folder: /DPROGRAMS=folder
#endif
#ifndef TITLE
  #error Give the title's folder: /DTITLE=folder
#endif

#define RecordKey "SOFTWARE\Quillery\Orvalen"

[Setup]
; One AppId for every version: an install of another version appends to the
; same uninstall log and replaces the earlier one in place.
AppId={{9D593B03-2610-4FAB-BE5F-A7CD76DE47BB}
AppName=Orvalen
AppVersion={#VERSION}
AppPublisher=Quillery
VersionInfoVersion={#VERSION}
VersionInfoDescription=Orvalen setup
; The 32-bit programs go where 32-bit programs go, in both modes ({autopf}
; would be the 64-bit Program Files in 64-bit mode).
DefaultDirName={commonpf32}\Quillery\Orvalen
; The shortcut has a fixed name: no Start menu folder to choose.
DisableProgramGroupPage=yes
; Writing under HKLM and Program Files needs an administrator.
PrivilegesRequired=admin
UninstallDisplayIcon={app}\Kelvaro.exe
; No Restart Manager: it finds the launcher by its open file and would ask
; the user to close, or silently shut down, a program that has no window to
; close. The [Code] below closes it as its user would.
CloseApplications=no
RestartApplications=no
#ifdef ARCH64
; 64-bit install mode on 64-bit Windows: its own files and registry
; entries in the 64-bit places. The record still goes to the 32-bit view
; (HKLM32, below).
ArchitecturesAllowed=x64compatible
ArchitecturesInstallIn64BitMode=x64compatible
#endif

[Languages]
; The wizard in the user's language, French or English.
Name: "en"; MessagesFile: "compiler:Default.isl"
Name: "fr"; MessagesFile: "compiler:Languages\French.isl"

; The publisher's own files: replaced whatever their version resources say
; (ignoreversion), so that another build of the same version replaces them
; too. One in use (the title running, a launcher that did not end) is
; replaced at the next restart (restartreplace; without it a silent Setup
; stops at the file with an error) and deleted at the next restart by a
; removal (uninsrestartdelete; without it the uninstaller only logs it and
; leaves it for good). The folders go only when empty: a file of the
; user's in Application\ (the title's saves) stays, with its folders.
[Files]
Source: "{#PROGRAMS}\Kelvaro.exe"; DestDir: "{app}"; Flags: ignoreversion restartreplace uninsrestartdelete
Source: "{#PROGRAMS}\Dunmora.exe"; DestDir: "{app}"; Flags: ignoreversion restartreplace uninsrestartdelete
Source: "{#TITLE}\Torvane.exe"; DestDir: "{app}\Application"; Flags: ignoreversion restartreplace uninsrestartdelete

; The record: the title's folder, with its final backslash, and the user's
; code, in the 32-bit view whatever the mode (HKLM32): the shipped programs
; are 32-bit and read only that view; plain HKLM is the 64-bit view in
; 64-bit mode. No uninsdeletevalue or uninsdeletekey flag: the uninstaller
; leaves the values to Dunmora.exe, so Uninstall=Disabled spares them as it
; should, and the key and any other value in it are not the installer's.
[Registry]
Root: HKLM32; Subkey: "{#RecordKey}"; ValueType: string; ValueName: "TorvanePath"; ValueData: "{app}\Application\"
Root: HKLM32; Subkey: "{#RecordKey}"; ValueType: string; ValueName: "User Code"; ValueData: "{code:UserCode}"

; The title inherits the launcher's current folder, which for a shortcut is
; its "Start in": the title's own folder. (Without WorkingDir it would be
; the launcher's folder.)
[Icons]
Name: "{commonprograms}\Orvalen"; Filename: "{app}\Kelvaro.exe"; WorkingDir: "{app}\Application"

; No [Run] entry starting the title ("launch now"): Setup runs elevated, and
; even an entry run as the original user would start it from Setup's
; environment, not the shortcut's.

; The cleanup, as the first step of the removal, while the files are still
; there: it deletes TorvanePath and User Code unless Uninstall=Disabled,
; and the marker always. Hidden, and waited for. Every install of another
; version appends its entries to the same uninstall log: without RunOnceId
; the log holds this entry once per version installed, the removal runs it
; that many times, and the second run takes the values that Disabled
; spared. The uninstaller runs elevated, as the cleanup needs.
[UninstallRun]
Filename: "{app}\Dunmora.exe"; Flags: runhidden waituntilterminated; RunOnceId: "Cleanup"

[Code]
const
  WM_CLOSE = $0010;
  SYNCHRONIZE = $00100000;
  SMTO_ABORTIFHUNG = $0002;
  WAIT_OBJECT_0 = 0;
  TH32CS_SNAPPROCESS = 2;
  LPTR = $0040;
  // PROCESSENTRY32W in a 32-bit process (Setup is one in both modes):
  // dwSize, cntUsage, th32ProcessID first.
  PROCESS_ENTRY_SIZE = 556;
  PROCESS_ENTRY_ID = 8;

function FindWindow(ClassName, WindowName: String): HWND;
  external 'FindWindowW@user32.dll stdcall';
// WindowName 0: any caption.
function FindWindowEx(Parent, After: HWND; ClassName: String; WindowName: Cardinal): HWND;
  external 'FindWindowExW@user32.dll stdcall';
function GetWindowThreadProcessId(Window: HWND; var ProcessId: Cardinal): Cardinal;
  external 'GetWindowThreadProcessId@user32.dll stdcall';
function SendMessageTimeout(Window: HWND; Msg: Cardinal; WParam, LParam: Longint;
  Flags, Timeout: Cardinal; var Answer: Longint): Longint;
  external 'SendMessageTimeoutW@user32.dll stdcall';
function OpenProcess(Access: Cardinal; Inherit: Longint; ProcessId: Cardinal): Longint;
  external 'OpenProcess@kernel32.dll stdcall';
function WaitForSingleObject(Handle: Longint; Milliseconds: Cardinal): Cardinal;
  external 'WaitForSingleObject@kernel32.dll stdcall';
function CloseHandle(Handle: Longint): Longint;
  external 'CloseHandle@kernel32.dll stdcall';
function CreateToolhelp32Snapshot(Flags, ProcessId: Cardinal): Longint;
  external 'CreateToolhelp32Snapshot@kernel32.dll stdcall';
function Process32FirstW(Snapshot, Entry: Longint): Longint;
  external 'Process32FirstW@kernel32.dll stdcall';
function Process32NextW(Snapshot, Entry: Longint): Longint;
  external 'Process32NextW@kernel32.dll stdcall';
function LocalAlloc(Flags, Bytes: Cardinal): Longint;
  external 'LocalAlloc@kernel32.dll stdcall';
function LocalFree(Memory: Longint): Longint;
  external 'LocalFree@kernel32.dll stdcall';
procedure CopyToMemory(Destination: Longint; var Source: Cardinal; Bytes: Cardinal);
  external 'RtlMoveMemory@kernel32.dll stdcall';
procedure CopyFromMemory(var Destination: Cardinal; Source: Longint; Bytes: Cardinal);
  external 'RtlMoveMemory@kernel32.dll stdcall';

// The user's code: /USERCODE=code on the command line; without one, the
// code the record already holds (an upgrade, a reinstall), and only on a
// first install the placeholder.
function UserCode(Param: String): String;
begin
  Result := ExpandConstant('{param:USERCODE|}');
  if Result = '' then
    if not RegQueryStringValue(HKLM32, '{#RecordKey}', 'User Code', Result) then
      Result := '0000-0000';
end;

// Whether process Pid is still in the process list: a snapshot needs no
// rights on the process. A list that cannot be taken counts as holding it
// (it always holds Setup itself): the wait then runs to its bound.
function ProcessListed(Pid: Cardinal): Boolean;
var
  Snapshot, Entry: Longint;
  Size, Id: Cardinal;
  More: Boolean;
begin
  Result := True;
  Snapshot := CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  Entry := LocalAlloc(LPTR, PROCESS_ENTRY_SIZE);
  if Entry <> 0 then begin
    Size := PROCESS_ENTRY_SIZE;
    CopyToMemory(Entry, Size, 4);
    More := Process32FirstW(Snapshot, Entry) <> 0;
    Result := not More;
    while More do begin
      Id := 0;
      CopyFromMemory(Id, Entry + PROCESS_ENTRY_ID, 4);
      if Id = Pid then begin
        Result := True;
        Break;
      end;
      More := Process32NextW(Snapshot, Entry) <> 0;
    end;
    LocalFree(Entry);
  end;
  CloseHandle(Snapshot);
end;

// Closes a resident launcher before its file is replaced or removed, as its
// user would: a launcher asking for the disc has its prompt closed, as by
// the prompt's title-bar close (that counts as Cancel, and the launcher
// ends: while the prompt is up it ignores any other close); a resident one
// gets WM_CLOSE on its application window, the hidden top-level window of
// class "TApplication" titled "Kelvaro", and ends with status 0. Only
// dialog boxes of the launcher's own process are closed, never another
// program's box of the same caption. Then waits for the process to end,
// not only for the window to go: about 10 s in all. Setup running as
// another account (a standard user typed an administrator's password) may
// be refused the process, while its messages still arrive: then it asks
// all the same and waits, as long, for the process id to leave the process
// list. No kill.
procedure CloseLauncher;
var
  Launcher, Box: HWND;
  Pid, BoxPid: Cardinal;
  Process, Answer, Round: Longint;
begin
  Launcher := FindWindow('TApplication', 'Kelvaro');
  if Launcher = 0 then Exit;
  GetWindowThreadProcessId(Launcher, Pid);
  Process := OpenProcess(SYNCHRONIZE, 0, Pid);
  for Round := 1 to 40 do begin
    // The prompt, asked again each round: it may come back between two
    // looks for the disc.
    Box := FindWindowEx(0, 0, '#32770', 0);
    while Box <> 0 do begin
      BoxPid := 0;
      GetWindowThreadProcessId(Box, BoxPid);
      if BoxPid = Pid then
        SendMessageTimeout(Box, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 2000, Answer);
      Box := FindWindowEx(0, Box, '#32770', 0);
    end;
    SendMessageTimeout(Launcher, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 2000, Answer);
    if Process <> 0 then begin
      if WaitForSingleObject(Process, 250) = WAIT_OBJECT_0 then Break;
    end else begin
      // No handle: the process list is where its end shows.
      if not ProcessListed(Pid) then Break;
      Sleep(250);
      if not ProcessListed(Pid) then Break;
    end;
  end;
  if Process <> 0 then CloseHandle(Process);
end;

// Before any file is replaced: an install over an earlier version. (A
// reinstall before the restart that a removal with a file in use asked for
// never gets here: Setup itself finds the deletion booked for one of its
// files, says that a restart must come first, and ends with status 8.)
function PrepareToInstall(var NeedsRestart: Boolean): String;
begin
  CloseLauncher;
  Result := '';
end;

// Before the removal's first step (the cleanup, then the files).
procedure CurUninstallStepChanged(CurUninstallStep: TUninstallStep);
begin
  if CurUninstallStep = usUninstall then CloseLauncher;
end;
