# Debian packages of the three install components through CPack:
#   cpack -G DEB   in a build folder (scripts/package.sh builds one that holds
#                  only what the packages need, on every core).
# Each package carries the copyright file, a changelog and a description;
# binaries are stripped. libharlune1 has its shlibs file and the ldconfig
# trigger. Notes on lintian: cmake/package/lintian.md.

option(HARLUNE_PACKAGING "Also build what only the packages hold (the host's manual page, with help2man)" OFF)

set(HARLUNE_MAINTAINER "Harlune developers <harlune@tarnio.example>")
# The date of the release this version is; kept with the version it belongs to.
set(HARLUNE_RELEASE_DATE "Fri, 18 Dec 2026 21:20:30 +0000")
set(HARLUNE_PACKAGE_RUNTIME libharlune${PROJECT_VERSION_MAJOR})
set(HARLUNE_PACKAGE_DEV libharlune-dev)
set(HARLUNE_PACKAGE_HOST harlune-host)

# The Debian changelog of every package: the release of this version.
set(HARLUNE_DEBIAN_DIR ${CMAKE_BINARY_DIR}/package/debian)
configure_file(${CMAKE_SOURCE_DIR}/cmake/package/changelog.in ${HARLUNE_DEBIAN_DIR}/changelog @ONLY)
# gzip -n: no name or time stamp in the file, so the packages are reproducible.
execute_process(COMMAND gzip -9nkf ${HARLUNE_DEBIAN_DIR}/changelog COMMAND_ERROR_IS_FATAL ANY)
foreach(component runtime dev host)
  string(TOUPPER ${component} upper)
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/package/copyright ${HARLUNE_DEBIAN_DIR}/changelog.gz
    DESTINATION share/doc/${HARLUNE_PACKAGE_${upper}} COMPONENT ${component})
endforeach()

# The examples, run from the packages in a folder of the user's own (their
# paths are relative to the current folder): the host's scripts with the model
# they load, and the README's program with its CMake file and model. Small
# text files, left uncompressed so that they run as copied.
set(HARLUNE_HOST_EXAMPLES
  ${CMAKE_SOURCE_DIR}/examples/figure.hsc
  ${CMAKE_SOURCE_DIR}/examples/creases.hsc
  ${CMAKE_SOURCE_DIR}/examples/mask.hsc
  ${CMAKE_SOURCE_DIR}/examples/positions.hsc
  ${CMAKE_SOURCE_DIR}/examples/figure.obj
  ${CMAKE_SOURCE_DIR}/examples/figure.mtl
  ${CMAKE_SOURCE_DIR}/examples/figure_leaning.obj)
install(FILES ${HARLUNE_HOST_EXAMPLES} DESTINATION share/doc/${HARLUNE_PACKAGE_HOST}/examples COMPONENT host)
install(FILES
  ${CMAKE_SOURCE_DIR}/examples/figure/CMakeLists.txt
  ${CMAKE_SOURCE_DIR}/examples/figure/main.cpp
  ${CMAKE_SOURCE_DIR}/examples/figure.obj
  ${CMAKE_SOURCE_DIR}/examples/figure.mtl
  DESTINATION share/doc/${HARLUNE_PACKAGE_DEV}/examples COMPONENT dev)

# The manual of the plug-in functions, harlune(7), in the host's package: its
# worked scripts are the host's examples, in the host's grammar, and a
# library package holds the library alone (libharlune2 must install beside
# it). doc/harlune.7.in gets the version, the release's day and the worked
# scripts as they stand, escaped for roff.
function(harlune_roff_text out path)
  file(READ ${path} text)
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REPLACE "\n." "\n\\&." text "${text}")
  string(REPLACE "\n'" "\n\\&'" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
harlune_roff_text(HARLUNE_EXAMPLE_CREASES ${CMAKE_SOURCE_DIR}/examples/creases.hsc)
harlune_roff_text(HARLUNE_EXAMPLE_MASK ${CMAKE_SOURCE_DIR}/examples/mask.hsc)
harlune_roff_text(HARLUNE_EXAMPLE_POSITIONS ${CMAKE_SOURCE_DIR}/examples/positions.hsc)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/examples/creases.hsc ${CMAKE_SOURCE_DIR}/examples/mask.hsc
  ${CMAKE_SOURCE_DIR}/examples/positions.hsc)
string(REGEX REPLACE "^[A-Za-z]+, ([0-9]+) ([A-Za-z]+) ([0-9]+) .*" "\\3;\\2;\\1" day "${HARLUNE_RELEASE_DATE}")
list(GET day 0 year)
list(GET day 1 month)
list(GET day 2 dayOfMonth)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${month} month)
math(EXPR month "${month} + 1" OUTPUT_FORMAT DECIMAL)
string(LENGTH "${month}" digits)
if(digits EQUAL 1)
  set(month 0${month})
