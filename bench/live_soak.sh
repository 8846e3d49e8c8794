#!/usr/bin/env bash
# The program as a hardware path simulator for a long while: a steady 1000 Hz tone played for
# MINUTES into the sink "other" of a sound server of its own, the program taking that sink's
# monitor (--input-device other.monitor) through a static path to the sink "marbleton", whose
# monitor is recorded sample for sample (and other's, to tell the input's gaps from the path's); the machine idle or with a busy loop on every core, on
# PulseAudio or on PipeWire (the program's output then PipeWire's own stream, its input through
# PipeWire's pulse server). Leaves in OUTDIR what the program said at its end (the gaps it
# found, its latency), its processor times, and the gaps of digital silence in the recording.
#
# live_soak.sh path/to/marbleton path/to/silence_gaps MINUTES idle|busy pulseaudio|pipewire OUTDIR [CHANNEL]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/busy_loops.sh"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
usage="usage: live_soak.sh path/to/marbleton path/to/silence_gaps MINUTES idle|busy pulseaudio|pipewire OUTDIR [CHANNEL]"
program=$(realpath "${1:?$usage}")
gaps=$(realpath "${2:?$usage}")
minutes=${3:?$usage}
load=${4:?$usage}
server=${5:?$usage}
mkdir -p "${6:?$usage}"
channel=${7:-0:0}
out=$(realpath "$6")
cd "$out"
rm -rf pulse native run config state recording.wav input-recording.wav
cleanup() {
  stop_busy_loops
  stop_private_server
  wait 2>/dev/null || true
}
trap cleanup EXIT
start_private_server "$server" "$out"
seconds=$((minutes * 60))
sox -n -r 48000 -c 1 -b 16 input.wav synth $((seconds + 4)) sine 1000 vol 0.5
# Both sinks recorded, so that a gap can be told as the input's (what was played into "other"
# had it) or as the path's.
record() {  # SINK FILE
  case $server in
    pipewire) pw-record --target "$1" -P '{ stream.capture.sink=true }' --rate 48000 --channels 1 --format s16 "$2" & ;;
    *) parec -d "$1.monitor" --rate=48000 --channels=1 --format=s16le --file-format=wav --latency-msec=250 "$2" & ;;
  esac
}
record marbleton recording.wav
recorder=$!
record other input-recording.wav
input_recorder=$!
sleep 0.5
[ "$load" = busy ] && start_busy_loops
paplay -d other input.wav &
player=$!
# PipeWire's own stream is the program's output where no pulse server is named; its input is the
# pulse server's either way.
(
  [ "$server" = pipewire ] && unset PULSE_SERVER
  exec "$program" --input-device other.monitor --device marbleton --channel "$channel" 2>said.txt
) &
run=$!
sleep $((seconds + 2))
# The program's processor time (user and system) over the run, from the kernel's accounting.
ticks=$(getconf CLK_TCK)
read -r utime stime < <(awk '{print $14, $15}' /proc/$run/stat)
awk -v u="$utime" -v s="$stime" -v t="$ticks" -v w="$((seconds + 2))" \
  'BEGIN { printf "processor %.1f s user, %.1f s system in %d s: %.2f%% of a core\n", u/t, s/t, w, 100*(u+s)/t/w }' >cpu.txt
# A background job of a script has SIGINT ignored from its start, which the program keeps: it is
# ended as a service manager ends one.
kill -TERM $run
status=0
wait $run || status=$?
echo "status $status" >>said.txt
cat cpu.txt >>said.txt
stop_busy_loops
kill $player 2>/dev/null || true
wait $player 2>/dev/null || true
sleep 0.5
kill -INT $recorder $input_recorder
wait $recorder $input_recorder 2>/dev/null || true
"$gaps" recording.wav --tone 1000 >gaps.txt || true
"$gaps" input-recording.wav --tone 1000 >input-gaps.txt || true
rm -f input.wav
echo "$load, $server, $minutes min: $(cat said.txt | tr '\n' ' ')" | tee summary.txt
echo "out: $(tail -1 gaps.txt)"
echo "in:  $(tail -1 input-gaps.txt)"
