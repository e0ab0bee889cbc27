#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion offers what zeb takes: every word it completes is run through zeb.
# Arguments: the zeb program, the completion script.
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/completiontesting.bash" "$1" "$2" _zeb
zeb=$program
bus=sim:$folder/bus.json

# The commands are those of zeb's own help, no more and no fewer.
listed=$("$zeb" --help | sed -n '/^commands:/,/^$/s/^  \([a-z]*\) .*/\1/p' | sort -u | tr '\n' ' ' | sed 's/ $//')
[[ -n $listed ]] || fail "no commands in zeb --help"
expect "$listed" ''
for command in $(offered ''); do takes "$command" --help; done
expect "--bus --help --json --port --version" --
takes --version

# The ROMs come from the bus the command line names, spaces left out.
roms=$(printf '%s\n' 01A0B1C2D3E4F525 0211223344556632 043C1A00000000A5 0C01000000000032 | tr '\n' ' ' | sed 's/ $//')
expect "$roms" --bus "$bus" read ''
expect "043C1A00000000A5" --bus="$bus" clock 04
for rom in $(offered --bus "$bus" read ''); do
  [[ $rom == 04* || $rom == 0C* ]] && takes read "$rom" 1
done

expect "alarm bit cycles set timer" --bus "$bus" clock 04 ''
expect "clock cycles timer" --bus "$bus" clock 04 alarm ''
expect "off on" --bus "$bus" clock 04 alarm timer 60 ''
for counter in $(offered --bus "$bus" clock 04 alarm ''); do takes clock 04 alarm "$counter" off; done
expect "off on" --bus "$bus" clock 04 bit OSC ''
for bit in $(offered --bus "$bus" clock 04 bit OSC on ''); do
  [[ $bit == WP* ]] || takes clock 04 bit "$bit" off
done
expect "now" --bus "$bus" clock 04 set ''
takes clock 04 set now
expect "0 1 2" --bus "$bus" subkey 02 ''
expect "read write" --bus "$bus" subkey 02 1 ''
expect "--help --hex --id --json" --bus "$bus" subkey 02 1 write --
expect "--clock --help --json" watch --
expect "parport rawio sim" --bus ''
expect "1 2 3" --port ''
expect "--help --hex" dump 0C --
expect "$roms" --bus "$bus" --port 1 dump ''

finish
