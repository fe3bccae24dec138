# fish completion for nm-client. The commands, each command's options and the browsers' names
# come from nm-client itself (--help, COMMAND --help, locate), so they never fall behind it.
function __nm_client_commands
    nm-client --help 2>/dev/null | string match -rv '^usage:' | string replace -rf '^([a-z][a-z-]*): .*' '$1'
end
function __nm_client_options
    set -l command (commandline -opc)[2]
    # Only a command word is asked for its options: "nm-client HOST --help" would start that host.
    contains -- $command (__nm_client_commands); or return
    nm-client $command --help 2>/dev/null | string replace -rf '^  --([a-z-]+).*' '$1'
end
function __nm_client_browsers
    printf '%s\n' installed all
    nm-client locate _ --browser all 2>/dev/null | string split -f1 \t | sort -u
end
complete -c nm-client -n __fish_use_subcommand -f -a '(__nm_client_commands)'
complete -c nm-client -l help -d 'what nm-client or a command takes'
complete -c nm-client -l version -d 'the version'
complete -c nm-client -n 'not __fish_use_subcommand' -l browser -x -a '(__nm_client_browsers)'
complete -c nm-client -n 'not __fish_use_subcommand' -l scope -x -a 'user system'
complete -c nm-client -n 'not __fish_use_subcommand' -l os -x -a 'linux macos'
complete -c nm-client -n 'not __fish_use_subcommand' -a '--(__nm_client_options)'
