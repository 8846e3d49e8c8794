#!/usr/bin/env bash
# A live curve beside the file curve of the same files: minimodem hearing each file played in
# real time (--listen, a null sink a job) on a private PulseAudio and on a private PipeWire, and
# minimodem reading the same files; white noise at -9, -6 and -3 dB, SEEDS seeds a point (3), 10
# s of keying a file at 8000 Hz, on 3 jobs. Prints both curve.csv tables for each server and the
# time each took.
#
# listen_curve.sh path/to/marbleton-curve path/to/marbleton [SEEDS]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
curve=$(realpath "${1:?usage: listen_curve.sh path/to/marbleton-curve path/to/marbleton [SEEDS]}")
program=$(realpath "${2:?}")
seeds=${3:-3}
"$top/bench/install_tools.sh" listen_curve.sh minimodem:minimodem pulseaudio:pulseaudio pactl:pulseaudio-utils \
  pipewire:pipewire pipewire-pulse:pipewire-pulse wireplumber:wireplumber
scratch=$(mktemp -d)
server=""
group=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  [ -n "$group" ] && kill -- -"$group" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
cd "$scratch"
minimodem='minimodem --rx --baudot --stopbits 1.5 -q -M {mark} -S {space} {baud}'
plan=(--program "$program" --snr -9,-6,-3 --seeds "$seeds" --seconds 10 --rate 8000 --jobs 3)
echo "# bench/listen_curve.sh on this machine $(date +%F): minimodem live (--listen) and on the files"
for kind in pulseaudio pipewire; do
  if [ "$kind" = pulseaudio ]; then
    server=$("$top/scripts/private-pulseaudio" "$scratch/pa" 8000)
    export PULSE_SERVER=unix:$scratch/pa/native
  else
    group=$("$top/scripts/private-pipewire" "$scratch/pw" 8000)
    export XDG_RUNTIME_DIR=$scratch/pw/run PULSE_SERVER=unix:$scratch/pw/run/pulse/native
  fi
  start=$(date +%s.%N)
  "$curve" "${plan[@]}" --listen --decoder "$minimodem" --out "live-$kind" >/dev/null
  middle=$(date +%s.%N)
  "$curve" "${plan[@]}" --decoder "$minimodem -f {wav}" --out "file-$kind" >/dev/null
  end=$(date +%s.%N)
  echo "== $kind: live $(awk -v s="$start" -v e="$middle" 'BEGIN { printf "%.1f", e - s }') s, files $(awk -v s="$middle" -v e="$end" 'BEGIN { printf "%.1f", e - s }') s"
  echo "-- live (--listen):"
  cat "live-$kind/curve.csv"
  echo "-- the files:"
  cat "file-$kind/curve.csv"
  [ "$kind" = pulseaudio ] && kill "$server" && server=""
done
