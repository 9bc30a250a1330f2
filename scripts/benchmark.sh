#!/usr/bin/env bash
# Measures how well the strobe keeps time on this machine: installs what is missing, builds
# Release, runs lumitakt-bench (about twenty-five minutes: the sweep of rates on an idle core,
# the rows beside 1, 2 and 3 busy loops twice over; SDL2 on an Xvfb display of its own, the
# terminal front end on a pseudo-terminal), checks two traces with sigrok-cli, plots the
# loaded host rows with gnuplot, prints the findings and writes them to docs/benchmarks.md.
# Arguments go to lumitakt-bench (for example --pin-cpu 3; --window 2 and --sweep-window 3
# for shorter rows; --loads 2 for one load only).
# LUMITAKT_BENCH_GUESTS=1 adds the guest rows (bench/guest_rows.sh: QEMU guests on a real
# parport_pc/ppdev port, about twelve minutes more), as the section "Guests".
# Run it on an idle machine, pinned to a core nothing else uses: other work disturbs the timing.
set -euo pipefail
cd "$(dirname "$0")/.."
# The header names the run by when it began and when its report was written, and the machine
# by all its CPUs beside the ones this run was given (taskset): nproc counts only those.
run_began=$(date -u '+%Y-%m-%d %H:%M')
bash scripts/install-dependencies.sh --test --benchmark

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"${BUILD_JOBS:-$(nproc)}" --target lumitakt-bench lumitakt-headless lumitakt >/dev/null
bench="$build/bench/lumitakt-bench"
headless="$build/tools/lumitakt-headless"

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# An X display of our own for the SDL2 front end, the size of a common desktop so that the
# screen is shown scaled as it would be there; Xvfb picks a free display number.
if command -v Xvfb >/dev/null; then
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 50); do [[ -s "$work/display" ]] && break; sleep 0.1; done
  [[ -s "$work/display" ]] && export DISPLAY=":$(cat "$work/display")"
fi

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "Benchmarking (about twenty-five minutes)..." >&2
started=$SECONDS
"$bench" --headless-tool "$headless" --program "$build/lumitakt" --series-dir "$work" "$@" \
  >"$work/findings.md"
bench_minutes=$(((SECONDS - started + 30) / 60))
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# The guest rows only when asked: they boot QEMU guests and take as long as the rest.
guest_rows() {
  [[ ${LUMITAKT_BENCH_GUESTS:-} == 1 ]] || return 0
  echo "Guest rows (about twelve minutes)..." >&2
  local status=0
  bash bench/guest_rows.sh "$build/lumitakt" >"$work/guests.md" || status=$?
  ((status == 0)) ||
    echo "Not run: bench/guest_rows.sh ended with status $status (77: no QEMU that runs here)." \
      >"$work/guests.md"
}
guest_rows

# The period over the loaded host rows and its histogram (two busy loops, 10 %, the first
# run): Lumitakt in each class and the reference's sleep, at 50 and 500 Hz.
plots() {
  local hz period bin series
  mkdir -p docs
  for hz in 50 500; do
    series="$work/loaded-${hz}hz"
    if [[ ! -s "$series-lumitakt.dat" || ! -s "$series-lumitakt-rt.dat" || ! -s "$series-reference-sleep.dat" ]]; then
      echo "Not made at $hz Hz: the rows beside two busy loops did not run."
      continue
    fi
    if [[ $hz == 50 ]]; then period=20.0 bin=0.1; else period=2.0 bin=0.02; fi
    gnuplot -e "lumitakt='$series-lumitakt.dat'; realtime='$series-lumitakt-rt.dat'; reference='$series-reference-sleep.dat'; period=$period; bin=$bin; hz=$hz; out='docs'" \
      bench/flash_plots.gp
    echo "$hz Hz at 10 %, two busy loops and the strobe on one CPU (the first run): the period of"
    echo "every flash over the row, and the histogram of the periods (the black line: the set period)."
    echo
    echo "![Period over the row at $hz Hz](loaded-${hz}hz-over-the-row.png)"
    echo
    echo "![Histogram of the periods at $hz Hz](loaded-${hz}hz-histogram.png)"
    echo
  done
}

