# cmake -DNM= -DDLLTOOL= -DDLL= -DIMPORT_LIBRARY= -DOUTPUT= -DDECORATED=0|1 -P MakeDelayLib.cmake
# A delay-import library for DLL with every function the toolchain's import
# library IMPORT_LIBRARY names. DECORATED: 32-bit x86 names (a leading
# underscore, stdcall's @N), imported by their plain names.
execute_process(COMMAND ${NM} ${IMPORT_LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} ${IMPORT_LIBRARY} failed")
endif()
string(REGEX MATCHALL "[ \t]I __imp_[^\r\n]+" imports "${symbols}")
set(names)
foreach(import IN LISTS imports)
  string(REGEX REPLACE "^[ \t]I __imp_" "" name "${import}")
  if(DECORATED)
    string(REGEX REPLACE "^_" "" name "${name}")
  endif()
  list(APPEND names "${name}")
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
if(NOT names)
  message(FATAL_ERROR "${IMPORT_LIBRARY} names no function")
endif()
list(JOIN names "\n" exports)
get_filename_component(dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
set(def ${dir}/${DLL}.def)
file(WRITE ${def} "LIBRARY \"${DLL}.dll\"\nEXPORTS\n${exports}\n")
set(options)
if(DECORATED)
  set(options --kill-at)
endif()
# The same library, byte for byte, from any build folder: dlltool names its
# symbols after the output's path as given, so it is given the bare file
# name; the temporary prefix names the members.
get_filename_component(name ${OUTPUT} NAME)
execute_process(
  COMMAND ${DLLTOOL} --input-def ${DLL}.def --dllname ${DLL}.dll ${options}
          --output-delaylib ${name} --temp-prefix ${DLL}_delay
  WORKING_DIRECTORY ${dir} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${DLLTOOL} failed for ${DLL}")
endif()
