# SPDX-License-Identifier: MIT
# The manual pages render without a warning, and iniconf(3) names every
# status code, item, interface code, type, function and macro that the
# header gives callers:
#   cmake -DPAGES=page;page -DLIBRARY_PAGE_SOURCE=iniconf.3.scd -DHEADER=iniconf.h -P check_manpages.cmake
cmake_minimum_required(VERSION 3.25)
set(failures "")
foreach(page IN LISTS PAGES)
  execute_process(COMMAND man --warnings -l ${page} OUTPUT_QUIET ERROR_VARIABLE warnings COMMAND_ERROR_IS_FATAL ANY)
  if(NOT warnings STREQUAL "")
    string(APPEND failures "${page}:\n${warnings}")
  endif()
endforeach()

file(READ ${HEADER} header)
file(READ ${LIBRARY_PAGE_SOURCE} page)
string(REPLACE "\\_" "_" page "${page}")
string(REGEX MATCHALL "(CFG_[A-Z0-9_]+|INICONF_VERSION_[A-Z]+|Cfg[A-Za-z]+|cfg[A-Z][A-Za-z]+)" names "${header}")
list(REMOVE_DUPLICATES names)
foreach(name IN LISTS names)
  string(FIND "${page}" "${name}" at)
  if(at EQUAL -1)
    string(APPEND failures "iniconf(3) does not name ${name}\n")
  endif()
endforeach()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
