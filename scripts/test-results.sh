# shellcheck shell=bash
# Sourced by the test scripts: what they ran, told to .ci/run as JUnit XML files in
# $LUMITAKT_TEST_RESULTS, the format CTest's --output-junit writes too, so a suite run by CTest
# is counted with no more than that option. Nothing is written when the variable is unset.

# The CTest options that leave its results there as NAME.xml; none when unset.
ctest_result_options() {
  [[ -n ${LUMITAKT_TEST_RESULTS:-} ]] && echo "--output-junit $LUMITAKT_TEST_RESULTS/$1.xml"
  return 0
}

# record_test_result SUITE TEST passed|failed: one test that a script ran itself.
record_test_result() {
  [[ -n ${LUMITAKT_TEST_RESULTS:-} ]] || return 0
  local failures=0 file
  [[ $3 == passed ]] || failures=1
  file=$(mktemp "$LUMITAKT_TEST_RESULTS/$1.XXXXXX.xml")
  local name=${2//&/&amp;}
  name=${name//</&lt;}
  name=${name//\"/&quot;}
  printf '<testsuite name="%s" tests="1" failures="%d" skipped="0">\n  <testcase name="%s"%s\n</testsuite>\n' \
    "$1" "$failures" "$name" "$([[ $failures -eq 0 ]] && echo '/>' || echo '><failure/></testcase>')" \
    >"$file"
}
