# The Debian package, made by CPack from the install rules the build already
# has (cpack -G DEB in the build folder). Its dependencies come from
# dpkg-shlibdeps on the files it holds. Configure with
# -DCMAKE_INSTALL_PREFIX=/usr so that libraries and the designer plugin land
# in the system's multiarch folders, where Qt and the loader look.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vandrel)
set(CPACK_PACKAGE_VENDOR "The Vandrel developers")
set(CPACK_PACKAGE_CONTACT "The Vandrel developers <vandrel@vandrel.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
# CPack's stripping keeps the compiler's .comment; this strips as Debian does.
set(CPACK_VANDREL_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb/strip.cmake)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "libro de cuentas de una sola persona")
# The synopsis is the summary above; CPack indents these lines and turns the
# empty one into the paragraph mark.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Una ventana muestra el libro de cuentas con su fecha, concepto, debe,
haber y el saldo de cada asiento; permite ver solo los asientos entre dos
fechas e imprimirlos en una lista A4.

El paquete trae también vandrel-table, que crea libros, los convierte y los
exporta, y el control TDigitNum con su complemento para Qt Designer.")
# vandrel_<version>_<architecture>.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The print run loads libcups itself when it hands over the first job, so
# dpkg-shlibdeps cannot see it among the programs' libraries.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcups2")
# The control library is the package's own: dpkg-shlibdeps finds it there.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_BINARY_DIR}/src/controls)
# Its shlibs entry, and dpkg's trigger that brings the loader's cache up to
# date (CPack's scripts call ldconfig as well, which does no harm).
set(vandrel_deb_control ${CMAKE_BINARY_DIR}/deb/control)
file(MAKE_DIRECTORY ${vandrel_deb_control})
file(WRITE ${vandrel_deb_control}/shlibs
    "libvandrel_controls ${PROJECT_VERSION_MAJOR} vandrel (>= ${PROJECT_VERSION})\n")
file(WRITE ${vandrel_deb_control}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${vandrel_deb_control}/shlibs
    ${vandrel_deb_control}/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Printing goes through the system's spooler when one is there.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-client")

# Installed in the loader's own folders, the plugin finds the control
# library without a search path of its own.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set_target_properties(vandrel_designer_plugin PROPERTIES INSTALL_RPATH "")
endif()

# What Debian asks of every package: its copyright and its change log,
# compressed as dpkg does (no name or time stamp in the archive).
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/deb)
execute_process(
    COMMAND gzip -9nc ${CMAKE_CURRENT_LIST_DIR}/deb/changelog
    OUTPUT_FILE ${CMAKE_BINARY_DIR}/deb/changelog.gz
    COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_LIST_DIR}/deb/changelog)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/deb/copyright ${CMAKE_BINARY_DIR}/deb/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vandrel)
# The lintian tags that are no fault of the package, each with its reason.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/deb/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
    RENAME vandrel)

include(CPack)
