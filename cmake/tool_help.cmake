# SPDX-License-Identifier: MIT
# Reads the iniconf tool's own help (CLI11's layout) into variables, so that
# the manual page and the shell completions say what --help says.
#
# tool_help_read(PREFIX TEXT) sets, for the help TEXT of one command (or of
# the tool, for its global options and its commands):
#   PREFIX_SUMMARY        the first line
#   PREFIX_USAGE          what follows "Usage: "
#   PREFIX_POSITIONALS    the positionals' names, in order
#   PREFIX_OPTIONS        the options' ids (the long name without dashes)
#   PREFIX_COMMANDS       the commands (the tool's help only)
#   PREFIX_EXAMPLES       the example lines, as a list in tool_help's coding
# and for each positional P, option O and command C:
#   PREFIX_POS_P_TYPE, _DESC, _REQUIRED, _REPEATS, _DEFAULT
#   PREFIX_OPT_O_NAMES (-h,--help), _LONG (--help), _TYPE (empty for a
#   flag), _DESC, _EXCLUDES (a list of long names)
#   PREFIX_COMMAND_C_DESC
# Descriptions are plain text; the example lines keep ";", "[" and "]"
# coded (tool_help_decode gives them back), since they travel in a list.

# The column where CLI11 starts a description.
set(TOOL_HELP_COLUMN 30)
string(REPEAT " " ${TOOL_HELP_COLUMN} _TOOL_HELP_INDENT)  # a description continued

