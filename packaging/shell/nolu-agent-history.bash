# nolu-agent's history for interactive bash: a command run from the menu of
# `nolu-agent cmd` joins this shell's history, exactly as it ran (after any
# edit or revision), as if it had been typed, so the Up arrow and `history`
# find it.
#
# The program cannot reach the history of the shell that started it, and
# appending to the history file would not either: this function around the
# program gives it a private place to leave the command (a file in a
# directory only the user can enter, named by NOLU_AGENT_HISTORY_FILE), and
# adds what it finds there with `history -s` once the program has ended,
# whatever its status. Nothing is left there when nothing ran, and `--print`
# leaves nothing. NOLU_AGENT_HISTORY=off, at any time, switches it off.

case $- in *i*) ;; *) return 0 ;; esac

nolu-agent() {
    local agent
    if ! agent=$(type -P nolu-agent); then
        command nolu-agent "$@"
        return
    fi
    local dir
    if [[ ${NOLU_AGENT_HISTORY-} == off ]] ||
        ! dir=$(umask 077 && mktemp -d "${TMPDIR:-/tmp}/nolu-agent.XXXXXXXX" 2>/dev/null); then
        "$agent" "$@"
        return
    fi
    # `history -s` takes the place of the line that called it when that line
    # was saved, which its number tells (a line HISTCONTROL or HISTIGNORE kept
    # out leaves the last entry an older one): that line is added back first,
    # so the Up arrow finds the command and then the line that asked for it.
    local asked= entry re='^ *([0-9]+)[*]?  (.*)$'
    entry=$(HISTTIMEFORMAT='' builtin history 1 2>/dev/null)
    if [[ $entry =~ $re ]] && ((BASH_REMATCH[1] == HISTCMD)); then
        asked=${BASH_REMATCH[2]}
    fi
    NOLU_AGENT_HISTORY_FILE=$dir/command "$agent" "$@"
    local status=$? ran=
    # Read whole, line feeds and all: a command of several lines is one entry.
    if [[ -f $dir/command ]]; then
        IFS= read -r -d '' ran <"$dir/command"
    fi
    if [[ -n $ran ]]; then
        [[ -z $asked ]] || history -s -- "$asked"
        history -s -- "$ran"
    fi
    command rm -f -- "$dir/command"
    command rmdir -- "$dir" 2>/dev/null
    return "$status"
}
