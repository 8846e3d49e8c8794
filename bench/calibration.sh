#!/usr/bin/env bash
# Runs the program's real speed calibration (choice "X", 30000 delay units, about 30 s) in a
# scratch directory: from a stored 1000, again from what that run stored, and once from a
# stored 1234. On the emulated PC a delay value of 1000 makes the millisecond unit, so the first
# two read 100 percent and store 1000; 1234 is corrected back by the calibration's arithmetic.
set -euo pipefail
program=${1:?usage: calibration.sh path/to/marbleton}
program=$(realpath "$program")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
calibrate() {
  local before
  before=$(cat marbleton.cfg)
  local start end
  start=$(date +%s.%N)
  # Keys come from a pipe; the sound goes to SDL's dummy output, which keeps real time.
  printf 'X' | SDL_AUDIODRIVER=dummy "$program" >screen.txt 2>/dev/null || true
  end=$(date +%s.%N)
  local percent elapsed
  percent=$(grep -ao '[0-9.]* Percent Accurate' screen.txt | cut -d' ' -f1)
  elapsed=$(grep -ao $'\t[0-9.]*' screen.txt | tr -d '\t')
  echo "$1: delay value $before, 30000 units took $elapsed ms: $percent percent; stored $(cat marbleton.cfg)" \
    "($(awk "BEGIN { printf \"%.2f\", $end - $start }") s on the host)"
}
printf 1000 >marbleton.cfg
calibrate "run 1"
calibrate "run 2"
printf 1234 >marbleton.cfg
calibrate "from 1234"
