#!/usr/bin/env bash
# What a pulse-protocol server's answers show of the gaps it leaves: server_answers plays a 1 kHz
# tone for SECONDS on a private PipeWire (its pulse server) or a private PulseAudio, idle or with a
# busy loop on every core, or stopped from outside for STOP_MS five seconds in (as a program held
# up is); the sink is recorded sample for sample, and silence_gaps --tone says of each gap in the
# recording whether the tone after it goes on in place or that much later. Leaves the answers
# (answers.txt, server_answers' format) and the report (gaps.txt) in OUTDIR.
#
# pulse_server_gaps.sh path/to/bench/dir SECONDS idle|busy|stop STOP_MS pipewire|pulseaudio OUTDIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/busy_loops.sh"
bench=$(realpath "${1:?usage: pulse_server_gaps.sh path/to/bench/dir SECONDS idle|busy|stop STOP_MS pipewire|pulseaudio OUTDIR}")
seconds=${2:?}
load=${3:?}
stopMs=${4:?}
server=${5:?}
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mkdir -p "${6:?}"
out=$(realpath "$6")
rm -rf "$out"/run "$out"/config "$out"/state "$out"/pulse "$out"/recording.wav
group=""
daemon=""
cleanup() {
  stop_busy_loops
  [ -n "$group" ] && kill -- -"$group" 2>/dev/null || true
  [ -n "$daemon" ] && kill "$daemon" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT
if [ "$server" = pipewire ]; then
  group=$("$top/scripts/private-pipewire" "$out" 48000)
  export XDG_RUNTIME_DIR=$out/run PULSE_SERVER=unix:$out/run/pulse/native
  pw-record --target marbleton -P '{ stream.capture.sink=true }' --rate 48000 --channels 1 --format s16 "$out/recording.wav" &
else
  export XDG_RUNTIME_DIR=$out HOME=$out PULSE_RUNTIME_PATH=$out/pulse
  pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no \
    --load="module-null-sink sink_name=marbleton rate=48000 channels=1 norewinds=1" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$out/native" --log-target=file:"$out/pulse.log" &
  daemon=$!
  export PULSE_SERVER=unix:$out/native
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  parec -d marbleton.monitor --rate=48000 --channels=1 --format=s16le --file-format=wav --latency-msec=250 "$out/recording.wav" &
fi
recorder=$!
sleep 0.5
[ "$load" = busy ] && start_busy_loops
"$bench/server_answers" "$seconds" "$out/answers.txt" 48000 tone &
answers=$!
if [ "$load" = stop ]; then
  sleep 5
  kill -STOP "$answers"
  sleep "$(awk -v ms="$stopMs" 'BEGIN { print ms / 1000 }')"
  kill -CONT "$answers"
fi
wait "$answers"
stop_busy_loops
sleep 0.5
kill -INT "$recorder"
wait "$recorder" 2>/dev/null || true
"$bench/silence_gaps" "$out/recording.wav" --tone 1000 | tee "$out/gaps.txt"
