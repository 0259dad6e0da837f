#!/bin/bash
# Drives the bash completion of velloran-catalogue the way bash does on Tab: COMP_WORDS split
# as bash splits the line (at blanks, and around '=', which is in COMP_WORDBREAKS), COMP_CWORD
# the word under the cursor at the line's end, then the completion function; and checks the
# words it offers. Usage: completion_test.sh COMPLETION-SCRIPT VELLORAN-CATALOGUE
set -u
export LC_ALL=C
script=$1
program=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
# shellcheck source=/dev/null
source "$script"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velloran-completion.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir -p templates/sub tools cat
touch templates.txt templates/a.tpl

passed=0
failed=0
# complete LINE: what Tab offers at the end of LINE, sorted, one line.
complete_line() {
    local line=$1 word
    COMP_WORDS=()
    for word in $line; do
        while [[ $word == *=* ]]; do
            [[ -n ${word%%=*} ]] && COMP_WORDS+=("${word%%=*}")
            COMP_WORDS+=("=")
            word=${word#*=}
        done
        [[ -n $word ]] && COMP_WORDS+=("$word")
    done
    [[ $line == *" " || $line == *= ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _velloran_catalogue velloran-catalogue "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}
expect() {  # LINE WANTED
    local got
    got=$(complete_line "$1")
    if [[ $got == "$2" ]]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: '$1' completes to [$got], not [$2]"
    fi
}

expect "velloran-catalogue " "check diff export import index lsp prompts search templates"
expect "velloran-catalogue pr" "prompts"
expect "velloran-catalogue -C cat " "check diff export import index lsp prompts search templates"
expect "velloran-catalogue --rebuild-keys t" "templates"
expect "velloran-catalogue -C " "cat templates tools"
expect "velloran-catalogue -Ct" "-Ctemplates -Ctools"
expect "velloran-catalogue import " "cat templates tools"
expect "velloran-catalogue import templates/" "templates/sub"
expect "velloran-catalogue import templates " ""
expect "velloran-catalogue import --" "--full --help --quiet --rebuild-keys --version --watch"
expect "velloran-catalogue prompts --" "--format --help --order --rebuild-keys --template --version"
expect "velloran-catalogue templates --" "--format --help --rebuild-keys --version"
expect "velloran-catalogue export --" "--format --help --output --rebuild-keys --version"
expect "velloran-catalogue -" "--help --quiet --rebuild-keys --version -C"
expect "velloran-catalogue prompts --order " "name symbol template-name template-symbol"
expect "velloran-catalogue prompts --order t" "template-name template-symbol"
expect "velloran-catalogue prompts --order=t" "template-name template-symbol"
expect "velloran-catalogue prompts --format " "jsonl tsv"
expect "velloran-catalogue templates --format=j" "jsonl"
expect "velloran-catalogue export --format " "html markdown"
expect "velloran-catalogue -C cat export --format=m" "markdown"
expect "velloran-catalogue export --output templates." "templates.txt"
expect "velloran-catalogue prompts --template " ""
expect "velloran-catalogue import -- " "cat templates tools"
expect "velloran-catalogue diff " "cat templates tools"
expect "velloran-catalogue diff cat " ""
expect "velloran-catalogue diff cat --format " "jsonl tsv"
expect "velloran-catalogue check --" "--format --help --rebuild-keys --version"
expect "velloran-catalogue check " ""
expect "velloran-catalogue search --" "--field --format --help --quiet --rebuild-keys --version"
expect "velloran-catalogue search x --field " "any name symbol type"
expect "velloran-catalogue search --field=s" "symbol"
expect "velloran-catalogue search " ""
expect "velloran-catalogue index --" "--help --rebuild-keys --version"

# Every long option of --help is offered for some command, and nothing else is.
offered=$(for c in import templates prompts export diff check search index; do complete_line "velloran-catalogue $c --"; echo; done |
    tr ' ' '\n' | grep -- '^--' | sort -u | tr '\n' ' ')
helped=$("$program" --help | grep -oE -- '(^| )--[a-z-]+' | tr -d ' ' | sort -u | tr '\n' ' ')
if [[ $offered == "$helped" ]]; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
    echo "FAILED: the completion offers [$offered], --help lists [$helped]"
fi

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