function(tool_help_decode text out)
  string(REPLACE "@SEMI@" ";" text "${text}")
  string(REPLACE "@LB@" "[" text "${text}")
  string(REPLACE "@RB@" "]" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A list of the text's lines, with the characters that a list would take
# apart coded.
function(_tool_help_lines text out)
  string(REPLACE ";" "@SEMI@" text "${text}")
  string(REPLACE "[" "@LB@" text "${text}")
  string(REPLACE "]" "@RB@" text "${text}")
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# One entry of a Positionals, Options or Commands block: its head (what
# stands before the description column) and the description.
function(_tool_help_entry line head_out desc_out)
  string(LENGTH "${line}" length)
  set(head "${line}")
  set(desc "")
  if(length GREATER TOOL_HELP_COLUMN)
    math(EXPR last_pad "${TOOL_HELP_COLUMN} - 1")
    string(SUBSTRING "${line}" ${last_pad} 1 pad)
    if(pad STREQUAL " ")
      string(SUBSTRING "${line}" 0 ${TOOL_HELP_COLUMN} head)
      string(SUBSTRING "${line}" ${TOOL_HELP_COLUMN} -1 desc)
    endif()
  endif()
  string(STRIP "${head}" head)
  string(STRIP "${desc}" desc)
  set(${head_out} "${head}" PARENT_SCOPE)
  set(${desc_out} "${desc}" PARENT_SCOPE)
endfunction()

macro(_tool_help_set name value)
  tool_help_decode("${value}" _th_decoded)
  set(${name} "${_th_decoded}")
endmacro()

# Sets the variables of one positional or option from its head.
macro(_tool_help_head prefix block head)
  string(REGEX REPLACE " +" ";" _th_tokens "${head}")
  list(POP_FRONT _th_tokens _th_names)
  set(_th_type "")
  set(_th_default "")
  set(_th_required FALSE)
  set(_th_repeats FALSE)
  set(_th_excludes "")
  set(_th_collect "")
  foreach(_th_token IN LISTS _th_tokens)
    if(_th_token MATCHES "^(Excludes|Needs):$")
      set(_th_collect ${CMAKE_MATCH_1})
    elseif(_th_collect STREQUAL "Excludes")
      list(APPEND _th_excludes ${_th_token})
    elseif(_th_collect STREQUAL "Needs")
    elseif(_th_token STREQUAL "REQUIRED")
      set(_th_required TRUE)
    elseif(_th_token STREQUAL "...")
      set(_th_repeats TRUE)
    elseif(_th_token MATCHES "^([A-Z]+)(=(.*))?$" AND _th_type STREQUAL "")
      set(_th_type ${CMAKE_MATCH_1})
      set(_th_default "${CMAKE_MATCH_3}")
    endif()
  endforeach()
  if("${block}" STREQUAL "Positionals")
    set(_th_id ${_th_names})
    list(APPEND ${prefix}_POSITIONALS ${_th_id})
    set(${prefix}_POS_${_th_id}_TYPE "${_th_type}")
    set(${prefix}_POS_${_th_id}_REQUIRED ${_th_required})
    set(${prefix}_POS_${_th_id}_REPEATS ${_th_repeats})
    _tool_help_set(${prefix}_POS_${_th_id}_DEFAULT "${_th_default}")
    set(_th_current ${prefix}_POS_${_th_id}_DESC)
  else()
    string(REGEX MATCH "--[^,]+$" _th_long "${_th_names}")
    string(SUBSTRING "${_th_long}" 2 -1 _th_id)
    list(APPEND ${prefix}_OPTIONS ${_th_id})
    set(${prefix}_OPT_${_th_id}_NAMES "${_th_names}")
    set(${prefix}_OPT_${_th_id}_LONG "${_th_long}")
    set(${prefix}_OPT_${_th_id}_TYPE "${_th_type}")
    set(${prefix}_OPT_${_th_id}_EXCLUDES "${_th_excludes}")
    set(_th_current ${prefix}_OPT_${_th_id}_DESC)
  endif()
endmacro()

# A macro, so that the variables it sets are the caller's.
macro(tool_help_read prefix text)
  _tool_help_lines("${text}" _th_lines)
  list(LENGTH _th_lines _th_count)
  set(_th_block "")
  set(_th_current "")  # the variable that a continued description goes to
  set(${prefix}_POSITIONALS "")
  set(${prefix}_OPTIONS "")
  set(${prefix}_COMMANDS "")
  set(${prefix}_EXAMPLES "")
  set(_th_n 0)
  while(_th_n LESS _th_count)
    list(GET _th_lines ${_th_n} _th_line)
    if(_th_n EQUAL 0)
      _tool_help_set(${prefix}_SUMMARY "${_th_line}")
    elseif(_th_line MATCHES "^Usage: (.*)$")
      _tool_help_set(${prefix}_USAGE "${CMAKE_MATCH_1}")
    elseif(_th_line MATCHES "^(Positionals|Options|Subcommands):$")
      set(_th_block ${CMAKE_MATCH_1})
    elseif(_th_line MATCHES "^Examples?:$")
      set(_th_block Examples)
    elseif(_th_line MATCHES "^[^ ]")
      set(_th_block "")
    elseif(_th_line STREQUAL "")
      set(_th_current "")
    elseif(_th_block STREQUAL "Examples")
      string(STRIP "${_th_line}" _th_line)
      list(APPEND ${prefix}_EXAMPLES "${_th_line}")
    elseif(_th_line MATCHES "^${_TOOL_HELP_INDENT}" AND NOT _th_current STREQUAL "")
      string(STRIP "${_th_line}" _th_more)
      string(STRIP "${${_th_current}} ${_th_more}" _th_joined)
      _tool_help_set(${_th_current} "${_th_joined}")
    elseif(_th_block STREQUAL "Subcommands")
      _tool_help_entry("${_th_line}" _th_name _th_desc)
      list(APPEND ${prefix}_COMMANDS ${_th_name})
      set(_th_current ${prefix}_COMMAND_${_th_name}_DESC)
      _tool_help_set(${_th_current} "${_th_desc}")
    elseif(_th_block MATCHES "^(Positionals|Options)$")
      _tool_help_entry("${_th_line}" _th_head _th_desc)
      _tool_help_head(${prefix} ${_th_block} "${_th_head}")
      _tool_help_set(${_th_current} "${_th_desc}")
    endif()
    math(EXPR _th_n "${_th_n} + 1")
  endwhile()
endmacro()
