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

    local saved_postdisplay=$POSTDISPLAY out messages errors
    local -i interrupted=0 rc
    # Standard output holds a found command only; the program's messages
    # (no command found, a failure) come on standard error, kept aside in a
    # file of its own.
    errors=$(mktemp "${TMPDIR:-/tmp}/nolu-agent-key.XXXXXX" 2>/dev/null) || errors=/dev/null
    POSTDISPLAY="  [nolu-agent: asking for a command... Ctrl+C gives the line back]"
    zle -R
    # Ctrl+C reaches the program and this shell alike; the trap (local to
    # this function) keeps zle from dropping the line.
    trap 'interrupted=1' INT
    # The x keeps the line feeds at the end, which tell a command from
    # anything else.
    out=$(
        "$agent" cmd --print -- "$typed" </dev/null 2>"$errors"
        rc=$?
        print -n x
        exit $rc
    )
    rc=$?
    trap - INT
    POSTDISPLAY=$saved_postdisplay
    out=${out%x}
    messages=
    if [[ $errors != /dev/null ]]; then
        messages=$(<"$errors")
        rm -f -- "$errors"
    fi
    if (( interrupted )); then
        zle -R
        return 0
    fi

    # What the program said (a warning about the command, or why there is
    # none) is shown above the line, as bash shows it: zle -I lets the text
    # go out and draws the prompt again under it. A suggestion is the
    # command and one line feed; with anything else the line stays as typed.
    if [[ -n $messages ]]; then
        zle -I
        print -r -- "$messages" >/dev/tty
    fi
    if (( rc == 0 )) && [[ $out == ?*$'\n' && $out != *$'\n'?* ]]; then
        BUFFER=${out%$'\n'}
        CURSOR=${#BUFFER}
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
