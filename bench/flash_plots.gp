# The plots of load (d)'s first 50 Hz, 10 % rows, paced before and paced: the period and the
# flash width over the row, and their histograms. Run by scripts/benchmark.sh as
#   gnuplot -e "before='B.dat'; after='A.dat'; model=20.0; duty=10; out='DIR'" flash_plots.gp
# Columns of the data: seconds into the row, period (ms), flash width (ms), width (% of the
# model period).
set terminal pngcairo size 1400,900 font "sans,11"
set grid
set key top right

set output out . "/load-d-over-the-row.png"
set multiplot layout 2,2 title "Load (d), 50 Hz at 10 %: two busy processes and the strobe on one CPU"
set xlabel "seconds into the row"
set ylabel "period (ms)"
set yrange [0:*]
set title "Period, paced before"
plot before using 1:2 with points pt 7 ps 0.3 lc rgb "#c0392b" title "period", \
     model with lines lw 2 lc rgb "black" title "model"
set title "Period, paced (flashes kept whole)"
plot after using 1:2 with points pt 7 ps 0.3 lc rgb "#2471a3" title "period", \
     model with lines lw 2 lc rgb "black" title "model"
set ylabel "flash width (% of the model period)"
set title "Flash width, paced before"
plot before using 1:4 with points pt 7 ps 0.3 lc rgb "#c0392b" title "flash width", \
     duty with lines lw 2 lc rgb "black" title "duty set"
set title "Flash width, paced (flashes kept whole)"
plot after using 1:4 with points pt 7 ps 0.3 lc rgb "#2471a3" title "flash width", \
     duty with lines lw 2 lc rgb "black" title "duty set"
unset multiplot

set output out . "/load-d-histograms.png"
set multiplot layout 1,2 title "Load (d), 50 Hz at 10 %: histograms over the row"
bin(x, width) = width * floor(x / width) + width / 2
set ylabel "periods"
set xlabel "period (ms), bins of 0.5 ms"
set title "Period"
set xrange [0:*]
set style fill transparent solid 0.45 noborder
set boxwidth 0.5 absolute
set arrow 1 from model, graph 0 to model, graph 1 nohead lw 2 lc rgb "black"
plot before using (bin($2, 0.5)):(1.0) smooth frequency with boxes lc rgb "#c0392b" title "paced before", \
     after using (bin($2, 0.5)):(1.0) smooth frequency with boxes lc rgb "#2471a3" title "paced"
unset arrow 1
set xlabel "flash width (% of the model period), bins of 0.5 %"
set title "Flash width"
set arrow 2 from duty, graph 0 to duty, graph 1 nohead lw 2 lc rgb "black"
plot before using (bin($4, 0.5)):(1.0) smooth frequency with boxes lc rgb "#c0392b" title "paced before", \
     after using (bin($4, 0.5)):(1.0) smooth frequency with boxes lc rgb "#2471a3" title "paced"
unset multiplot
