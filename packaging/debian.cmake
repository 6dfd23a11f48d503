# The Debian package: `cpack -G DEB` in a build directory (scripts/package.sh does it) makes
# tesselin_<version>_<arch>.deb of exactly what `cmake --install` puts in place, plus the
# copyright file and the changelog that Debian asks of every package.

set(TESSELIN_PACKAGE_MAINTAINER "Tesselin maintainers <maintainers@tesselin.example>"
    CACHE STRING "The Maintainer field of the Debian package")

# The changelog's first entry names the version it describes: it must be this one.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^tesselin \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog begins with '${changelog_top}': its first entry "
                        "must be for version ${PROJECT_VERSION}, the project's")
endif()

set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/tesselin)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${doc_dir})
# A package whose version has no Debian revision is a native one: its changelog is changelog.gz.
set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
                   COMMAND gzip -9n --stdout ${CMAKE_CURRENT_LIST_DIR}/changelog > ${changelog_gz}
                   DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
                   COMMENT "Compressing the changelog")
add_custom_target(package_changelog ALL DEPENDS ${changelog_gz})
install(FILES ${changelog_gz} DESTINATION ${doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tesselin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TESSELIN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip_notes.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TESSELIN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The desktop's own file dialog (Qt loads the theme that the program picks, see ui/main.cpp),
# a font for the Chinese text, and the file types' database.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "bash-completion, qt6-xdgdesktopportal-platformtheme | qt6-gtk-platformtheme, fonts-wqy-microhei | fonts-noto-cjk, shared-mime-info")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "formatter and GB/HZ converter for Chinese GB2312 text")
set(CPACK_PACKAGE_DESCRIPTION
    "Tesselin reflows Chinese plain text in GB2312 into paragraphs under a line
width, and converts it between GB (8-bit) and HZ (the 7-bit encoding of
RFC 1843), finding out by itself which of the two a file uses.

Chinese text breaks between any two characters, ASCII words and numbers stay
whole, and stray ASCII punctuation becomes its full-width form. A failed run
leaves an existing output file as it was.

This package holds the dialog program tesselin and the command-line tool
tesselin-cli, with its bash, zsh and fish completions.")
include(CPack)
