# SPDX-License-Identifier: MIT
# Install rules, the CMake package and the pkg-config file: the library as
# other programs use it. The Debian packages are made from these rules by
# debian/ (scripts/package).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS iniconf EXPORT iniconfTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/iniconf.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(INICONF_BUILD_TOOL)
  install(TARGETS iniconf_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(WIN32)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/iniconf.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

set(INICONF_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/iniconf)
install(EXPORT iniconfTargets NAMESPACE iniconf:: DESTINATION ${INICONF_CMAKE_DIR})
configure_package_config_file(cmake/iniconfConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/iniconfConfig.cmake
  INSTALL_DESTINATION ${INICONF_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/iniconfConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/iniconfConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/iniconfConfigVersion.cmake
  DESTINATION ${INICONF_CMAKE_DIR})

# The pkg-config file names the prefix it is installed under, as other
# packages' files do (prefix=/usr, includedir=${prefix}/include), so it is
# made when it is installed: `cmake --install --prefix` chooses the prefix
# then. A tree unpacked elsewhere is found through PKG_CONFIG_SYSROOT_DIR.
string(CONFIGURE [[
set(PROJECT_VERSION "@PROJECT_VERSION@")
set(CMAKE_INSTALL_LIBDIR "@CMAKE_INSTALL_LIBDIR@")
set(CMAKE_INSTALL_INCLUDEDIR "@CMAKE_INSTALL_INCLUDEDIR@")
string(REGEX REPLACE "(.)/+$" "\\1" INICONF_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
configure_file("@CMAKE_CURRENT_SOURCE_DIR@/cmake/iniconf.pc.in" "@CMAKE_CURRENT_BINARY_DIR@/iniconf.pc" @ONLY)
]] INICONF_PC_SCRIPT @ONLY)
install(CODE "${INICONF_PC_SCRIPT}")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/iniconf.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
