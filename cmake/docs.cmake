# SPDX-License-Identifier: MIT
# The manual pages, iniconf(1) and iniconf(3), and the shell completions of
# the tool. The pages are written in scdoc's format in docs/man/; what
# iniconf(1) and the completions say of the commands and options is made
# from the tool's own help (cmake/tool_docs.cmake), so it follows the tool.
# The build runs the tool, so a cross build makes none of them.
if(WIN32 OR CMAKE_CROSSCOMPILING)
  set(INICONF_DOCS_DEFAULT OFF)
else()
  set(INICONF_DOCS_DEFAULT ON)
endif()
option(INICONF_BUILD_DOCS "Build the manual pages and the shell completions (needs scdoc)" ${INICONF_DOCS_DEFAULT})
if(NOT INICONF_BUILD_DOCS)
  return()
endif()
find_program(INICONF_SCDOC scdoc REQUIRED)
set(INICONF_DOCS_DIR ${CMAKE_BINARY_DIR}/docs)

add_custom_command(
  OUTPUT ${INICONF_DOCS_DIR}/iniconf.3
  COMMAND ${CMAKE_COMMAND} -DSCDOC=${INICONF_SCDOC} -DINPUT=${PROJECT_SOURCE_DIR}/docs/man/iniconf.3.scd
          -DOUTPUT=${INICONF_DOCS_DIR}/iniconf.3 -P ${PROJECT_SOURCE_DIR}/cmake/scdoc.cmake
  DEPENDS docs/man/iniconf.3.scd cmake/scdoc.cmake
  VERBATIM)
set(INICONF_DOCS ${INICONF_DOCS_DIR}/iniconf.3)
install(FILES ${INICONF_DOCS_DIR}/iniconf.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)

if(INICONF_BUILD_TOOL)
  set(completions ${INICONF_DOCS_DIR}/completions)
  add_custom_command(
    OUTPUT ${INICONF_DOCS_DIR}/iniconf.1.scd ${INICONF_DOCS_DIR}/iniconf.1 ${completions}/iniconf
           ${completions}/_iniconf ${completions}/iniconf.fish
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:iniconf_tool> -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DOUTPUT_DIR=${INICONF_DOCS_DIR} -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/tool_docs.cmake
    COMMAND ${CMAKE_COMMAND} -DSCDOC=${INICONF_SCDOC} -DINPUT=${INICONF_DOCS_DIR}/iniconf.1.scd
            -DOUTPUT=${INICONF_DOCS_DIR}/iniconf.1 -P ${PROJECT_SOURCE_DIR}/cmake/scdoc.cmake
    DEPENDS iniconf_tool cmake/tool_docs.cmake cmake/tool_help.cmake cmake/scdoc.cmake docs/man/iniconf.1.scd.in
            completions/iniconf.bash.in completions/iniconf.zsh.in completions/iniconf.fish.in
    VERBATIM)
  list(APPEND INICONF_DOCS ${INICONF_DOCS_DIR}/iniconf.1 ${completions}/iniconf ${completions}/_iniconf
       ${completions}/iniconf.fish)
  install(FILES ${INICONF_DOCS_DIR}/iniconf.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # Where each shell looks for the completions of a command.
  install(FILES ${completions}/iniconf DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES ${completions}/_iniconf DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
  install(FILES ${completions}/iniconf.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
endif()
add_custom_target(iniconf_docs ALL DEPENDS ${INICONF_DOCS})
