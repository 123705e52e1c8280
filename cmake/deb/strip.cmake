# Run by CPack on the staged files, before it packs them: every ELF file is
# stripped as Debian's dh_strip strips it, which also drops the compiler's
# .comment and .note sections (CPack's own stripping keeps them). Shared
# objects keep the symbols other objects link against.

file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS staged)
    if(IS_SYMLINK "${file}")
        continue()
    endif()
    file(READ "${file}" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
        continue()
    endif()
    set(options --remove-section=.comment --remove-section=.note)
    if(file MATCHES "\\.so(\\.[0-9]+)*$")
        list(APPEND options --strip-unneeded)
    endif()
    execute_process(COMMAND ${CPACK_VANDREL_STRIP} ${options} "${file}"
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cannot strip ${file}")
    endif()
endforeach()
