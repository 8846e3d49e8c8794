#!/usr/bin/env bash
# The latency of --input-device from one sink's monitor to another's (bench/live_latency), on a
# PulseAudio server of its own and on a PipeWire server of its own (the output through PipeWire's
# own stream and through its pulse server), idle and with a busy loop on every core; each line
# the probe's median, least and most over BURSTS bursts (30), through a static path, and what the
# program told of what it lost, if anything.
#
# live_latency.sh path/to/marbleton path/to/live_latency OUTDIR [BURSTS]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/busy_loops.sh"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
usage="usage: live_latency.sh path/to/marbleton path/to/live_latency OUTDIR [BURSTS]"
program=$(realpath "${1:?$usage}")
probe=$(realpath "${2:?$usage}")
mkdir -p "${3:?$usage}"
out=$(realpath "$3")
bursts=${4:-30}
cleanup() {
  stop_busy_loops
  stop_private_server
  wait 2>/dev/null || true
}
trap cleanup EXIT
measure() {  # LABEL [--own-stream]
  for load in idle busy; do
    [ "$load" = busy ] && start_busy_loops
    # A run that lost something ends with status 3, and says what.
    line=$({ "$probe" "$program" "$bursts" ${2:-} -- --channel 0:0 2>"$out/said.txt" || true; } | tail -1)
    stop_busy_loops
    echo "$1, $load: $line; the program: $(grep -o 'latency at most about [0-9]* ms' "$out/said.txt" || echo '?')"
    grep -v -e 'listening to' -e 'goes through' -e 'latency at most' "$out/said.txt" | sed 's/^/    told: /' || true
  done
}
rm -rf "$out/pa" "$out/pw"
mkdir -p "$out/pa" "$out/pw"
start_private_server pulseaudio "$out/pa"
measure "PulseAudio"
stop_private_server
start_private_server pipewire "$out/pw"
measure "PipeWire, its own stream" --own-stream
measure "PipeWire, its pulse server"
