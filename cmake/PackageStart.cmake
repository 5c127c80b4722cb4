# Read by cpack as it starts: the archive of an earlier run goes first, so a
# run that fails (a signing error, say) leaves no package behind to be
# taken for its result.
file(REMOVE "${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.zip")
