# SPDX-License-Identifier: MIT
# Runs the cases FILTER of TEST under Wine as an unprivileged user, with a
# Wine prefix of its own under HOME_DIR: root may open any file whatever its
# rights, which hides what a lock file that refuses writing does. Needs root
# (to become that user) and setpriv; says "skipped" otherwise.
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
find_program(SETPRIV setpriv)
if(NOT uid STREQUAL "0" OR NOT SETPRIV)
  message("skipped: running as another user needs root and setpriv")
  return()
endif()
set(user 65534)  # nobody
file(REMOVE_RECURSE "${HOME_DIR}")
file(MAKE_DIRECTORY "${HOME_DIR}")
execute_process(COMMAND chown ${user}:${user} "${HOME_DIR}")
if(DEFINED ENV{WINEARCH})
  set(arch $ENV{WINEARCH})
else()
  set(arch win64)
endif()
set(as_user ${SETPRIV} --reuid=${user} --regid=${user} --clear-groups env HOME=${HOME_DIR}
            WINEPREFIX=${HOME_DIR}/prefix WINEARCH=${arch} WINEDEBUG=-all)
execute_process(COMMAND ${as_user} wine "${TEST}" "--gtest_filter=${FILTER}" RESULT_VARIABLE status)
execute_process(COMMAND ${as_user} wineserver -k OUTPUT_QUIET ERROR_QUIET)
file(REMOVE_RECURSE "${HOME_DIR}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FILTER} failed as another user")
endif()
