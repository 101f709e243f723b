# SPDX-License-Identifier: MIT
# iniconf_version_resource(TARGET FILETYPE FILENAME DESCRIPTION): gives a
# Windows target a version resource with the project's version, so that
# the file's properties show it.
function(iniconf_version_resource target filetype filename description)
  set(INICONF_RC_FILETYPE ${filetype})
  set(INICONF_RC_FILENAME ${filename})
  set(INICONF_RC_DESCRIPTION ${description})
  get_filename_component(INICONF_RC_NAME ${filename} NAME_WE)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
