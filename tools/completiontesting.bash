# SPDX-License-Identifier: MIT
# Sourced by a test of a program's bash completion, with the program, its completion script
# and the completion function: each word the completion offers is run through the program,
# which must take it. The test sets `bus` before it calls `takes`, and ends with `finish`.
set -uo pipefail
export LC_ALL=C
program=$1
source "$2"
completer=$3
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
failures=0

fail() {
  echo "$*"
  failures=$((failures + 1))
}

# The words offered for the last argument, sorted, on one line.
offered() {
  COMP_WORDS=("$program" "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  "$completer"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {
  local expected=$1 got
  shift
  got=$(offered "$@")
  [[ $got == "$expected" ]] || fail "completing '$*': expected '$expected', got '$got'"
}

# Runs the program on the test's bus; it must take the words.
takes() {
  "$program" --bus "$bus" "$@" >/dev/null 2>"$folder/err" </dev/null || fail "${program##*/} $* refused: $(cat "$folder/err")"
}

finish() {
  if ((failures > 0)); then
    echo "$failures completion check(s) failed"
    exit 1
  fi
  echo "completion: all checks passed"
}
