#!/usr/bin/env bash
# Median time of `tavolux-scope --get` as a script sees it: from the process start to its exit,
# password check, panels, connection, identification, GET and the file included, against the
# simulator over loopback TCP. Budget 300 ms.
#   bench/cli_get.sh BUILD_DIR [RUNS]
set -euo pipefail
bin="${1:?build folder}/bin"
runs="${2:-21}"
work="$(mktemp -d)"
sim_pid=""
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

# A program folder of its own, so the settings files of the build folder play no part.
cp "$bin/tavolux-scope" "$bin/Tavolux3V34.uir" "$work/"
"$bin/tavolux-sim" --tcp 127.0.0.1:0 --seed 1 >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do grep -q '^tcp-port ' "$work/sim.out" 2>/dev/null && break; sleep 0.05; done
port="$(awk '/^tcp-port /{print $2}' "$work/sim.out")"
[ -n "$port" ] || { echo "the simulator did not come up" >&2; exit 1; }

run() { printf '5831\n' | env -u DISPLAY -u QT_QPA_PLATFORM "$work/tavolux-scope" --get "$work/p.ini" --tcp "127.0.0.1:$port" >/dev/null; }
run || { echo "--get failed" >&2; exit 1; }  # warm-up: the disk cache, not counted
times=()
for _ in $(seq "$runs"); do
  t0=$(date +%s%N); run; t1=$(date +%s%N)
  times+=($(( (t1 - t0) / 1000000 )))
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}')
min=$(printf '%s\n' "${times[@]}" | sort -n | head -1)
max=$(printf '%s\n' "${times[@]}" | sort -n | tail -1)
echo "--get from process start to exit, $runs runs: median $median ms (min $min, max $max); budget 300 ms"
[ "$median" -lt 300 ] || exit 2
