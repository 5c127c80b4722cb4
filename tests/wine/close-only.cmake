# The launcher's close of an installer example alone, in a script of its
# own, with its OpenProcess refused: the close an installer runs when it may
# not open the launcher's process (another account's installer), which Wine
# never shows (it grants any process SYNCHRONIZE on any other). The close's
# text is the example's own; only the process id given to OpenProcess is
# replaced by 0, which OpenProcess refuses.
#
#   cmake -DENGINE=nsis|inno -DSOURCE=Orvalen.nsi|Orvalen.iss -DOUT=script -P close-only.cmake
#
# nsis: the CloseLauncher macro, in a silent installer that only calls it
# (makensis -DOUTFILE=exe [-DAMD64]). inno: the example's [Code] with its
# defines, in a setup that installs nothing; its PrepareToInstall closes.
foreach(var ENGINE SOURCE OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "close-only.cmake: give -D${var}=...")
  endif()
endforeach()
file(READ ${SOURCE} text)

# The call, not a declaration: three arguments, no parentheses inside.
set(call "OpenProcess\\(([^,()]*),([^,()]*),[^,()]*\\)")
macro(refuse_open body pid)
  string(REGEX MATCHALL "${call}" calls "${${body}}")
  list(LENGTH calls count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${SOURCE}: ${count} calls of OpenProcess in the close, one expected")
  endif()
  string(REGEX REPLACE "${call}" "OpenProcess(\\1,\\2, ${pid})" ${body} "${${body}}")
endmacro()

# Sets `var` to the source's text from `marker` on; stops with `what` missing
# when it has none.
macro(text_from marker var what)
  string(FIND "${text}" "${marker}" start)
  if(start LESS 0)
    message(FATAL_ERROR "${SOURCE}: no ${what}")
  endif()
  string(SUBSTRING "${text}" ${start} -1 ${var})
endmacro()

# The source's name only: the script is the same from any clone.
get_filename_component(source_name ${SOURCE} NAME)
set(made "Made from ${source_name} by close-only.cmake: the launcher's close, its OpenProcess refused.")
if(ENGINE STREQUAL "nsis")
  text_from("!macro CloseLauncher un\n" close "!macro CloseLauncher")
  string(FIND "${close}" "!macroend\n" end)
  if(end LESS 0)
    message(FATAL_ERROR "${SOURCE}: the CloseLauncher macro has no end")
  endif()
  math(EXPR end "${end} + 10")
  string(SUBSTRING "${close}" 0 ${end} close)
  refuse_open(close "i 0")
  file(WRITE ${OUT} "; ${made}
Unicode true
!ifdef AMD64
  Target amd64-unicode
!endif
!include LogicLib.nsh
!include WinMessages.nsh
Name \"Orvalen close\"
OutFile \"\${OUTFILE}\"
RequestExecutionLevel user
SilentInstall silent
${close}!insertmacro CloseLauncher \"\"
Section
  Call CloseLauncher
SectionEnd
")
elseif(ENGINE STREQUAL "inno")
  text_from("\n[Code]\n" code "[Code] section")
  refuse_open(code "0")
  string(REGEX MATCHALL "\n#define [^\n]*" defines "${text}")
  list(JOIN defines "" defines)
  file(WRITE ${OUT} "; ${made}
${defines}
[Setup]
AppName=Orvalen close
AppVersion=1
CreateAppDir=no
Uninstallable=no
PrivilegesRequired=lowest
${code}")
else()
  message(FATAL_ERROR "close-only.cmake: ENGINE is nsis or inno")
endif()
