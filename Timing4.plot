set output 'Timing4.svg
set terminal svg
set multiplot
set grid
set title "Clients scheduling latency"
set xlabel "audio cycles"
set ylabel "usec"
plot "/tmp/prof-busy.log" using 9 title "pw-record/43" with lines, "/tmp/prof-busy.log" using 17 title "marbleton/48" with lines
unset multiplot
unset output
