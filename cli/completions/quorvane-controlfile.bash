# bash completion for quorvane-controlfile: commands, their options, folders after --dir,
# files elsewhere. Candidates are read one a line, so that a name with blanks stays one word.
_quorvane_controlfile() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local commands="encrypt decrypt edit rekey verify status help"
    local i command=
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --dir | -i | --input | -o | --output | --against | --plain | --comment | --max-input | --wait) ((i++)) ;;
            -*) ;;
            *) command=${COMP_WORDS[i]}; break ;;
        esac
    done
    if [[ -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$commands -h --help -V --version -q --quiet --json --max-input" -- "$cur")
        return
    fi
    case $prev in
        --dir) mapfile -t COMPREPLY < <(compgen -d -- "$cur"); return ;;
        -i | --input | -o | --output | --against | --plain) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;;
        --comment | --max-input | --wait) COMPREPLY=(); return ;;
    esac
    # -q, --json and --max-input belong to the tool and are taken after the command too.
    local options="-h --help -q --quiet --json --max-input --dir"
    case $command in
        encrypt | decrypt) options+=" -i --input -o --output --force --wait" ;;
        edit) options+=" --wait" ;;
        rekey) options+=" --comment --wait" ;;
        verify) options+=" --against --wait" ;;
        status) options+=" --plain --wait" ;;
        help) mapfile -t COMPREPLY < <(compgen -W "${commands% help}" -- "$cur"); return ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}
complete -o filenames -F _quorvane_controlfile quorvane-controlfile
