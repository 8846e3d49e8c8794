#!/usr/bin/env bash
# The decoder's curve, in white noise and through each named channel: the test file's lines keyed
# at 170 Hz / 45.45 baud, written with --snr from -15 to 24 dB in 3 dB steps, a seed of its own
# for every point; each file decoded by minimodem (its character error rate over the lines after
# the lead-in, by character_errors) and by the ideal detector (its bit error rate, the truth's
# timing known), beside theory's bit error rate for noncoherent FSK in white noise and through a
# Rayleigh-faded path at the same Eb/N0 (Eb/N0 = SNR x 2500 Hz x 22 ms). Writes the table to
# TABLE (markdown) and the plot to PICTURE (PNG), and prints the table. Installs minimodem and
# gnuplot where they are missing and it may (root on Debian); otherwise says how.
#
# decoder_curve.sh path/to/marbleton path/to/bench/dir TABLE PICTURE
set -euo pipefail
program=$(realpath "${1:?usage: decoder_curve.sh path/to/marbleton path/to/bench/dir TABLE PICTURE}")
bench=$(realpath "${2:?}")
table=$(realpath -m "${3:?}")
picture=$(realpath -m "${4:?}")

missing=()
command -v minimodem >/dev/null || missing+=(minimodem)
command -v gnuplot >/dev/null || missing+=(gnuplot-nox)
if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "decoder_curve.sh needs ${missing[*]}: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
printf 1000 >marbleton.cfg
{
  printf 'RYRY RYRY RYRY\r\n'
  for _ in $(seq 24); do printf 'RYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789\r\n'; done
} >testryry.dat

channels=(none flat good moderate poor flutter)
snrs=$(seq -15 3 24)
echo "snr ${channels[*]}" >cer.txt
echo "snr ${channels[*]}" >ber.txt
point=0
for snr in $snrs; do
  cer="$snr" ber="$snr"
  for channel in "${channels[@]}"; do
    point=$((point + 1))
    option=()
    [ "$channel" = none ] || option=(--channel "$channel")
    # An independent seed for every point: no two points share noise or fading.
    printf 'ADJ' | "$program" --wav point.wav --truth point.csv --snr "$snr" --seed "$((1000 + point))" "${option[@]}" \
      >/dev/null 2>&1 || true
    minimodem --rx --baudot --stopbits 1.5 -M 1331 -S 1500 45.45 -f point.wav >read.txt 2>/dev/null || true
    read -r e c < <("$bench/character_errors" testryry.dat read.txt 1)
    cer="$cer $(awk -v e="$e" -v c="$c" 'BEGIN { printf "%.5f", e / c }')"
    ber="$ber $("$bench/ideal_detector" point.wav point.csv "$snr" | sed -n 's/.*errors, rate \([0-9.]*\) .*/\1/p')"
  done
  echo "$cer" >>cer.txt
  echo "$ber" >>ber.txt
done

{
  echo "| SNR in 2500 Hz (dB) | Eb/N0 (dB) | theory, white noise | theory, Rayleigh |$(printf ' %s |' "${channels[@]/#/minimodem CER, }")$(printf ' %s |' "${channels[@]/#/ideal BER, }")"
  printf '|---|---|---|---|'
  for _ in "${channels[@]}" "${channels[@]}"; do printf -- '---|'; done
  echo
  paste -d ' ' <(tail -n +2 cer.txt) <(tail -n +2 ber.txt | cut -d ' ' -f 2-) | awk -v n="${#channels[@]}" '{
    ebn0 = 10 ^ ($1 / 10) * 2500 * 0.022
    printf "| %d | %.1f | %.3g%% | %.3g%% |", $1, 10 * log(ebn0) / log(10), 50 * exp(-ebn0 / 2), 100 / (2 + ebn0)
    for (i = 2; i <= 1 + 2 * n; ++i) printf " %.2f%% |", 100 * $i
    printf "\n"
  }'
} >"$table"
cat "$table"
echo "(channel none is white noise alone)"

gnuplot <<EOF
set terminal png size 1200,800
set output "$picture"
set multiplot layout 2,3 title "170 Hz, 45.45 baud: minimodem's character error rate and the ideal detector's bit error rate against the SNR"
set logscale y
set yrange [0.0001:1]
set xrange [-15:24]
set grid
set key bottom left font ",8"
set xlabel "SNR in 2500 Hz (dB)"
ebn0(s) = 10 ** (s / 10.0) * 2500 * 0.022
awgn(s) = 0.5 * exp(-ebn0(s) / 2)
rayleigh(s) = 1 / (2 + ebn0(s))
names = "${channels[*]}"
do for [c = 0:5] {
  set title (c == 0 ? "white noise" : word(names, c + 1))
  plot "cer.txt" using 1:(column(c + 2) > 0 ? column(c + 2) : 1/0) every ::1 with linespoints title "minimodem, characters", \
       "ber.txt" using 1:(column(c + 2) > 0 ? column(c + 2) : 1/0) every ::1 with linespoints title "ideal detector, bits", \
       awgn(x) with lines dashtype 2 title "theory, white noise", \
       rayleigh(x) with lines dashtype 3 title "theory, Rayleigh"
}
unset multiplot
EOF
echo "plot in $picture"
