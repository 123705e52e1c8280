# Debian's build flags, for the package's build (-DVANDREL_DEBIAN_BUILD_FLAGS=ON):
# what dpkg-buildflags gives with every hardening feature on — fortified
# functions, the stack protector, read-only relocations bound at load
# (relro, bindnow) — as a package built by Debian's own tools gets them.
# GCC on Debian makes position-independent executables by default.

find_program(VANDREL_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)

function(vandrel_dpkg_buildflags out flag)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${VANDREL_DPKG_BUILDFLAGS} --get ${flag}
        # Its file-prefix map names the folder it runs in: the source tree.
        WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
        OUTPUT_VARIABLE value
        OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

vandrel_dpkg_buildflags(vandrel_cppflags CPPFLAGS)
vandrel_dpkg_buildflags(vandrel_cxxflags CXXFLAGS)
vandrel_dpkg_buildflags(vandrel_ldflags LDFLAGS)
# CMake reads no CPPFLAGS: the preprocessor's flags go with the compiler's.
string(APPEND CMAKE_CXX_FLAGS " ${vandrel_cppflags} ${vandrel_cxxflags}")
foreach(kind EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${vandrel_ldflags}")
endforeach()
message(STATUS "Debian build flags: ${vandrel_cppflags} ${vandrel_cxxflags} | ${vandrel_ldflags}")
