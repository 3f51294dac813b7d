# bash completion for nolu-agent: the command words, then each command's
# options. The values themselves (sentences, model names) are free text.

_nolu_agent() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local words
    if ((COMP_CWORD == 1)); then
        words='help cmd chat code not_found version'
        [[ $cur == -* ]] && words='-h --help -V --version'
    else
        case $prev in
        --model | --prompt | --user_input) return 0 ;;
        esac
        [[ $cur == -* ]] || return 0
        case ${COMP_WORDS[1]} in
        cmd) words='--user_input --model --print' ;;
        code) words='--user_input --model' ;;
        chat) words='--prompt --model' ;;
        not_found) words='--prompt' ;;
        *) return 0 ;;
        esac
    fi
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}
complete -F _nolu_agent nolu-agent
