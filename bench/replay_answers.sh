#!/usr/bin/env bash
# The server clock's figures from the committed answer logs (bench/data, as server_answers wrote
# them on a private PulseAudio null sink): each log replayed through the program's client as
# follower replay-answers does, the card as it was and warped 3, 20 and 100 ppm fast and slow.
#
# replay_answers.sh path/to/bench/dir
set -euo pipefail
bench=$(realpath "${1:?usage: replay_answers.sh path/to/bench/dir}")
data=$(cd "$(dirname "${BASH_SOURCE[0]}")/data" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for log in "$data"/answers-*.txt.gz; do
  name=$(basename "$log" .txt.gz)
  rate=${name#answers-}
  rate=${rate%%k-*}000
  gzip -dc "$log" >"$scratch/answers.txt"
  for ppm in 0 3 -3 20 -20 100 -100; do
    printf '%s, card warped %+d ppm: ' "$name" "$ppm"
    "$bench/follower" replay-answers "$scratch/answers.txt" "$ppm" "$rate"
  done
done
