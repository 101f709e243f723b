# SPDX-License-Identifier: MIT
# The shared library's ABI baseline (packaging/abi/): the test abi_baseline
# compares each build with it, and the target abi_baseline writes it anew
# after a deliberate change (see cmake/check_abi.cmake). abidw reads the
# debug information that GCC writes, so both are for such builds.
if(WIN32 OR INICONF_SANITIZE OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT CMAKE_BUILD_TYPE MATCHES "Deb")
  return()
endif()
set(INICONF_CHECK_ABI ON)
add_custom_target(abi_baseline
  COMMAND ${CMAKE_COMMAND} -DMODE=update -DLIBRARY=$<TARGET_SONAME_FILE:iniconf> -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -P ${PROJECT_SOURCE_DIR}/cmake/check_abi.cmake
  DEPENDS iniconf
  VERBATIM)
