# Run by cpack before it packs (CPACK_PRE_BUILD_SCRIPTS): takes the compiler's identification
# (.comment) and the build notes that Debian's own packages do not carry out of the programs,
# which CPACK_STRIP_FILES has already stripped of their symbols.
file(GLOB_RECURSE programs ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*)
foreach(program IN LISTS programs)
    execute_process(COMMAND objcopy --remove-section=.comment --remove-section=.note ${program}
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "objcopy could not take the notes out of ${program}")
    endif()
endforeach()
