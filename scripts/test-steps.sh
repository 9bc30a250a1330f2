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
