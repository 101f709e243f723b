# SPDX-License-Identifier: MIT
# Runs TEST under a Wine prefix of its own (PREFIX) whose Windows version is
# one of the non-NT family, expecting the "/win95/" path.
file(REMOVE_RECURSE "${PREFIX}")
set(ENV{WINEPREFIX} "${PREFIX}")
set(ENV{WINEDEBUG} "-all")
execute_process(COMMAND wineboot -i RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND wine reg add "HKCU\\Software\\Wine" /v Version /d win98 /f
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not set the Wine version")
endif()
set(ENV{INICONF_EXPECT_OS} "other")
execute_process(COMMAND wine "${TEST}" RESULT_VARIABLE status)
execute_process(COMMAND wineserver -k OUTPUT_QUIET ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "windows_location_test failed on the other family")
endif()
