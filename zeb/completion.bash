# SPDX-License-Identifier: MIT
# bash completion for zeb: commands, their words, and the ROMs of the bus the command line names.

# The ROMs on the bus, without spaces, as zeb takes them.
_zeb_roms() {
  "${COMP_WORDS[0]}" "${_zeb_bus[@]}" list 2>/dev/null |
    sed -n 's/^  \(\([0-9A-F][0-9A-F] \)\{7\}[0-9A-F][0-9A-F]\)  .*/\1/p' | tr -d ' '
}

_zeb_commands='list read write clock subkey watch dump load'
_zeb_bits='XXX7 XXX6 CCE ETE RTE DSL STP MAN OSC RO WPC WPE WPR'

# Whether $1 is a --hex that takes a value: dump and load take --hex alone.
_zeb_hexvalue() {
  [[ $1 == --hex && $2 != dump && $2 != load ]]
}

_zeb() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  # The words before the cursor: --bus and its value apart, options apart, the rest in order.
  _zeb_bus=()
  local words=() i word
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ $word == --bus ]]; then
      ((i++))
      _zeb_bus=(--bus "${COMP_WORDS[i]/#sim:\~\//sim:$HOME/}")
    elif [[ $word == --bus=* ]]; then
      _zeb_bus=("${word/#--bus=sim:\~\//--bus=sim:$HOME/}")
    elif [[ $word == --id || $word == --port ]] || _zeb_hexvalue "$word" "${words[0]-}"; then
      ((i++))
    elif [[ $word != -* ]]; then
      words+=("$word")
    fi
  done

  if [[ $prev == --bus ]]; then
    mapfile -t COMPREPLY < <(compgen -W 'sim parport rawio' -- "$cur")
    return
  fi
  if [[ $prev == --port ]]; then
    mapfile -t COMPREPLY < <(compgen -W '1 2 3' -- "$cur")
    return
  fi
  if [[ $prev == --id ]] || _zeb_hexvalue "$prev" "${words[0]-}"; then
    return
  fi

  local command=${words[0]-} arg=$((${#words[@]} - 1)) offer=
  if [[ -z $command && $cur == -* ]]; then
    offer='--bus --port --json --help --version'
  elif [[ -z $command ]]; then
    offer=$_zeb_commands
  elif [[ $cur == -* ]]; then
    case $command in
      list | read) offer='--json' ;;
      write) offer='--hex' ;;
      clock) offer='--json --permanent' ;;
      subkey) offer='--json --id --hex' ;;
      watch) offer='--json --clock' ;;
      dump | load) offer='--hex' ;;
    esac
    offer+=' --help'
  else
    case $command in
      read | write) ((arg == 0)) && offer=$(_zeb_roms) ;;
      dump | load)
        if ((arg == 0)); then offer=$(_zeb_roms); else compopt -o default 2>/dev/null; fi ;;
      clock)
        case $arg in
          0) offer=$(_zeb_roms) ;;
          1) offer='set alarm bit timer cycles' ;;
          *)
            case ${words[2]} in
              set) ((arg == 2)) && offer='now' ;;
              alarm) if ((arg == 2)); then offer='clock timer cycles'; else offer='on off'; fi ;;
              bit) if ((arg % 2 == 0)); then offer=$_zeb_bits; else offer='on off'; fi ;;
            esac ;;
        esac ;;
      subkey)
        case $arg in
          0) offer=$(_zeb_roms) ;;
          1) offer='0 1 2' ;;
          2) offer='read write' ;;
        esac ;;
    esac
  fi
  mapfile -t COMPREPLY < <(compgen -W "$offer" -- "$cur")
}
complete -F _zeb zeb
