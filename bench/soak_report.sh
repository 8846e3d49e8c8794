#!/usr/bin/env bash
# What a soak.sh run came to: the gaps of digital silence in the recording, what the program told
# (dry runs, late writes), minimodem's text against what was sent, the mapping's wander from the
# recording, and the processor share of the program.
#
# soak_report.sh path/to/bench/dir OUTDIR
set -euo pipefail
bench=$(realpath "${1:?usage: soak_report.sh path/to/bench/dir OUTDIR}")
out=$(realpath "${2:?}")
cd "$out"
read -r wall user system <times.txt
awk -v w="$wall" -v u="$user" -v s="$system" \
  'BEGIN { printf "processor: %.2f s user + %.2f s system over %.1f s: %.2f%% of one core\n", u, s, w, 100 * (u + s) / w }'
"$bench/silence_gaps" recording.wav | tail -1
if [ -s stderr.txt ]; then sed 's/^/program said: /' stderr.txt; else echo "program said nothing"; fi
decoded=$(minimodem --rx --baudot --stopbits 1.5 -M 1330 -S 1500 45.455 -f recording.wav 2>/dev/null | tr -d '\r')
expected=$(tr -d '\r' <testryry.dat)
if [ "$decoded" = "$expected" ]; then
  echo "minimodem decoded all $(printf '%s' "$expected" | wc -c) characters exactly"
else
  differing=$(cmp -l <(printf '%s' "$decoded") <(printf '%s' "$expected") 2>/dev/null | wc -l || true)
  echo "minimodem decoded $(printf '%s' "$decoded" | wc -c) of $(printf '%s' "$expected" | wc -c) characters, $differing bytes differing; first difference:"
  diff <(printf '%s\n' "$decoded" | fold -w 60) <(printf '%s\n' "$expected" | fold -w 60) | head -4 || true
fi
"$bench/recording_timing" recording.wav testryry.dat
# PipeWire's profiler, where it ran: a line a cycle, the driver's four figures, then eight for each
# follower in the order it names them, the first its id, the seventh its state when the cycle
# ended (3: finished; 2: awake, not finished; 1: triggered, never awake). The cycles in which
# every follower was there, counted by their states.
if [ -s profiler.log ]; then
  mapfile -t names < <(tr '\r' '\n' <profiler.txt | sed -n 's/^logging follower [0-9]* ("\(.*\)")$/\1/p')
  awk -v n="${#names[@]}" -v names="${names[*]}" '
    BEGIN { split(names, name, " ") }
    {
      key = ""
      for (i = 0; i < n; ++i) {
        if ($(5 + 8 * i) == "" || $(11 + 8 * i) == "") next
        key = key (i ? ", " : "") name[i + 1] " " $(11 + 8 * i)
      }
      ++count[key]
      ++cycles
    }
    END {
      printf "the graph: %d cycles with every follower there; by the states they ended in (3 finished, 2 awake, 1 never awake):\n", cycles
      for (key in count) printf "  %s: %d\n", key, count[key] | "sort"
    }
  ' profiler.log
fi
