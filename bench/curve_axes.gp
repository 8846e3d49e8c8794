# The axes of a character error rate against the SNR, as the bench's curves draw it: rates on a
# log scale from 1e-4 to 1, the SNR in 2500 Hz from -13 to 25 dB, from CSV rows.
set datafile separator ","
set logscale y
set yrange [0.0001:1]
set xrange [-13:25]
set grid
set key bottom left font ",9"
set xlabel "SNR in 2500 Hz (dB)"
