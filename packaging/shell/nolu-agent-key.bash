# nolu-agent's key for interactive bash: the description typed on the edit
# line becomes the command nolu-agent suggests for it.
#
# Type what should be done, press the key, and the line is replaced by the
# command from `nolu-agent cmd --print`, the cursor at its end, to be edited
# or run with Enter like any typed line: nothing runs by itself. While the
# answer is awaited the line says so, and Ctrl+C gives the typed line back.
# The key is Alt+E unless NOLU_AGENT_KEY names another when this file is read,
# spelled as `bind` spells it (\C-g, say); "off" or an empty value binds none.

case $- in *i*) ;; *) return 0 ;; esac

# Replaces the prompt's line with `$1` while the answer is awaited, and with
# nothing afterwards; readline draws the line anew when the binding returns.
_nolu_agent_key_status() {
    if [[ ${TERM-dumb} == dumb ]]; then
        # No way to clear a line: the status goes on a line of its own.
        [[ -z $1 ]] || printf '\n%s\n' "$1" >/dev/tty
    else
        printf '\r\033[K%s' "$1" >/dev/tty
    fi
}

_nolu_agent_edit_line() {
    local typed=$READLINE_LINE
    [[ $typed == *[![:space:]]* ]] || return 0
    local agent
    agent=$(type -P nolu-agent) || return 0

    # Ctrl+C reaches the program and this shell alike; the trap notes it, so
    # that what the interrupted program wrote is dropped and the line stays.
    local interrupted= saved_trap out status messages errors
    # Standard output holds a found command only; the program's messages
    # (no command found, a failure) come on standard error, kept aside in a
    # file of its own until the status line is gone.
    errors=$(mktemp "${TMPDIR:-/tmp}/nolu-agent-key.XXXXXX" 2>/dev/null) || errors=/dev/null
    saved_trap=$(trap -p INT)
    trap 'interrupted=1' INT
    _nolu_agent_key_status 'nolu-agent: asking for a command... (Ctrl+C gives the line back)'
    # The x keeps the line feeds at the end, which tell a command from
    # anything else.
    out=$(
        "$agent" cmd --print -- "$typed" </dev/null 2>"$errors"
        status=$?
        printf x
        exit "$status"
    )
    status=$?
    eval "${saved_trap:-trap - INT}"
    out=${out%x}
    messages=
    if [[ $errors != /dev/null ]]; then
        # Not $(<file): inside a bind -x function bash 5.2 then runs the
        # output of every later command line as a command.
        IFS= read -r -d '' messages <"$errors"
        messages=${messages%$'\n'}
        rm -f -- "$errors"
    fi
    _nolu_agent_key_status ''
    [[ -z $interrupted ]] || return 0

    # What the program said is shown above the line. A suggestion is the
    # command and one line feed; with anything else the line stays as typed.
    [[ -z $messages ]] || printf '%s\n' "$messages" >/dev/tty
    if ((status == 0)) && [[ $out == ?*$'\n' && $out != *$'\n'?* ]]; then
        READLINE_LINE=${out%$'\n'}
        READLINE_POINT=${#READLINE_LINE}
    fi
}

_nolu_agent_key=${NOLU_AGENT_KEY-'\ee'}
if [[ -n $_nolu_agent_key && $_nolu_agent_key != off ]]; then
    bind -m emacs -x "\"$_nolu_agent_key\": _nolu_agent_edit_line"
    bind -m vi-insert -x "\"$_nolu_agent_key\": _nolu_agent_edit_line"
fi
unset _nolu_agent_key
