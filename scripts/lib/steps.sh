# shellcheck shell=bash
# Sourced by scripts/test.sh: the steps of a long command, and the summary at
# its end of what each step came to, so that a reader of the end knows what
# ran, what passed and what was left out and why.
#   step_define NAME LABEL       a step, in the order the summary lists them
#   step_begin NAME              the step runs now
#   step_passed [DETAIL]         the running step passed (DETAIL: what it ran)
#   step_run NAME FUNCTION       runs FUNCTION as the step NAME in a subshell
#                                with `set -e`; its failure is the step's
#                                and the command goes on to the next step
#                                (FUNCTION may write a detail for the summary
#                                into "$step_detail")
#   skip_step NAME WHY [could]   the step was left out; "could": this machine
#                                could have run it, which the summary says loudly
#   step_summary_at_exit CODE    the EXIT trap: prints the summary; a step that
#                                was running when the command ended failed
# A summary line is never left out: a step not reached says so.
step_names=()
declare -A step_labels=() step_results=()
step_running=""
step_failures=0
step_detail=$(mktemp "${TMPDIR:-/tmp}/kelpo-step.XXXXXX")

step_define() {
  step_names+=("$1")
  step_labels[$1]=$2
}

step_begin() {
  step_running=$1
}

step_passed() {
  step_results[$step_running]="passed${1:+ ($1)}"
  step_running=""
}

step_run() {
  local name=$1 function=$2 status
  step_begin "$name"
  : >"$step_detail"
  set +e
  (
    set -e
    "$function"
  )
  status=$?
  set -e
  if [ $status = 0 ]; then
    step_passed "$(cat "$step_detail")"
  else
    step_results[$name]="FAILED (exit $status)"
    step_running=""
    step_failures=$((step_failures + 1))
    echo "=== step \"${step_labels[$name]}\" FAILED (exit $status); the command goes on with the next step"
  fi
}

skip_step() {
  if [ "${3:-}" = could ]; then
    step_results[$1]="SKIPPED (could have run): $2"
  else
    step_results[$1]="skipped: $2"
  fi
  [ "$step_running" = "$1" ] && step_running=""
  return 0
}

step_summary_at_exit() {
  local code=$1 name result
  if [ -n "$step_running" ]; then
    if [ "$code" = 0 ]; then
      step_results[$step_running]="passed"
    else
      step_results[$step_running]="FAILED (exit $code)"
    fi
  fi
  rm -f "$step_detail"
  echo
  echo "=== summary"
  for name in "${step_names[@]}"; do
    result=${step_results[$name]:-}
    if [ -z "$result" ]; then
      if [ "$code" = 0 ]; then
        result="not run"
      else
        result="not run: the command ended before it (exit $code)"
      fi
    fi
    printf '  %-30s %s\n' "${step_labels[$name]}" "$result"
  done
  if [ "$step_failures" -gt 0 ]; then
    echo "  $step_failures step(s) FAILED"
  fi
}
