# Bash completion for Vellamorn's programs: vellamorn, vellamorn-render,
# vellamorn-songc and vellamorn-play.
#
# The options are read from the program's own --help as it completes, and so
# are the formats the renderer writes, so they are always the ones that
# program has; what an option's value is (a song source, a folder, a format,
# a sound device) is known here. Installed as
# share/bash-completion/completions/<program> for each of the four; it needs
# nothing from the bash-completion package, and `source`-ing it by hand
# works as well.

# The options a program's --help lists, one line each: its names ("-q,--quiet"
# names two) and, for one that takes a value ("--format NAME",
# "--gain DB:FLOAT in [-200 - 60]"), the word "value" after them.
_vellamorn_options() {
  "$1" --help 2>/dev/null | sed -n -E \
    -e 's/^  ((-[[:alnum:]],)?--[[:alnum:]][-[:alnum:]]*) [A-Z]([A-Z]|[^[:alpha:]]).*$/\1 value/p' \
    -e 's/^  ((-[[:alnum:]],)?--[[:alnum:]][-[:alnum:]]*)( .*)?$/\1/p'
}

# The names and aliases of the formats the renderer writes, one a line, from
# the last line of its --help ("Formats this build writes: wav/wave, flac, ...").
_vellamorn_formats() {
  "$1" --help 2>/dev/null | sed -n 's/^Formats this build writes: \(.*\)\.$/\1/p' | tr ',/' '\n\n' | tr -d ' '
}

# Folders, and the files among them whose names end in one of the given
# extensions (any file when none is given), that start with $1.
_vellamorn_files() {
  local cur=$1 extension
  shift
  local IFS=$'\n'
  compopt -o filenames 2>/dev/null
  if [ $# -eq 0 ]; then
    COMPREPLY=($(compgen -f -- "$cur"))
    return
  fi
  COMPREPLY=($(compgen -d -- "$cur"))
  for extension in "$@"; do
    COMPREPLY+=($(compgen -f -X "!*.$extension" -- "$cur"))
  done
}

_vellamorn_complete() {
  local command=$1 program=${1##*/}
  local cur=${COMP_WORDS[COMP_CWORD]} prev=""
  [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # "--format=fl": bash splits the word at the '='.
  if [ "$cur" = "=" ] && [[ $prev == --* ]]; then
    cur=""
  elif [ "$prev" = "=" ] && [ "$COMP_CWORD" -gt 1 ]; then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  COMPREPLY=()

  local line names=() takesValue=""
  while read -r line; do
    local optionNames=${line%% value}
    names+=(${optionNames//,/ })
    if [ "$line" != "$optionNames" ] && [[ ",$optionNames," == *",$prev,"* ]]; then
      takesValue=$prev
    fi
  done < <(_vellamorn_options "$command")

  if [ -n "$takesValue" ]; then
    local IFS=$'\n'
    case $takesValue in
      --format) COMPREPLY=($(compgen -W "$(_vellamorn_formats "$command")" -- "$cur")) ;;
      --song) _vellamorn_files "$cur" song ;;
      --stems)
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -d -- "$cur"))
        ;;
      --cpp) _vellamorn_files "$cur" ;;
      --device)
        # Names with spaces ("System audio output device") come back quoted.
        local name
        while IFS= read -r name; do
          [[ $name == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$name")")
        done < <("$command" --list-devices 2>/dev/null)
        ;;
    esac
    # Any other value (a position, a time, decibels, channels) is the
    # user's to type.
    return 0
  fi

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "${names[*]}" -- "$cur"))
    return 0
  fi
  case $program in
    vellamorn-render)
      local formats
      mapfile -t formats < <(_vellamorn_formats "$command")
      _vellamorn_files "$cur" "${formats[@]}"
      ;;
    vellamorn-songc | vellamorn-play) _vellamorn_files "$cur" song ;;
  esac
  return 0
}

complete -F _vellamorn_complete vellamorn vellamorn-render vellamorn-songc vellamorn-play
