#!/usr/bin/env bash
# Starts what the README's examples talk to, from the build tree, and stops it again:
#
#   eval "$(scripts/try.sh start)"   # the time-service simulator on 127.0.0.2:8481 and a simulated
#                                    # machine; prints the variables that lead the library to them
#   scripts/try.sh stop
#
# The machine has timing modules in slots 2 and 4 of PXI chassis 1 (aliases PXI1Slot2, PXI1Slot4),
# each with the driver stand-in on its interface path, and the simulated device board1 (alias
# Sync1). Everything lives in /tmp/tiktal-try-UID; TIKTAL_BUILD_DIR names another build tree.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=/tmp/tiktal-try-$(id -u)
build=$(realpath "${TIKTAL_BUILD_DIR:-build}")
machine_command=$PWD/tools/machine/tiktal-machine
listen=127.0.0.2:8481

start() {
  if [ -e "$dir" ]; then
    echo "try.sh: $dir exists: run scripts/try.sh stop first" >&2
    exit 1
  fi
  mkdir -p "$dir"
  setsid "$build/sim/timeservice/timeservice_sim" --listen "$listen" --state "$dir/state.json" \
    </dev/null >"$dir/simulator.out" 2>&1 &
  echo $! >"$dir/simulator.pid"
  for _ in $(seq 100); do
    grep -q '^listening on' "$dir/simulator.out" && break
    sleep 0.1
  done
  grep -q '^listening on' "$dir/simulator.out" || { cat "$dir/simulator.out" >&2; stop; exit 1; }
  "$machine_command" create "$dir/machine" '{"chassis":[{"number":1,"slots":{"2":{"serial":"1a2b"},"4":{}}}]}' >/dev/null
  "$machine_command" fake "$dir/machine" board1 >/dev/null
  TIKTAL_DEVD=$build/sim/devd/tiktal_devd "$machine_command" start-daemons "$dir/machine" >/dev/null 2>&1
  echo "try.sh: the time-service simulator is sync://$listen/system; timing modules PXI1Slot2, PXI1Slot4" >&2
  echo "export TIKTAL_SYSROOT=$dir/machine"
  echo "export LD_LIBRARY_PATH=$build/roco:$build/qpxi${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
}

stop() {
  [ -f "$dir/simulator.pid" ] && kill "$(cat "$dir/simulator.pid")" 2>/dev/null || true
  [ -d "$dir/machine" ] && "$machine_command" stop-daemons "$dir/machine" >/dev/null 2>&1 || true
  rm -rf "$dir"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: scripts/try.sh start|stop" >&2; exit 2 ;;
esac
