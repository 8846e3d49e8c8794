set output 'Timing3.svg
set terminal svg
set multiplot
set grid
set title "Clients end date"
set xlabel "audio cycles"
set ylabel "usec"
plot "/tmp/prof-busy.log" using 1 title "Audio period" with lines, "/tmp/prof-busy.log" using 8 title "pw-record/43" with lines, "/tmp/prof-busy.log" using 16 title "marbleton/48" with lines
unset multiplot
unset output
