# nolu-agent's command-not-found hook for interactive bash.
#
# When an interactive bash with a terminal cannot find a command, the command
# line is handed to `nolu-agent not_found LINE`, which offers an AI chat about
# it. The line is passed as one argument and never evaluated. A handler that
# was already defined (PackageKit's, say) keeps running first; the shell's
# status for the missing command stays 127. Setting NOLU_AGENT_DISABLE_HOOK to
# any non-empty value switches the hook off, at once in a running shell too.

case $- in *i*) ;; *) return 0 ;; esac
[ -z "${NOLU_AGENT_DISABLE_HOOK-}" ] || return 0

# The line as it was typed, taken from history: the words the handler gets
# have already been through expansion (globs would name local files, quotes
# are gone). The last history entry is this line only if the line was saved,
# which HISTCONTROL=ignorespace (a line typed with a leading space) or
# HISTIGNORE prevent; the numbers tell. The command number (\#) and the
# history number grow together while every line is saved, so their gap stays
# the one seen when the hook was loaded; any line left out since widens it,
# and then the entry cannot be known to be this line. (The handler runs in a
# child of the shell, so it cannot note a new gap for the next time.) Loaded
# at start-up, before history is read, there is no gap to compare with: only
# a shell that saves every line may trust the entry then. The entry must also
# begin with the command word. Otherwise the words are joined.
_nolu_agent_typed_line() {
    local IFS=' '
    _nolu_agent_line="$*"
    ((${HISTCMD:-0} > 0)) && shopt -oq history || return 0
    local number='\#'
    number=${number@P}
    if [[ -n ${_nolu_agent_history_gap-} ]]; then
        ((number - HISTCMD == _nolu_agent_history_gap)) || return 0
    elif [[ ${HISTCONTROL-} == *ignorespace* || ${HISTCONTROL-} == *ignoreboth* ||
        -n ${HISTIGNORE-} ]]; then
        return 0
    fi
    local entry re='^ *[0-9]+[*]?  (.*)$'
    entry=$(HISTTIMEFORMAT='' builtin history 1) || return 0
    [[ $entry =~ $re ]] || return 0
    entry=${BASH_REMATCH[1]}
    entry=${entry#"${entry%%[![:space:]]*}"}
    entry=${entry%"${entry##*[![:space:]]}"}
    if [[ $entry == "$1" || $entry == "$1"[[:space:]]* ]]; then
        _nolu_agent_line=$entry
    fi
}

_nolu_agent_not_found() {
    local ret=127 had_handler=
    if declare -F _nolu_agent_prev_handle >/dev/null; then
        had_handler=1
        _nolu_agent_prev_handle "$@"
        ret=$?
        # It dealt with the command itself (installed and ran it, say).
        ((ret == 127)) || return "$ret"
    fi
    # Not in scripts, pipes, redirections or completion functions, and never
    # through this handler again when nolu-agent itself is missing.
    local agent=
    if [[ -z ${NOLU_AGENT_DISABLE_HOOK-} && $- == *i* && -t 0 && -t 1 && -z ${COMP_LINE-} ]]; then
        agent=$(type -P nolu-agent)
    fi
    if [[ -z $agent ]]; then
        [[ -n $had_handler ]] || printf 'bash: %s: command not found\n' "$1" >&2
        return 127
    fi
    local _nolu_agent_line
    _nolu_agent_typed_line "$@"
    # NOLU_AGENT_HOOK: the program itself decides whether a chat can start
    # (its own service needs both keys, a local model none); when it cannot,
    # it ends with 127 without a word, and the shell's words are said here.
    if [[ $_nolu_agent_line == -* ]]; then
        NOLU_AGENT_HOOK=1 "$agent" not_found -- "$_nolu_agent_line"
    else
        NOLU_AGENT_HOOK=1 "$agent" not_found "$_nolu_agent_line"
    fi
    if (($? == 127)) && [[ -z $had_handler ]]; then
        printf 'bash: %s: command not found\n' "$1" >&2
    fi
    return 127
}

# Keep a handler that is already there, unless it is this one (the file may be
# sourced more than once).
if declare -F command_not_found_handle >/dev/null &&
    [[ $(declare -f command_not_found_handle) != *_nolu_agent_not_found* ]]; then
    _nolu_agent_def=$(declare -f command_not_found_handle)
    eval "_nolu_agent_prev_handle${_nolu_agent_def#command_not_found_handle}"
    unset _nolu_agent_def
fi

command_not_found_handle() {
    _nolu_agent_not_found "$@"
}

# Loaded at a prompt (not at start-up, when history is read only afterwards):
# the gap between the numbers of this command is the reference for the next.
_nolu_agent_number='\#'
_nolu_agent_number=${_nolu_agent_number@P}
if ((_nolu_agent_number > 0 && ${HISTCMD:-0} > 0)); then
    _nolu_agent_history_gap=$((_nolu_agent_number - HISTCMD))
fi
unset _nolu_agent_number
