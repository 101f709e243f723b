# SPDX-License-Identifier: MIT
# The library's ABI against the baseline kept in packaging/abi/, one file
# per soname (libiniconf.so.1.abi):
#   cmake -DMODE=check|update -DLIBRARY=libiniconf.so.1 -DSOURCE_DIR=... -P check_abi.cmake
# "check" fails on any difference that abidiff reports: a function added,
# removed or changed, a symbol, the soname or the libraries needed. The
# baseline is abidw's view of the exported functions; the records that pass
# through their variable arguments are held by the header's compile-time
# checks of their sizes and offsets.
#
# A deliberate change updates the baseline (cmake --build --preset ci
# --target abi_baseline) in the same commit as the rules that follow from
# it: an addition raises the minor version and adds its symbols to
# debian/libiniconf1.symbols; an incompatible change raises the major
# version, which is the soname's number, renames the package libiniconf1
# in debian/ after it and starts a new baseline file.
cmake_minimum_required(VERSION 3.25)
get_filename_component(soname ${LIBRARY} NAME)
set(baseline ${SOURCE_DIR}/packaging/abi/${soname}.abi)

if(MODE STREQUAL "update")
  find_program(ABIDW abidw REQUIRED)
  # The exported functions with the types they take, less what is private:
  # CfgHandle stays opaque, as callers see it.
  execute_process(COMMAND ${ABIDW} --no-corpus-path --no-comp-dir-path --no-show-locs --short-locs
                          --exported-interfaces-only --drop-private-types --headers-dir ${SOURCE_DIR}/include
                          --type-id-style hash --out-file ${baseline} ${LIBRARY}
                  COMMAND_ERROR_IS_FATAL ANY)
  message(STATUS "wrote ${baseline}")
  return()
endif()

find_program(ABIDIFF abidiff)
if(NOT ABIDIFF)
  message(FATAL_ERROR "abidiff is not installed (abigail-tools; scripts/install-deps installs it)")
endif()
if(NOT EXISTS ${baseline})
  message(FATAL_ERROR "no ABI baseline for ${soname}: a new soname needs ${baseline}")
endif()
# The Debian package of the library is named after the soname.
string(REGEX REPLACE "^libiniconf\\.so\\." "" major "${soname}")
file(READ ${SOURCE_DIR}/debian/control control)
if(NOT control MATCHES "\nPackage: libiniconf${major}\n")
  message(FATAL_ERROR "debian/control has no package libiniconf${major} for ${soname}")
endif()
execute_process(COMMAND ${ABIDIFF} ${baseline} ${LIBRARY} OUTPUT_VARIABLE report ERROR_VARIABLE report
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the ABI of ${soname} differs from ${baseline} (abidiff: ${status}):\n${report}\n"
                      "If the change is deliberate, see cmake/check_abi.cmake.")
endif()
