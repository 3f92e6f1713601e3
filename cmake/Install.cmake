# What `cmake --install` puts on a system, and the Debian package `cpack -G DEB` makes of it: the
# two programs, the desktop entry, the MIME type of image libraries, the icon and the manual pages.
# The demo maker, tests and benchmarks stay in the build folder. scripts/package.sh builds the
# package into dist/.
include(GNUInstallDirs)

set(VORL_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")

# Folders made by the install get the usual modes whatever the umask of the one installing.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS vorl-wil RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# Manual pages are installed compressed, as man finds them and Debian expects them (-n: no name or
# time stamp in the file, so the package is the same on every build).
set(VORL_MAN_PAGES vorl-wil.1)
if(VORL_BUILD_GUI)
  list(APPEND VORL_MAN_PAGES vorl-image-viewer.1)
endif()
set(VORL_COMPRESSED_MAN_PAGES "")
foreach(page IN LISTS VORL_MAN_PAGES)
  if(page STREQUAL "vorl-wil.1")
    # Its COMMANDS section comes from vorl-wil's own command table (cmake/ManPage.cmake).
    add_custom_command(
      OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/${page}"
      COMMAND "${CMAKE_COMMAND}" "-DWIL=$<TARGET_FILE:vorl-wil>"
              "-DTEMPLATE=${VORL_PACKAGING_DIR}/${page}.in"
              "-DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/${page}" "-DVERSION=${PROJECT_VERSION}"
              -P "${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake"
      DEPENDS vorl-wil "${VORL_PACKAGING_DIR}/${page}.in" "${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake"
      COMMENT "Making the manual page ${page} from vorl-wil's command table"
      VERBATIM)
  else()
    # The page's header takes the project version.
    configure_file("${VORL_PACKAGING_DIR}/${page}" "${CMAKE_CURRENT_BINARY_DIR}/${page}" @ONLY)
  endif()
  set(compressed "${CMAKE_CURRENT_BINARY_DIR}/${page}.gz")
  add_custom_command(
    OUTPUT "${compressed}"
    COMMAND gzip -9 -n -c "${CMAKE_CURRENT_BINARY_DIR}/${page}" > "${compressed}"
    DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/${page}"
    COMMENT "Compressing the manual page ${page}"
    VERBATIM)
  list(APPEND VORL_COMPRESSED_MAN_PAGES "${compressed}")
endforeach()
add_custom_target(vorl_man_pages ALL DEPENDS ${VORL_COMPRESSED_MAN_PAGES})
install(FILES ${VORL_COMPRESSED_MAN_PAGES} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

if(VORL_BUILD_GUI)
  install(TARGETS vorl-image-viewer RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  install(FILES "${VORL_PACKAGING_DIR}/vorl-image-viewer.desktop"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
  install(FILES "${VORL_PACKAGING_DIR}/vorl-image-viewer.xml"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/mime/packages")
  # The PNGs are rendered from the SVG by packaging/icons/render.sh and committed.
  foreach(size IN ITEMS 16 32 48 64 128 256)
    install(FILES "${VORL_PACKAGING_DIR}/icons/hicolor/${size}x${size}/apps/vorl-image-viewer.png"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
  endforeach()
  install(FILES "${VORL_PACKAGING_DIR}/icons/vorl-image-viewer.svg"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
endif()

# The Debian package. The MIME, desktop and icon caches are refreshed by the dpkg triggers of
# shared-mime-info, desktop-file-utils and the icon theme packages, so it needs no maintainer
# scripts of its own.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorl-image-viewer)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "VORL Image Viewer developers")
set(CPACK_PACKAGE_CONTACT "VORL Image Viewer developers <vorl-image-viewer@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer and editor for VORL game image libraries")
# The long description, in lines of Debian's usual width; an empty line starts a paragraph.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "VORL Image Viewer views and edits the image libraries of an online\n"
  "role-playing game: a .wil library file of 8-bit palettised image records\n"
  "and its .wix index file. It steps through the images, zooms from 50 to 800\n"
  "per cent, edits placement offsets, exports and imports 8-bit bitmaps,\n"
  "exports ranges to a folder tree, builds new libraries from such a tree and\n"
  "remaps palette indexes.\n"
  "\n"
  "The package holds the window, vorl-image-viewer, and its command-line\n"
  "companion vorl-wil, which runs the same operations from scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (dpkg-dev) reads the libraries the programs link and declares their packages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
