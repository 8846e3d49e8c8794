#!/usr/bin/env bash
# The decoder's curve, in white noise and through each named channel, as marbleton-curve draws it:
# minimodem and the ideal detector (which knows the timing) at 170 Hz / 45.45 baud, 60 s of keyed
# text a file at 8000 Hz, -12 to 24 dB in 3 dB steps, each point as many seeds as bring its 95%
# interval within 25% of its rate (or its upper end below 1%, or 400 files). Writes the table of
# both with their intervals and theory's character error rates for the ideal detector to TABLE
# (markdown), the plot to PICTURE (PNG), and each run's points.csv and curve.csv to DATA/minimodem
# and DATA/ideal; prints the table and the runs' times. Installs minimodem and gnuplot where they
# are missing and it may (root on Debian); otherwise says how.
#
# decoder_curve.sh path/to/marbleton-curve TABLE PICTURE DATA [JOBS]
set -euo pipefail
curve=$(realpath "${1:?usage: decoder_curve.sh path/to/marbleton-curve TABLE PICTURE DATA [JOBS]}")
table=$(realpath -m "${2:?}")
picture=$(realpath -m "${3:?}")
data=$(realpath -m "${4:?}")
jobs=${5:-$(nproc)}

"$(dirname "${BASH_SOURCE[0]}")/install_tools.sh" decoder_curve.sh minimodem:minimodem gnuplot:gnuplot-nox

channels=none,flat,good,moderate,poor,flutter
common=(--channels "$channels" --snr -12:24:3 --until-ci 25 --floor 1 --most-seeds 400 --seconds 60 --rate 8000
        --jobs "$jobs")
mkdir -p "$data"
for decoder in minimodem ideal; do
  command=ideal
  [ "$decoder" = minimodem ] && command='minimodem --rx --baudot --stopbits 1.5 -q -M {mark} -S {space} -f {wav} {baud}'
  echo "== $decoder: $("$curve" --decoder "$command" "${common[@]}" --out "$data/$decoder" | tail -1)"
  # The figure asked of it: every interval above 1% within 25% of its rate.
  awk -F, 'NR > 1 && $5 > 0.01 { half = ($7 - $6) / 2 / $5; if (half > worst) { worst = half; at = $1 " " $2 " dB" } ++n }
           END { printf "   %d points above 1%%; the widest interval %.1f%% of its rate either way (%s)\n", n, 100 * worst, at }' \
    "$data/$decoder/curve.csv"
  rm -f "$data/$decoder/curve.dat" "$data/$decoder/curve.gp" "$data/$decoder/curve.png"
  rmdir "$data/$decoder/files" 2>/dev/null || rm -rf "$data/$decoder/files"
done

# The table: a row a ratio, each channel's two rates with their intervals and files, and theory's
# for the ideal detector (any of a character's six decided elements wrong) at Eb/N0 = SNR x
# 2500 Hz x 22 ms.
{
  printf '| SNR (dB) | Eb/N0 (dB) | ideal in theory, white noise | ideal in theory, Rayleigh |'
  for channel in ${channels//,/ }; do printf ' %s: minimodem | %s: ideal |' "$channel" "$channel"; done
  echo
  printf '|---|---|---|---|'
  for _ in ${channels//,/ }; do printf -- '---|---|'; done
  echo
  awk -F, -v channels="$channels" '
    function pct(x) { return x >= 0.0995 ? sprintf("%.0f%%", 100 * x) : x >= 0.00995 ? sprintf("%.1f%%", 100 * x) : sprintf("%.2f%%", 100 * x) }
    FNR == 1 { decoder = FILENAME ~ /minimodem/ ? "m" : "i"; next }
    { cell[decoder, $1, $2] = sprintf("%s [%s, %s] (%d)", pct($5), pct($6), pct($7), $3); snrs[$2] = 1 }
    END {
      n = split(channels, names, ",")
      for (s = -12; s <= 24; s += 3) {
        ebn0 = 10 ^ (s / 10) * 2500 * 0.022
        awgn = 1 - (1 - 0.5 * exp(-ebn0 / 2)) ^ 6
        rayleigh = 0; binomial = 1
        for (k = 1; k <= 6; ++k) { binomial = binomial * (7 - k) / k; rayleigh += (k % 2 ? 1 : -1) * binomial * 0.5 ^ k / (1 + k * ebn0 / 2) }
        printf "| %d | %.1f | %s | %s |", s, 10 * log(ebn0) / log(10), awgn < 5e-5 ? "0" : pct(awgn), pct(rayleigh)
        for (c = 1; c <= n; ++c) printf " %s | %s |", cell["m", names[c], s], cell["i", names[c], s]
        printf "\n"
      }
    }' "$data/minimodem/curve.csv" "$data/ideal/curve.csv"
} >"$table"
cat "$table"
echo "(each cell: the character error rate [its 95% interval] (files); none is white noise alone)"

gnuplot <<EOF
set terminal pngcairo size 1500,900
set output "$picture"
set multiplot layout 2,3 title "170 Hz, 45.45 baud, 60 s a file: character error rate against the SNR, each point's 95% interval"
load "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/curve_axes.gp"
ebn0(s) = 10 ** (s / 10.0) * 2500 * 0.022
awgn(s) = 1 - (1 - 0.5 * exp(-ebn0(s) / 2)) ** 6
rayleigh(s) = 6*0.5/(1+ebn0(s)/2) - 15*0.25/(1+2*ebn0(s)/2) + 20*0.125/(1+3*ebn0(s)/2) - 15*0.0625/(1+4*ebn0(s)/2) + 6*0.03125/(1+5*ebn0(s)/2) - 0.015625/(1+6*ebn0(s)/2)
names = "${channels//,/ }"
do for [c = 1:6] {
  channel = word(names, c)
  set title (channel eq "none" ? "white noise" : channel)
  plot "$data/minimodem/curve.csv" using (strcol(1) eq channel && \$5 > 0 ? \$2 : 1/0):5:6:7 with yerrorlines title "minimodem", \
       "$data/ideal/curve.csv" using (strcol(1) eq channel && \$5 > 0 ? \$2 : 1/0):5:6:7 with yerrorlines title "ideal detector", \
       awgn(x) with lines dashtype 2 lc rgb "black" title "ideal in theory, white noise", \
       rayleigh(x) with lines dashtype 3 lc rgb "gray30" title "ideal in theory, Rayleigh"
}
unset multiplot
EOF
echo "plot in $picture"
