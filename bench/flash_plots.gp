# The plots of one loaded host case (two busy loops and the strobe on one CPU, 10 %, the first
# run): the period of every flash over the row, Lumitakt in the ordinary class and with real
# time and the reference's sleep, and the histograms of those periods. Run by
# scripts/benchmark.sh as
#   gnuplot -e "lumitakt='L.dat'; realtime='R.dat'; reference='S.dat'; period=20.0; \
#               bin=0.1; hz=50; out='DIR'" flash_plots.gp
# Columns of the data: seconds into the row, period (ms), flash width (ms), width (% of the
# set period).
set terminal pngcairo size 1400,900 font "sans,11" noenhanced
set grid
set key top right
heading = sprintf("%d Hz at 10 %%, one CPU shared with two busy loops", hz)

set output sprintf("%s/loaded-%dhz-over-the-row.png", out, hz)
set multiplot layout 3,1 title "Period over the row, " . heading
set xlabel "seconds into the row"
set ylabel "period (ms)"
set yrange [0:*]
set offsets 0, 0, graph 0.08, 0
set title "Lumitakt, ordinary class"
plot lumitakt using 1:2 with points pt 7 ps 0.4 lc rgb "#2471a3" title "period", \
     period with lines lw 1 lc rgb "black" title "set"
set title "Lumitakt, real time (SCHED_FIFO)"
plot realtime using 1:2 with points pt 7 ps 0.4 lc rgb "#1e8449" title "period", \
     period with lines lw 1 lc rgb "black" title "set"
set title "Reference timer strobe: sleep, ordinary class"
plot reference using 1:2 with points pt 7 ps 0.4 lc rgb "#c0392b" title "period", \
     period with lines lw 1 lc rgb "black" title "set"
unset multiplot

set output sprintf("%s/loaded-%dhz-histogram.png", out, hz)
set offsets 0, 0, 0, 0
set title "Histogram of the periods, " . heading
binned(x) = bin * floor(x / bin) + bin / 2
set xlabel sprintf("period (ms), bins of %g ms", bin)
set ylabel "periods (log scale)"
set logscale y
set yrange [0.8:*]
set xrange [0:*]
set style fill transparent solid 0.45 noborder
set boxwidth bin absolute
set arrow 1 from period, graph 0 to period, graph 1 nohead lw 1 lc rgb "black"
plot lumitakt using (binned($2)):(1.0) smooth frequency with boxes lc rgb "#2471a3" title "Lumitakt", \
     realtime using (binned($2)):(1.0) smooth frequency with boxes lc rgb "#1e8449" title "Lumitakt, real time", \
     reference using (binned($2)):(1.0) smooth frequency with boxes lc rgb "#c0392b" title "reference: sleep"
