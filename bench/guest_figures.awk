# The figures of one guest row, from every write of the port's data ("TIME VALUE" lines, host
# seconds, D0 in bit 0): the window of `seconds` that begins at the first rise after `from`,
# its whole periods rise to rise, each period's flash, rise to fall, and the rate as a period:
# the least-squares slope of the rises against their number, pooled over the stretches that a
# period over 100 ms longer than the median parts (a train restarts after such a stall).
# Prints "periods N mean_s M p1_s A p99_s B flash_median_s F flash_p10_s G longest_s L
# fitted_s S".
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
# Adds the stretch of rises first..last (times from its first) to the pooled sums.
function pool(first, last,   k, count, mk, mt, t) {
  count = last - first + 1
  if (count < 2) return
  for (k = first; k <= last; k++) { mk += k; mt += rises[k] - rises[first] }
  mk /= count; mt /= count
  for (k = first; k <= last; k++) {
    t = rises[k] - rises[first]
    skk += (k - mk) * (k - mk); skt += (k - mk) * (t - mt)
  }
}
$1 < from { previous = $2 % 2; next }
{ d0 = $2 % 2 }
d0 != previous && d0 == 1 {
  if (first == "") { first = $1; end = first + seconds }
  if ($1 > end) exit
  if (rise != "" && fall > rise) { n++; period[n] = $1 - rise; flash[n] = fall - rise; sum += $1 - rise }
  rises[++r] = $1
  rise = $1
}
d0 != previous && d0 == 0 { fall = $1 }
{ previous = d0 }
END {
  if (n == 0) { print "periods 0"; exit }
  sort(period, n)
  sort(flash, n)
  typical = rank(period, n, 50)
  stretch = 1
  for (k = 2; k <= r; k++)
    if (rises[k] - rises[k - 1] > typical + 0.1) { pool(stretch, k - 1); stretch = k }
  pool(stretch, r)
  printf "periods %d mean_s %.9f p1_s %.9f p99_s %.9f flash_median_s %.9f flash_p10_s %.9f longest_s %.9f fitted_s %.9f\n",
    n, sum / n, rank(period, n, 1), rank(period, n, 99), rank(flash, n, 50), rank(flash, n, 10), period[n], skk ? skt / skk : 0
}
