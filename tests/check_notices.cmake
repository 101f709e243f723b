# SPDX-License-Identifier: MIT
# Checks that the notices shipped with the Windows packages cover every
# static part that went into the DLL, as its link map lists them:
#   cmake -DMAP=iniconf.map -DNOTICES=NOTICES.txt -P check_notices.cmake
# Each archive of the toolchain is named in the notices by the name below;
# the import libraries of system DLLs need none. An archive not in the
# table fails the check until its notice is added.
cmake_minimum_required(VERSION 3.25)
set(named
    libgcc.a=libgcc libgcc_eh.a=libgcc_eh libstdc++.a=libstdc++ libssp.a=libssp libssp_nonshared.a=libssp
    libpthread.a=winpthreads libwinpthread.a=winpthreads libmingw32.a=libmingw32 libmingwex.a=libmingwex
    libmsvcrt.a=msvcrt.dll crtbegin.o=libgcc crtend.o=libgcc dllcrt2.o=dllcrt2.o)
set(system libkernel32.a libadvapi32.a libuser32.a libntdll.a)
file(READ "${MAP}" map)
file(READ "${NOTICES}" notices)
# The map opens with the archive members that were pulled in, one a line
# ("/usr/.../libstdc++.a(member.o)" at the line's start, the reference
# indented below it), and names each object file given to the linker as
# "LOAD /usr/.../dllcrt2.o"; its other LOAD lines are the archives
# searched, used or not.
string(FIND "${map}" "\nDiscarded input sections" end)
string(SUBSTRING "${map}" 0 ${end} members)
string(REGEX MATCHALL "\n/usr/[^ \t\n()]+\\.a\\(" used "${members}")
string(REGEX MATCHALL "LOAD /usr/[^ \t\n()]+\\.o\n" objects "${map}")
set(parts "")
foreach(path IN LISTS used objects)
  string(REGEX REPLACE "^.*/([^/]+\\.[ao])[(\n]$" "\\1" part "${path}")
  list(APPEND parts "${part}")
endforeach()
list(REMOVE_DUPLICATES parts)
if(parts STREQUAL "")
  message(FATAL_ERROR "${MAP} names no static part")
endif()
set(failures "")
foreach(part IN LISTS parts)
  if(part IN_LIST system)
    continue()
  endif()
  set(notice "")
  foreach(entry IN LISTS named)
    if(entry MATCHES "^(.+)=(.+)$" AND CMAKE_MATCH_1 STREQUAL part)
      set(notice "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  if(notice STREQUAL "")
    string(APPEND failures "${part} went into the DLL, and the notices have no entry for it\n")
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
