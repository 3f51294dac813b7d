# nolu-agent's command-not-found hook for interactive zsh.
#
# When an interactive zsh with a terminal cannot find a command, the command
# line is handed to `nolu-agent not_found LINE`, which offers an AI chat about
# it. The line is passed as one argument and never evaluated. A handler that
# was already defined (PackageKit's, say) keeps running first; the shell's
# status for the missing command stays 127. Setting NOLU_AGENT_DISABLE_HOOK to
# any non-empty value switches the hook off, at once in a running shell too.

[[ -o interactive ]] || return 0
[[ -z ${NOLU_AGENT_DISABLE_HOOK-} ]] || return 0
# $functions and $history
zmodload zsh/parameter 2>/dev/null || return 0

_nolu_agent_not_found() {
    emulate -L zsh
    local -i ret=127
    local had_handler=
    if (( ${+functions[_nolu_agent_prev_handler]} )); then
        had_handler=1
        _nolu_agent_prev_handler "$@"
        ret=$?
        # It dealt with the command itself (installed and ran it, say).
        (( ret == 127 )) || return $ret
    fi
    # Not in scripts, pipes or redirections, and never through this handler
    # again when nolu-agent itself is missing.
    local agent=
    if [[ -z ${NOLU_AGENT_DISABLE_HOOK-} && -o interactive && -t 0 && -t 1 ]]; then
        agent=$(whence -p nolu-agent)
    fi
    if [[ -z $agent ]]; then
        [[ -n $had_handler ]] || print -ru2 -- "zsh: command not found: $1"
        return 127
    fi
    # The line as it was typed, from history: the words this handler gets have
    # already been through expansion (globs would name local files, quotes are
    # gone). History is used only when its current entry begins with the
    # command word; otherwise the words are joined.
    local IFS=' '
    local line="$*" entry=${history[$HISTCMD]-}
    entry=${entry#"${entry%%[![:space:]]*}"}
    entry=${entry%"${entry##*[![:space:]]}"}
    if [[ $entry == "$1" || $entry == "$1"[[:space:]]* ]]; then
        line=$entry
    fi
    # Ctrl+C belongs to the chat, which ends on it and says goodbye; the
    # shell must not take it as interrupting this function too, which would
    # leave $? at 130. The trap is local to the function (emulate -L).
    trap : INT
    # NOLU_AGENT_HOOK: the program itself decides whether a chat can start
    # (its own service needs both keys, a local model none); when it cannot,
    # it ends with 127 without a word, and the shell's words are said here.
    if [[ $line == -* ]]; then
        NOLU_AGENT_HOOK=1 "$agent" not_found -- "$line"
    else
        NOLU_AGENT_HOOK=1 "$agent" not_found "$line"
    fi
    if (( $? == 127 )) && [[ -z $had_handler ]]; then
        print -ru2 -- "zsh: command not found: $1"
    fi
    return 127
}

# Keep a handler that is already there, unless it is this one (the file may be
# sourced more than once).
if (( ${+functions[command_not_found_handler]} )) &&
    [[ ${functions[command_not_found_handler]} != *_nolu_agent_not_found* ]]; then
    functions[_nolu_agent_prev_handler]=${functions[command_not_found_handler]}
fi

command_not_found_handler() {
    _nolu_agent_not_found "$@"
}
