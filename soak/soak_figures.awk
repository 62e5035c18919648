# Figures of a soak CSV (elapsed_s,rss_kb,phase,threads,fds): start, end and maximum of the
# resident memory, and per phase its span, start/end/max and the least-squares slope over the
# last half of the phase in KB/min, with the ranges of threads and open descriptors.
#   awk -F, -f soak_figures.awk rss.csv
NR == 1 { next }
{
    t = $1 + 0; rss = $2 + 0; ph = $3; thr = $4 + 0; fd = $5 + 0
    n++; T[n] = t; R[n] = rss; P[n] = ph
    if (n == 1) { first = rss; firstT = t }
    last = rss; lastT = t
    if (rss > maxR) { maxR = rss; maxT = t; maxP = ph }
    if (!(ph in count)) { order[++phases] = ph; from[ph] = t; pstart[ph] = rss; tmin[ph] = thr; tmax[ph] = thr; fmin[ph] = fd; fmax[ph] = fd }
    count[ph]++; to[ph] = t; pend[ph] = rss
    if (rss > pmax[ph]) pmax[ph] = rss
    if (thr < tmin[ph]) tmin[ph] = thr; if (thr > tmax[ph]) tmax[ph] = thr
    if (fd < fmin[ph]) fmin[ph] = fd; if (fd > fmax[ph]) fmax[ph] = fd
}
END {
    if (n == 0) { print "no samples"; exit 1 }
    printf "samples: %d over %d s\n", n, lastT - firstT
    printf "rss_start_kb: %d\nrss_end_kb: %d\nrss_max_kb: %d (at %d s, %s)\n", first, last, maxR, maxT, maxP
    printf "\n%-8s %7s %7s %10s %10s %10s %22s %9s %7s\n", "phase", "from_s", "to_s", "start_kb", "end_kb", "max_kb", "slope_last_half_kb/min", "threads", "fds"
    for (i = 1; i <= phases; i++) {
        ph = order[i]
        half = from[ph] + (to[ph] - from[ph]) / 2
        k = 0; sx = sy = sxx = sxy = 0
        for (j = 1; j <= n; j++) {
            if (P[j] != ph || T[j] < half) continue
            k++; sx += T[j]; sy += R[j]; sxx += T[j] * T[j]; sxy += T[j] * R[j]
        }
        d = k * sxx - sx * sx
        slope = (k >= 2 && d != 0) ? sprintf("%.1f", 60 * (k * sxy - sx * sy) / d) : "-"
        printf "%-8s %7d %7d %10d %10d %10d %22s %4d-%-4d %3d-%-3d\n", ph, from[ph], to[ph], pstart[ph], pend[ph], pmax[ph], slope, tmin[ph], tmax[ph], fmin[ph], fmax[ph]
    }
}
