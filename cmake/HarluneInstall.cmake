# Installation and Debian packages. Three components, one package each:
#   runtime  libharlune1      the shared object with its SONAME
#   dev      libharlune-dev   headers under include/harlune/, the unversioned
#                             link, the CMake package and harlune.pc
#   host     harlune-host     the substitute host and its manual page
# Libraries, the CMake package and harlune.pc go to the i386 multiarch folder.
# Every number of the version comes from project() in CMakeLists.txt.
# The licence, as its SPDX identifier, wherever the build names it
# (harlune.pc, the packages); its text is LICENSE, and the packages' copyright
# file gives it in Debian's format, under Debian's name for it (Expat).

include(CMakePackageConfigHelpers)

set(HARLUNE_LICENSE MIT)
set(HARLUNE_MULTIARCH i386-linux-gnu)
set(HARLUNE_INSTALL_LIBDIR lib/${HARLUNE_MULTIARCH})
set(HARLUNE_INSTALL_INCLUDEDIR include)
set(HARLUNE_INSTALL_CMAKEDIR ${HARLUNE_INSTALL_LIBDIR}/cmake/Harlune)
# The flags every 32-bit consumer compiles and links with, as the library does.
set(HARLUNE_ABI_COMPILE_FLAGS -m32 -msse2 -mfpmath=sse)
set(HARLUNE_ABI_LINK_FLAGS -m32)
if("${PROJECT_VERSION_PATCH}" STREQUAL "")
  set(HARLUNE_VERSION_PATCH 0)
else()
  set(HARLUNE_VERSION_PATCH ${PROJECT_VERSION_PATCH})
endif()

# harlune/Version.h, for the library's own code (Version()) and for callers.
configure_file(${CMAKE_SOURCE_DIR}/cmake/package/Version.h.in ${CMAKE_BINARY_DIR}/include/harlune/Version.h @ONLY)
target_include_directories(harlune_objects PUBLIC $<BUILD_INTERFACE:${CMAKE_BINARY_DIR}/include>)
install(FILES ${CMAKE_BINARY_DIR}/include/harlune/Version.h DESTINATION ${HARLUNE_INSTALL_INCLUDEDIR}/harlune
  COMPONENT dev)

# Public headers: every header of the subsystem folders, except the ones
# listed here, which only the library's own sources and tests include.
set(HARLUNE_INTERNAL_HEADERS
  image/BitMapBuffer.h
  image/BitMapShape.h
  image/HostBitMap.h
  image/PSDBands.h
  image/PSDLoad.h
  image/PSDPlanes.h
  image/PSDSave.h
  image/PSDSections.h
  image/PSDWorkers.h
  obj/OBJLineReader.h
  obj/OBJLinkBudget.h
  obj/OBJLinkBuild.h
  obj/OBJModelWrite.h
  obj/OBJNumberFormat.h
  obj/OBJReadChunks.h
  obj/OBJReadText.h
  obj/OBJSmoothingFaces.h
  obj/OBJTextEncoding.h
  obj/OBJTextFile.h
  obj/OBJTextFormat.h
  obj/OBJTextParser.h
  obj/OBJTextScan.h
  obj/OBJWorkers.h
  obj/OBJWriteGroups.h
  obj/OBJWritePipeline.h
  plugin/Mesh3DCreaseSearch.h
  plugin/Mesh3DTransfer.h
  plugin/PluginFrame.h
  system/FloatingPoint.h
  system/Internal.h
  system/LargeBlocks.h
  system/Sanitizer.h
  system/Workers.h)
file(GLOB_RECURSE HARLUNE_PUBLIC_HEADERS RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/obj/*.h
  ${CMAKE_SOURCE_DIR}/geometry/*.h
  ${CMAKE_SOURCE_DIR}/image/*.h
  ${CMAKE_SOURCE_DIR}/plugin/*.h)
# Of the platform layer, only the file manager's types: the file records
# (system/Files.h) hold them.
file(GLOB HARLUNE_SYSTEM_HEADERS RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/system/*.h)
list(APPEND HARLUNE_PUBLIC_HEADERS ${HARLUNE_SYSTEM_HEADERS} system/platform/FileTypes.h)
list(REMOVE_ITEM HARLUNE_PUBLIC_HEADERS ${HARLUNE_INTERNAL_HEADERS})
list(SORT HARLUNE_PUBLIC_HEADERS)
foreach(header ${HARLUNE_PUBLIC_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${HARLUNE_INSTALL_INCLUDEDIR}/harlune/${folder} COMPONENT dev)
endforeach()

set_target_properties(harlune PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  EXPORT_NAME harlune)
# The install tree's include folder holds harlune/, so callers write
# #include <harlune/obj/OBJModel.h>; the 32-bit flags come with the target.
target_include_directories(harlune INTERFACE $<INSTALL_INTERFACE:${HARLUNE_INSTALL_INCLUDEDIR}>)
target_compile_options(harlune INTERFACE $<INSTALL_INTERFACE:${HARLUNE_ABI_COMPILE_FLAGS}>)
target_link_options(harlune INTERFACE $<INSTALL_INTERFACE:${HARLUNE_ABI_LINK_FLAGS}>)

install(TARGETS harlune EXPORT HarluneTargets
  LIBRARY DESTINATION ${HARLUNE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
install(EXPORT HarluneTargets NAMESPACE Harlune:: DESTINATION ${HARLUNE_INSTALL_CMAKEDIR} COMPONENT dev)
if(TARGET harlune-host)
  install(TARGETS harlune-host RUNTIME DESTINATION bin COMPONENT host)
  # The installed host loads the installed library by its SONAME, found from
  # its own folder (bin/../lib/<multiarch>/).
  target_compile_definitions(harlune-host PRIVATE
    HARLUNE_INSTALLED_LIBRARY="../${HARLUNE_INSTALL_LIBDIR}/libharlune.so.${PROJECT_VERSION_MAJOR}")
endif()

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
  DESTINATION ${HARLUNE_INSTALL_CMAKEDIR} COMPONENT dev)

# A 64-bit project does not look in lib/i386-linux-gnu: it finds this file in
# share/cmake/Harlune, which hands over to the package, which refuses it.
configure_file(${CMAKE_SOURCE_DIR}/cmake/package/HarluneConfigShared.cmake.in
  ${CMAKE_BINARY_DIR}/package/shared/HarluneConfig.cmake @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/shared/HarluneConfig.cmake
  ${CMAKE_BINARY_DIR}/package/HarluneConfigVersion.cmake
  DESTINATION share/cmake/Harlune COMPONENT dev)

list(JOIN HARLUNE_ABI_COMPILE_FLAGS " " HARLUNE_PC_CFLAGS)
list(JOIN HARLUNE_ABI_LINK_FLAGS " " HARLUNE_PC_LDFLAGS)
# Relocatable: the prefix is found from the folder of harlune.pc.
file(RELATIVE_PATH HARLUNE_PC_TO_PREFIX /prefix/${HARLUNE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_SOURCE_DIR}/cmake/package/harlune.pc.in ${CMAKE_BINARY_DIR}/package/harlune.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/harlune.pc DESTINATION ${HARLUNE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

include(cmake/HarlunePackages.cmake)
