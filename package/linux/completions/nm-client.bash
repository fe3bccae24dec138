# bash completion for nm-client. The commands, each command's options and the browsers' names
# come from nm-client itself (--help, COMMAND --help, locate), so they never fall behind it.
_nm_client() {
  local cur prev command words_list
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  case $prev in
    --browser)
      words_list="installed all $("${COMP_WORDS[0]}" locate _ --browser all 2>/dev/null | cut -f1 | sort -u)"
      mapfile -t COMPREPLY < <(compgen -W "$words_list" -- "$cur")
      return ;;
    --scope) mapfile -t COMPREPLY < <(compgen -W "user system" -- "$cur"); return ;;
    --os) mapfile -t COMPREPLY < <(compgen -W "linux macos" -- "$cur"); return ;;
    --host | --log | --junit | --root | --user-data-dir | --copy-host | --read-log | --check-manifest)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;;
  esac
  if [ "$COMP_CWORD" -eq 1 ]; then
    words_list="$("${COMP_WORDS[0]}" --help 2>/dev/null |
      sed -n '/^usage:/d; s/^\([a-z][a-z-]*\): .*/\1/p') --help --version"
    mapfile -t COMPREPLY < <(compgen -W "$words_list" -- "$cur")
    [ "${cur#-}" = "$cur" ] && mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -- "$cur")
    return
  fi
  command=${COMP_WORDS[1]}
  # Only a command word is asked for its options: anything else is a host (or the flag
  # spelling, which takes its name next), and "nm-client HOST --help" would start that host.
  if [ "${cur#-}" != "$cur" ] && "${COMP_WORDS[0]}" --help 2>/dev/null |
    sed -n '/^usage:/d; s/^\([a-z][a-z-]*\): .*/\1/p' | grep -qx -- "$command"; then
    words_list="$("${COMP_WORDS[0]}" "$command" --help 2>/dev/null | sed -n 's/^  \(--[a-z-]*\).*/\1/p') --help"
    mapfile -t COMPREPLY < <(compgen -W "$words_list" -- "$cur")
  else
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}
complete -F _nm_client nm-client
