#!/usr/bin/env bash
# How much longer a file with every impairment at once takes than the plain one: the bench's
# 2080 s test file (A D J, 200 lines of the sentence), plain and with --channel poor --snr 10
# --drift 10 --rx-filter ssb --qrn 2:20 --carrier 1800:-10 --qrm 250:0 --qrm -250:-10, at 8000 and
# 48000 Hz, three runs each in turn; prints every time, the medians and their ratio, and what the
# run said of clipping.
#
# all_impairments_speed.sh path/to/marbleton
set -euo pipefail
program=$(realpath "${1:?usage: all_impairments_speed.sh path/to/marbleton}")
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_scratch
bench_test_file
every=("${EVERY_IMPAIRMENT[@]}")

seconds() {
  local start end
  start=$(date +%s.%N)
  printf 'ADJ' | "$program" --wav run.wav "$@" >/dev/null 2>said.txt || true
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}
median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }

echo "# --wav of the bench's 2080 s test file (A D J, 200 lines of the sentence), plain and with every impairment at once"
echo "# (${every[*]}), three runs each in turn, on"
echo "# this machine $(date +%F) ($(basename "$(dirname "$program")")); seconds of wall time:"
for rate in 8000 48000; do
  plain=() all=()
  for _ in 1 2 3; do
    plain+=("$(seconds --rate "$rate")")
    all+=("$(seconds --rate "$rate" "${every[@]}")")
  done
  p=$(median "${plain[@]}")
  a=$(median "${all[@]}")
  echo "$rate Hz plain: ${plain[*]} (median $p)"
  echo "$rate Hz every impairment: ${all[*]} (median $a; $(awk -v a="$a" -v p="$p" 'BEGIN { printf "%.1f", a / p }') times)"
  echo "# said at $rate Hz: $(tr '\n' ' ' <said.txt)"
done
