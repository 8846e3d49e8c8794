#!/usr/bin/env bash
# What a file holds of each tone at each rate: the space and the three marks held five seconds
# each (the fixed tones 2, 5, 8 and B), measured by tone_harmonics: each fundamental's level and
# every odd harmonic that the rate's band keeps, against the fundamental. The table goes to OUT.
#
# tone_harmonics.sh path/to/marbleton path/to/tone_harmonics [OUT]
set -euo pipefail
program=$(realpath "${1:?usage: tone_harmonics.sh path/to/marbleton path/to/tone_harmonics [OUT]}")
measure=$(realpath "${2:?usage: tone_harmonics.sh path/to/marbleton path/to/tone_harmonics [OUT]}")
out=/dev/stdout
[ -n "${3:-}" ] && out=$(realpath -m "$3")
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_scratch
{
  echo "# tone_harmonics.sh: each tone's fundamental (dBFS, a sine's RMS against full scale's 1) and the"
  echo "# odd harmonics below 5/12 of the rate, in dB against the fundamental"
  for rate in 8000 11025 12000 16000 22050 44100 48000; do
    # A test ends with status 1.
    printf 'Z258BQ' | "$program" --wav t.wav --truth t.csv --rate "$rate" --key-gap 5 >/dev/null || [ $? -eq 1 ]
    # The idle mark before the first key is the 170 Hz mark again: its row is left out.
    "$measure" t.wav t.csv | tail -n 4
  done
} >"$out"
