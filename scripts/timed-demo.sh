#!/usr/bin/env bash
# Shows tiktal-timed serving a real time reference: two network namespaces joined by a veth pair,
# a ptp4l grandmaster in one, tiktal-timed with its own ptp4l in the other, and `tiktal refs` in the
# daemon's namespace until the grandmaster's identity arrives. Software time stamping and
# free_running 1: no clock of this machine is steered. Needs root; says so and does nothing without.
# Expects the build of scripts/demo.sh (build/).
set -euo pipefail
cd "$(dirname "$0")/.."

echo
echo "== tiktal-timed: a real time service over linuxptp, in two network namespaces"
why=""
if [ "$(id -u)" -ne 0 ]; then
  why="not root"
elif ! ip netns add "tkdemo$$-probe" 2>/dev/null; then
  why="ip netns add fails here"
else
  ip netns del "tkdemo$$-probe"
fi
if [ -n "$why" ]; then
  echo "  (skipped: network namespaces cannot be made: $why)"
  exit 0
fi

gm=tkdemo$$a daemon_ns=tkdemo$$b workdir=$(mktemp -d)
cleanup() {
  [ -z "${daemon_pid:-}" ] || kill "$daemon_pid" 2>/dev/null || true
  [ -z "${gm_pid:-}" ] || kill "$gm_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  ip netns del "$gm" 2>/dev/null || true
  ip netns del "$daemon_ns" 2>/dev/null || true
  rm -rf "$workdir"
}
trap cleanup EXIT
ip netns add "$gm"
ip netns add "$daemon_ns"
ip link add tkdemo0 netns "$gm" type veth peer name tkdemo1 netns "$daemon_ns"
ip -n "$gm" link set lo up
ip -n "$gm" link set tkdemo0 up
ip -n "$daemon_ns" link set lo up
ip -n "$daemon_ns" link set tkdemo1 up

cat >"$workdir/gm.cfg" <<CFG
[global]
clockIdentity 001122.fffe.334455
priority1 100
network_transport L2
time_stamping software
free_running 1
uds_address $workdir/gm.sock
[tkdemo0]
CFG
ip netns exec "$gm" ptp4l -f "$workdir/gm.cfg" >"$workdir/gm.log" 2>&1 &
gm_pid=$!

cat >"$workdir/timed.json" <<JSON
{"listen": "127.0.0.2:8480", "device": "sync_1", "timeReferences": [
  {"name": "PTP1", "type": "IEEE 1588-2008", "interface": "tkdemo1",
   "ptp4l": {"network_transport": "L2", "time_stamping": "software", "free_running": 1, "priority1": 200}}]}
JSON
echo "  grandmaster 00:11:22:FF:FE:33:44:55 (priority1 100) in namespace $gm"
echo "  tiktal-timed --config $workdir/timed.json in namespace $daemon_ns"
ip netns exec "$daemon_ns" build/tools/timed/tiktal-timed --config "$workdir/timed.json" --run-dir "$workdir/run" \
  >"$workdir/timed.log" 2>&1 &
daemon_pid=$!

export ZRSHAREDDIR=$PWD/build/shared
service=sync://127.0.0.2:8480/sync_1
for _ in $(seq 1 60); do
  if ip netns exec "$daemon_ns" build/bin/tiktal refs "$service" 2>/dev/null | grep -q 00:11:22:FF:FE:33:44:55; then
    break
  fi
  sleep 0.5
done
echo
echo "\$ tiktal refs $service"
ip netns exec "$daemon_ns" build/bin/tiktal refs "$service" || echo "(exit status $?)"
echo
echo "\$ tiktal get $service 1588_MEAN_PATH_DELAY --item PTP1"
ip netns exec "$daemon_ns" build/bin/tiktal get "$service" 1588_MEAN_PATH_DELAY --item PTP1 || echo "(exit status $?)"
echo
echo "\$ tiktal get $service 1588_GM_IP_ADDRESS --item PTP1"
ip netns exec "$daemon_ns" build/bin/tiktal get "$service" 1588_GM_IP_ADDRESS --item PTP1 || echo "(exit status $?)"
