# The release package of the deliverables: `cmake --build --preset win32
# --target package` leaves Orvalen-companions-<version>-win32.zip in the
# build folder, holding both programs, the integrators' read-me
# (PackageReadme.txt.in), the installer examples (installer/, with the
# built custom action CloseLauncher.dll), SIGNATURE.txt and SHA256SUMS.
#
# scripts/sign.sh runs on CPack's staged copies of the programs and of
# installer/CloseLauncher.dll: it signs them when a certificate is
# configured in the environment, says in SIGNATURE.txt whether they are
# signed, and writes the checksums. The build's own files are never
# touched, so they stay reproducible.
#
# CPack's ZIP writer (CMake 3.25) stores each file's access, change and
# modification times and its owner, and follows the staging folder's order:
# a post-build step (PackageNormalize.cmake) rewrites the archive with
# sorted entries, one fixed time and fixed modes.

set(ORVALEN_PACKAGE_NAME "Orvalen-companions-${PROJECT_VERSION}-win32")

# Integrators open it with Notepad, which before Windows 10 wants CRLF.
configure_file(${CMAKE_CURRENT_LIST_DIR}/PackageReadme.txt.in
               ${CMAKE_BINARY_DIR}/package/README.txt @ONLY NEWLINE_STYLE CRLF)

install(TARGETS Kelvaro Dunmora RUNTIME DESTINATION .)
install(FILES ${CMAKE_BINARY_DIR}/package/README.txt DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/installer/Orvalen.wxs ${PROJECT_SOURCE_DIR}/installer/Orvalen.nsi
              ${PROJECT_SOURCE_DIR}/installer/Orvalen.iss
              ${PROJECT_SOURCE_DIR}/installer/build-msi.sh
              ${PROJECT_SOURCE_DIR}/installer/CloseLauncher.cpp
        DESTINATION installer)
install(TARGETS CloseLauncher RUNTIME DESTINATION installer)
install(FILES ${PROJECT_SOURCE_DIR}/installer/disc/autorun.inf
              ${PROJECT_SOURCE_DIR}/installer/disc/master-disc.sh
        DESTINATION installer/disc)
# Last, once the folder holds everything else: the checksums cover it all.
install(CODE "
  execute_process(COMMAND bash [[${PROJECT_SOURCE_DIR}/scripts/sign.sh]]
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\"
                  RESULT_VARIABLE orvalen_sign_status)
  if(NOT orvalen_sign_status EQUAL 0)
    message(FATAL_ERROR \"scripts/sign.sh failed: the package is not made\")
  endif()")

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Orvalen-companions)
set(CPACK_PACKAGE_VENDOR Quillery)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${ORVALEN_PACKAGE_NAME})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackageStart.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageNormalize.cmake)
set(CPACK_ORVALEN_PYTHON ${Python3_EXECUTABLE})
set(CPACK_ORVALEN_SOURCE_DIR ${PROJECT_SOURCE_DIR})
include(CPack)
