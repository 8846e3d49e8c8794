#!/usr/bin/env bash
# The receiver's passband, two programs side by side in one run: the bench's 2080 s test file
# (A D J, 200 lines of the sentence) at 48000 and 8000 Hz, plain, through --rx-filter ssb alone,
# and with every impairment at once (as all_impairments_speed.sh), five runs of each in turn;
# prints the medians and their ratios to the plain file. Then how close the two programs' files
# are: float files of the passband alone and of every impairment, the largest difference of a
# sample against the file's root mean square, in dB.
#
# passband_speed.sh path/to/before/marbleton path/to/after/marbleton
set -euo pipefail
before=$(realpath "${1:?usage: passband_speed.sh BEFORE AFTER}")
after=$(realpath "${2:?usage: passband_speed.sh BEFORE AFTER}")
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_scratch
bench_test_file
every="${EVERY_IMPAIRMENT[*]}"

# The wall time of one file, in seconds; a test ends with status 1.
seconds() {
  local program=$1 start end
  shift
  start=$(date +%s.%N)
  printf 'ADJ' | "$program" --wav run.wav "$@" >/dev/null 2>&1 || [ $? -eq 1 ]
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}
median() { printf '%s\n' "$@" | sort -n | sed -n 3p; }

echo "# passband_speed.sh on this machine $(date +%F): medians of five in turn, seconds of wall time"
for rate in 48000 8000; do
  declare -A times=()
  for _ in 1 2 3 4 5; do
    for which in before after; do
      program=${!which}
      times[$which-plain]+="$(seconds "$program" --rate "$rate") "
      times[$which-ssb]+="$(seconds "$program" --rate "$rate" --rx-filter ssb) "
      # shellcheck disable=SC2086
      times[$which-every]+="$(seconds "$program" --rate "$rate" $every) "
    done
  done
  for which in before after; do
    # shellcheck disable=SC2086
    p=$(median ${times[$which-plain]}) s=$(median ${times[$which-ssb]}) e=$(median ${times[$which-every]})
    awk -v r="$rate" -v w="$which" -v p="$p" -v s="$s" -v e="$e" \
      'BEGIN { printf "%s Hz, %-6s plain %.3f s, --rx-filter ssb %.3f s (%.1f times), every impairment %.3f s (%.1f times)\n", r, w, p, s, s / p, e, e / p }'
  done
  unset times
done

# How close: the same float file from each program.
for options in "--rx-filter ssb" "$every"; do
  # shellcheck disable=SC2086
  printf 'ADJ' | "$before" --wav before.wav --format float $options >/dev/null 2>&1 || [ $? -eq 1 ]
  # shellcheck disable=SC2086
  printf 'ADJ' | "$after" --wav after.wav --format float $options >/dev/null 2>&1 || [ $? -eq 1 ]
  python3 - "$options" <<'PY'
import struct, sys, math
def samples(path):
    data = open(path, 'rb').read()
    at = data.index(b'data') + 8
    return struct.unpack('<%df' % ((len(data) - at) // 4), data[at:at + (len(data) - at) // 4 * 4])
a, b = samples('before.wav'), samples('after.wav')
assert len(a) == len(b), (len(a), len(b))
rms = math.sqrt(sum(x * x for x in a) / len(a))
largest = max(abs(x - y) for x, y in zip(a, b))
print('48000 Hz %-40s the largest difference %.3g, %.1f dB below the file\'s RMS (%d samples)' % (sys.argv[1][:40], largest, 20 * math.log10(largest / rms) if largest else -math.inf, len(a)))
PY
done
