# What `cmake --install` puts where (Debian's file hierarchy under the prefix), and the Debian
# package CPack builds from it (scripts/package.sh).
install(TARGETS quilsrv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The engine is loaded by path (platform::EngineLibraryPath), never linked: it lives in the package's
# own library folder, out of the linker's search path.
install(TARGETS quilcore LIBRARY DESTINATION ${QUIL_INSTALL_ENGINE_DIR} NAMELINK_SKIP)

# Manual pages and the package's documents are installed compressed, as Debian keeps them; gzip -n
# leaves out the name and time, so the same text gives the same file.
function(quil_gzip_file source output)
  execute_process(COMMAND gzip -9n -c ${source} OUTPUT_FILE ${output} COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
set(QUIL_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${QUIL_PACKAGING_OUT})
quil_gzip_file(${PROJECT_SOURCE_DIR}/packaging/man/quilsrv.8 ${QUIL_PACKAGING_OUT}/quilsrv.8.gz)
install(FILES ${QUIL_PACKAGING_OUT}/quilsrv.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
quil_gzip_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog ${QUIL_PACKAGING_OUT}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${QUIL_PACKAGING_OUT}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillbeck)

if(QUIL_BUILD_DESKTOP)
  install(TARGETS quillbeck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/desktop/help/ DESTINATION ${QUIL_INSTALL_FILES_DIR}/help)
  quil_gzip_file(${PROJECT_SOURCE_DIR}/packaging/man/quillbeck.1 ${QUIL_PACKAGING_OUT}/quillbeck.1.gz)
  install(FILES ${QUIL_PACKAGING_OUT}/quillbeck.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/quillbeck.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/quillbeck.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/com.example.Quillbeck.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillbeck)
set(CPACK_PACKAGE_VENDOR "Quillbeck Software")
set(CPACK_PACKAGE_CONTACT "Quillbeck Software <support@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Scheduled, unattended file transfer over FTP, FTPS and SFTP")
# One string (a list of several would be joined with ";"), lines short enough for Debian's 80 columns.
set(CPACK_PACKAGE_DESCRIPTION "\
Quillbeck moves files on a schedule, unattended, between local folders and
FTP, FTPS (explicit and implicit TLS) and SFTP servers. It holds the engine,
the service launcher quilsrv that runs the tasks before anyone logs on, and
the desktop program quillbeck.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The runtime packages are read off the programs and the engine by dpkg-shlibdeps, not listed by hand;
# adduser and systemd serve the maintainer scripts; help pages open in the desktop's browser through
# xdg-open (without it, in the program's own help window).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
# The libraries the engine loads at first use (net/CMakeLists.txt) are no link of any program, so
# dpkg-shlibdeps does not see them: their packages are named here.
get_property(quil_loaded_at_first_use GLOBAL PROPERTY QUIL_LOADED_AT_FIRST_USE)
set(quil_first_use_packages)
foreach(library ${quil_loaded_at_first_use})
  execute_process(COMMAND dpkg-query -S ${library} OUTPUT_VARIABLE owner COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "[:,].*" "" owner "${owner}")
  list(APPEND quil_first_use_packages ${owner})
endforeach()
list(REMOVE_DUPLICATES quil_first_use_packages)
foreach(package ${quil_first_use_packages})
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${package}")
endforeach()
# Qt's own texts (message boxes' standard buttons) in the interface languages.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "systemd, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)

if(QUIL_BUILD_TESTS AND QUIL_BUILD_DESKTOP)
  add_test(NAME install_tests
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/tests/install_test.sh ${CMAKE_BINARY_DIR} index.html)
  set_tests_properties(install_tests PROPERTIES LABELS integration TIMEOUT ${QUIL_TEST_TIMEOUT})
endif()
if(QUIL_BUILD_TESTS AND QUIL_BUILD_DESKTOP)
  add_test(NAME package_tests COMMAND ${PROJECT_SOURCE_DIR}/packaging/tests/package_test.sh ${CMAKE_BINARY_DIR})
  quil_test_timeout(package_timeout TRUE "")  # about 100 s in a whole ctest run at load 20
  set_tests_properties(package_tests PROPERTIES LABELS integration TIMEOUT ${package_timeout})
endif()
