#!/usr/bin/env bash
# How fast --wav writes a long test file: the test file at 170 Hz, 22 ms, about an hour of
# sound, keys from a pipe; prints the seconds of sound written per second, median of three.
#
# wav_speed.sh path/to/marbleton [characters]
set -euo pipefail
program=$(realpath "${1:?usage: wav_speed.sh path/to/marbleton [characters]}")
characters=${2:-22000}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
sentence="RYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789"
: >testryry.dat
while [ "$(wc -c <testryry.dat)" -lt "$characters" ]; do
  for _ in $(seq 50); do printf '%s\r\n' "$sentence"; done >>testryry.dat
done
printf 1000 >marbleton.cfg
rates=()
for run in 1 2 3; do
  start=$(date +%s.%N)
  printf 'ADJ' | "$program" --wav long.wav >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  bytes=$(stat -c %s long.wav)
  rate=$(awk -v b="$bytes" -v s="$start" -v e="$end" 'BEGIN { printf "%.0f", (b - 80) / 96000 / (e - s) }')
  echo "run $run: $(wc -c <testryry.dat) bytes keyed, $(awk -v b="$bytes" 'BEGIN { printf "%.1f", (b - 80) / 96000 / 60 }') min of sound ($((bytes / 1000000)) MB) in $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }') s: $rate s of sound a second"
  rates+=("$rate")
  rm -f long.wav
done
printf '%s\n' "${rates[@]}" | sort -n | sed -n 2p | sed 's/^/median: /; s/$/ s of sound a second/'
