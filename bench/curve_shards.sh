#!/usr/bin/env bash
# A curve made in parts through GNU parallel on this machine, as it would be over ssh hosts, and
# merged: the merged points.csv and curve.csv against one run's of the same plan (cmp), with the
# time of each. The plan: the ideal detector, white noise and two channels, -6 to 12 dB, 6 seeds
# a point (and again with --until-ci 30), 30 s of keying a file at 8000 Hz, in PARTS parts (6).
#
# curve_shards.sh path/to/marbleton-curve path/to/marbleton [PARTS]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
curve=$(realpath "${1:?usage: curve_shards.sh path/to/marbleton-curve path/to/marbleton [PARTS]}")
program=$(realpath "${2:?}")
parts=${3:-6}
"$here/install_tools.sh" curve_shards.sh parallel:parallel
source "$here/common.sh"
bench_scratch
echo "# bench/curve_shards.sh on this machine $(date +%F), $parts parts through GNU parallel $(parallel --version | head -1 | awk '{print $3}')"
for plan in "--seeds 6" "--until-ci 30 --most-seeds 12"; do
  # shellcheck disable=SC2206
  common=(--program "$program" --decoder ideal --channels none,flat,moderate --snr -6:12:3 --seconds 30
    --rate 8000 $plan)
  start=$(date +%s.%N)
  "$curve" "${common[@]}" --out whole >/dev/null
  middle=$(date +%s.%N)
  parallel --halt now,fail=1 "$curve" "${common[@]}" --jobs 2 --shard {}/"$parts" --out part{} ">/dev/null" \
    ::: $(seq "$parts")
  "$curve" --merge --out merged part* >/dev/null
  end=$(date +%s.%N)
  same=$(tables_alike whole merged)
  echo "$plan: one run $(elapsed "$start" "$middle") s, $parts parts and the merge $(elapsed "$middle" "$end") s;" \
    "$(($(wc -l <whole/points.csv) - 1)) files; points.csv and curve.csv $same"
  [ "$same" = different ] && { diff whole/curve.csv merged/curve.csv || true; exit 1; }
  rm -rf whole merged part*
done
