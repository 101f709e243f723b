#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The shell completions of the tool, driven as the shells drive them, on a
# copy of the sample configuration and a scratch machine configuration:
#   completions_test.sh COMPLETIONS_DIR TOOL_DIR SAMPLE_INI
# The bash completion is found through `complete -p iniconf` and its
# function run on command lines; fish answers `complete -C`; zsh only
# parses its file. Prints the lines whose answers differ; exits 1 then.
set -uo pipefail
completions=$(realpath "$1")
tool_dir=$(realpath "$2")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$3" "$scratch/bench.ini"
touch "$scratch/other.ini"
cd "$scratch" || exit 1
export PATH="$tool_dir:$PATH"
export VXIPNPPATH="$scratch/machine" # the machine's configuration: none yet
failures=0

expect() { # WHAT EXPECTED ACTUAL: the answers, one a line, in any order
  local expected actual
  expected=$(printf '%s\n' $2 | sort)
  actual=$(sort <<<"$3" | sed '/^$/d')
  if [[ $expected != "$actual" ]]; then
    printf '%s\n  expected: %s\n  got:      %s\n' "$1" "$(echo $expected)" "$(echo $actual)"
    ((failures++))
  fi
}

# --- bash ------------------------------------------------------------------

# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
# shellcheck disable=SC1090
source "$completions/iniconf"
registration=$(complete -p iniconf)
function=${registration#complete -F }
function=${function%% *}
[[ $registration == "complete -F $function iniconf" ]] || {
  echo "bash: iniconf is completed by '$registration'"
  exit 1
}

# The words as bash splits LINE when ':' and '=' do not break words (the
# completion asks bash-completion to join them again either way), with the
# cursor at the end.
bash_answers() {
  local line=$1 COMP_WORDBREAKS=$' \t\n"\'><;|&('
  local COMP_LINE=$line COMP_POINT=${#line} COMP_WORDS COMP_CWORD COMPREPLY=()
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  "$function" iniconf "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}"
}

names="GPIB0::22::INSTR GPIB0::5::INSTR ASRL1::INSTR GPIB-VXI0::24::INSTR
       TCPIP0::192.168.1.20::inst0::INSTR GPIB-VXI0::MEMACC"
aliases="dmm scope frame"
commands=$(iniconf --help | awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } /^$/ { on = 0 }')
cases=(
  # command line|answers
  "iniconf |$commands"
  "iniconf li|lint list"
  "iniconf --|--help --file --create --version"
  "iniconf list |all vxi gpib gpib-vxi asrl tcpip"
  "iniconf list --n|--names --no-header"
  "iniconf board 0 |on off"
  "iniconf get sync-|sync-all-socket sync-all-vxi11"
  "iniconf help re|remove resolve repair"
  "iniconf add GPIB|GPIB GPIB-VXI"
  "iniconf add GPIB0::9::INSTR --parity |none odd even mark space"
  "iniconf add GPIB0::9::INSTR --parity=ev|even"
  "iniconf add GPIB0::9::INSTR --stop-bits 1|1 1.5"
  "iniconf add GPIB0::9::INSTR --alias |"
  "iniconf add GPIB0::9::INSTR --d|--disabled --dynamic --data-bits --dry-run"
  "iniconf --file bench.ini edit |$names $aliases"
  "iniconf --file bench.ini edit --baud 9600 GPIB0::|GPIB0::22::INSTR GPIB0::5::INSTR"
  "iniconf --file=bench.ini resolve |$aliases"
  "iniconf --file bench.ini unalias s|scope"
  "iniconf --file bench.ini alias |$names"
  "iniconf --file bench.ini alias GPIB0::5::INSTR |"
  "iniconf --file bench.ini check GPIB0::22::INSTR A|ASRL1::INSTR"
  "iniconf edit |"
  "iniconf diff bench.ini |bench.ini other.ini"
  "iniconf --file |bench.ini other.ini"
  "iniconf share --|--group --help --dry-run"
  "iniconf share --group roo|root"
)
for entry in "${cases[@]}"; do
  line=${entry%%|*}
  expect "bash: '$line'" "${entry#*|}" "$(bash_answers "$line")"
done

# An alias with a blank, or another character the shell would split or
# expand, goes in quoted; what the user typed of it is matched unquoted.
cp bench.ini spaced.ini
if ! iniconf --file spaced.ini alias GPIB0::5::INSTR "bench psu" >/dev/null ||
  ! iniconf --file spaced.ini alias ASRL1::INSTR 'rack*' >/dev/null; then
  echo "bash: could not give the aliases for the quoting cases"
  ((failures++))
fi
quoted_cases=(
  # command line|the one answer, as it goes in
  "iniconf --file spaced.ini resolve b|bench\\ psu"
  "iniconf --file spaced.ini resolve 'bench|bench\\ psu"
  "iniconf --file spaced.ini unalias r|rack\\*"
  "iniconf --file spaced.ini edit GPIB0::5|GPIB0::5::INSTR"
)
for entry in "${quoted_cases[@]}"; do
  line=${entry%%|*}
  answers=$(bash_answers "$line")
  if [[ $answers != "${entry#*|}" ]]; then
    printf '%s\n  expected: %s\n  got:      %s\n' "bash: '$line'" "${entry#*|}" "$answers"
    ((failures++))
  fi
done

# --- fish and zsh ----------------------------------------------------------

if command -v fish >/dev/null; then
  fish_cases=(
    "iniconf li|lint list"
    "iniconf list |all vxi gpib gpib-vxi asrl tcpip"
    "iniconf add X --flow-control |none xon-xoff rts-cts dtr-dsr"
    "iniconf --file bench.ini resolve |$aliases"
    "iniconf --file bench.ini alias G|GPIB0::22::INSTR GPIB0::5::INSTR GPIB-VXI0::24::INSTR GPIB-VXI0::MEMACC"
    "iniconf share --group roo|root"
  )
  for entry in "${fish_cases[@]}"; do
    line=${entry%%|*}
    answers=$(fish --no-config -c "source '$completions/iniconf.fish'; complete -C '$line'" | cut -f1)
    expect "fish: '$line'" "${entry#*|}" "$answers"
  done
fi
if command -v zsh >/dev/null && ! zsh -n "$completions/_iniconf"; then
  echo "zsh: _iniconf does not parse"
  ((failures++))
fi

echo "completions: $failures failed"
((failures == 0))
