# bash completion for velloran-catalogue: its commands, the options of each, the values of
# --format, --order and --field, and directories for -C, import and diff.
_velloran_catalogue() {
    local cur prev word command="" i
    # The words as the program sees them: bash breaks "--format=tsv" at '=' (COMP_WORDBREAKS),
    # so an '=' after an option is joined to it and to the value that follows.
    local -a words=()
    local cword=0 joined=0
    for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == "=" && ${#words[@]} -gt 1 && ${words[-1]} == --* ]]; then
            words[-1]+="="
            joined=1
        elif ((joined)); then
            words[-1]+=$word
            joined=0
        else
            words+=("$word")
        fi
        ((i == COMP_CWORD)) && cword=$((${#words[@]} - 1))
    done
    cur=${words[cword]}
    prev=""
    ((cword > 0)) && prev=${words[cword - 1]}
    local after_dashes=0 operands=0
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if ((after_dashes)); then
            [[ -n $command ]] && ((operands++))
            [[ -z $command ]] && command=$word
            continue
        fi
        case $word in
        --) after_dashes=1 ;;
        -C | --format | --order | --template | --output | --field) ((i++)) ;;
        -*) ;;
        *) if [[ -z $command ]]; then command=$word; else ((operands++)); fi ;;
        esac
    done

    COMPREPLY=()
    # The value of an option, as the next word or after '='.
    local option=$prev value=$cur prefix=""
    if ((!after_dashes)) && [[ $cur == --*=* ]]; then
        option=${cur%%=*}
        value=${cur#*=}
        # Where bash breaks words at '=', the word being completed is the value alone.
        [[ $COMP_WORDBREAKS == *=* ]] || prefix=$option=
    elif ((after_dashes)); then
        option=""
    fi
    case $option in
    -C)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -P "$prefix" -- "$value")
        return
        ;;
    --format)
        if [[ $command == export ]]; then
            mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "html markdown" -- "$value")
        else
            mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "tsv jsonl" -- "$value")
        fi
        return
        ;;
    --order)
        mapfile -t COMPREPLY < <(compgen -P "$prefix" \
            -W "symbol name template-symbol template-name" -- "$value")
        return
        ;;
    --output)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -P "$prefix" -- "$value")
        return
        ;;
    --field)
        mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "any symbol name type" -- "$value")
        return
        ;;
    --template) return ;;
    esac
    if ((!after_dashes)) && [[ $cur == -C?* ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -P -C -- "${cur#-C}")
        return
    fi

    local options="-C --rebuild-keys --help --version"
    case $command in
    import) options+=" --quiet --full --watch" ;;
    templates) options+=" --format" ;;
    prompts) options+=" --order --template --format" ;;
    export) options+=" --format --output" ;;
    diff | check) options+=" --format" ;;
    search) options+=" --quiet --field --format" ;;
    "") options+=" --quiet" ;;
    esac
    if ((!after_dashes)) && [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi
    if [[ -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W "import templates prompts export diff check search index lsp" \
            -- "$cur")
    elif [[ $command == import || $command == diff ]] && ((operands == 0)); then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    fi
}
complete -F _velloran_catalogue velloran-catalogue
