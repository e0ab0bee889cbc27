# SPDX-License-Identifier: MIT
# bash completion for zebsim: commands, their words, ports, and the ROMs of the bus file.

# The ROMs of the bus file the command line names, without spaces, as zebsim takes them.
_zebsim_roms() {
  "${COMP_WORDS[0]}" "${_zebsim_bus[@]}" show 2>/dev/null |
    sed -n 's/^  \(\([0-9A-F][0-9A-F] \)\{7\}[0-9A-F][0-9A-F]\)  .*/\1/p' | tr -d ' '
}

_zebsim_commands='init show add remove adapter dump set fault'
_zebsim_ports='1 2 3 LPT1 LPT2 LPT3'

_zebsim() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  if [[ $prev == --bus ]]; then
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return
  fi

  # The words before the cursor: --bus and its path apart, options apart, the rest in order.
  _zebsim_bus=()
  local words=() options=() i word
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ $word == --bus ]]; then
      ((i++))
      _zebsim_bus=(--bus "${COMP_WORDS[i]/#\~\//$HOME/}")
    elif [[ $word == --bus=* ]]; then
      _zebsim_bus=("${word/#--bus=\~\//--bus=$HOME/}")
    elif [[ $word == -* ]]; then
      options+=("$word")
    else
      words+=("$word")
    fi
  done

  local command=${words[0]-} arg=$((${#words[@]} - 1)) offer=
  if [[ -z $command ]]; then
    offer="$_zebsim_commands help --bus --help --version"
  elif [[ $cur == -* ]]; then
    case $command in
      init) offer='--empty --force' ;;
      show) offer='--json' ;;
      adapter) offer='--force' ;;
      set) offer='--hex' ;;
    esac
    offer+=' --help'
  else
    case $command in
      help) ((arg == 0)) && offer=$_zebsim_commands ;;
      add)
        case $arg in
          0) offer=$_zebsim_ports ;;
          1) offer='04 84 02 82 0C KT6208 KT6241 KT5102 KT5137' ;;
        esac ;;
      remove) ((arg == 0)) && offer=$(_zebsim_roms) ;;
      dump) ((arg == 0)) && offer=$(_zebsim_roms) ;;
      adapter)
        case $arg in
          0) offer=$_zebsim_ports ;;
          1) offer='on off none' ;;
        esac ;;
      set)
        if ((arg == 0)); then
          offer=$(_zebsim_roms)
        elif ((arg == 1)); then
          offer='clock timer cycles alarm bit page'
        else
          case ${words[2]} in
            clock) ((arg == 2)) && offer='now' ;;
            alarm)
              if ((arg == 2)); then offer='clock timer cycles'; else offer='on off occurred clear'; fi ;;
            bit)
              if ((arg % 2 == 0)); then
                offer='XXX7 XXX6 CCE ETE RTE CCF ETF RTF DSL STP MAN OSC RO WPC WPE WPR'
              else
                offer='on off'
              fi ;;
            page) ((arg == 3)) && offer='--hex' ;;
          esac
        fi ;;
      fault)
        if ((arg == 0)); then
          offer='add show clear'
        elif [[ ${words[1]} == add ]]; then
          case $arg in
            1) offer="$_zebsim_ports $(_zebsim_roms)" ;;
            2) if [[ " $_zebsim_ports " == *" ${words[2]} "* ]]; then
                 offer='held-low noise adapter-stops'
               else
                 offer='leave mute'
               fi ;;
          esac
        elif [[ ${words[1]} == clear ]]; then
          case $arg in
            1) offer="$_zebsim_ports $(_zebsim_roms) held-low noise adapter-stops leave mute" ;;
            2) if [[ " $_zebsim_ports " == *" ${words[2]} "* ]]; then
                 offer='held-low noise adapter-stops'
               elif [[ $(_zebsim_roms) == *"${words[2]}"* ]]; then
                 offer='leave mute'
               fi ;;
          esac
        fi ;;
    esac
  fi
  mapfile -t COMPREPLY < <(compgen -W "$offer" -- "$cur")
}
complete -F _zebsim zebsim
