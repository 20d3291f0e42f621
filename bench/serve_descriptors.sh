#!/usr/bin/env bash
# Open descriptors of `tavolux-scope --serve` before and after a run of failed connection
# attempts: one sensor on a loopback port nobody listens on, tried again every 10 ms, and a
# broker of its own. The attempts are counted by strace as refused connect() calls to that port.
#   bench/serve_descriptors.sh BIN_DIR [SECONDS]
# Prints "descriptors: A before, B after N failed attempts"; exits 2 when B > A.
set -euo pipefail
bin=$1
secs=${2:-8}
for tool in strace mosquitto python3; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "$tool is missing" >&2; exit 1; }
done
d=$(mktemp -d)
pids=()
cleanup() { kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$d"; }
trap cleanup EXIT
port() { python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])'; }
bport=$(port)
dead=$(port)
printf 'listener %s 127.0.0.1\nallow_anonymous true\n' "$bport" > "$d/m.conf"
mosquitto=$(command -v mosquitto || echo /usr/sbin/mosquitto)
"$mosquitto" -c "$d/m.conf" >/dev/null 2>&1 & pids+=($!)
sleep 0.5
printf 'broker = 127.0.0.1:%s\ntopic = fd\nstate = %s/state\nconnect_timeout = 0.5\nretry_min = 0.01\nretry_max = 0.01\n\n[dead]\ntcp = 127.0.0.1:%s\n' \
  "$bport" "$d" "$dead" > "$d/serve.cfg"
chmod 600 "$d/serve.cfg"
"$bin/tavolux-scope" --serve "$d/serve.cfg" 2>"$d/log" >/dev/null & spid=$!
pids+=("$spid")
sleep 1
strace -f -qq -p "$spid" -e trace=connect -o "$d/trace" 2>/dev/null & tpid=$!
sleep 0.3
before=$(ls "/proc/$spid/fd" | wc -l)
sleep "$secs"
after=$(ls "/proc/$spid/fd" | wc -l)
kill "$tpid"; wait "$tpid" 2>/dev/null || true
n=$(grep "htons($dead)" "$d/trace" | grep -c ECONNREFUSED || true)
echo "descriptors: $before before, $after after $n failed attempts"
[ "$after" -le "$before" ] || exit 2
