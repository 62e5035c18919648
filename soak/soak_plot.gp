# Resident memory of a soak run over time, phases marked; threads and open descriptors below.
#   gnuplot -e "csv='rss.csv'; png='rss.png'; marks='marks.gp'; title='...'" soak_plot.gp
set terminal pngcairo size 1200,720 font ',10'
set output png
set datafile separator ','
set key bottom right
set autoscale xfix
set multiplot layout 2,1 title title
set lmargin 10
set rmargin 7

load marks
set size 1, 0.68
set origin 0, 0.30
set ylabel 'VmRSS (MiB)'
set format x ''
set grid ytics
plot csv using 1:($2/1024) every ::1 with lines lw 1.5 lc rgb '#1f5fa8' title 'resident memory'

unset label
unset arrow
unset object
set size 1, 0.30
set origin 0, 0
set format x '%g'
set xlabel 'elapsed (s)'
set ylabel 'count'
set yrange [0:*]
set offsets 0, 0, graph 0.2, 0
plot csv using 1:4 every ::1 with steps lc rgb '#a83a1f' title 'threads', \
     csv using 1:5 every ::1 with steps lc rgb '#3a8a3a' title 'open fds'
unset multiplot
