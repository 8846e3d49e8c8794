#!/usr/bin/env bash
# What HF adds beyond fading, as marbleton-curve draws it: minimodem's and the ideal detector's
# character error rates against the SNR through ITU-R F.1487's mid-latitude moderate channel
# (two paths 1 ms apart, 0.5 Hz), alone, with static crashes (--qrn 2:20), and with a neighbour
# at +250 Hz and 0 dB (--qrm 250:0) without and with the receiver's SSB passband (--rx-filter
# ssb); 170 Hz / 45.45 baud, 60 s of keyed text a file at 8000 Hz, -12 to 24 dB in 3 dB steps,
# each point as many seeds as bring its 95% interval within 25% of its rate (or its upper end
# below 1%, or 400 files). Writes the table to TABLE (markdown), the plot to PICTURE (PNG), and each
# run's points.csv and curve.csv to DATA/SETUP/DECODER; prints the table and the runs' times.
# Installs minimodem and gnuplot where they are missing and it may (root on Debian).
#
# hf_curves.sh path/to/marbleton-curve TABLE PICTURE DATA [JOBS]
set -euo pipefail
curve=$(realpath "${1:?usage: hf_curves.sh path/to/marbleton-curve TABLE PICTURE DATA [JOBS]}")
table=$(realpath -m "${2:?}")
picture=$(realpath -m "${3:?}")
data=$(realpath -m "${4:?}")
jobs=${5:-$(nproc)}

"$(dirname "${BASH_SOURCE[0]}")/install_tools.sh" hf_curves.sh minimodem:minimodem gnuplot:gnuplot-nox

# Each setup: its name, then the options it adds.
setups=(
  "fading|"
  "qrn|--qrn 2:20"
  "neighbour|--qrm 250:0"
  "neighbour-ssb|--qrm 250:0 --rx-filter ssb"
)
common=(--channels mid-moderate --snr -12:24:3 --until-ci 25 --floor 1 --most-seeds 400 --seconds 60 --rate 8000
        --jobs "$jobs")
for setup in "${setups[@]}"; do
  name=${setup%%|*}
  with=${setup#*|}
  for decoder in minimodem ideal; do
    command=ideal
    [ "$decoder" = minimodem ] && command='minimodem --rx --baudot --stopbits 1.5 -q -M {mark} -S {space} -f {wav} {baud}'
    out="$data/$name/$decoder"
    extra=()
    [ -n "$with" ] && extra=(--with "$with")
    echo "== $name, $decoder: $("$curve" --decoder "$command" "${common[@]}" "${extra[@]}" --out "$out" | tail -1)"
    rm -f "$out/curve.dat" "$out/curve.gp" "$out/curve.png"
    rmdir "$out/files" 2>/dev/null || rm -rf "$out/files"
  done
done

# The table: a row a ratio, each setup's two rates with their intervals and files.
{
  printf '| SNR (dB) |'
  for setup in "${setups[@]}"; do printf ' %s: minimodem | %s: ideal |' "${setup%%|*}" "${setup%%|*}"; done
  echo
  printf '|---|'
  for _ in "${setups[@]}"; do printf -- '---|---|'; done
  echo
  files=()
  for setup in "${setups[@]}"; do files+=("$data/${setup%%|*}/minimodem/curve.csv" "$data/${setup%%|*}/ideal/curve.csv"); done
  awk -F, '
    function pct(x) { return x >= 0.0995 ? sprintf("%.0f%%", 100 * x) : x >= 0.00995 ? sprintf("%.1f%%", 100 * x) : sprintf("%.2f%%", 100 * x) }
    FNR == 1 { ++column; next }
    { cell[column, $2] = sprintf("%s [%s, %s] (%d)", pct($5), pct($6), pct($7), $3) }
    END {
      for (s = -12; s <= 24; s += 3) {
        printf "| %d |", s
        for (c = 1; c <= column; ++c) printf " %s |", cell[c, s]
        printf "\n"
      }
    }' "${files[@]}"
} >"$table"
cat "$table"
echo "(each cell: the character error rate [its 95% interval] (files), through mid-moderate)"

gnuplot <<GNUPLOT
set terminal pngcairo size 1500,500
set output "$picture"
set multiplot layout 1,2 title "mid-moderate (1 ms, 0.5 Hz), 170 Hz, 45.45 baud, 60 s a file: character error rate against the SNR, each point's 95% interval"
load "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/curve_axes.gp"
set title "minimodem"
plot "$data/fading/minimodem/curve.csv" using 2:5:6:7 with yerrorlines title "fading alone", \
     "$data/qrn/minimodem/curve.csv" using 2:5:6:7 with yerrorlines title "--qrn 2:20", \
     "$data/neighbour/minimodem/curve.csv" using 2:5:6:7 with yerrorlines title "--qrm 250:0", \
     "$data/neighbour-ssb/minimodem/curve.csv" using 2:5:6:7 with yerrorlines title "--qrm 250:0 --rx-filter ssb"
set title "the ideal detector"
plot "$data/fading/ideal/curve.csv" using 2:5:6:7 with yerrorlines title "fading alone", \
     "$data/qrn/ideal/curve.csv" using 2:5:6:7 with yerrorlines title "--qrn 2:20", \
     "$data/neighbour/ideal/curve.csv" using 2:5:6:7 with yerrorlines title "--qrm 250:0", \
     "$data/neighbour-ssb/ideal/curve.csv" using 2:5:6:7 with yerrorlines title "--qrm 250:0 --rx-filter ssb"
unset multiplot
GNUPLOT
echo "plot in $picture"
