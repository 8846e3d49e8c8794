#!/usr/bin/env bash
# The server clock on the committed answer logs (bench/data), as bench/replay_answers.sh replays
# them, each card as it was and warped 3, 20 and 100 ppm either way: the clock follows every warp
# exactly (what it makes of the card less the warp the same within 0.02 ppm), no request moves the
# sound by more than a twentieth of a sample and a hundredth, and the clock never jumps.
#
# replay_answers_test.sh SOURCE_ROOT BENCH_DIR
set -euo pipefail
root=$(realpath "${1:?usage: replay_answers_test.sh SOURCE_ROOT BENCH_DIR}")
bench=$(realpath "${2:?usage: replay_answers_test.sh SOURCE_ROOT BENCH_DIR}")
replayed=$("$root/bench/replay_answers.sh" "$bench")
echo "$replayed"
# Each replay as: log, ppm off the card, largest step, jumps.
sed -E 's/^([^,]+), .*\(([-+0-9.]+) ppm off the card\).*largest step ([0-9.]+) samples.* ([0-9]+) jumps of the clock$/\1 \2 \3 \4/' <<<"$replayed" |
  awk '
    NF != 4 { print "not a replay: " $0; bad = 1; next }
    {
      if (!($1 in first)) first[$1] = $2
      if ($2 - first[$1] > 0.02 || first[$1] - $2 > 0.02) { print $1 ": " $2 " ppm off the card, not " first[$1]; bad = 1 }
      if ($3 > 0.051) { print $1 ": a step of " $3 " samples"; bad = 1 }
      if ($4 != 0) { print $1 ": the clock jumped " $4 " times"; bad = 1 }
      n++
    }
    END { if (n < 28) { print "only " n " replays"; bad = 1 } exit bad }
  '
