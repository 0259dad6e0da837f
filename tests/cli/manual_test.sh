#!/bin/sh
# Checks the manual pages: each renders with man(1) without a warning and has the sections a
# reader looks for; velloran-catalogue(1) names exactly the commands, options and option values
# of `velloran-catalogue --help`, and its synopsis is the usage; velloran(1) names every option
# of `velloran --help` where the program answers it without a display.
# Usage: manual_test.sh MAN-DIR VELLORAN-CATALOGUE VELLORAN
set -u
export LC_ALL=C.UTF-8 MANWIDTH=250
mandir=$1
cli=$2
gui=$3
if ! command -v man >/dev/null 2>&1; then
    echo "man is missing (Debian package man-db)"
    exit 77
fi
passed=0
failed=0
check() {  # WHAT CONDITION-STATUS [DETAIL]
    if [ "$2" -eq 0 ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $1${3:+: $3}"
    fi
}
render() { man -E UTF-8 -l "$1" 2>/dev/null | col -bx; }
# The text of one section of a rendered page.
section() { render "$1" | awk -v s="$2" '/^[A-Z]/ { on = ($0 == s) ; next } on'; }
words() { tr -s ' \n' '\n\n' | grep -v '^$' | sort -u | tr '\n' ' '; }

for page in "$mandir/velloran.1" "$mandir/velloran-catalogue.1"; do
    name=$(basename "$page")
    warnings=$(man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    check "$name renders without warnings" "$([ -z "$warnings" ]; echo $?)" "$warnings"
    headings=$(render "$page" | grep -E '^[A-Z]' | tr '\n' '|')
    for heading in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
        case "|$headings" in
        *"|$heading|"*) check "$name has $heading" 0 ;;
        *) check "$name has $heading" 1 "$headings" ;;
        esac
    done
done

page=$mandir/velloran-catalogue.1
help=$("$cli" --help)
# Options: every word that begins with '-' at the start of a line of the help's options, and
# of the manual's OPTIONS items.
helpOptions=$(printf '%s\n' "$help" | sed -n '/^Options:/,/^$/p' | grep -E '^  -' |
    sed 's/   .*//' | tr ',' ' ' | tr ' ' '\n' | grep '^-' | words)
manOptions=$(section "$page" OPTIONS | grep -E '^       -' | tr ',' ' ' | tr ' ' '\n' |
    grep '^-' | words)
check "the manual's options are those of --help" \
    "$([ "$helpOptions" = "$manOptions" ]; echo $?)" "manual [$manOptions], help [$helpOptions]"
helpCommands=$(printf '%s\n' "$help" | sed -n '/^Commands:/,/^$/p' | grep -E '^  [a-z]' |
    awk '{print $1}' | words)
manCommands=$(section "$page" COMMANDS | grep -E '^       [a-z]' | awk '{print $1}' | words)
check "the manual's commands are those of --help" \
    "$([ "$helpCommands" = "$manCommands" ]; echo $?)" "manual [$manCommands], help [$helpCommands]"
usage=$(printf '%s\n' "$help" | sed -n '1,/^$/p' | sed 's/^Usage://' | tr -s ' \n' '  ' | sed 's/^ //; s/ $//')
synopsis=$(section "$page" SYNOPSIS | tr -s ' \n' '  ' | sed 's/^ //; s/ $//')
check "the manual's synopsis is the usage" "$([ "$usage" = "$synopsis" ]; echo $?)" \
    "manual [$synopsis], usage [$usage]"
for word in SOURCE_DATE_EPOCH; do
    section "$page" ENVIRONMENT | grep -q "$word"
    check "ENVIRONMENT names $word" $?
done
for word in TEMPLATE.sqlite PROMPTS.sqlite; do
    section "$page" FILES | grep -q "$word"
    check "FILES names $word" $?
done
for status in 0 1 2; do
    section "$page" "EXIT STATUS" | grep -qE "^       $status( |\$)"
    check "EXIT STATUS gives $status" $?
done

# The desktop program, where it answers --help without a display.
# A program that does not know --help starts its windows instead; the time limit ends it.
guiHelp=$(QT_QPA_PLATFORM=offscreen timeout 5 "$gui" --help 2>/dev/null)
if [ "$?" -eq 0 ] && printf '%s\n' "$guiHelp" | grep -q '^Usage:'; then
    manText=$(section "$mandir/velloran.1" OPTIONS)
    for option in $(printf '%s\n' "$guiHelp" | grep -E '^ +-' | sed 's/  .*//; s/<[^>]*>//g' |
        tr ',' ' ' | tr ' ' '\n' | grep '^-'); do
        printf '%s\n' "$manText" | grep -qE -- "(^| )$option( |,|$)"
        check "velloran(1) names $option of velloran --help" $?
    done
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
