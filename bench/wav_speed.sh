#!/usr/bin/env bash
# How fast --wav writes a long test file, against minimodem's transmitter writing the same text,
# side by side: the test file at 170 Hz, 22 ms (about half an hour of sound), keys from a pipe,
# 48 kHz; then the same with --snr 10, and through the poor channel with --snr 10. Five runs of
# each, in turn; prints the best times, the seconds of sound a second, and the ratios.
#
# wav_speed.sh path/to/marbleton [characters]
set -euo pipefail
program=$(realpath "${1:?usage: wav_speed.sh path/to/marbleton [characters]}")
characters=${2:-11200}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
sentence="RYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789"
: >testryry.dat
while [ "$(wc -c <testryry.dat)" -lt "$characters" ]; do printf '%s\r\n' "$sentence" >>testryry.dat; done
printf 1000 >marbleton.cfg

# The wall-clock time of a command, in seconds.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }'
}
least() { printf '%s\n' "$@" | sort -n | head -1; }
ours() { printf 'ADJ' | "$program" --wav ours.wav "$@"; }
theirs() { minimodem --tx --baudot --stopbits 1.5 -M 1330 -S 1500 45.45 -f theirs.wav <testryry.dat; }

# The three in turn, five times, so that each sees what the shared machine is doing as the others
# do; the best of each.
ours_runs=() theirs_runs=() noisy_runs=() faded_runs=()
for _ in 1 2 3 4 5; do
  ours_runs+=("$(seconds ours)")
  theirs_runs+=("$(seconds theirs)")
  noisy_runs+=("$(seconds ours --snr 10)")
  faded_runs+=("$(seconds ours --channel poor --snr 10)")
done
ours_s=$(least "${ours_runs[@]}")
theirs_s=$(least "${theirs_runs[@]}")
noisy_s=$(least "${noisy_runs[@]}")
faded_s=$(least "${faded_runs[@]}")
ours_sound=$(awk -v b="$(stat -c %s ours.wav)" 'BEGIN { printf "%.1f", (b - 80) / 96000 }')
theirs_sound=$(awk -v b="$(stat -c %s theirs.wav)" 'BEGIN { printf "%.1f", (b - 44) / 96000 }')
echo "$(wc -c <testryry.dat) bytes of the test file, best of five:"
awk -v t="$ours_s" -v d="$ours_sound" 'BEGIN { printf "  marbleton --wav:          %.3f s for %.1f s of sound, %.0f s of sound a second\n", t, d, d / t }'
awk -v t="$noisy_s" -v d="$ours_sound" 'BEGIN { printf "  marbleton --wav --snr 10: %.3f s, %.0f s of sound a second\n", t, d / t }'
awk -v t="$faded_s" -v d="$ours_sound" -v o="$ours_s" 'BEGIN {
  printf "  marbleton --wav --channel poor --snr 10: %.3f s, %.0f s of sound a second (%.2f times as long as the plain file)\n", t, d / t, t / o }'
awk -v t="$theirs_s" -v d="$theirs_sound" 'BEGIN { printf "  minimodem --tx:           %.3f s for %.1f s of sound, %.0f s of sound a second\n", t, d, d / t }'
awk -v o="$ours_s" -v m="$theirs_s" -v od="$ours_sound" -v md="$theirs_sound" -v n="$noisy_s" 'BEGIN {
  printf "  speed against minimodem (sound a second): %.2f times; --snr 10 takes %.2f times as long as without\n", (od / o) / (md / m), n / o }'
