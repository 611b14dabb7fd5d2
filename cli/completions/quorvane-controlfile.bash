# bash completion for quorvane-controlfile: commands, their options, folders after --dir,
# files elsewhere.
_quorvane_controlfile() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local commands="encrypt decrypt edit rekey verify help"
    local i command=
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --dir | --input | --output | --against | --comment) ((i++)) ;;
            -*) ;;
            *) command=${COMP_WORDS[i]}; break ;;
        esac
    done
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands -h --help -V --version -q --quiet --json" -- "$cur"))
        return
    fi
    case $prev in
        --dir) COMPREPLY=($(compgen -d -- "$cur")); return ;;
        --input | --output | --against) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --comment) COMPREPLY=(); return ;;
    esac
    local options="-h --help -q --quiet --json --dir"
    case $command in
        encrypt | decrypt) options+=" --input --output" ;;
        rekey) options+=" --comment" ;;
        verify) options+=" --against" ;;
        help) COMPREPLY=($(compgen -W "${commands% help}" -- "$cur")); return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -o filenames -F _quorvane_controlfile quorvane-controlfile
