# Installation and the Debian package.
#
#   <prefix>/bin/orvo, orvoset
#   <prefix>/lib/orvo88/         the driver modules and the port-driver stand-in they import
#   <prefix>/lib/orvo88/windows/ the Windows driver files and orvoset.exe, when the windows
#                                preset has built them (build/windows)
#   <prefix>/share/man/man1, man5, share/bash-completion/completions
#
# The programs find the modules relative to their own place (../lib/orvo88 from bin/), so the
# installed tree works under any prefix and after being moved.
set(ORVO_INSTALL_DRIVERDIR lib/orvo88)
set(ORVO_WINDOWS_FILES_DIR ${CMAKE_SOURCE_DIR}/build/windows CACHE PATH
    "Build folder of the windows preset whose driver files and orvoset.exe are installed when present")

if(NOT TARGET orvo OR NOT TARGET orvoset)
  return()  # a partial configuration (ORVO_AREAS_ONLY) installs nothing
endif()

target_compile_definitions(orvo_tool PRIVATE ORVO_INSTALLED_DRIVER_DIR="../${ORVO_INSTALL_DRIVERDIR}")
set_target_properties(orvo orvoset PROPERTIES INSTALL_RPATH "$ORIGIN/../${ORVO_INSTALL_DRIVERDIR}")
set(driver_modules orvontx orvont orvo95a orvo95)
set_target_properties(scsiport ${driver_modules} PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS orvo orvoset RUNTIME DESTINATION bin)
install(TARGETS scsiport ${driver_modules} LIBRARY DESTINATION ${ORVO_INSTALL_DRIVERDIR})

# The Windows files come from another build folder and may not exist: looked for at install time.
install(CODE "
  file(GLOB_RECURSE windows_files LIST_DIRECTORIES false
       \"${ORVO_WINDOWS_FILES_DIR}/*.sys\" \"${ORVO_WINDOWS_FILES_DIR}/*.mpd\"
       \"${ORVO_WINDOWS_FILES_DIR}/orvoset.exe\")
  list(FILTER windows_files EXCLUDE REGEX \"/CMakeFiles/\")
  if(windows_files)
    file(INSTALL \${windows_files} DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${ORVO_INSTALL_DRIVERDIR}/windows\")
  endif()")

# Manual pages, compressed as Debian keeps them.
set(man_pages orvo.1 orvoset.1 orvo-machine.5)
foreach(page IN LISTS man_pages)
  set(source ${CMAKE_SOURCE_DIR}/doc/man/${page})
  set(compressed ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${compressed}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                     COMMAND gzip -9 -n -c ${source} > ${compressed}
                     DEPENDS ${source} VERBATIM)
  list(APPEND compressed_pages ${compressed})
  string(REGEX REPLACE ".*\\." "" section ${page})
  install(FILES ${compressed} DESTINATION share/man/man${section})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${compressed_pages})

install(FILES ${CMAKE_SOURCE_DIR}/tools/completion/orvo ${CMAKE_SOURCE_DIR}/tools/completion/orvoset
        DESTINATION share/bash-completion/completions)

# `make deb`: cpack -G DEB in the build folder. dpkg-shlibdeps works out the dependencies from
# the libraries the programs link (the C++ runtime, ncursesw, ...).
# `make deb` builds everything first; cpack itself only packages what is built.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvo88)
set(CPACK_PACKAGE_VERSION 0.1.0)
set(CPACK_PACKAGE_VENDOR "Orvo-88 project")
set(CPACK_PACKAGE_CONTACT "Orvo-88 project <orvo88@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Orvo-88 Sound/SCSI PC Card drivers and utility on a simulated PC")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "The four Orvo-88 SCSI miniport driver builds and the orvoset configuration utility,\n"
       "running on Linux inside a simulated PC with the card's SCSI chip, a SCSI bus with disks\n"
       "and CD-ROMs, a PC Card socket controller and a port-driver stand-in (orvo, orvoset).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libscsiport.so is the package's own, in lib/orvo88: dpkg-shlibdeps finds it in the build tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/scsiport)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)
