# Installs the desktop program's menu entry and icons, and describes the Debian package that
# `cpack -G DEB` builds from the install tree. Included by the top-level CMakeLists.txt once the
# targets exist; the programs are installed by their own install(TARGETS) rules.

include(GNUInstallDirs)

set(VELLORAN_DIST_DIR "${CMAKE_CURRENT_LIST_DIR}/../dist/linux")
set(VELLORAN_RESOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/../src/shell/resources")

install(FILES "${VELLORAN_DIST_DIR}/velloran.desktop"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" COMPONENT desktop)

foreach(size IN ITEMS 16 32 48 64 128 256)
  install(FILES "${VELLORAN_RESOURCE_DIR}/icons/${size}.png"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
    RENAME velloran.png COMPONENT desktop)
endforeach()
install(FILES "${VELLORAN_RESOURCE_DIR}/velloran.svg"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps" COMPONENT desktop)

# The installed programs keep no compiler identification (.comment), which nothing reads.
if(CMAKE_OBJCOPY)
  foreach(program IN ITEMS velloran velloran-catalogue)
    if(program STREQUAL "velloran")
      set(component desktop)
    else()
      set(component cli)
    endif()
    install(CODE "
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
        RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR \"cannot remove the .comment section of ${program}\")
      endif()
    " COMPONENT ${component})
  endforeach()
endif()

# The manual pages and the changelog, compressed as Debian keeps them (gzip -n: no name or
# time stamp inside, so the same sources give the same bytes).
find_program(VELLORAN_GZIP gzip REQUIRED)
set(VELLORAN_DOCS_DIR "${CMAKE_CURRENT_LIST_DIR}/../docs")
set(VELLORAN_DEBIAN_DIR "${CMAKE_CURRENT_LIST_DIR}/../dist/debian")
set(velloran_compressed)
foreach(source IN ITEMS "${VELLORAN_DOCS_DIR}/man/velloran.1"
    "${VELLORAN_DOCS_DIR}/man/velloran-catalogue.1" "${VELLORAN_DEBIAN_DIR}/changelog")
  get_filename_component(name "${source}" NAME)
  set(output "${CMAKE_BINARY_DIR}/dist/${name}.gz")
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/dist"
    COMMAND "${VELLORAN_GZIP}" -9 -n -c "${source}" > "${output}"
    DEPENDS "${source}" VERBATIM)
  list(APPEND velloran_compressed "${output}")
endforeach()
add_custom_target(velloran_docs ALL DEPENDS ${velloran_compressed})
install(FILES "${CMAKE_BINARY_DIR}/dist/velloran.1.gz"
  DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT desktop)
install(FILES "${CMAKE_BINARY_DIR}/dist/velloran-catalogue.1.gz"
  DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT cli)
# Each package carries the licence and the changelog in its own documentation folder.
install(FILES "${CMAKE_BINARY_DIR}/dist/changelog.gz" "${VELLORAN_DEBIAN_DIR}/copyright"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/velloran" COMPONENT desktop)
install(FILES "${CMAKE_BINARY_DIR}/dist/changelog.gz" "${VELLORAN_DEBIAN_DIR}/copyright"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/velloran-catalogue" COMPONENT cli)

# Shell completion for velloran-catalogue, where bash-completion and zsh look: zsh's
# directory for packages under /usr, its site directory under any other prefix.
set(VELLORAN_COMPLETION_DIR "${CMAKE_CURRENT_LIST_DIR}/../dist/completion")
install(FILES "${VELLORAN_COMPLETION_DIR}/velloran-catalogue.bash"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" RENAME velloran-catalogue
  COMPONENT cli)
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(velloran_zsh_dir \"\${CMAKE_INSTALL_PREFIX}/share/zsh/vendor-completions\")
  else()
    set(velloran_zsh_dir \"\${CMAKE_INSTALL_PREFIX}/share/zsh/site-functions\")
  endif()
  file(INSTALL \"${VELLORAN_COMPLETION_DIR}/_velloran-catalogue\" DESTINATION \"\${velloran_zsh_dir}\")
" COMPONENT cli)

# Two binary packages from the one build: `velloran`, the desktop program, and
# `velloran-catalogue`, the command-line companion, which needs no Qt. Up to 0.1.0 one
# `velloran` package held both, so the companion's files replace that package's.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "velloran")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Velloran project")
set(CPACK_PACKAGE_CONTACT "The Velloran project <velloran@example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://velloran.example.org")
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_COMPONENTS_ALL desktop cli)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CPACK_PACKAGE_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SECTION "devel")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SOURCE "velloran")

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME "velloran")
set(CPACK_COMPONENT_DESKTOP_DESCRIPTION
  "catalogue and browser for the prompts of generator templates
Velloran reads every template file (*.tp*) of a directory and records each
template and each of its prompt points (prompt text, symbol, type and line)
in a catalogue of two SQLite files. This desktop program browses it: the
template files in one list, their prompts in four orders with a locator,
names and symbols copied to the clipboard, and a template's source shown at
a prompt's line.")
# Qt loads its window-system plugin at run time, so no linked library names the package that
# holds it; the fonts stand in for the ones the window definitions name. The command-line
# companion is suggested: the desktop program works without it.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS "fonts-liberation2")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SUGGESTS "velloran-catalogue")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME "velloran-catalogue")
set(CPACK_COMPONENT_CLI_DESCRIPTION
  "command-line catalogue of the prompts of generator templates
velloran-catalogue reads every template file (*.tp*) of a directory and
records each template and each of its prompt points (prompt text, symbol,
type and line) in a catalogue of two SQLite files, the one the Velloran
desktop program browses. It lists, searches, exports, compares and checks
that catalogue, and keeps it current while the templates change, for
scripts and build pipelines. It needs no graphical toolkit.")
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION "devel")
# Up to 0.1.0 the program, its manual page and its completion were files of `velloran`.
set(CPACK_DEBIAN_CLI_PACKAGE_REPLACES "velloran (<< 0.2.0)")
set(CPACK_DEBIAN_CLI_PACKAGE_BREAKS "velloran (<< 0.2.0)")

# dpkg-shlibdeps (in dpkg-dev) works out the libraries' packages from the binaries; without it
# each package names the libraries that its program links.
find_program(VELLORAN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VELLORAN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  string(APPEND CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS
    ", libqt6widgets6, libqt6gui6, libqt6core6, libqt6printsupport6, libsqlite3-0, libicu72")
  set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "libsqlite3-0, libicu72")
endif()

# The packages' time stamps: SOURCE_DATE_EPOCH when the builder sets it, else the last
# commit's date, else the date a source archive carries (dist/source-date-epoch, filled in by
# `git archive`), else the changelog's; worked out when the packages are made, so that two
# builds of one commit give the same bytes.
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/package_date.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/normalise_package.cmake")
set(CPACK_VELLORAN_SOURCE_DIR "${PROJECT_SOURCE_DIR}")

set(CPACK_SOURCE_GENERATOR "TGZ")
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build[^/]*/" "/\\.cache/" "\\.sqlite(-journal)?$")

include(CPack)
