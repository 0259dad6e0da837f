# Run by cpack once it has made the packages: packs each one again with dpkg-deb, whose
# archives hold no trace of the build's umask or clock (each file's mode is normalised to
# 0644, or 0755 when executable, and every time stamp is SOURCE_DATE_EPOCH), so that two builds
# of one commit give the same bytes.
find_program(velloran_dpkg_deb dpkg-deb REQUIRED)
find_program(velloran_chmod chmod REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND "${velloran_dpkg_deb}" --raw-extract "${package}" "${tree}"
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot unpack ${package}")
  endif()
  execute_process(COMMAND "${velloran_chmod}" -R u=rwX,go=rX "${tree}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot set the modes of ${tree}")
  endif()
  execute_process(COMMAND "${velloran_dpkg_deb}" --root-owner-group -Zxz --build "${tree}"
    "${package}" OUTPUT_QUIET RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot pack ${package} again")
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