# The outside check: the same traces through our edge analysis and through sigrok-cli.
sigrok_rate() { sigrok-cli -I vcd:downsample=100 -i "$1" --show | awk '/^Samplerate:/ {print $2}'; }
# Mean period from the sample numbers of sigrok's period annotations, after `skip` periods.
sigrok_frequency() {
  sigrok-cli -I vcd:downsample=100 -i "$1" -P timing:data=D0:edge=rising -A timing=time \
    --protocol-decoder-samplenum |
    awk -v skip="$2" -v rate="$(sigrok_rate "$1")" -F'[- ]' '
      NR > skip { if (!n++) first = $1; last = $2 }
      END { if (n) printf "%.4f Hz", rate * n / (last - first); else print "none" }'
}
sigrok_duty() {
  sigrok-cli -I vcd:downsample=100 -i "$1" -P pwm:data=D0 -A pwm=duty-cycle |
    awk -v skip="$2" -F'[:%]' '
      NR > skip { sum += $2; n++ }
      END { if (n) printf "%.3f %%", sum / n; else print "none" }'
}
outside_check() {
  if ! command -v sigrok-cli >/dev/null; then
    echo "Not made: sigrok-cli is not installed."
    return
  fi
  echo "| Trace | Keys | Periods | Ours: frequency | sigrok-cli: frequency | Ours: duty | sigrok-cli: duty |"
  echo "|---|---|---|---|---|---|---|"
  local name keys skip trace ours
  while IFS='|' read -r name keys skip; do
    trace="$work/$name.vcd"
    "$headless" --keys "$keys" --trace "$trace"
    read -r _ periods _ frequency _ duty <<<"$("$bench" --analyse-vcd "$trace" --skip-periods "$skip")"
    printf '| %s | `%s` | %s | %.4f Hz | %s | %.3f %% | %s |\n' "$name" "$keys" "$periods" \
      "$frequency" "$(sigrok_frequency "$trace" "$skip")" "$duty" "$(sigrok_duty "$trace" "$skip")"
  done <<'TRACES'
50 Hz, 10 %|wait:3000 Esc I|0
500 Hz, 10 %|F5 wait:2000 Esc I|3
TRACES
}

cpu=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)
given_cpus="all of them given to the run"
if (($(nproc) < $(nproc --all))); then
  given_cpus="the run given $(nproc) of them ($(awk '/^Cpus_allowed_list:/ {print $2}' /proc/self/status))"
fi
{
  echo "# Benchmarks"
  echo
  echo "Measured with \`scripts/benchmark.sh\` from $run_began to $(date -u '+%H:%M') UTC, one run."
  echo
  echo "- Machine: ${cpu:-unknown CPU}, $(nproc --all) logical CPUs, $given_cpus; Linux $(uname -r)"
  echo "- Load average (1, 5, 15 min) before the run: $load_before; after: $load_after"
  echo "- Emulated port (a write spins 1 µs); SDL2 on Xvfb ${DISPLAY:-(none)} (1920 x 1080); terminal on a pseudo-terminal"
  [[ $# -gt 0 ]] && echo "- lumitakt-bench options: $*"
  echo "- lumitakt-bench ran for about $bench_minutes minutes"
  echo
  cat "$work/findings.md"
  echo "## Outside check: sigrok-cli"
  echo
  echo "Traces written by \`lumitakt-headless --keys KEYS --trace FILE\` (its own calibration on"
  echo "the real clock), read by our edge analysis (\`lumitakt-bench --analyse-vcd\`) and by"
  echo "sigrok-cli's timing decoder (rising edge to rising edge, mean over the sample numbers of"
  echo "its annotations) and pwm decoder (mean duty), both at 10 MHz (\`-I vcd:downsample=100\`)."
  echo "The 500 Hz trace leaves out its first three periods (the first one still runs at 50 Hz)."
  echo
  outside_check
  echo
  echo "## Plots"
  echo
  plots
  echo
  if [[ -f bench/findings.md ]]; then cat bench/findings.md; fi
  if [[ -s $work/guests.md ]]; then
    echo
    echo "## Guests"
    echo
    cat "$work/guests.md"
  fi
} >"$work/benchmarks.md"
mkdir -p docs
cp "$work/benchmarks.md" docs/benchmarks.md
cat docs/benchmarks.md
