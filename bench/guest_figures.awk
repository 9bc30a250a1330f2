# The figures of one guest row, from every write of the port's data ("TIME VALUE" lines, host
# seconds, D0 in bit 0): the window of `seconds` that begins at the first rise after `from`,
# its whole periods rise to rise, and each period's flash, rise to fall. Prints
# "periods N mean_s M p1_s A p99_s B flash_median_s F flash_p10_s G longest_s L".
#   awk -v from=T -v seconds=10 -f guest_figures.awk
function sort(values, n,   i, j, t) {
  for (i = 2; i <= n; i++) {
    t = values[i]
    for (j = i - 1; j >= 1 && values[j] > t; j--) values[j + 1] = values[j]
    values[j + 1] = t
  }
}
# The nearest-rank percentile of sorted values.
function rank(values, n, p,   k) {
  k = int(p / 100 * n + 0.999999)
  return values[k < 1 ? 1 : k]
}
$1 < from { previous = $2 % 2; next }
{ d0 = $2 % 2 }
d0 != previous && d0 == 1 {
  if (first == "") { first = $1; end = first + seconds }
  if ($1 > end) exit
  if (rise != "" && fall > rise) { n++; period[n] = $1 - rise; flash[n] = fall - rise; sum += $1 - rise }
  rise = $1
}
d0 != previous && d0 == 0 { fall = $1 }
{ previous = d0 }
END {
  if (n == 0) { print "periods 0"; exit }
  sort(period, n)
  sort(flash, n)
  printf "periods %d mean_s %.9f p1_s %.9f p99_s %.9f flash_median_s %.9f flash_p10_s %.9f longest_s %.9f\n",
    n, sum / n, rank(period, n, 1), rank(period, n, 99), rank(flash, n, 50), rank(flash, n, 10), period[n]
}
