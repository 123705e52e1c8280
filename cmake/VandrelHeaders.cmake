# Each library exports only its own headers. They are linked into an include
# folder of the library's own in the build tree, under the path they are
# included by (`platform/db/TTable.h`), and that folder is all a user of the
# library sees. A header of a library that is not linked is then not found:
# `ledger/` included from `platform/db` fails to compile, as a Qt header
# there already does.

# vandrel_export_headers(<target>): the headers among <target>'s sources,
# which sit in the calling folder under src/.
function(vandrel_export_headers target)
    set(root ${PROJECT_BINARY_DIR}/include/${target})
    file(REMOVE_RECURSE ${root})
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.h$")
            continue()
        endif()
        get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        file(RELATIVE_PATH included ${PROJECT_SOURCE_DIR}/src ${path})
        get_filename_component(folder ${root}/${included} DIRECTORY)
        file(MAKE_DIRECTORY ${folder})
        # A link, so that an edit is seen without configuring again.
        file(CREATE_LINK ${path} ${root}/${included} SYMBOLIC COPY_ON_ERROR)
    endforeach()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${root})
    else()
        target_include_directories(${target} PUBLIC ${root})
    endif()
endfunction()
