#!/usr/bin/env bash
# The self-contained wheel as a user installs it: built from BUILD_DIR's libraries, installed
# offline into a fresh virtual environment outside the source and build trees, and used from another
# folder with none of the variables that name the library or its folders. With nothing but what the
# wheel carries it opens the call-tracing session and a time-service session of the simulator (a
# separate process) and reads from it; the installed package passes mypy --strict.
# Usage: wheel_test.sh BUILD_DIR SOURCE_DIR; TIMESERVICE_SIM may name the simulator (as ctest does).
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
python=${TIKTAL_SYSTEM_PYTHON:-/usr/bin/python3}
work=$(mktemp -d)
. "$source/scripts/simulator.sh"
trap 'stop_simulator; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

TIKTAL_BUILD_DIR=$build "$python" -m build --no-isolation --wheel --outdir "$work/dist" "$source/python" \
  >"$work/out" 2>&1 || { cat "$work/out"; fail "the wheel was not built"; }
wheels=("$work"/dist/tiktal-*-py3-none-linux_*.whl)
[ -f "${wheels[0]}" ] || { ls "$work/dist"; fail "no wheel tagged for the platform"; }
"$python" -m venv "$work/venv"  # without the system's packages: the environment has the wheel alone
"$work/venv/bin/python" -m pip install --quiet --disable-pip-version-check --no-index "${wheels[0]}"

start_simulator "${TIMESERVICE_SIM:-$build/sim/timeservice/timeservice_sim}" "$work/state.json"
mkdir "$work/elsewhere" "$work/root"
cd "$work/elsewhere"
run() {  # a clean environment; the machine the library sees is an empty folder
  env -i PATH=/usr/bin:/bin HOME="$work" TIKTAL_SYSROOT="$work/root" "$@"
}
run "$work/venv/bin/python" - "sync://$sim_address/system" >"$work/out" 2>"$work/err" <<'PYTHON' ||
import sys
import tiktal
with tiktal.Session("SyncTestInternal___") as session:
    print(session.self_test().message)
with tiktal.Session(sys.argv[1]) as session:
    print(session.time_reference_names, session.selected_time_reference)
print(tiktal.library_path())
PYTHON
  { cat "$work/out" "$work/err"; fail "the installed wheel did not work"; }
packages=$("$work/venv/bin/python" -c 'import sysconfig; print(sysconfig.get_path("platlib"))')
expected="Self test passed
['PTP1', 'BC1', 'AS1', 'TAB1'] PTP1
$packages/tiktal/_lib/libtiktal.so.0"
[ "$(cat "$work/out")" = "$expected" ] || { cat "$work/out"; fail "expected: $expected"; }

if command -v mypy >/dev/null; then
  run mypy --strict --cache-dir "$work/mypy" --python-executable "$work/venv/bin/python" -p tiktal >"$work/out" 2>&1 ||
    { cat "$work/out"; fail "mypy --strict on the installed package"; }
else
  echo "mypy is not installed: the type hints were not checked"
fi
echo "wheel test passed"
