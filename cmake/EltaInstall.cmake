# What `cmake --install` puts where, the host SDK (a CMake package and a pkg-config file) and the
# packages that cpack makes: on Linux a Debian package of the program and the module and a -dev package
# of the SDK, on Windows a zip of the DLL.
include(CMakePackageConfigHelpers)

# The packages' maintainer: the project, as the licence names its authors. The project has no mail
# address yet: the default one is a placeholder, to be set for a release.
set(ELTA_PACKAGE_CONTACT "The elta-import authors <elta-import@example.org>"
    CACHE STRING "Maintainer of the packages (name <address>)")

set(ELTA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/EltaImport)
set(ELTA_MODULE_FILE ${ELTA_INSTALL_MODULEDIR}/EltaImport${CMAKE_SHARED_MODULE_SUFFIX})
if(WIN32)
  set(ELTA_INSTALL_DOCDIR .)
else()
  set(ELTA_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
endif()

# The program and the module.
install(TARGETS elta_module LIBRARY DESTINATION ${ELTA_INSTALL_MODULEDIR} COMPONENT Runtime)
if(TARGET elta-import)
  install(TARGETS elta-import RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
  # The GIS exports and the plan, which the program opens from the plug-in folder when asked for them.
  install(TARGETS elta_import_exports LIBRARY DESTINATION ${ELTA_INSTALL_MODULEDIR} COMPONENT Runtime)
  # The recordings that the README's and the manual page's examples read.
  file(GLOB ELTA_EXAMPLE_RECORDINGS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.dat)
  install(FILES ${ELTA_EXAMPLE_RECORDINGS} DESTINATION ${ELTA_INSTALL_DOCDIR}/examples COMPONENT Runtime)
endif()

# The host interfaces (the target elta_host of the top folder): the tree's include/elta-import as
# include/elta-import, so that consumers include <elta-import/Plugin.h> as the project does.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/elta-import DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT Development FILES_MATCHING PATTERN "*.h")
install(TARGETS elta_host EXPORT EltaImportTargets COMPONENT Development)
install(EXPORT EltaImportTargets NAMESPACE EltaImport:: DESTINATION ${ELTA_INSTALL_CMAKEDIR}
        COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/EltaImportConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/EltaImportConfig.cmake
                              INSTALL_DESTINATION ${ELTA_INSTALL_CMAKEDIR}
                              PATH_VARS ELTA_MODULE_FILE ELTA_INSTALL_MODULEDIR)
# The module is built for one architecture: the version file also checks the pointer size.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/EltaImportConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/EltaImportConfig.cmake ${PROJECT_BINARY_DIR}/EltaImportConfigVersion.cmake
        DESTINATION ${ELTA_INSTALL_CMAKEDIR} COMPONENT Development)

# pkg-config: the prefix relative to the file, so the same file serves every prefix and package root.
cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_INCLUDEDIR BASE_DIRECTORY / OUTPUT_VARIABLE pc_include)
cmake_path(ABSOLUTE_PATH ELTA_INSTALL_MODULEDIR BASE_DIRECTORY / OUTPUT_VARIABLE pc_module)
file(RELATIVE_PATH ELTA_PC_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" ELTA_PC_PREFIX "${ELTA_PC_PREFIX}")
set(ELTA_PC_INCLUDEDIR "\${prefix}${pc_include}")
set(ELTA_PC_MODULEDIR "\${prefix}${pc_module}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/elta-import.pc.in ${PROJECT_BINARY_DIR}/elta-import.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/elta-import.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT Development)

# Documents: the README, the licence (MIT, LICENSE) and the copyright file that names it and holds its
# text, the manual page, and for the Debian packages a changelog in each package's documentation folder.
set(ELTA_LICENCE_FILE ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${ELTA_LICENCE_FILE} ELTA_LICENCE_TEXT)
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${PROJECT_BINARY_DIR}/doc/copyright @ONLY)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${ELTA_LICENCE_FILE} DESTINATION ${ELTA_INSTALL_DOCDIR}
        COMPONENT Runtime)
# The pages the README links to, where its links find them.
file(GLOB ELTA_DOC_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES ${ELTA_DOC_PAGES} DESTINATION ${ELTA_INSTALL_DOCDIR}/docs COMPONENT Runtime)

if(NOT WIN32)
  install(FILES ${PROJECT_BINARY_DIR}/doc/copyright DESTINATION ${ELTA_INSTALL_DOCDIR} COMPONENT Runtime)
  install(FILES ${PROJECT_BINARY_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/elta-import-dev
          COMPONENT Development)

  find_program(ELTA_GZIP gzip REQUIRED)
  string(TIMESTAMP ELTA_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${PROJECT_BINARY_DIR}/doc/changelog @ONLY)
  # -n: no name or time stamp in the archive, so the files are the same on every build.
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/elta-import.1.gz ${PROJECT_BINARY_DIR}/doc/changelog.gz
                     COMMAND ${ELTA_GZIP} -9nc ${PROJECT_SOURCE_DIR}/docs/elta-import.1 > doc/elta-import.1.gz
                     COMMAND ${ELTA_GZIP} -9nc doc/changelog > doc/changelog.gz
                     DEPENDS ${PROJECT_SOURCE_DIR}/docs/elta-import.1 ${PROJECT_BINARY_DIR}/doc/changelog
                     WORKING_DIRECTORY ${PROJECT_BINARY_DIR} VERBATIM)
  add_custom_target(elta_docs ALL DEPENDS ${PROJECT_BINARY_DIR}/doc/elta-import.1.gz
                                          ${PROJECT_BINARY_DIR}/doc/changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/doc/elta-import.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT Runtime)
  install(FILES ${PROJECT_BINARY_DIR}/doc/changelog.gz DESTINATION ${ELTA_INSTALL_DOCDIR} COMPONENT Runtime)
  install(FILES ${PROJECT_BINARY_DIR}/doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/elta-import-dev
          COMPONENT Development)
else()
  install(FILES ${PROJECT_BINARY_DIR}/doc/copyright DESTINATION . RENAME copyright.txt COMPONENT Runtime)
endif()

# Packages.
set(CPACK_PACKAGE_NAME elta-import)
set(CPACK_PACKAGE_VENDOR "elta-import")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ELTA_PACKAGE_CONTACT})
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
# The first line is the Debian package's summary.
string(CONCAT CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "import module and program for Elta total-station recordings\n"
    "The module reads the text files that Elta total stations record in the R4, R5,\n"
    "REC500 and M5 formats and hands a host application the stations, points and\n"
    "observations they hold. elta-import loads the module and prints the records as\n"
    "a table, CSV or JSON.")
string(CONCAT CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "host interfaces of the Elta import module\n"
    "The C++ headers of the interfaces between a host application and the import\n"
    "module for Elta total-station recordings, with a CMake package and a\n"
    "pkg-config file that give the headers and the installed module's path.")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Import module for Elta total-station recordings")
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  set(CPACK_PACKAGE_FILE_NAME elta-import-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME elta-import)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION science)
  # The libraries the program and the module link, as dpkg-shlibdeps finds them.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME elta-import-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "elta-import (= ${PROJECT_VERSION})")
endif()
include(CPack)
