# CPack post-build step: rewrites each archive CPack made so that it
# depends on its contents alone (tools/normalize_zip.py). The time given to
# every entry is SOURCE_DATE_EPOCH when set, else the last commit's time,
# else 1980-01-01, the earliest a ZIP can hold.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git -C "${CPACK_ORVALEN_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR epoch STREQUAL "")
    set(epoch 315532800)
  endif()
endif()

foreach(archive IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND "${CPACK_ORVALEN_PYTHON}"
                          "${CPACK_ORVALEN_SOURCE_DIR}/tools/normalize_zip.py" "${archive}" "${epoch}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE "${archive}")
    message(FATAL_ERROR "Could not normalise ${archive}")
  endif()
endforeach()
