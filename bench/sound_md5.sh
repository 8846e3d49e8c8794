#!/usr/bin/env bash
# The md5 of every file the program writes, for a table of settings: each rate, the noise, every
# channel, the offset, the clock's error, the timer's clock, the lead-in, the fixed tones and the
# sweeps, each with its truth file; and of the sound file's samples alone (its data chunk), which
# a change to what the header says of the file leaves as they were. A change of structure must
# leave every line as it was: make the table before and after, and compare them (diff).
#
# sound_md5.sh path/to/marbleton [OUT]   (OUT: the table, by default standard output)
set -euo pipefail
program=$(realpath "${1:?usage: sound_md5.sh path/to/marbleton [OUT]}")
out=/dev/stdout
[ -n "${2:-}" ] && out=$(realpath -m "$2")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
printf 'RYRY THE QUICK BROWN FOX 0123456789\r\n' >testryry.dat
printf 1000 >marbleton.cfg

# name|keys|options
settings=(
  "plain|ADJ|"
  "rate-8000|ADJ|--rate 8000"
  "rate-11025|AEK|--rate 11025"
  "rate-192000|AFN|--rate 192000"
  "line-850-74|BFMRYRY CQ DE K1ABC 73\\r|"
  "snr-10|ADJ|--snr 10 --seed 3"
  "snr--10-8000|ADJ|--snr -10 --rate 8000"
  "good|ADJ|--channel good --snr 20"
  "moderate|ADJ|--channel moderate --seed 2"
  "poor|ADJ|--channel poor --snr 10 --rate 8000"
  "flutter|ADJ|--channel flutter"
  "flat|ADJ|--channel flat --seed 5"
  "paths|ADJ|--channel 0:1,2.5:0.5,7:3"
  "offset-100|ADJ|--offset 100"
  "offset--250-good|ADJ|--offset -250 --channel good"
  "ppm-1000|ADJ|--clock-ppm 1000"
  "ppm--37.5-snr|ADJ|--clock-ppm -37.5 --snr 15"
  "timer-pc|ADJ|--timer-clock pc"
  "lead-in|BDJRY\\r|--lead-in 1.5"
  "fixed-tones|Z159ABCQ|--key-gap 0.5"
  "sweep-170|CGQ|"
  "sweep-850-8000|CIQ|--rate 8000"
  "float-poor|ADJ|--format float --channel poor --snr 5"
  "level--20-snr|ADJ|--level -20 --snr 0 --seed 4"
  "clipped-16|ADJ|--level 0 --snr -5"
  "mid-moderate-qrm|AEJ|--channel mid-moderate --qrm 250:0 --qrm -300:-6 --seed 6"
  "qrm-text-8000|ADK|--rate 8000 --qrm 400:3 --qrm-text testryry.dat"
  "drift|ADJ|--drift 10 --snr 20"
  "qrn|ADJ|--qrn 2:20 --seed 7"
  "carrier|ADJ|--carrier 1800:-10 --carrier 700:3"
  "rx-ssb|ADJ|--rx-filter ssb --snr 10"
  "rx-8000|ADK|--rate 8000 --rx-filter 500:2500"
  "every|ADJ|--channel poor --snr 10 --drift 10 --rx-filter ssb --qrn 2:20 --carrier 1800:-10 --qrm 250:0 --qrm -250:-10"
  "every-8000|AFM|--rate 8000 --channel mid-disturbed --snr 0 --drift -20 --rx-filter ssb --qrn 5:30 --carrier 1000:0 --qrm 300:-3"
)
{
  printf '%-18s %-32s %-32s %s\n' setting wav samples truth
  for setting in "${settings[@]}"; do
    IFS='|' read -r name keys options <<<"$setting"
    # shellcheck disable=SC2086
    printf "$keys" | "$program" --wav "$name.wav" --truth "$name.csv" $options >/dev/null 2>&1 || true
    # The samples begin 8 bytes after the data chunk's name, the first "data" in the file (the
    # header before it holds no file name).
    data=$(grep -obUa data "$name.wav" | head -1 | cut -d: -f1)
    printf '%-18s %-32s %-32s %s\n' "$name" "$(md5sum <"$name.wav" | cut -d' ' -f1)" \
      "$(tail -c +$((data + 9)) "$name.wav" | md5sum | cut -d' ' -f1)" "$(md5sum <"$name.csv" | cut -d' ' -f1)"
  done
} >"$out"
