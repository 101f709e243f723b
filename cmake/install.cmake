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

file(RELATIVE_PATH INICONF_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" INICONF_PC_TO_PREFIX "${INICONF_PC_TO_PREFIX}")
configure_file(cmake/iniconf.pc.in ${CMAKE_CURRENT_BINARY_DIR}/iniconf.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/iniconf.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
