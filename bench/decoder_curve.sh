#!/usr/bin/env bash
# The decoder's curve: the test file's lines keyed at 170 Hz / 45.45 baud, 425 Hz / 50 baud and
# 850 Hz / 111 baud into files with noise from -5 to 20 dB in 2500 Hz (1 dB steps, three seeds
# each), each decoded by minimodem; the character error rate against the SNR, over the lines
# after the first (the decoder's to lock on). Writes the table to TABLE (markdown) and the plot
# to PICTURE (PNG), and prints the table.
#
# decoder_curve.sh path/to/marbleton path/to/bench/dir TABLE PICTURE
set -euo pipefail
program=$(realpath "${1:?usage: decoder_curve.sh path/to/marbleton path/to/bench/dir TABLE PICTURE}")
bench=$(realpath "${2:?}")
table=$(realpath -m "${3:?}")
picture=$(realpath -m "${4:?}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

printf 1000 >marbleton.cfg
{
  printf 'RYRY RYRY RYRY\r\n'
  for _ in 1 2 3 4 5 6; do printf 'RYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789\r\n'; done
} >testryry.dat

# shift key, speed key, shift, mark, baud
settings=("D J 170 1330 45.45" "E K 425 1075 50" "F N 850 650 111.11")
seeds=(1 2 3)
echo "snr 170 425 850" >curve.txt
for snr in $(seq -5 20); do
  row="$snr"
  for setting in "${settings[@]}"; do
    read -r shiftKey speedKey _ mark baud <<<"$setting"
    errors=0 characters=0
    for seed in "${seeds[@]}"; do
      printf 'A%s%s' "$shiftKey" "$speedKey" | "$program" --wav noisy.wav --snr "$snr" --seed "$seed" >/dev/null 2>&1 || true
      minimodem --rx --baudot --stopbits 1.5 -M "$mark" -S 1500 "$baud" -f noisy.wav >read.txt 2>/dev/null || true
      read -r e c < <("$bench/character_errors" testryry.dat read.txt 1)
      errors=$((errors + e)) characters=$((characters + c))
    done
    row="$row $(awk -v e="$errors" -v c="$characters" 'BEGIN { printf "%.4f", e / c }')"
  done
  echo "$row" >>curve.txt
done

{
  echo "| SNR in 2500 Hz (dB) | 170 Hz, 45.45 baud | 425 Hz, 50 baud | 850 Hz, 111 baud |"
  echo "|---|---|---|---|"
  tail -n +2 curve.txt | awk '{ printf "| %d | %.2f%% | %.2f%% | %.2f%% |\n", $1, 100 * $2, 100 * $3, 100 * $4 }'
} >"$table"
cat "$table"

gnuplot <<EOF
set terminal png size 800,500
set output "$picture"
set title "minimodem's character error rate against the SNR (three seeds a point)"
set xlabel "SNR in 2500 Hz (dB)"
set ylabel "character error rate"
set logscale y
set yrange [0.0005:1]
set grid
set key top right
plot "curve.txt" using 1:(\$2 > 0 ? \$2 : 1/0) every ::1 with linespoints title "170 Hz, 45.45 baud", \
     "" using 1:(\$3 > 0 ? \$3 : 1/0) every ::1 with linespoints title "425 Hz, 50 baud", \
     "" using 1:(\$4 > 0 ? \$4 : 1/0) every ::1 with linespoints title "850 Hz, 111 baud"
EOF
echo "plot in $picture"
