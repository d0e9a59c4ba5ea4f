# bash completion for orvale: commands, options, --format values, and the task names and ids of the data
# folder (read from 'orvale list --json') where a command takes a task.

_orvale_tasks() {
    local folder=() i
    for ((i = 1; i < ${#COMP_WORDS[@]} - 1; i++)); do
        [[ ${COMP_WORDS[i]} == --data-dir ]] && folder=(--data-dir "${COMP_WORDS[i + 1]}")
    done
    "${COMP_WORDS[0]}" "${folder[@]}" list --json 2>/dev/null |
        python3 -c 'import json, sys
for task in json.load(sys.stdin):
    print(task["id"]); print(task["name"])' 2>/dev/null
}

_orvale() {
    local cur prev words=() i command="" sub=""
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --data-dir | --format | --output | --category | --search | --image) ((i++)) ;;
            -*) ;;
            *) if [[ -z $command ]]; then command=${COMP_WORDS[i]}; elif [[ -z $sub ]]; then sub=${COMP_WORDS[i]}; fi ;;
        esac
    done

    case $prev in
        --format) COMPREPLY=($(compgen -W "csv json" -- "$cur")); return ;;
        --data-dir) COMPREPLY=($(compgen -d -- "$cur")); return ;;
        --output) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --category | --search | --image) return ;;
    esac

    local options
    case $command in
        "") options="--data-dir --headless --help --version" ;;
        list) options="--json" ;;
        logs) options="--format --output" ;;
        recipes) options="--category --search" ;;
        import) options="--apply" ;;
        export) [[ $sub == kubernetes ]] && options="--output --image" || options="--output" ;;
        update) options="--check --apply" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options --data-dir" -- "$cur"))
        return
    fi

    local IFS=$'\n'
    case $command in
        "") COMPREPLY=($(compgen -W $'check\nrun\nstop\nlist\nlogs\nhistory\nrecipes\nai\nimport\nexport\nupdate' -- "$cur")) ;;
        run | stop | history) [[ -z $sub ]] && COMPREPLY=($(compgen -W "$(_orvale_tasks)" -- "$cur")) ;;
        logs)
            if [[ -z $sub ]]; then
                COMPREPLY=($(compgen -W "export" -- "$cur"))
            elif [[ $sub == export && $prev == export ]]; then
                COMPREPLY=($(compgen -W "$(_orvale_tasks)" -- "$cur"))
            fi
            ;;
        import)
            if [[ -z $sub ]]; then COMPREPLY=($(compgen -W "crontab" -- "$cur")); else COMPREPLY=($(compgen -f -- "$cur")); fi
            ;;
        export)
            if [[ -z $sub ]]; then
                COMPREPLY=($(compgen -W $'systemd\nkubernetes' -- "$cur"))
            else
                COMPREPLY=($(compgen -W "$(_orvale_tasks)" -- "$cur"))
            fi
            ;;
    esac
    # Names with spaces stay one word.
    local k
    for k in "${!COMPREPLY[@]}"; do COMPREPLY[k]=$(printf %q "${COMPREPLY[k]}"); done
} &&
    complete -F _orvale orvale
