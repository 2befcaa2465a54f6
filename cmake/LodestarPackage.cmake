# What an installed Lodestar brings besides its programs (manual pages, AppStream
# metainfo, PNG icons, Debian copyright and changelog), and the Debian package that
# `make deb` builds from the install rules with CPack.

set(LODESTAR_HOMEPAGE "https://example.org/lodestar" CACHE STRING
  "Home page named by the package and its AppStream metainfo")
# AppStream wants a screenshot as an http(s) URL: where docs/lodestar.png is published.
set(LODESTAR_SCREENSHOT_URL "${LODESTAR_HOMEPAGE}/docs/lodestar.png" CACHE STRING
  "URL of docs/lodestar.png for the AppStream metainfo")
# The desktop's name for the program (reverse DNS, as AppStream wants): the desktop entry
# and the metainfo are installed under it, and the window reports it to the desktop.
set(LODESTAR_APP_ID "org.example.lodestar" CACHE STRING "Application id of the desktop entry and metainfo")
target_compile_definitions(lodestar PRIVATE LODESTAR_APP_ID="${LODESTAR_APP_ID}")
set(LODESTAR_MAINTAINER "Lodestar developers <lodestar@example.org>" CACHE STRING
  "Maintainer of the Debian package")

set(CPACK_PACKAGE_CONTACT "${LODESTAR_MAINTAINER}")
# The manual names the folder of the default rules (make deb configures the prefix /usr).
set(LODESTAR_LIBEXEC "${CMAKE_INSTALL_FULL_LIBEXECDIR}/lodestar")
set(LODESTAR_PACKAGE_DIR ${PROJECT_BINARY_DIR}/package)

# Text files with the version and the addresses filled in; manual pages and the changelog
# compressed without a time stamp, as Debian wants them.
find_program(LODESTAR_GZIP gzip REQUIRED)
set(LODESTAR_PACKAGE_FILES)
foreach(page lodestar.1 lodestar-dump.1 changelog)
  configure_file(packaging/${page} ${LODESTAR_PACKAGE_DIR}/${page} @ONLY)
  add_custom_command(OUTPUT ${LODESTAR_PACKAGE_DIR}/${page}.gz
    COMMAND ${LODESTAR_GZIP} -9nf -k ${LODESTAR_PACKAGE_DIR}/${page}
    DEPENDS ${LODESTAR_PACKAGE_DIR}/${page} VERBATIM)
  list(APPEND LODESTAR_PACKAGE_FILES ${LODESTAR_PACKAGE_DIR}/${page}.gz)
endforeach()
configure_file(packaging/lodestar.metainfo.xml ${LODESTAR_PACKAGE_DIR}/${LODESTAR_APP_ID}.metainfo.xml @ONLY)
configure_file(packaging/copyright ${LODESTAR_PACKAGE_DIR}/copyright @ONLY)

# PNG icons for desktops that do not scale the SVG, rendered from it when rsvg-convert is
# there (scripts/install-deps --deb installs it).
set(LODESTAR_ICON_SIZES 16 24 32 48 64 128 256)
find_program(LODESTAR_RSVG_CONVERT rsvg-convert)
if(LODESTAR_RSVG_CONVERT)
  foreach(size ${LODESTAR_ICON_SIZES})
    set(png ${LODESTAR_PACKAGE_DIR}/icons/${size}x${size}/lodestar.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${LODESTAR_PACKAGE_DIR}/icons/${size}x${size}
      COMMAND ${LODESTAR_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${PROJECT_SOURCE_DIR}/app/resources/lodestar.svg
      DEPENDS ${PROJECT_SOURCE_DIR}/app/resources/lodestar.svg VERBATIM)
    list(APPEND LODESTAR_PACKAGE_FILES ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
else()
  message(STATUS "rsvg-convert not found: the install gets the SVG icon only")
endif()
add_custom_target(lodestar_package_files ALL DEPENDS ${LODESTAR_PACKAGE_FILES})

install(FILES ${LODESTAR_PACKAGE_DIR}/lodestar.1.gz ${LODESTAR_PACKAGE_DIR}/lodestar-dump.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES app/resources/lodestar.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
  RENAME ${LODESTAR_APP_ID}.desktop)
install(FILES ${LODESTAR_PACKAGE_DIR}/${LODESTAR_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The default rules beside the program are its data, not documentation.
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME lodestar)
install(FILES ${LODESTAR_PACKAGE_DIR}/copyright ${LODESTAR_PACKAGE_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lodestar)

# --- the Debian package --------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lodestar)
set(CPACK_PACKAGE_VENDOR "The Lodestar developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop viewer for binary property lists")
set(CPACK_PACKAGE_DESCRIPTION
"Lodestar is a read-only viewer for binary property lists (bplist00), the
format that macOS and iOS use for preferences, archives and caches. Browse
folders, narrow the file list to the real property lists, and open one as a
tree of typed values with type, name, value and comment columns. Rows are
coloured and commented by highlight rules; a hex pane shows the raw bytes of
the focused value.
.
The package also contains lodestar-dump, which prints a property list as the
tree shows it, for scripts and diffing.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${LODESTAR_HOMEPAGE}")
# Libraries the programs link come from dpkg-shlibdeps; Qt's SVG plugin, which draws the
# window icon, is loaded at run time and named here. xdg-open opens the rules in an editor.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
