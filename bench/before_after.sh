#!/usr/bin/env bash
# The real-time figures of two builds of the program side by side, from one run: a soak of
# MINUTES on a private PulseAudio (the server's own client) and on a private PipeWire (its own
# stream), idle and with a busy loop on every core, each build in turn, each soak reported by
# soak_report.sh; then the latency from a key to its sound (key_to_sound, ten presses) on a
# private PulseAudio with a null sink that does not rewind. A change of structure must leave
# every figure where it was, within the machine's noise.
#
# before_after.sh path/to/bench/dir BEFORE AFTER [MINUTES]   (MINUTES: 1 by default)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bench=$(realpath "${1:?usage: before_after.sh path/to/bench/dir BEFORE AFTER [MINUTES]}")
before=$(realpath "${2:?}")
after=$(realpath "${3:?}")
minutes=${4:-1}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
echo "# bench/before_after.sh, $minutes minute(s) each, in turn on this machine $(date +%F):"
echo "# before = $before, after = $after"
for output in server pipewire; do
  for load in idle busy; do
    for build in before after; do
      program=$before
      [ "$build" = after ] && program=$after
      "$here/soak.sh" "$program" "$minutes" "$load" "$output" "$scratch/$build-$load-$output" >/dev/null 2>&1
      echo "== $build $load $output"
      "$here/soak_report.sh" "$bench" "$scratch/$build-$load-$output" | grep -v '^the graph\|^  '
    done
  done
done
# Key to sound: the server's own client on a null sink without rewinds.
export XDG_RUNTIME_DIR=$scratch/keys HOME=$scratch/keys PULSE_RUNTIME_PATH=$scratch/keys/pulse
mkdir -p "$XDG_RUNTIME_DIR"
pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no \
  --load="module-null-sink sink_name=marbleton rate=48000 channels=1 norewinds=1" \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/native" \
  --log-target=file:"$XDG_RUNTIME_DIR/pulse.log" &
server=$!
trap 'kill $server 2>/dev/null || true; rm -rf "$scratch"' EXIT
export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/native
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
for build in before after; do
  program=$before
  [ "$build" = after ] && program=$after
  echo "== $build key to sound"
  "$bench/key_to_sound" "$program" 10 | tail -1
done
