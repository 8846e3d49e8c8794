set output 'Timing5.svg
set terminal svg
set multiplot
set grid
set title "Clients duration"
set xlabel "audio cycles"
set ylabel "usec"
plot "/tmp/prof-busy.log" using 10 title "pw-record/43" with lines, "/tmp/prof-busy.log" using 18 title "marbleton/48" with lines
unset multiplot
unset output
