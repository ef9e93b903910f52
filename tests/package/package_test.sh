#!/usr/bin/env bash
# Installs the Debian packages of scripts/package.sh into this machine with dpkg, uses them as a
# user would, with no environment variable of the project, then purges them and checks that
# nothing of them is left. Needs root, and a machine where no tiktal package is installed yet:
# skips otherwise, with the reason.
# Usage: package_test.sh DEB_DIR
set -euo pipefail
debs=$(cd "$1" && pwd)
packages=(libtiktal0 libtiktal-dev tiktal-tools python3-tiktal tiktal-simulators)
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "package test skipped: $*"; exit 0; }
[ "$(id -u)" -eq 0 ] || skip "installing packages needs root"
for p in "${packages[@]}"; do
  ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || skip "$p is installed already"
done

# The simulated device goes into the machine's own data folder, so it must not hold real data.
data=/var/lib/Korvane
[ ! -e $data ] || skip "$data exists: this machine has the library's data"
work=$(mktemp -d)
. "$(dirname "$0")/../../scripts/simulator.sh"
files() {  # what the packages could leave: the folders they install into, and systemd's records
  find /usr /etc /var/lib/systemd -xdev 2>/dev/null | LC_ALL=C sort
}
cleanup() {
  stop_simulator
  dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true
  rm -rf $data "$work"
}
trap cleanup EXIT
files >"$work/before"

mapfile -t files_to_install < <(ls "$debs"/*.deb | grep -v -- -dbgsym_)
dpkg -i "${files_to_install[@]}" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "dpkg -i"; }

# As a user: a clean environment, out of the source tree.
user() { (cd "$work" && env -i PATH=/usr/bin:/bin HOME="$work" "$@"); }
expect() {  # expect TEXT COMMAND...: the command succeeds and prints the text
  local out
  out=$(user "${@:2}" 2>&1) || fail "$* failed: $out"
  grep -qF -- "$1" <<<"$out" || fail "$*: no \"$1\" in: $out"
}
libdir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
version=$(dpkg-query -W -f='${Version}' libtiktal0)
expect "libtiktal $version ($libdir/libtiktal.so.$version)" tiktal --version

/usr/libexec/tiktal/tiktal-machine fake / PackageTest >/dev/null
expect "FAKE:TIKTAL:PackageTest" tiktal devices

start_simulator /usr/libexec/tiktal/timeservice_sim "$work/state.json"
expect "PTP1" python3 -c "import tiktal; print(tiktal.Session('sync://$sim_address/sync_1').time_reference_names)"

expect "-ltiktal" pkg-config --libs tiktal
cat >"$work/app.c" <<'C'
#include <stdio.h>
#include <tiktal/tiktal.h>
int main(void) {
    ViSession vi;
    ViStatus status = tiktal_init("SyncTestInternal___", VI_FALSE, VI_FALSE, &vi);
    if (status == VI_SUCCESS) status = tiktal_close(vi);
    printf("status %ld\n", (long)status);
    return status != VI_SUCCESS;
}
C
user sh -c 'cc app.c $(pkg-config --cflags --libs tiktal) -o app' || fail "a C program does not build against the packages"
expect "status 0" ./app
expect "tiktal session" man -P cat tiktal
expect "libtiktal" man -P cat 3 libtiktal
expect "tiktal-timed" man -P cat 8 tiktal-timed
[ -f /usr/share/bash-completion/completions/tiktal ] || fail "no completion"

stop_simulator
rm -rf $data
dpkg --purge "${packages[@]}" >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "dpkg --purge"; }
files >"$work/after"
diff "$work/before" "$work/after" >&2 || fail "the packages left files behind (or took some away)"
echo "package test passed"
