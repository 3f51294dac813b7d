# nolu-agent's key for interactive zsh: the description typed on the edit
# line becomes the command nolu-agent suggests for it.
#
# Type what should be done, press the key, and the line is replaced by the
# command from `nolu-agent cmd --print`, the cursor at its end, to be edited
# or run with Enter like any typed line: nothing runs by itself. While the
# answer is awaited the line says so, and Ctrl+C gives the typed line back.
# The key is Alt+E unless NOLU_AGENT_KEY names another when this file is read,
# spelled as `bindkey` spells it (^G, say); "off" or an empty value binds none.

[[ -o interactive ]] || return 0

_nolu_agent_edit_line() {
    emulate -L zsh
    local typed=$BUFFER
    [[ $typed == *[^[:space:]]* ]] || return 0
    local agent
    agent=$(whence -p nolu-agent) || return 0

    local saved_postdisplay=$POSTDISPLAY out
    local -i interrupted=0 rc
    POSTDISPLAY="  [nolu-agent: asking for a command... Ctrl+C gives the line back]"
    zle -R
    # Ctrl+C reaches the program and this shell alike; the trap (local to
    # this function) keeps zle from dropping the line.
    trap 'interrupted=1' INT
    # The x keeps the line feeds at the end, which tell a command from a
    # message.
    out=$(
        "$agent" cmd --print -- "$typed" </dev/null 2>/dev/null
        rc=$?
        print -n x
        exit $rc
    )
    rc=$?
    trap - INT
    POSTDISPLAY=$saved_postdisplay
    out=${out%x}
    if (( interrupted )); then
        zle -R
        return 0
    fi

    # A suggestion is the command and one line feed. Anything else ("no
    # command found", a failure) is a message, shown under the line, which
    # stays as typed.
    if (( rc == 0 )) && [[ $out == ?*$'\n' && $out != *$'\n\n' ]]; then
        BUFFER=${out%$'\n'}
        CURSOR=${#BUFFER}
    else
        while [[ $out == *$'\n' ]]; do out=${out%$'\n'}; done
        zle -M -- "$out"
    fi
}
zle -N _nolu_agent_edit_line

() {
    local key=${NOLU_AGENT_KEY-'\ee'}
    if [[ -n $key && $key != off ]]; then
        bindkey -M emacs "$key" _nolu_agent_edit_line
        bindkey -M viins "$key" _nolu_agent_edit_line
    fi
}
