# tesselin_man_page(SOURCE): the man page SOURCE (NAME.SECTION.in, in the calling directory)
# with the project's version filled in, compressed as Debian keeps man pages (gzip -9n: no name
# or time stamp, so the same page gives the same bytes), and installed in its section.
function(tesselin_man_page source)
    string(REGEX REPLACE "\\.in$" "" page ${source})
    string(REGEX MATCH "[^.]+$" section ${page})
    set(filled ${CMAKE_CURRENT_BINARY_DIR}/${page})
    configure_file(${source} ${filled} @ONLY)
    add_custom_command(OUTPUT ${filled}.gz
                       COMMAND gzip -9n --force --keep ${filled}
                       DEPENDS ${filled}
                       COMMENT "Compressing the man page ${page}")
    add_custom_target(man_page_${page} ALL DEPENDS ${filled}.gz)
    install(FILES ${filled}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
