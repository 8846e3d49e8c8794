#!/usr/bin/env bash
# A signal from outside against the program's own sound, offline: the bench's test file (200
# lines, 2080 s at A D J) made plain at 48000 Hz, then that file put back through the program
# as --input, plain, through mid-disturbed at 10 dB, and from a copy at 8000 Hz (resampled to
# 48000); beside the program's own sound through the same; medians of three in turn, seconds of
# wall time, and their ratios to the program's own.
#
# input_speed.sh path/to/marbleton
set -euo pipefail
program=$(realpath "${1:?usage: input_speed.sh path/to/marbleton}")
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_scratch
bench_test_file
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || [ $? -eq 1 ]
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}
own() { printf 'ADJ' | "$program" --wav own.wav "$@"; }
median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
printf 'ADJ' | "$program" --wav signal.wav --format float >/dev/null 2>&1 || true
printf 'ADJ' | "$program" --wav signal8k.wav --format float --rate 8000 >/dev/null 2>&1 || true
echo "# bench/input_speed.sh on this machine $(date +%F): the bench's 2080 s file at 48000 Hz, medians of three in turn"
for options in "" "--channel mid-disturbed --snr 10"; do
  declare -A times=()
  for _ in 1 2 3; do
    # shellcheck disable=SC2086
    times[own]+="$(seconds own $options) "
    # shellcheck disable=SC2086
    times[input]+="$(seconds "$program" --input signal.wav --wav in.wav $options) "
    # shellcheck disable=SC2086
    times[resampled]+="$(seconds "$program" --input signal8k.wav --wav in.wav $options) "
  done
  # shellcheck disable=SC2086
  o=$(median ${times[own]}) i=$(median ${times[input]}) r=$(median ${times[resampled]})
  awk -v what="${options:-plain}" -v o="$o" -v i="$i" -v r="$r" 'BEGIN {
    printf "%-34s own sound %.3f s; --input at 48000 %.3f s (%.2f times); from 8000 Hz %.3f s (%.2f times)\n",
      what, o, i, i / o, r, r / o }'
  unset times
done
