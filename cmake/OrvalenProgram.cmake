# orvalen_program(NAME LOGIC_LIBRARY PICTURE ICON_IMAGES...)
# One of our Windows programs: NAME.cpp (entry) and NAME.rc (form, icon,
# manifest, version) in the calling folder, linked with LOGIC_LIBRARY. Its
# icon is drawn at build time by tools/make_icon.py (PICTURE, images given
# as SIZE:BITS) rather than kept as a binary.
find_package(Python3 COMPONENTS Interpreter REQUIRED)

function(orvalen_program name logic picture)
  set(icon ${CMAKE_CURRENT_BINARY_DIR}/${name}.ico)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/make_icon.py ${picture} ${icon} ${ARGN}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/make_icon.py
    COMMENT "Drawing ${name}.ico"
    VERBATIM)

  add_executable(${name} WIN32 ${name}.cpp ${name}.rc ${icon})
  target_link_libraries(${name} PRIVATE ${logic} platform_quiet_terminate)
  orvalen_warnings(${name})

  # windres only tracks #includes, not the files resources are loaded from.
  set_source_files_properties(${name}.rc PROPERTIES OBJECT_DEPENDS
    "${icon};${CMAKE_CURRENT_SOURCE_DIR}/${name}.manifest;${CMAKE_CURRENT_SOURCE_DIR}/Unit1.form")
  target_include_directories(${name} PRIVATE $<$<COMPILE_LANGUAGE:RC>:${CMAKE_CURRENT_BINARY_DIR}>)
  target_compile_definitions(${name} PRIVATE $<$<COMPILE_LANGUAGE:RC>:
    ORVALEN_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
    ORVALEN_VERSION_MINOR=${PROJECT_VERSION_MINOR}
    ORVALEN_VERSION_PATCH=${PROJECT_VERSION_PATCH}>)
endfunction()
