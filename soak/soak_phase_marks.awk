# gnuplot commands that shade every other phase of a soak CSV and name each phase at its start.
#   awk -F, -f soak_phase_marks.awk rss.csv > marks.gp
NR == 1 { next }
$3 != ph { if (ph != "") close_phase(); ph = $3; from = $1 }
{ to = $1 }
END { if (ph != "") close_phase() }
function close_phase() {
    k++
    if (k % 2 == 0)
        printf "set object %d rect from %s, graph 0 to %s, graph 1 behind fillcolor rgb '#eeeeee' fillstyle solid noborder\n", k, from, to
    # Alternate heights, so the names of short neighbouring phases do not overlap.
    printf "set label %d '%s' at %s, graph %s offset 0.5, 0 font ',10'\n", k, ph, from, (k % 2 ? "0.95" : "0.89")
    printf "set arrow %d from %s, graph 0 to %s, graph 1 nohead lc rgb '#999999' dt 2\n", k, from, from
}
