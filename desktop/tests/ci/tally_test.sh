#!/usr/bin/env bash
# What CI's summary counts for one target's log and exit status (scripts/ci-tally), as a table:
# each case is a log, the target's status and the two lines the tally must print.
set -uo pipefail
tally=$1/scripts/ci-tally
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

summary() { # passed-percent failed total
  printf '%s%% tests passed, %s tests failed out of %s\n' "$1" "$2" "$3"
}

# Each case's log is piped into check, which so runs in a subshell of its own: what failed is
# kept in a file, which outlives it.
failed=$work/failed
: >"$failed"
check() { # name status expected-counts expected-note  (the log on stdin)
  local name=$1 status=$2 want_counts=$3 want_note=$4 got_counts got_note
  cat >"$work/log"
  { IFS= read -r got_counts; IFS= read -r got_note || got_note=; } < <(bash "$tally" "$work/log" "$status")
  if [ "$got_counts" != "$want_counts" ] || [ "$got_note" != "$want_note" ]; then
    echo "FAIL $name: got '$got_counts' / '$got_note', want '$want_counts' / '$want_note'"
    echo "$name" >>"$failed"
  else
    echo "ok   $name"
  fi
}

{ echo "Test project /b"; summary 100 0 3; } | check "all passed" 0 "3 0 0" ""

{
  echo "      Start  1: a"
  summary 57 3 7
  echo
  echo "The following tests did not run:"
  echo "          2 - b (Skipped)"
  echo "          5 - c (Skipped)"
} | check "skipped are not passed" 8 "2 3 2" ""

# A failing test's own output holds ctest's line; the summary after it counts.
{
  echo "3/7 Test #3: prints ...***Failed"
  echo "No tests were found!!!"
  summary 57 3 7
} | check "a test printing the no-tests line" 8 "4 3 0" ""

# Only the last summary counts: an earlier one is a test's own output.
{ summary 0 5 5; summary 100 0 4; } | check "the last summary counts" 0 "4 0 0" ""

# What ctest prints after its summary, as it prints it: the labels' times, the total time, the
# tests that did not run (skipped ones among the summary's passed, disabled ones outside its total),
# then the failed ones.
ctest_end() { # summary-args...
  summary "$@"
  echo
  echo "Label Time Summary:"
  echo "ci    =   0.01 sec*proc (1 test)"
  echo
  echo "Total Test time (real) =   4.12 sec"
  echo
  echo "The following tests did not run:"
  printf '\t  3 - skips_by_code (Skipped)\n'
  printf '\t  4 - skips_by_output (Skipped)\n'
  printf '\t  5 - switched_off (Disabled)\n'
  echo
  echo "The following tests FAILED:"
  printf '\t  2 - fails (Failed)\n'
  printf '\t  6 - missing_program (Not Run)\n'
  echo "Errors while running CTest"
}
entry() { printf '\t%3d - %s\n' "$1" "$2"; }

ctest_end 60 2 5 | check "ctest's own ending" 8 "1 2 2" ""

# A test's output before the summary holds a summary-like line and a list of its own.
{
  summary 50 1 2
  echo "The following tests did not run:"
  entry 1 "x (Skipped)"
  entry 2 "y (Skipped)"
  ctest_end 60 2 5
} | check "skipped lines after an earlier summary-like line" 8 "1 2 2" ""

# Something the suite left running still writes to the log once ctest is done.
{
  ctest_end 60 2 5
  entry 9 "stray (Skipped)"
  echo "make: *** [Makefile:22: test] Error 8"
} | check "a skipped-like line after the list" 8 "1 2 2" ""

{
  ctest_end 60 2 5
  echo "The following tests did not run:"
  entry 9 "stray (Skipped)"
} | check "a second list after the summary's" 8 "1 2 2" ""

{
  summary 100 0 3
  entry 9 "stray (Skipped)"
  echo
  echo "The following tests did not run:"
  entry 1 "a (Skipped)"
} | check "a skipped-like line before the list" 0 "2 0 1" ""

{
  summary 100 0 3
  echo
  echo "The following tests did not run:"
  entry 1 "named (Skipped) once (Disabled)"
  entry 2 "a (Skipped)"
} | check "a disabled test named like a skipped one" 0 "2 0 1" ""

{ echo "Test project /b"; echo "No tests were found!!!"; } |
  check "ctest found no test" 0 "0 1 0" "ran no test: ctest found none (status 0)"

summary 100 0 2 | check "failed with no test failing" 2 "2 1 0" "failed (status 2) with no test failing"

echo "ninja: build stopped: subcommand failed." |
  check "stopped before its tests" 2 "0 1 0" "stopped (status 2) before its tests ran"

echo "nothing at all" | check "no summary, status 0" 0 "0 1 0" "ended without a test summary: it ran no test"

summary 100 0 1 | check "a status that is not a number" "" "1 1 0" "failed (status 255) with no test failing"

[ ! -s "$failed" ]
