# What `cmake --install` puts under the prefix, and the Debian package `cpack -G DEB` makes
# of it: both programs, the desktop entry, the icon, the AppStream metainfo and the manual
# pages. The data files live in data/; those naming the version are configured here.
include(GNUInstallDirs)

# Installing and packing take the programs as built; they do not build the whole tree
# (tests and benchmarks) first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(NUVREL_APP_ID org.nuvrel.CodeTools)
set(NUVREL_DATA_DIR ${PROJECT_SOURCE_DIR}/data)
set(NUVREL_GENERATED_DATA_DIR ${PROJECT_BINARY_DIR}/data)

configure_file(${NUVREL_DATA_DIR}/${NUVREL_APP_ID}.metainfo.xml.in
               ${NUVREL_GENERATED_DATA_DIR}/${NUVREL_APP_ID}.metainfo.xml @ONLY)
foreach(program nuvrel-code-tools nuvrel-outline)
  configure_file(${NUVREL_DATA_DIR}/man/${program}.1.in
                 ${NUVREL_GENERATED_DATA_DIR}/man/${program}.1 @ONLY)
  install(FILES ${NUVREL_GENERATED_DATA_DIR}/man/${program}.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

install(TARGETS nuvrel-code-tools nuvrel-outline RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${NUVREL_DATA_DIR}/${NUVREL_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${NUVREL_DATA_DIR}/${NUVREL_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${NUVREL_GENERATED_DATA_DIR}/${NUVREL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_PACKAGE_NAME nuvrel-code-tools)
set(CPACK_PACKAGE_VENDOR "Nuvrel")
set(CPACK_PACKAGE_CONTACT
    "Nuvrel maintainers <maintainers@users.noreply.c-seed-f55a447a.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Browse the classes, methods and variables of Python source")
set(CPACK_PACKAGE_DESCRIPTION
    "Nuvrel Code Tools parses Python files with its own Python 3.8 parser and lists the
classes, methods and assigned variables in a tree, with line numbers and code windows.
nuvrel-outline prints the same outline, or checks files for syntax errors, from the shell.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# Depends comes from the libraries the binaries link (dpkg-shlibdeps, from dpkg-dev), and
# the package of libgit2, which they load when first needed and so do not link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
get_filename_component(libgit2_folder ${NUVREL_LIBGIT2_FILE} DIRECTORY)
get_filename_component(libgit2_loaded ${libgit2_folder}/${NUVREL_LIBGIT2_SONAME} REALPATH)
find_program(NUVREL_DPKG_QUERY dpkg-query)
if(NUVREL_DPKG_QUERY)
  execute_process(COMMAND ${NUVREL_DPKG_QUERY} -S ${libgit2_loaded}
                  OUTPUT_VARIABLE libgit2_owner RESULT_VARIABLE libgit2_owner_status
                  ERROR_QUIET)
  if(libgit2_owner_status EQUAL 0 AND libgit2_owner MATCHES "^([^:,]+)")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS ${CMAKE_MATCH_1})
  endif()
endif()
include(CPack)
