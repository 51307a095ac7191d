# Installation: the library (versioned, with the unversioned name the host
# loads by path), the substitute host, the public headers, a CMake package
# with the imported target Harlune::harlune, a pkg-config file, and a Debian
# package of the same files through CPack.

include(CMakePackageConfigHelpers)

set(HARLUNE_INSTALL_LIBDIR lib)
set(HARLUNE_INSTALL_INCLUDEDIR include/harlune)
set(HARLUNE_INSTALL_CMAKEDIR ${HARLUNE_INSTALL_LIBDIR}/cmake/Harlune)
# The flags every 32-bit consumer compiles and links with, as the library does.
set(HARLUNE_ABI_COMPILE_FLAGS -m32 -msse2 -mfpmath=sse)
set(HARLUNE_ABI_LINK_FLAGS -m32)

# Public headers: every header of the subsystem folders, except the ones
# listed here, which only the library's own sources include.
set(HARLUNE_INTERNAL_HEADERS
  image/BitMapBuffer.h
  image/BitMapShape.h
  image/HostBitMap.h
  image/PSDLoad.h
  obj/OBJLineReader.h
  obj/OBJNumberFormat.h
  obj/OBJReadText.h
  obj/OBJTextEncoding.h
  obj/OBJTextFile.h
  obj/OBJTextParser.h
  obj/OBJTextScan.h
  plugin/PluginFrame.h
  system/Sanitizer.h)
file(GLOB_RECURSE HARLUNE_PUBLIC_HEADERS RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/obj/*.h
  ${CMAKE_SOURCE_DIR}/geometry/*.h
  ${CMAKE_SOURCE_DIR}/image/*.h
  ${CMAKE_SOURCE_DIR}/plugin/*.h)
# Of the platform layer, only the file manager's header: the file records
# (system/Files.h) hold its references.
file(GLOB HARLUNE_SYSTEM_HEADERS RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/system/*.h)
list(APPEND HARLUNE_PUBLIC_HEADERS ${HARLUNE_SYSTEM_HEADERS} system/platform/FileManager.h)
list(REMOVE_ITEM HARLUNE_PUBLIC_HEADERS ${HARLUNE_INTERNAL_HEADERS})
list(SORT HARLUNE_PUBLIC_HEADERS)
foreach(header ${HARLUNE_PUBLIC_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${HARLUNE_INSTALL_INCLUDEDIR}/${folder} COMPONENT runtime)
endforeach()

set_target_properties(harlune PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  EXPORT_NAME harlune)
# The build tree's include folder for callers inside the project; the install
# tree's for callers of the package, with the 32-bit flags.
target_include_directories(harlune INTERFACE $<INSTALL_INTERFACE:${HARLUNE_INSTALL_INCLUDEDIR}>)
target_compile_options(harlune INTERFACE $<INSTALL_INTERFACE:${HARLUNE_ABI_COMPILE_FLAGS}>)
target_link_options(harlune INTERFACE $<INSTALL_INTERFACE:${HARLUNE_ABI_LINK_FLAGS}>)

install(TARGETS harlune EXPORT HarluneTargets
  LIBRARY DESTINATION ${HARLUNE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT runtime)
if(TARGET harlune-host)
  install(TARGETS harlune-host RUNTIME DESTINATION bin COMPONENT runtime)
endif()
install(EXPORT HarluneTargets NAMESPACE Harlune:: DESTINATION ${HARLUNE_INSTALL_CMAKEDIR} COMPONENT runtime)

configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/package/HarluneConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/HarluneConfig.cmake
  INSTALL_DESTINATION ${HARLUNE_INSTALL_CMAKEDIR})
# Architecture-independent as far as CMake's own check goes: the config file
# itself refuses a 64-bit consumer with a sentence that says why.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/HarluneConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES
  ${CMAKE_BINARY_DIR}/package/HarluneConfig.cmake
  ${CMAKE_BINARY_DIR}/package/HarluneConfigVersion.cmake
  ${CMAKE_SOURCE_DIR}/cmake/i386-linux.cmake
  DESTINATION ${HARLUNE_INSTALL_CMAKEDIR} COMPONENT runtime)

list(JOIN HARLUNE_ABI_COMPILE_FLAGS " " HARLUNE_PC_CFLAGS)
list(JOIN HARLUNE_ABI_LINK_FLAGS " " HARLUNE_PC_LDFLAGS)
configure_file(${CMAKE_SOURCE_DIR}/cmake/package/harlune.pc.in ${CMAKE_BINARY_DIR}/package/harlune.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/harlune.pc DESTINATION ${HARLUNE_INSTALL_LIBDIR}/pkgconfig COMPONENT runtime)

# cpack -G DEB: one i386 package of everything above, under /usr.
set(CPACK_PACKAGE_NAME harlune)
set(CPACK_PACKAGE_VENDOR "Harlune")
set(CPACK_PACKAGE_CONTACT "Harlune developers <harlune@tarnio.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Wavefront OBJ plug-in library for Kelvane, with its support code")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.36), libstdc++6 (>= 12), libgcc-s1")
set(CPACK_PACKAGE_FILE_NAME harlune_${PROJECT_VERSION}_i386)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
