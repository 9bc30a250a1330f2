# shellcheck shell=bash
# Sourced by the package checks after scripts/test-results.sh: the checks a script makes one
# after another, each a test of suite $RESULT_SUITE for .ci/run's count, passed when the next
# one starts or the script ends (steps_done), failed when it calls fail.
current_step=""
fail() {
  echo "FAIL: $*"
  [[ -n $current_step ]] && record_test_result "$RESULT_SUITE" "$current_step" failed
  current_step=""
  exit 1
}
steps_done() {
  [[ -n $current_step ]] && record_test_result "$RESULT_SUITE" "$current_step" passed
  current_step=""
}
step() {
  steps_done
  current_step=$*
  echo "--- $*"
}
# Runs a test script: its status 77 is a skip, said with SKIPPED's reason; any other but 0
# fails the step with FAILED.
run_test_script() {
  local skipped=$1 failed=$2 status=0
  shift 2
  "$@" || status=$?
  case $status in
    0) ;;
    77) echo "skipped: $skipped" ;;
    *) fail "$failed" ;;
  esac
}
