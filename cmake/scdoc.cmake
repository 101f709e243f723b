# SPDX-License-Identifier: MIT
# Turns a manual page's scdoc source into the page:
#   cmake -DSCDOC=scdoc -DINPUT=page.scd -DOUTPUT=page -P scdoc.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${SCDOC} INPUT_FILE ${INPUT} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "scdoc failed on ${INPUT}: ${status}")
endif()
