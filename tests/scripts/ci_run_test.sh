#!/usr/bin/env bash
# .ci/run's closing count and scripts/test.sh's build directories, on a copy of the scripts
# with stand-ins for the steps and for cmake and ctest: nothing is built or installed.
#
#   ci_run_test.sh PATH/TO/SOURCE-DIRECTORY
set -euo pipefail
source_dir=$(realpath "${1:?usage: ci_run_test.sh SOURCE-DIRECTORY}")
# As a plain run has it, whatever run of the suite this is (.ci/run sets these).
unset CI LUMITAKT_TEST_RESULTS LUMITAKT_SANITIZE

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

repo="$work/repo"
mkdir -p "$repo/.ci" "$repo/scripts" "$work/bin"
cp "$source_dir/.ci/run" "$repo/.ci/run"
cp "$source_dir/scripts/test-results.sh" "$repo/scripts/"

# A CTest-like JUnit file, its attributes on lines of their own as CTest writes them.
ctest_results() { # FILE TESTS FAILURES SKIPPED
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="(empty)"\n\ttests="%s"\n\tfailures="%s"\n\tdisabled="0"\n\tskipped="%s"\n\t>\n</testsuite>\n' \
    "$2" "$3" "$4" >"$1"
}
# stand_in NAME BODY: scripts/NAME.sh, with the results helper at hand.
stand_in() {
  printf '#!/usr/bin/env bash\nset -euo pipefail\ncd "$(dirname "$0")/.."\nsource scripts/test-results.sh\n%s\n' \
    "$(declare -f ctest_results)" >"$repo/scripts/$1.sh"
  printf '%s\n' "$2" >>"$repo/scripts/$1.sh"
}
run_ci() {
  : >"$work/out"
  local status=0
  bash "$repo/.ci/run" >"$work/out" 2>&1 || status=$?
  echo "$status"
}

# Every step's tests: two CTest runs (one test skipped), a script's own checks, and a step
# that records nothing, which counts as one.
stand_in test 'ctest_results "$LUMITAKT_TEST_RESULTS/x86.xml" 5 0 1
ctest_results "$LUMITAKT_TEST_RESULTS/x86-sanitized.xml" 5 0 0'
stand_in check-package 'record_test_result package "lintian" passed
record_test_result package "purge <all> & \"more\"" passed'
stand_in test-aarch64 'echo aarch64 ran'
stand_in check-package-arm64 'record_test_result package-arm64 "lintian" passed'
[[ $(run_ci) -eq 0 ]] || fail "all passing: $(cat "$work/out")"
[[ $(tail -1 "$work/out") == "13 passed, 0 failed" ]] || fail "all passing: $(cat "$work/out")"
grep -qx "1 skipped, as this machine cannot run them (not counted)" "$work/out" ||
  fail "the skipped test is not said: $(cat "$work/out")"
echo "ok: every step's tests counted"

# A failed test in CTest's results stops the run there, counted once.
stand_in test 'ctest_results "$LUMITAKT_TEST_RESULTS/x86.xml" 7 2 0
exit 8'
[[ $(run_ci) -ne 0 ]] || fail "a failing suite gave status 0"
[[ $(tail -1 "$work/out") == "5 passed, 2 failed" ]] || fail "a failing suite: $(cat "$work/out")"
grep -q "aarch64 ran" "$work/out" && fail "the run went on after a failing step"
echo "ok: failed tests counted, and the run stops"

# A step that stops without a failed test of its own (a build that breaks) is one failure.
stand_in test 'ctest_results "$LUMITAKT_TEST_RESULTS/x86.xml" 3 0 0'
stand_in check-package 'record_test_result package "lintian" passed
exit 1'
[[ $(run_ci) -ne 0 ]] || fail "a failing step gave status 0"
[[ $(tail -1 "$work/out") == "4 passed, 1 failed" ]] || fail "a failing step: $(cat "$work/out")"
echo "ok: a step that fails without a failed test counts as one"

# scripts/test.sh: CI's strict builds in directories of their own, so that neither kind of run
# rebuilds the other's; the results for .ci/run only when asked for.
cp "$source_dir/scripts/test.sh" "$repo/scripts/"  # the stand-in above took its place
printf '#!/bin/sh\nexit 0\n' >"$repo/scripts/install-dependencies.sh"
for tool in cmake ctest; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/ran"\n' "$tool" "$work" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
PATH="$work/bin:$PATH" bash "$repo/scripts/test.sh" >/dev/null ||
  fail "plain test.sh: $(cat "$work/ran")"
grep -q -- "-B build -D.*LUMITAKT_WERROR=OFF" "$work/ran" || fail "plain: $(cat "$work/ran")"
grep -q "ctest --test-dir build --output-on-failure -j[0-9]*$" "$work/ran" ||
  fail "plain: $(cat "$work/ran")"
grep -q "build-ci" "$work/ran" && fail "a plain run used CI's directories: $(cat "$work/ran")"
rm "$work/ran"
mkdir "$work/results"
CI=true LUMITAKT_TEST_RESULTS="$work/results" PATH="$work/bin:$PATH" \
  bash "$repo/scripts/test.sh" >/dev/null || fail "CI test.sh: $(cat "$work/ran")"
grep -q -- "-B build-ci -D.*LUMITAKT_WERROR=ON" "$work/ran" || fail "CI: $(cat "$work/ran")"
grep -q -- "-B build-ci-sanitize -D.*LUMITAKT_WERROR=ON -DLUMITAKT_SANITIZE=ON" "$work/ran" ||
  fail "CI: $(cat "$work/ran")"
grep -q -- "ctest --test-dir build-ci .*--output-junit $work/results/x86.xml" "$work/ran" ||
  fail "CI: $(cat "$work/ran")"
grep -q -- "-B build " "$work/ran" && fail "a CI run used build/: $(cat "$work/ran")"
echo "ok: plain runs build in build/, CI in build-ci/ and build-ci-sanitize/"
