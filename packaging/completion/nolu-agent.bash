# bash completion for nolu-agent: the command words, then each command's
# options. The values themselves (sentences, model names) are free text.

_nolu_agent() {
    # The command words and each one's options, as the program's command table
    # has them (the zsh completion, _nolu-agent, lists the same).
    local commands='help cmd chat code not_found version'
    local -A options=(
        [cmd]='--user_input --model --print'
        [chat]='--prompt --model'
        [code]='--user_input --model'
        [not_found]='--prompt'
    )
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local words
    if ((COMP_CWORD == 1)); then
        words=$commands
        [[ $cur == -* ]] && words='-h --help -V --version'
    else
        case $prev in
        --model | --prompt | --user_input) return 0 ;;
        esac
        [[ $cur == -* ]] || return 0
        local command=${COMP_WORDS[1]}
        [[ -n $command ]] && words=${options[$command]-}
        [[ -n $words ]] || return 0
    fi
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}
complete -F _nolu_agent nolu-agent
