# SPDX-License-Identifier: MIT
# bash completion for zeb: commands, their words, and the ROMs of the bus the command line names.

# The ROMs on the bus, without spaces, as zeb takes them.
_zeb_roms() {
  "${COMP_WORDS[0]}" "${_zeb_bus[@]}" list 2>/dev/null |
    sed -n 's/^  \(\([0-9A-F][0-9A-F] \)\{7\}[0-9A-F][0-9A-F]\)  .*/\1/p' | tr -d ' '
}

_zeb_commands='list read write clock subkey watch dump load'
_zeb_bits='XXX7 XXX6 CCE ETE RTE DSL STP MAN OSC RO WPC WPE WPR'

# Where serial ports are, as the kernel names them: USB adapters, modems, the board's own.
_zeb_serialports='/dev/ttyUSB* /dev/ttyACM* /dev/ttyS*'

# The bus forms that begin with $1, as --bus takes them; serial: followed by each serial port.
_zeb_busforms() {
  if [[ $1 == serial:* ]]; then
    local pattern device
    for pattern in $_zeb_serialports; do
      while IFS= read -r device; do
        [[ -c $device ]] && printf 'serial:%s\n' "$device"
      done < <(compgen -G "$pattern")
    done
  else
    printf '%s\n' sim simhost parport rawio serial: zebd
  fi
}

# A bus form with its file's ~/ as the shell would have expanded it.
_zeb_home() {
  local form=$1 kind
  for kind in sim simhost zebd; do form=${form/#$kind:\~\//$kind:$HOME/}; done
  printf '%s' "$form"
}

# Whether $1 is a --hex that takes a value: dump and load take --hex alone.
_zeb_hexvalue() {
  [[ $1 == --hex && $2 != dump && $2 != load ]]
}

_zeb() {
  # Bash splits "serial:/dev/ttyS0" and "--bus=sim" at the ':' and the '='; zeb takes them
  # whole, so pieces with no space between them in the line are joined again, and the
  # replies are cut to the last piece, which is what bash replaces.
  local line=() rest=${COMP_LINE-} i word joined
  for ((i = 0; i <= COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ -n ${COMP_LINE+set} ]]; then
      joined=0
      [[ -n $word && $rest == "$word"* ]] && joined=1
      rest=${rest#"${rest%%[![:space:]]*}"}
      rest=${rest#"$word"}
    else
      joined=0
      [[ $word =~ ^[:=]+$ || ${COMP_WORDS[i - 1]-} =~ ^[:=]+$ ]] && joined=1
    fi
    if ((i > 0 && joined)); then line[-1]+=$word; else line+=("$word"); fi
  done
  local last=$((${#line[@]} - 1))
  local cur=${line[last]} prev= cut=
  ((last > 0)) && prev=${line[last - 1]}
  [[ $cur != "${COMP_WORDS[COMP_CWORD]}" ]] && cut=${cur%"${cur##*[:=]}"}
  COMPREPLY=()
  # The words before the cursor: --bus and its value apart, options apart, the rest in order.
  _zeb_bus=()
  local words=()
  for ((i = 1; i < last; i++)); do
    word=${line[i]}
    if [[ $word == --bus ]]; then
      ((i++))
      _zeb_bus=(--bus "$(_zeb_home "${line[i]}")")
    elif [[ $word == --bus=* ]]; then
      _zeb_bus=("--bus=$(_zeb_home "${word#--bus=}")")
    elif [[ $word == --id || $word == --port || $word == --wait ]] || _zeb_hexvalue "$word" "${words[0]-}"; then
      ((i++))
    elif [[ $word != -* ]]; then
      words+=("$word")
    fi
  done

  if [[ $prev == --bus || $cur == --bus=* ]]; then
    local option=
    [[ $cur == --bus=* ]] && option=--bus=
    mapfile -t COMPREPLY < <(_zeb_busforms "${cur#"$option"}" | sed "s|^|$option|" | while IFS= read -r form; do
      [[ $form == "$cur"* ]] && printf '%s\n' "${form#"$cut"}"
    done)
    # serial: is not a whole form: its device follows without a space.
    ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == *: ]] && compopt -o nospace 2>/dev/null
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
    offer='--bus --port --json --wait --help --version'
  elif [[ -z $command ]]; then
    offer=$_zeb_commands
  elif [[ $cur == -* ]]; then
    case $command in
      list | read) offer='--json' ;;
      write) offer='--hex' ;;
      clock) offer='--json --permanent' ;;
      subkey) offer='--json --id --hex' ;;
      watch) offer='--json --clock --give-up' ;;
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
  COMPREPLY=("${COMPREPLY[@]#"$cut"}")
}
complete -F _zeb zeb
