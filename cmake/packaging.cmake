# Installs the documentation and sets up CPack: a Debian package on Linux, a
# zip on Windows; and on Windows the installer (target "installer", NSIS).
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME spanfetch)
set(CPACK_PACKAGE_VENDOR "spanfetch developers")
set(CPACK_PACKAGE_CONTACT "spanfetch developers <dev@spanfetch.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copy a disc image spread over several CDs and convert it")
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)

if(WIN32)
  # The readme ships with Windows line ends whatever the checkout uses.
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/doc/README-windows.txt SPANFETCH_README)
  string(REPLACE "\r\n" "\n" SPANFETCH_README "${SPANFETCH_README}")
  string(REPLACE "\n" "\r\n" SPANFETCH_README "${SPANFETCH_README}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/README.txt "${SPANFETCH_README}")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt DESTINATION .)
  # The licence travels with the program, with Windows line ends too.
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE SPANFETCH_LICENSE)
  string(REPLACE "\n" "\r\n" SPANFETCH_LICENSE "${SPANFETCH_LICENSE}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt "${SPANFETCH_LICENSE}")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt DESTINATION .)
  # The libraries linked in statically (zlib, liblzma, libFLAC, libzstd) carry
  # their copyright and licence terms along: one text of all of them.
  set(SPANFETCH_NOTICES "The spanfetch program for Windows contains the following libraries, linked in\nstatically. Their copyright and licence terms follow, as their Debian source\npackages give them.\n")
  file(GLOB SPANFETCH_NOTICE_FILES ${SPANFETCH_WINLIBS_DIR}/share/doc/*/copyright)
  list(PREPEND SPANFETCH_NOTICE_FILES /usr/share/doc/libz-mingw-w64-dev/copyright)
  foreach(notice ${SPANFETCH_NOTICE_FILES})
    if(EXISTS ${notice})
      get_filename_component(library ${notice} DIRECTORY)
      get_filename_component(library ${library} NAME)
      file(READ ${notice} text)
      string(APPEND SPANFETCH_NOTICES "\n==== ${library} ====\n\n${text}")
    endif()
  endforeach()
  string(REPLACE "\r\n" "\n" SPANFETCH_NOTICES "${SPANFETCH_NOTICES}")
  string(REPLACE "\n" "\r\n" SPANFETCH_NOTICES "${SPANFETCH_NOTICES}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY.txt "${SPANFETCH_NOTICES}")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY.txt DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)

  # The installer, made with NSIS rather than as an .msi with wixl: it must put
  # its folder on the system PATH and take it off again, which wixl (0.101)
  # cannot say (no Environment element) and NSIS does in its own script.
  find_program(SPANFETCH_MAKENSIS makensis)
  if(SPANFETCH_MAKENSIS)
    set(SPANFETCH_INSTALLER ${CMAKE_CURRENT_BINARY_DIR}/spanfetch-${PROJECT_VERSION}-win64-setup.exe)
    set(SPANFETCH_STAGED_EXE ${CMAKE_CURRENT_BINARY_DIR}/installer/spanfetch.exe)
    set(SPANFETCH_README_TXT ${CMAKE_CURRENT_BINARY_DIR}/README.txt)
    set(SPANFETCH_LICENSE_TXT ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt)
    set(SPANFETCH_NOTICES_TXT ${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY.txt)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/windows-installer.nsi.in ${CMAKE_CURRENT_BINARY_DIR}/spanfetch.nsi @ONLY)
    add_custom_command(OUTPUT ${SPANFETCH_INSTALLER}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/installer
      # Stripped, as in the zip.
      COMMAND ${CMAKE_STRIP} -o ${SPANFETCH_STAGED_EXE} $<TARGET_FILE:spanfetch>
      COMMAND ${SPANFETCH_MAKENSIS} -V2 ${CMAKE_CURRENT_BINARY_DIR}/spanfetch.nsi
      DEPENDS spanfetch ${CMAKE_CURRENT_LIST_DIR}/windows-installer.nsi.in ${SPANFETCH_README_TXT}
              ${SPANFETCH_LICENSE_TXT} ${SPANFETCH_NOTICES_TXT}
      COMMENT "Making the installer spanfetch-${PROJECT_VERSION}-win64-setup.exe"
      VERBATIM)
    add_custom_target(installer DEPENDS ${SPANFETCH_INSTALLER})
  endif()
else()
  install(FILES doc/spanfetch.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES doc/copyright doc/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # A Debian build links with a read-only relocation table, bound at start-up.
  target_link_options(spanfetch PRIVATE -Wl,-z,relro -Wl,-z,now)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "spanfetch developers <dev@spanfetch.org>")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # CPack puts the summary above this as the description's first line.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "spanfetch copies a disk image stored on one or more CDs as numbered part
files (KORVADIS.IMG, KORVADIS.001, ...) to destination parts of the same
numbers. It asks for the disc holding each part that is not present, finds
the end of the image by its end-marker sector, cuts the data there and
rewrites the header of destination part 0 with the signature IMG.")
  # Debian wants manual pages and changelogs compressed with gzip -9n; a
  # plain install keeps them as they are.
  # It also drops the compiler's notes from the binary, as a Debian strip does,
  # and adds the package's lintian overrides.
  set(CPACK_SPANFETCH_STRIP "${CMAKE_STRIP}")
  set(CPACK_SPANFETCH_LINTIAN_OVERRIDES ${CMAKE_CURRENT_SOURCE_DIR}/doc/lintian-overrides)
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian-staging.cmake)
endif()

include(CPack)
