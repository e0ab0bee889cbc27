#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion offers what zeb takes: every word it completes is run through zeb.
# Arguments: the zeb program, the completion script, the serial port model.
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/completiontesting.bash" "$1" "$2" _zeb
serialmodel=$3
zeb=$program
bus=sim:$folder/bus.json

# The commands are those of zeb's own help, no more and no fewer.
listed=$("$zeb" --help | sed -n '/^commands:/,/^$/s/^  \([a-z]*\) .*/\1/p' | sort -u | tr '\n' ' ' | sed 's/ $//')
[[ -n $listed ]] || fail "no commands in zeb --help"
expect "$listed" ''
for command in $(offered ''); do takes "$command" --help; done
expect "--bus --help --json --port --version --wait" --
takes --version

# The ROMs come from the bus the command line names, spaces left out.
roms=$(printf '%s\n' 01A0B1C2D3E4F525 0211223344556632 043C1A00000000A5 0C01000000000032 | tr '\n' ' ' | sed 's/ $//')
expect "$roms" --bus "$bus" read ''
expect "043C1A00000000A5" --bus="$bus" clock 04
# A bus file under ~/, as typed: the ~ stands for the home folder in each simulated form
# (a path zeb does not find it would make a demo bus of, so this one holds other buttons).
mkdir "$folder/home"
printf '%s\n' '{"format": 1, "ports": [{"port": 1, "adapter": true, "devices": [' \
  '{"rom": "04 3C 1A 00 00 00 01"}, {"rom": "0C 01 00 00 00 00 07"}]}]}' > "$folder/home/bus.json"
HOME=$folder/home expect "043C1A00000001FB 0C010000000007B1" --bus "sim:~/bus.json" read ''
HOME=$folder/home expect "043C1A00000001FB" --bus="sim:~/bus.json" clock 04
# The host-timed and served forms the same way, without a survey that depends on the host's pace.
for form in simhost zebd; do
  [[ $(HOME=/h _zeb_home "$form:~/x") == "$form:/h/x" ]] || fail "$form:~/x is not expanded"
done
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
expect "--clock --give-up --help --json" watch --
expect "parport rawio serial: sim simhost zebd" --bus ''
expect "serial:" --bus se
expect "--bus=serial: --bus=sim --bus=simhost" --bus=s
expect "1 2 3" --port ''
expect "--help --hex" dump 0C --
expect "$roms" --bus "$bus" --port 1 dump ''

# What bash offers at the end of the line "zeb ARGS" as it splits it itself: at spaces, and
# around ':' and '='.
expectline() {
  local expected=$1 line="$program $2" piece got
  COMP_WORDS=()
  for piece in $line; do
    while [[ $piece =~ ^([^:=]*)([:=]+)(.*)$ ]]; do
      [[ -n ${BASH_REMATCH[1]} ]] && COMP_WORDS+=("${BASH_REMATCH[1]}")
      COMP_WORDS+=("${BASH_REMATCH[2]}")
      piece=${BASH_REMATCH[3]}
    done
    [[ -n $piece ]] && COMP_WORDS+=("$piece")
  done
  [[ $line == *' ' ]] && COMP_WORDS+=('')
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line}
  "$completer"
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
  unset COMP_LINE COMP_POINT
  [[ $got == "$expected" ]] || fail "completing '$2': expected '$expected', got '$got'"
}
expectline "sim simhost" "--bus=si"
expectline "$roms" "--bus=$bus read "
expectline "read" "--bus=$bus rea"

# Serial ports: the character devices where the kernel puts them, here a pseudo-terminal
# with the test's bus behind it, under the name a USB adapter would have.
mkdir "$folder/dev"
cp "${bus#sim:}" "$folder/serial.json"
"$serialmodel" "$folder/serial.json" >"$folder/pty" &
model=$!
trap 'kill "$model" 2>/dev/null; rm -rf "$folder"' EXIT
for ((wait = 0; wait < 100; wait++)); do
  [[ -s $folder/pty ]] && break
  sleep 0.1
done
ln -s "$(head -n 1 "$folder/pty")" "$folder/dev/ttyUSB0"
touch "$folder/dev/ttyS0"  # not a device
_zeb_serialports="$folder/dev/ttyUSB* $folder/dev/ttyACM* $folder/dev/ttyS*"
port=serial:$folder/dev/ttyUSB0
expect "$port" --bus serial:
expect "$port" --bus "serial:$folder/dev/tty"
expect "" --bus "serial:$folder/dev/ttyS"
expect "--bus=$port" --bus=serial:
expectline "$folder/dev/ttyUSB0" "--bus serial:"
expectline "$folder/dev/ttyUSB0" "--bus=serial:$folder/dev/tty"
expect "$roms" --bus "$port" read ''
expectline "$roms" "--bus $port read "
bus=$port
takes list
kill "$model"
wait "$model"

finish
