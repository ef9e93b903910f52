#!/usr/bin/env bash
# The built completion script of tiktal, loaded as bash-completion loads it, completes what a user
# types: subcommands, options, option values, attribute names from the tables and the aliases of a
# simulated machine's devices, which it asks the real command for.
# Usage: check_completion.sh COMPLETION_SCRIPT TIKTAL_COMMAND TIKTAL_MACHINE
set -u
completion=$1 tiktal=$2 machine=$3
export TIKTAL_SYSROOT
TIKTAL_SYSROOT=$(mktemp -d) || exit 1
trap 'rm -rf "$TIKTAL_SYSROOT"' EXIT
"$machine" create "$TIKTAL_SYSROOT" '{"chassis": []}' >/dev/null && "$machine" fake "$TIKTAL_SYSROOT" board1 >/dev/null ||
    exit 1

bash_completion=/usr/share/bash-completion/bash_completion
[ -r "$bash_completion" ] || { echo "FAIL: $bash_completion is missing: install bash-completion (scripts/setup.sh)"; exit 1; }
source "$bash_completion"
source "$completion"
compopt() { :; }  # only a completion that bash itself runs may change its options

# The candidates for the last of the words typed (the command word is the built tiktal), sorted.
candidates() {
    COMP_WORDS=("$tiktal" "$@")
    COMP_CWORD=$#
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_LINE=${COMP_LINE// :/:}  # as typed: bash splits words at a colon and an equals sign
    COMP_LINE=${COMP_LINE// = /=}
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _tiktal tiktal "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' '
}

failures=0
check() {  # expected, then the words typed
    local expected=$1 got
    shift
    got=$(candidates "$@")
    [ "$got" = "$expected" ] || { echo "FAIL: tiktal $*: expected \"$expected\", got \"$got\""; failures=$((failures + 1)); }
}

check "refs reset" re
check "--help --json --verbose --version" --
check "1588_GM_PRIORITY1 1588_GM_PRIORITY2" --json get SyncTestInternal___ 1588_gm_p
check "module" attributes --session-kind m
check "attributes" help at
check "--help --hold" route Sync1 PFI0 PXI_Trig3 --h
check "--clock --help --json --verbose" unroute Sync1 PFI0 PXI_Trig3 --
check "real64" get SyncTestInternal___ 1588_PRIORITY1 --type r
check "int32" get SyncTestInternal___ 1588_PRIORITY1 --type = i
check "1588_GM_PRIORITY1 1588_GM_PRIORITY2" get SyncTestInternal___ 1588_gm_p
check "TIKTAL_ATTR_SERIAL_NUMBER" set Sync1 tiktal_attr_serial
check "" get SyncTestInternal___ 1588_PRIORITY1 --item ""
check "AllConnected" unroute Sync1 PFI0 A
check "Sync1 SyncTestInternal___" open Sy
check "Sync1" reset ""
check "//" time sync :
# Every subcommand the command lists is offered.
offered=" $(candidates "") "
for subcommand in $("$tiktal" --help | awk 'tolower($0) ~ /^subcommands:/ {on = 1; next} on && NF == 0 {on = 0} on {print $1}'); do
    [[ $offered == *" $subcommand "* ]] || { echo "FAIL: the subcommand $subcommand is not offered"; failures=$((failures + 1)); }
done
echo "$failures failed"
[ "$failures" -eq 0 ]
