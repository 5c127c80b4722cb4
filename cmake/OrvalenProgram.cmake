# orvalen_program(NAME
#                 LOGIC library         the program's Unit1 and what it needs
#                 DESCRIPTION text      the version resource's file description
#                 PICTURE name          what tools/make_icon.py draws
#                 ICON_IMAGES SIZE:BITS...
#                 [COMMON_CONTROLS_6])  its controls in the system's visual style
# One of our Windows programs: NAME.cpp (entry) in the calling folder and its
# Unit1.form, linked with LOGIC. Its resources (form, icon, manifest,
# version) come from the templates in cmake/templates, the same for every
# program, so the two cannot drift apart; the version is the project's.
# The icon is drawn at build time rather than kept as a binary.
find_package(Python3 COMPONENTS Interpreter REQUIRED)

set(ORVALEN_TEMPLATES ${CMAKE_CURRENT_LIST_DIR}/templates)

function(orvalen_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "COMMON_CONTROLS_6" "LOGIC;DESCRIPTION;PICTURE"
                        "ICON_IMAGES")
  set(out ${CMAKE_CURRENT_BINARY_DIR})

  set(icon ${out}/${name}.ico)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/make_icon.py ${arg_PICTURE} ${icon}
            ${arg_ICON_IMAGES}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/make_icon.py
    COMMENT "Drawing ${name}.ico"
    VERBATIM)

  set(ORVALEN_NAME ${name})
  set(ORVALEN_DESCRIPTION ${arg_DESCRIPTION})
  set(ORVALEN_FORM ${CMAKE_CURRENT_SOURCE_DIR}/Unit1.form)
  set(ORVALEN_VERSION4 ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
  set(ORVALEN_DEPENDENCIES "")
  if(arg_COMMON_CONTROLS_6)
    file(READ ${ORVALEN_TEMPLATES}/common-controls-6.manifest.in ORVALEN_DEPENDENCIES)
  endif()
  configure_file(${ORVALEN_TEMPLATES}/program.manifest.in ${out}/${name}.manifest @ONLY)
  configure_file(${ORVALEN_TEMPLATES}/program.rc.in ${out}/${name}.rc @ONLY)

  add_executable(${name} WIN32 ${name}.cpp ${out}/${name}.rc ${icon})
  target_link_libraries(${name} PRIVATE ${arg_LOGIC} platform_quiet_terminate)
  orvalen_warnings(${name})

  # windres only tracks #includes, not the files resources are loaded from.
  set_source_files_properties(${out}/${name}.rc PROPERTIES OBJECT_DEPENDS
    "${icon};${out}/${name}.manifest;${ORVALEN_FORM}")
  target_include_directories(${name} PRIVATE $<$<COMPILE_LANGUAGE:RC>:${out}>)
endfunction()
