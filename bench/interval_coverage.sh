#!/usr/bin/env bash
# How often marbleton-curve's 95% intervals hold the true rate, at points of the bench's curve:
# the ideal detector at 170 Hz / 45.45 baud, 60 s of keyed text a file at 8000 Hz, in white noise
# (-9 and -6 dB), through flat fading and through mid-moderate (0, 9 and 18 dB). A pool of 4800
# files a point (seeds 1 to 4800), then 200 replicates with disjoint seeds (replicate r the seeds
# 24r+1 to 24r+24), each point's true rate the pool's own over all its files: a fixed 3 files
# and 20 files, and --until-ci 25 --floor 0.1 --most-seeds 24 as the curve stops (3, 6, 12, 24:
# four looks). Writes the pools' points.csv (gzipped) to DATA/POINT.csv.gz and the table to TABLE; with
# DATA's pools already there, only the table is made again from them.
#
# interval_coverage.sh path/to/marbleton-curve path/to/interval_coverage TABLE DATA [JOBS]
set -euo pipefail
curve=$(realpath "${1:?usage: interval_coverage.sh path/to/marbleton-curve path/to/interval_coverage TABLE DATA [JOBS]}")
coverage=$(realpath "${2:?}")
table=$(realpath -m "${3:?}")
data=$(realpath -m "${4:?}")
jobs=${5:-$(nproc)}

mkdir -p "$data"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for pool in "none|-9,-6" "flat|0,9,18" "mid-moderate|0,9,18"; do
  channel=${pool%%|*}
  if [ ! -f "$data/$channel.csv.gz" ]; then
    "$curve" --decoder ideal --channels "$channel" --snr "${pool#*|}" --seeds 4800 --seconds 60 --rate 8000 --jobs "$jobs" \
      --out "$work/$channel" | tail -1
    gzip -9n -c "$work/$channel/points.csv" > "$data/$channel.csv.gz"
  fi
done
{
  echo "Made by: bench/interval_coverage.sh $(basename "$curve") $(basename "$coverage") $(basename "$table") $(basename "$data")"
  echo
  for pool in none flat mid-moderate; do
    gzip -dc "$data/$pool.csv.gz" > "$work/$pool.points.csv"
    "$coverage" "$work/$pool.points.csv" 200 3 20 25 0.1 24 | { [ "$pool" = none ] && cat || tail -n +3; }
  done
} > "$table"
cat "$table"
