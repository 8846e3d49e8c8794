#!/usr/bin/env bash
# Runs the program's real speed calibration (choice "X", about 30 s) twice in a scratch
# directory, the second time with the value that the first one stored, and prints both results.
set -euo pipefail
program=${1:?usage: calibration.sh path/to/marbleton}
program=$(realpath "$program")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
for run in 1 2; do
  before=$(cat marbleton.cfg 2>/dev/null || echo "1000 (no file)")
  # Keys come from a pipe; the sound goes to SDL's dummy output, which keeps real time.
  printf 'X' | SDL_AUDIODRIVER=dummy "$program" >screen.txt 2>/dev/null || true
  percent=$(grep -ao '[0-9.]* Percent Accurate' screen.txt | cut -d' ' -f1)
  elapsed=$(grep -ao $'\t[0-9.]*' screen.txt | tr -d '\t')
  echo "run $run: delay value $before, 30000 units took $elapsed ms: $percent percent; stored $(cat marbleton.cfg)"
done
