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

# The code of iniconf(3)'s examples reads as a C programmer writes it:
# each line of a ``` block, a doubled backslash taken for one (scdoc takes
# a backslash as keeping the character after it), is a line of the
# rendered page, so that a "\n" shown as "n" is found.
if(DEFINED LIBRARY_PAGE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C MANWIDTH=250 man -l ${LIBRARY_PAGE}
                  OUTPUT_VARIABLE rendered ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
  # Lines as list items: a semicolon of the code is not a separator.
  string(REPLACE ";" "<semicolon>" rendered "${rendered}")
  string(REGEX REPLACE "\n[ \t]*" "\n" rendered "\n${rendered}\n")
  file(READ ${LIBRARY_PAGE_SOURCE} source)
  string(REPLACE ";" "<semicolon>" source "${source}")
  string(REPLACE "\n" ";" source "${source}")
  set(in_code FALSE)
  foreach(line IN LISTS source)
    if(line MATCHES "^```")
      if(in_code)
        set(in_code FALSE)
      else()
        set(in_code TRUE)
      endif()
      continue()
    endif()
    string(STRIP "${line}" code)
    if(NOT in_code OR code STREQUAL "")
      continue()
    endif()
    string(REPLACE "\\\\" "\\" code "${code}")
    string(FIND "${rendered}" "\n${code}\n" at)
    if(at EQUAL -1)
      string(REPLACE "<semicolon>" ";" code "${code}")
      string(APPEND failures "iniconf(3) does not show this line of its example as written: ${code}\n")
    endif()
  endforeach()
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
