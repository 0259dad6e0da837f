# Read by cpack as it makes the packages: sets SOURCE_DATE_EPOCH, which the Debian generator
# stamps on every file, to the date of the sources, so that two builds of one commit give the
# same packages. A date the builder set is kept.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(velloran_date "")
  find_program(velloran_git git)
  if(velloran_git AND EXISTS "${CPACK_VELLORAN_SOURCE_DIR}/.git")
    execute_process(COMMAND "${velloran_git}" -C "${CPACK_VELLORAN_SOURCE_DIR}" log -1 --format=%ct
      OUTPUT_VARIABLE velloran_date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  # A source archive made by `git archive` carries the commit's date in this file.
  if(NOT velloran_date MATCHES "^[0-9]+$"
      AND EXISTS "${CPACK_VELLORAN_SOURCE_DIR}/dist/source-date-epoch")
    file(STRINGS "${CPACK_VELLORAN_SOURCE_DIR}/dist/source-date-epoch" velloran_date LIMIT_COUNT 1)
  endif()
  # Else the date of the changelog's latest entry.
  if(NOT velloran_date MATCHES "^[0-9]+$")
    file(STRINGS "${CPACK_VELLORAN_SOURCE_DIR}/dist/debian/changelog" velloran_trailer
      REGEX "^ -- " LIMIT_COUNT 1)
    string(REGEX REPLACE "^.*>  " "" velloran_when "${velloran_trailer}")
    find_program(velloran_date_program date)
    if(velloran_date_program)
      execute_process(COMMAND "${velloran_date_program}" -d "${velloran_when}" +%s
        OUTPUT_VARIABLE velloran_date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
  endif()
  if(velloran_date MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${velloran_date}")
  endif()
endif()
