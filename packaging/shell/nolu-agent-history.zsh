# nolu-agent's history for interactive zsh: a command run from the menu of
# `nolu-agent cmd` joins this shell's history, exactly as it ran (after any
# edit or revision), as if it had been typed, so the Up arrow and `history`
# find it.
#
# The program cannot reach the history of the shell that started it, and
# appending to the history file would not either: this function around the
# program gives it a private place to leave the command (a file in a
# directory only the user can enter, named by NOLU_AGENT_HISTORY_FILE), and
# adds what it finds there with `print -s` once the program has ended,
# whatever its status. Nothing is left there when nothing ran, and `--print`
# leaves nothing. NOLU_AGENT_HISTORY=off, at any time, switches it off.

[[ -o interactive ]] || return 0

nolu-agent() {
    emulate -L zsh
    local agent
    if ! agent=$(whence -p nolu-agent); then
        command nolu-agent "$@"
        return
    fi
    local dir
    if [[ ${NOLU_AGENT_HISTORY-} == off ]] ||
        ! dir=$(umask 077 && mktemp -d "${TMPDIR:-/tmp}/nolu-agent.XXXXXXXX" 2>/dev/null); then
        "$agent" "$@"
        return
    fi
    local -i rc
    NOLU_AGENT_HISTORY_FILE=$dir/command "$agent" "$@"
    rc=$?
    local ran=
    # Read whole, line feeds and all: a command of several lines is one entry.
    if [[ -f $dir/command ]]; then
        IFS= read -r -d '' ran <"$dir/command"
    fi
    [[ -z $ran ]] || print -rs -- "$ran"
    command rm -f -- "$dir/command"
    command rmdir -- "$dir" 2>/dev/null
    return rc
}
