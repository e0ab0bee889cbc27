#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion offers what zebsim takes: every word it completes is run through zebsim.
# Arguments: the zebsim program, the completion script.
set -uo pipefail
export LC_ALL=C
zebsim=$1
source "$2"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
bus=$folder/bus.json
"$zebsim" --bus "$bus" init >/dev/null || exit 1
failures=0

fail() {
  echo "$*"
  failures=$((failures + 1))
}

# The words offered for the last argument, sorted, on one line.
offered() {
  COMP_WORDS=("$zebsim" "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _zebsim
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {
  local expected=$1 got
  shift
  got=$(offered "$@")
  [[ $got == "$expected" ]] || fail "completing '$*': expected '$expected', got '$got'"
}

# Runs zebsim on the scratch bus file; it must take the words.
takes() {
  "$zebsim" --bus "$bus" "$@" >/dev/null 2>"$folder/err" || fail "zebsim $* refused: $(cat "$folder/err")"
}

# The commands are those of zebsim's own help, no more and no fewer.
listed=$("$zebsim" --help | sed -n '/^commands:/,/^$/s/^  \([a-z]*\) .*/\1/p' | sort | tr '\n' ' ' | sed 's/ $//')
[[ -n $listed ]] || fail "no commands in zebsim --help"
expect "$listed" help ''
for command in $(offered help ''); do takes "$command" --help; done
expect "--bus --help --version" --
takes --version

# The ROMs come from the bus file the command line names, spaces left out.
roms=$(printf '%s\n' 01A0B1C2D3E4F525 0211223344556632 043C1A00000000A5 0C01000000000032 | tr '\n' ' ' | sed 's/ $//')
expect "$roms" --bus "$bus" dump ''
expect "043C1A00000000A5" --bus="$bus" set 04
for rom in $(offered --bus "$bus" dump ''); do takes dump "$rom"; done
expect "" --bus "$folder/none.json" remove ''

expect "alarm bit clock cycles page timer" --bus "$bus" set 04 ''
expect "clock cycles timer" --bus "$bus" set 04 alarm ''
expect "clear occurred off on" --bus "$bus" set 04 alarm clock +10 ''
expect "off on" --bus "$bus" set 04 bit OSC ''
for bit in $(offered --bus "$bus" set 04 bit OSC on ''); do takes set 04 bit "$bit" off; done
expect "--hex" --bus "$bus" set 0C page 3 ''
expect "--help --hex" --bus "$bus" set 0C page 3 -

expect "1 2 3 LPT1 LPT2 LPT3" add ''
for port in $(offered add ''); do takes adapter "$port" on; done
for family in $(offered add 1 ''); do takes add 1 "$family"; done
expect "none off on" adapter 2 ''
expect "--empty --force --help" init -

expect "add clear show" fault ''
# Every fault kind offered for a port or a device, with an argument where it takes one.
for target in 1 043C1A00000000A5; do
  for kind in $(offered --bus "$bus" fault add "$target" ''); do
    case $kind in
      noise) takes fault add "$target" noise 0.5 ;;
      adapter-stops | leave) takes fault add "$target" "$kind" 5 ;;
      *) takes fault add "$target" "$kind" ;;
    esac
    takes fault clear "$target" "$kind"
  done
done
expect "adapter-stops held-low noise" --bus "$bus" fault add LPT2 ''
expect "leave mute" --bus "$bus" fault add 02 ''
expect "leave mute" --bus "$bus" fault clear 0C01 ''

if ((failures > 0)); then
  echo "$failures failed"
  exit 1
fi
