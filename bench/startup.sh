#!/usr/bin/env bash
# Median start-up time over several fresh processes: main window shown, and start-up done.
#   bench/startup.sh BUILD_DIR [RUNS]
set -euo pipefail
bin="${1:?build folder}/bin/bench_startup"
runs="${2:-9}"
shown=(); done_=()
for _ in $(seq "$runs"); do
  read -r a b < <(QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$bin" 2>/dev/null)
  shown+=("$a"); done_+=("$b")
done
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
echo "start-up, $runs runs: main window shown median $(median "${shown[@]}") ms, start-up done median $(median "${done_[@]}") ms"
