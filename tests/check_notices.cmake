# SPDX-License-Identifier: MIT
# Checks that the notices shipped with the Windows packages cover every
# static part that went into the DLL, as its link map (lld's) lists them:
#   cmake -DMAP=iniconf.map -DNOTICES=NOTICES.txt -DAR=<ar> "-DARCHIVES=a;b"
#         "-DSYSTEM=a;b" -P check_notices.cmake
# lld's map names each input section by the object it came from: our own
# objects by their path, the start-up objects by theirs, archive members by
# the member's name alone. Each member is traced to the one of ARCHIVES
# (the toolchain's runtime) or SYSTEM (import libraries of system DLLs,
# which need no notice) that holds it; a member that none holds fails the
# check, and so does an archive or object whose notice name (below) the
# notices lack.
cmake_minimum_required(VERSION 3.25)
set(named
    libgcc.a=libgcc libgcc_eh.a=libgcc_eh libstdc++.a=libstdc++ libssp.a=libssp libssp_nonshared.a=libssp
    libpthread.a=winpthreads libwinpthread.a=winpthreads libmingw32.a=libmingw32 libmingwex.a=libmingwex
    libmsvcrt.a=msvcrt.dll libmoldname.a=libmingwex crtbegin.o=libgcc crtend.o=libgcc dllcrt2.o=dllcrt2.o)
file(READ "${MAP}" map)
file(READ "${NOTICES}" notices)

function(notice_of part out)
  set(notice "")
  foreach(entry IN LISTS named)
    if(entry MATCHES "^(.+)=(.+)$" AND CMAKE_MATCH_1 STREQUAL part)
      set(notice "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  set(${out} "${notice}" PARENT_SCOPE)
endfunction()

# Each archive's members, as ";member;member;", in members_<n>.
set(archives ${ARCHIVES} ${SYSTEM})
list(LENGTH archives count)
math(EXPR last "${count} - 1")
foreach(n RANGE ${last})
  list(GET archives ${n} archive)
  execute_process(COMMAND "${AR}" t "${archive}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not list ${archive}")
  endif()
  string(REPLACE "\n" ";" listing "${listing}")
  set(members_${n} ";${listing};")
endforeach()

# Lines of input sections: address, size, alignment, nine blanks and the
# object (symbol lines have more blanks).
string(REGEX MATCHALL "\n[0-9a-f]+ [0-9a-f]+ +[0-9]+         [^ \t\n]+:\\(" inputs "${map}")
list(REMOVE_DUPLICATES inputs)
set(parts "")
set(failures "")
foreach(input IN LISTS inputs)
  string(REGEX REPLACE "^.* ([^ ]+):\\($" "\\1" input "${input}")
  if(input MATCHES "CMakeFiles/")
    continue()  # the library's own objects
  endif()
  if(input MATCHES "/")
    get_filename_component(part "${input}" NAME)  # a start-up object, by its path
  else()
    set(part "")
    foreach(n RANGE ${last})
      list(GET archives ${n} archive)
      string(FIND "${members_${n}}" ";${input};" at)
      if(NOT at EQUAL -1)
        if(archive IN_LIST SYSTEM)
          set(part "system")
        else()
          get_filename_component(part "${archive}" NAME)
        endif()
        break()
      endif()
    endforeach()
    if(part STREQUAL "")
      string(APPEND failures "${input} went into the DLL from no archive the check knows\n")
      continue()
    endif()
  endif()
  if(NOT part STREQUAL "system")
    list(APPEND parts "${part}")
  endif()
endforeach()
list(REMOVE_DUPLICATES parts)
if(parts STREQUAL "")
  message(FATAL_ERROR "${MAP} names no static part")
endif()
foreach(part IN LISTS parts)
  notice_of("${part}" notice)
  if(notice STREQUAL "")
    string(APPEND failures "${part} went into the DLL, and the check has no notice name for it\n")
    continue()
  endif()
  string(FIND "${notices}" "${notice}" at)
  if(at EQUAL -1)
    string(APPEND failures "the notices do not name ${notice} (${part})\n")
  endif()
endforeach()
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "static parts: ${parts}")