endif()
set(HARLUNE_MANUAL_DATE ${year}-${month}-${dayOfMonth})
configure_file(${CMAKE_SOURCE_DIR}/doc/harlune.7.in ${CMAKE_BINARY_DIR}/package/harlune.7 @ONLY)
execute_process(COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/package/harlune.7 COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${CMAKE_BINARY_DIR}/package/harlune.7.gz DESTINATION share/man/man7 COMPONENT host)

# The host's manual page, written from its --help by help2man so that the two
# cannot drift apart; its SEE ALSO names harlune(7).
if(HARLUNE_PACKAGING AND TARGET harlune-host)
  find_program(HARLUNE_HELP2MAN help2man REQUIRED)
  set(man ${CMAKE_BINARY_DIR}/package/harlune-host.1)
  set(include ${CMAKE_SOURCE_DIR}/cmake/package/harlune-host.h2m)
  add_custom_command(OUTPUT ${man}.gz
    COMMAND ${HARLUNE_HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
            --name "substitute host that runs scripts of calls into the Harlune plug-in library"
            --include ${include} --output ${man} $<TARGET_FILE:harlune-host>
    COMMAND gzip -9nf ${man}
    DEPENDS harlune-host ${include}
    COMMENT "Writing the manual page of harlune-host from its --help")
  add_custom_target(harlune-host-man ALL DEPENDS ${man}.gz)
  install(FILES ${man}.gz DESTINATION share/man/man1 COMPONENT host)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev host)
set(CPACK_PACKAGE_NAME harlune)
set(CPACK_PACKAGE_VENDOR "Harlune")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CONTACT "${HARLUNE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HARLUNE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The lowest versions the symbols the library and the host use need
# (GLIBC_2.34, GLIBCXX_3.4.29 of GCC 11, GCC_3.0).
set(HARLUNE_RUNTIME_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 11)")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${HARLUNE_PACKAGE_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${HARLUNE_RUNTIME_DEPENDS}")
# The shlibs file is written for every package that holds a shared object
# (only this one: the link in libharlune-dev is no object).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The ldconfig trigger instead of the maintainer scripts calling ldconfig
# that CPack writes (removed after it, cmake/package/DropLdconfigScripts.cmake).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/cmake/package/triggers)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/package/DropLdconfigScripts.cmake)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "Wavefront OBJ plug-in library for the Kelvane sculpting host
Harlune is a plug-in for Kelvane, a 3D sculpting application. Kelvane loads
the library by path and its scripts call the library's functions by name to
read Wavefront OBJ files (with their MTL material libraries) into one model,
query its groups and smoothing groups, write masks and creases from a group
onto the host's mesh, export the model or a group as OBJ and swap in vertex
positions from a second file.
.
The same shared object carries support code for programs that link it:
raster images with PSD reading and writing, 16.16 fixed-point geometry and a
system layer of files, memory, strings and colours. It is a 32-bit x86
library, like the host it runs in.
.
This package holds the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${HARLUNE_PACKAGE_DEV})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${HARLUNE_PACKAGE_RUNTIME} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION "Wavefront OBJ plug-in library for Kelvane (development files)
Harlune is a plug-in for Kelvane, a 3D sculpting application: it reads and
writes Wavefront OBJ files and transfers groups onto the host's mesh, and it
carries support code for raster images, PSD files, fixed-point geometry and
system services.
.
This package holds what programs that link the library need: the headers
under /usr/include/harlune/ (#include <harlune/obj/OBJModel.h>), the
unversioned link to the library, the CMake package (find_package(Harlune),
target Harlune::harlune, with the 32-bit toolchain file) and harlune.pc for
pkg-config. Programs are built for 32-bit x86, with g++-multilib on amd64;
/usr/share/doc/libharlune-dev/examples/ holds one, with its CMake file and
the model it loads.")

set(CPACK_DEBIAN_HOST_PACKAGE_NAME ${HARLUNE_PACKAGE_HOST})
set(CPACK_DEBIAN_HOST_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_HOST_PACKAGE_DEPENDS "${HARLUNE_RUNTIME_DEPENDS}, ${HARLUNE_PACKAGE_RUNTIME} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_HOST_DESCRIPTION "substitute host for the Harlune plug-in library
harlune-host stands in for Kelvane, the 3D sculpting application that loads
the Harlune plug-in library: it loads the library by path, finds each
function by name and calls it with the host's call frame, running a script
of calls and printing each call with its result and output text. It owns a
host mesh record that the calls can mask and crease, and prints it on
request.
.
It runs the library's demo scripts and lets a plug-in call be tried without
the host. The manual page harlune(7) describes every plug-in function, its
keys, results and errors; /usr/share/doc/harlune-host/examples/ holds
scripts to run, with the model they load.")

include(CPack)
