# orvalen_delay_load(TARGET DLL...)
# Links TARGET so that each of Windows' DLLs named (user32, gdi32, ...) is
# loaded on its first call rather than before the entry point: the
# launcher then starts the title's program with kernel32 and the C run-time
# alone loaded. No source change: delay-import libraries, built with
# dlltool from the toolchain's own import libraries, stand in for them for
# this target only (its link looks in their folder first), and the helper
# they call (__delayLoadHelper2) comes with the MinGW run-time. A DLL or
# function that cannot be found ends the program quietly with status 0
# (platform/win32/DelayLoadFailure.cpp) instead of with a crash.
set(ORVALEN_DELAY_LOAD_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/MakeDelayLib.cmake)

function(orvalen_delay_load target)
  get_filename_component(compiler_dir ${CMAKE_C_COMPILER} DIRECTORY)
  string(REGEX REPLACE "gcc(-[a-z0-9]+)?$" "" prefix ${CMAKE_C_COMPILER})
  get_filename_component(prefix ${prefix} NAME)
  find_program(ORVALEN_DLLTOOL NAMES ${prefix}dlltool HINTS ${compiler_dir} REQUIRED)

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_delayload)
  set(libraries)
  foreach(dll IN LISTS ARGN)
    execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=lib${dll}.a
                    OUTPUT_VARIABLE import_library OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${import_library}" OR NOT EXISTS "${import_library}")
      message(FATAL_ERROR "No import library lib${dll}.a for ${CMAKE_C_COMPILER}")
    endif()
    set(library ${dir}/lib${dll}.a)
    add_custom_command(
      OUTPUT ${library}
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DDLLTOOL=${ORVALEN_DLLTOOL} -DDLL=${dll}
              -DIMPORT_LIBRARY=${import_library} -DOUTPUT=${library}
              -DDECORATED=$<STREQUAL:${CMAKE_SYSTEM_PROCESSOR},i686>
              -P ${ORVALEN_DELAY_LOAD_SCRIPT}
      DEPENDS ${import_library} ${ORVALEN_DELAY_LOAD_SCRIPT}
      COMMENT "Delay-import library for ${dll}.dll"
      VERBATIM)
    list(APPEND libraries ${library})
  endforeach()
  add_custom_target(${target}_delayload DEPENDS ${libraries})
  target_link_libraries(${target} PRIVATE platform_delay_load_failure)
  add_dependencies(${target} ${target}_delayload)
  # -L before the toolchain's folders: every -l<dll> of this link, the
  # compiler's default ones included, finds the delay-import library. The
  # folder is named relative to where the link runs: the linker orders the
  # import sections by their library's path, and a build folder's own path
  # would make the program differ from one build folder to another.
  if(CMAKE_GENERATOR MATCHES "Ninja")
    file(RELATIVE_PATH relative ${CMAKE_BINARY_DIR} ${dir})
  else()
    file(RELATIVE_PATH relative ${CMAKE_CURRENT_BINARY_DIR} ${dir})
  endif()
  target_link_options(${target} PRIVATE -L${relative})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${libraries})
endfunction()
