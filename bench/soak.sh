#!/usr/bin/env bash
# The program as a user runs it for a long while, on a PulseAudio server of its own (a null sink
# without rewinds, recorded sample for sample from its monitor): the test file at 170 Hz, 22 ms,
# for MINUTES, the machine idle or with a busy loop on every core, through the sound server's own
# client or through SDL's, at RATE Hz (48000). Or on a PipeWire server of its own
# (scripts/private-pipewire), through PipeWire's own stream or through its pulse server. Leaves in
# OUTDIR the recording, what the program said, the test file and the processor times, for
# soak_report.sh.
#
# The null sink keeps its time by adding up its blocks in whole microseconds, so at a rate whose
# sample is not a whole number of microseconds (48000 Hz) its clock wanders against the host's
# by some hundreds of microseconds over minutes; at 50000 Hz (20 us a sample) it runs on the
# host's clock, a card to measure the mapping against.
#
# soak.sh path/to/marbleton MINUTES idle|busy server|sdl|pipewire|pipewire-pulse OUTDIR [RATE]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/busy_loops.sh"
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
program=$(realpath "${1:?usage: soak.sh path/to/marbleton MINUTES idle|busy server|sdl|pipewire|pipewire-pulse OUTDIR}")
minutes=${2:?}
load=${3:?}
output=${4:?}
mkdir -p "${5:?}"
rate=${6:-48000}
out=$(realpath "$5")
cd "$out"
rm -rf pulse native recording.wav run config state
server=""
group=""
cleanup() {
  stop_busy_loops
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  [ -n "$group" ] && kill -- -"$group" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT
case $output in
  pipewire*)
    group=$("$top/scripts/private-pipewire" "$out" "$rate")
    export XDG_RUNTIME_DIR=$out/run PULSE_SERVER=unix:$out/run/pulse/native
    ;;
  *)
    export XDG_RUNTIME_DIR=$out HOME=$out PULSE_RUNTIME_PATH=$out/pulse
    pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no \
      --load="module-null-sink sink_name=marbleton rate=$rate channels=1 norewinds=1" \
      --load="module-native-protocol-unix auth-anonymous=1 socket=$out/native" \
      --log-target=file:"$out/pulse.log" &
    server=$!
    export PULSE_SERVER=unix:$out/native
    for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    ;;
esac

# The test file: the bench's sentence over and over, one line each, for the minutes at 22 ms
# (about 165 ms a character).
sentence="RYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789"
characters=$((minutes * 60 * 1000 / 165))
: >testryry.dat
while [ "$(wc -c <testryry.dat)" -lt "$characters" ]; do printf '%s\r\n' "$sentence" >>testryry.dat; done
printf 1000 >marbleton.cfg

case $output in
  # PipeWire's own recorder: its pulse server's matches its rate to how full its queue is, which
  # wanders by tens of parts per million on a busy machine.
  pipewire*)
    pw-record --target marbleton -P '{ stream.capture.sink=true }' --rate "$rate" --channels 1 --format s16 recording.wav &
    ;;
  *)
    parec -d marbleton.monitor --rate=$rate --channels=1 --format=s16le --file-format=wav --latency-msec=250 \
      recording.wav &
    ;;
esac
recorder=$!
# PipeWire's profiler: every cycle of the graph, and whether each of its nodes finished in it.
profiler=""
case $output in
  pipewire*)
    pw-profiler -o profiler.log >profiler.txt 2>&1 &
    profiler=$!
    ;;
esac
sleep 0.5
[ "$load" = busy ] && start_busy_loops
driver=""
[ "$output" = sdl ] && driver=pulseaudio
# PipeWire's own stream is the program's choice where no pulse server is named.
[ "$output" = pipewire ] && unset PULSE_SERVER
TIMEFORMAT='%R %U %S'
# Choice A, shift D, speed J, from a pipe, after a second of the idle tone at the main menu for
# the decoder to find the carrier; the times of the program alone, sound output included.
times=$( { time ( (sleep 1; printf 'ADJ') | SDL_AUDIODRIVER=$driver "$program" --rate "$rate" >screen.txt 2>stderr.txt || true) ; } 2>&1 )
echo "$times" >times.txt
stop_busy_loops
sleep 0.5
[ "$output" = pipewire ] && export PULSE_SERVER=unix:$out/run/pulse/native
kill -INT $recorder
wait $recorder 2>/dev/null || true
if [ -n "$profiler" ]; then
  kill -INT "$profiler"
  wait "$profiler" 2>/dev/null || true
fi
echo "$load, $output: $(wc -c <testryry.dat) bytes keyed; recording in $out"
