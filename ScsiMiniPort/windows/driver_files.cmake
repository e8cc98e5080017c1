# The four builds as the files a Windows PC loads: PE32 images for the native subsystem, entry
# DriverEntry, relocatable, importing nothing but SCSIPORT.SYS. Included from the miniport's
# CMakeLists.txt in the cross build; the files land in <build>/drivers/.
set(ORVO_DRIVER_VERSION 1.0.0)
string(REPLACE "." "," version_commas "${ORVO_DRIVER_VERSION},0")

# build | file name | what it is for | FILEOS
set(orvontx_FILE orvontx.sys)
set(orvontx_DESCRIPTION "Windows NT 4.0 SCSI miniport that sets up the PC Card socket itself")
set(orvontx_FILEOS 0x40004)
set(orvont_FILE orvont.sys)
set(orvont_DESCRIPTION "Windows NT 4.0 SCSI miniport for a card configured by Windows")
set(orvont_FILEOS 0x40004)
set(orvo95a_FILE orvo95a.mpd)
set(orvo95a_DESCRIPTION "Windows 95 SCSI miniport, chip 0x10 ports into the assigned range")
set(orvo95a_FILEOS 0x4)
set(orvo95_FILE orvo95.mpd)
set(orvo95_DESCRIPTION "Windows 95 SCSI miniport, chip at the start of the assigned range")
set(orvo95_FILEOS 0x4)

# The import library for SCSIPORT.SYS, made from our own list of its operations.
set(scsiport_import_library ${CMAKE_CURRENT_BINARY_DIR}/libscsiport_sys.a)
add_custom_command(OUTPUT ${scsiport_import_library}
  COMMAND ${CMAKE_DLLTOOL} -k -d ${CMAKE_CURRENT_SOURCE_DIR}/windows/scsiport.def
          -l ${scsiport_import_library}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/scsiport.def VERBATIM)
add_custom_target(scsiport_import_library DEPENDS ${scsiport_import_library})

# memset, memcpy and friends inside each driver; -fno-builtin keeps the loops as loops.
add_library(driver_runtime OBJECT windows/driver_runtime.c)
target_compile_options(driver_runtime PRIVATE -O2 -fno-builtin -fno-tree-loop-distribute-patterns)

foreach(build IN LISTS MINIPORT_BUILDS)
  set(DRIVER_BUILD ${build})
  set(DRIVER_FILE ${${build}_FILE})
  set(DRIVER_DESCRIPTION "${build}: ${${build}_DESCRIPTION}")
  set(DRIVER_FILEOS ${${build}_FILEOS})
  set(DRIVER_VERSION ${ORVO_DRIVER_VERSION})
  set(DRIVER_VERSION_COMMAS ${version_commas})
  configure_file(windows/driver_version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${build}_version.rc @ONLY)

  add_executable(${build}_file $<TARGET_OBJECTS:${build}_objects> $<TARGET_OBJECTS:driver_runtime>
                 ${CMAKE_CURRENT_BINARY_DIR}/${build}_version.rc)
  add_dependencies(${build}_file scsiport_import_library)
  get_filename_component(suffix ${DRIVER_FILE} LAST_EXT)
  set_target_properties(${build}_file PROPERTIES OUTPUT_NAME ${build} SUFFIX ${suffix}
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/drivers)
  # No C runtime and no start files: the image begins at DriverEntry (stdcall, two arguments)
  # and libgcc supplies only what the compiler itself needs (stack probes, 64-bit division).
  target_link_options(${build}_file PRIVATE
    -nostdlib -nostartfiles
    -Wl,--subsystem,native -Wl,--entry,_DriverEntry@8
    -Wl,--image-base,0x10000 -Wl,--dynamicbase -Wl,--nxcompat
    -Wl,--file-alignment,0x200 -Wl,--section-alignment,0x1000
    -Wl,--no-insert-timestamp)  # the same sources give the same files
  target_link_libraries(${build}_file PRIVATE ${scsiport_import_library} gcc)
endforeach()
add_custom_target(driver_files ALL DEPENDS orvontx_file orvont_file orvo95a_file orvo95_file)
