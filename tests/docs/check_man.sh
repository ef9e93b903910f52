#!/usr/bin/env bash
# The built man pages render without a warning, and tiktal(1) names every subcommand and every
# option that the command's own --help lists, so the page cannot fall behind the command.
# Usage: check_man.sh TIKTAL_COMMAND MAN_DIR
set -uo pipefail
command=$1 man_dir=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for page in "$man_dir"/*.[0-9]; do
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page: man warns: $warnings"
    if command -v mandoc >/dev/null; then
        lint=$(mandoc -T lint -W error "$page" 2>&1) || fail "$page: mandoc: $lint"
    fi
done

# Wide enough that no name is broken across lines.
text=$(MANWIDTH=1000 man -l "$man_dir/tiktal.1" 2>/dev/null | col -b)
subcommands=$("$command" --help | awk 'tolower($0) ~ /^subcommands:/ {on = 1; next} on && NF == 0 {on = 0} on {print $1}')
[ -n "$subcommands" ] || fail "tiktal --help lists no subcommand"
for subcommand in $subcommands; do
    grep -Eq "^ +$subcommand( |$)" <<<"$text" || fail "tiktal(1) has no entry for the subcommand $subcommand"
    for option in $("$command" "$subcommand" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
        grep -Fq -- "$option" <<<"$text" || fail "tiktal(1) does not name $option of $subcommand"
    done
done
for option in $("$command" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    grep -Fq -- "$option" <<<"$text" || fail "tiktal(1) does not name the option $option"
done
echo "$failures failed"
[ "$failures" -eq 0 ]
