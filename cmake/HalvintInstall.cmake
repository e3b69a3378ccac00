# The command-line tool installed for Linux players, and its Debian package:
#   cmake --install BUILD --prefix /usr   bin/halvint, bin/halvint-sample, share/man/man1/halvint.1
#   cpack -G DEB (in BUILD)               the same files as a Debian package
# The Windows build installs nothing: its programs are copied into the patch
# folder by hand.
if(WIN32)
  return()
endif()
include(GNUInstallDirs)

install(TARGETS halvint-cli halvint-sample RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual page is made from the built tool's own help, so the two never differ.
find_program(HALVINT_HELP2MAN help2man)
if(HALVINT_HELP2MAN)
  set(man_page ${CMAKE_BINARY_DIR}/man/halvint.1)
  add_custom_command(OUTPUT ${man_page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/man-page.sh $<TARGET_FILE:halvint-cli> ${HALVINT_HELP2MAN} ${man_page}
    DEPENDS halvint-cli ${PROJECT_SOURCE_DIR}/cmake/man-page.sh
    COMMENT "Writing the manual page from halvint --help"
    VERBATIM)
  add_custom_target(halvint-man-page ALL DEPENDS ${man_page})
  install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man not found: no manual page is made or installed")
endif()

set(CPACK_PACKAGE_NAME halvint)
set(CPACK_PACKAGE_VENDOR "Halvint developers")
set(CPACK_PACKAGE_CONTACT "Halvint developers <halvint@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Zandrel patch installer for players on Linux")
set(CPACK_PACKAGE_DESCRIPTION
    "Applies an unpacked Zandrel patch to the game without the Windows dialog,\n"
    "for players whose game runs under Wine: copies the patch's loose files into\n"
    "the game's update folder and appends the resource records the game's archive\n"
    "lacks, keeping the archive valid whatever stops the run. It also checks an\n"
    "archive read-only and shows what a patch would do. halvint-sample writes a\n"
    "sample game and patch to try it on.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# Depends from the libraries the programs link (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
