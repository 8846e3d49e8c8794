#!/usr/bin/env bash
# The label in a decoder's terms: the ideal detector (ideal_detector) on files of the bench's test
# file at 170 Hz / 45.45 baud, in white noise at -10 dB at 8000, 12000 and 48000 Hz (seed 11), and
# through the flat channel at -4 dB at 8000 Hz (600 lines, seeds 1 to 3), each against theory.
#
# label_check.sh path/to/marbleton path/to/bench/dir
set -euo pipefail
program=$(realpath "${1:?usage: label_check.sh path/to/marbleton path/to/bench/dir}")
bench=$(realpath "${2:?}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
printf 1000 >marbleton.cfg
lines() { for _ in $(seq "$1"); do printf 'RYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789\r\n'; done >testryry.dat; }
lines 150
for rate in 8000 12000 48000; do
  printf 'ADJ' | "$program" --wav awgn.wav --truth awgn.csv --rate "$rate" --snr -10 --seed 11 >/dev/null || true
  "$bench/ideal_detector" awgn.wav awgn.csv -10
done
lines 600
for seed in 1 2 3; do
  printf 'ADJ' | "$program" --wav flat.wav --truth flat.csv --rate 8000 --channel flat --snr -4 --seed "$seed" >/dev/null || true
  echo "seed $seed: $("$bench/ideal_detector" flat.wav flat.csv -4 rayleigh)"
done
