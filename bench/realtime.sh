#!/usr/bin/env bash
# The program as a user runs it, on a PulseAudio server of its own (a null sink, recorded from
# its monitor): the test file at 170 Hz, 22 ms for about three minutes. Prints the processor
# share of the program over the run, the gaps of digital silence in the recording, and what
# minimodem decodes of it against what was sent.
#
# realtime.sh path/to/marbleton path/to/silence_gaps [characters]
set -euo pipefail
program=$(realpath "${1:?usage: realtime.sh path/to/marbleton path/to/silence_gaps [characters]}")
gaps=$(realpath "${2:?usage: realtime.sh path/to/marbleton path/to/silence_gaps [characters]}")
characters=${3:-1100}
scratch=$(mktemp -d)
cd "$scratch"
export XDG_RUNTIME_DIR=$scratch HOME=$scratch PULSE_RUNTIME_PATH=$scratch/pulse
pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no \
  --load="module-null-sink sink_name=marbleton rate=48000 channels=1" \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$scratch/native" \
  --log-target=file:"$scratch/pulse.log" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$scratch"' EXIT
export PULSE_SERVER=unix:$scratch/native
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done

# The test file: the bench's sentence over and over, one line each, until it has the characters.
sentence="RYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789"
: >testryry.dat
while [ "$(wc -c <testryry.dat)" -lt "$characters" ]; do printf '%s\r\n' "$sentence" >>testryry.dat; done
printf 1000 >marbleton.cfg

parec -d marbleton.monitor --rate=48000 --channels=1 --format=s16le --file-format=wav --latency-msec=250 \
  recording.wav &
recorder=$!
sleep 0.5
TIMEFORMAT='%R %U %S'
# Choice A, shift D, speed J, from a pipe, after a second of the idle tone at the main menu for
# the decoder to find the carrier; the times of the program alone, sound output included.
times=$( { time ( (sleep 1; printf 'ADJ') | SDL_AUDIODRIVER=pulseaudio "$program" >screen.txt 2>stderr.txt || true) ; } 2>&1 )
sleep 0.5
kill -INT $recorder
wait $recorder 2>/dev/null || true
read -r wall user system <<<"$times"
echo "sent $(wc -c <testryry.dat) bytes of testryry.dat at 170 Hz, 22 ms"
awk -v w="$wall" -v u="$user" -v s="$system" \
  'BEGIN { printf "processor: %.2f s user + %.2f s system over %.1f s: %.2f%% of one core\n", u, s, w, 100 * (u + s) / w }'
"$gaps" recording.wav | tail -1
[ -s stderr.txt ] && sed 's/^/program said: /' stderr.txt
decoded=$(minimodem --rx --baudot --stopbits 1.5 -M 1330 -S 1500 45.455 -f recording.wav 2>/dev/null | tr -d '\r')
expected=$(tr -d '\r' <testryry.dat)
if [ "$decoded" = "$expected" ]; then
  echo "minimodem decoded all of it exactly"
else
  echo "minimodem decoded $(printf '%s' "$decoded" | wc -c) of $(printf '%s' "$expected" | wc -c) characters; first difference:"
  diff <(printf '%s\n' "$decoded") <(printf '%s\n' "$expected") | head -5
fi
