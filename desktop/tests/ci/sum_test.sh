#!/usr/bin/env bash
# What CI's closing lines say for make test's and make sanitize's logs and statuses
# (scripts/ci-sum), as a table: each case gives both targets' logs and statuses, the tally that
# counts them (the real one, or a broken one) and everything the sum must print, and whether it
# passes.
set -uo pipefail
root=$1
sum=$root/scripts/ci-sum
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Tallies that can't be trusted: one repeats its log as its answer, so that a case's log is what it
# prints; the others print nothing, for the ways a script can fail to.
mkdir "$work/tallies"
parrot=$work/tallies/parrot
# shellcheck disable=SC2016 # the tallies' own words, expanded when they run
echo 'cat "$1"' >"$parrot"
missing=$work/tallies/missing
broken=$work/tallies/broken
# shellcheck disable=SC2016
echo 'if [ "$2" = 0 ] then echo "0 0 0"; fi' >"$broken"
quits=$work/tallies/quits
echo 'exit 3' >"$quits"
counts_then_fails=$work/tallies/counts-then-fails
printf 'echo "5 0 0"\nexit 1\n' >"$counts_then_fails"
real=$root/scripts/ci-tally

summary() { # passed-percent failed total
  printf '%s%% tests passed, %s tests failed out of %s\n' "$1" "$2" "$3"
}
passing() { # total [skipped-name...]: the end of a ctest run where none failed
  local total=$1 name i=1
  shift
  summary 100 0 "$total"
  echo
  echo "Total Test time (real) =   1.00 sec"
  if [ $# -gt 0 ]; then
    echo
    echo "The following tests did not run:"
    for name; do printf '\t%3d - %s (Skipped)\n' $((i++)) "$name"; done
  fi
}

# A target: its log (what the parrot prints) and make's status; "-" leaves no status file.
target() { # name status log
  : >"$work/logs/$1.log"
  [ -z "$3" ] || printf '%s\n' "$3" >"$work/logs/$1.log"
  [ "$2" = - ] || echo "$2" >"$work/logs/$1.status"
}

failures=0
check() { # name tally passes|fails test-status test-log sanitize-status sanitize-log <output
  local name=$1 tally=$2 want_exit=$3 want got rc
  rm -rf "$work/logs" && mkdir "$work/logs"
  target test "$4" "$5"
  target sanitize "$6" "$7"
  want=$(cat)
  got=$(TW_CI_TALLY=$tally bash "$sum" "$work/logs" test sanitize 2>/dev/null)
  rc=$?
  if [ "$got" != "$want" ] || { [ "$want_exit" = passes ] && [ "$rc" -ne 0 ]; } ||
    { [ "$want_exit" = fails ] && [ "$rc" -eq 0 ]; }; then
    printf 'FAIL %s: exit %s (it should %s); got\n%s\nwant\n%s\n' "$name" "$rc" "${want_exit%s}" \
      "$got" "$want"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

check "both targets fine" "$real" passes \
  0 "$(passing 3 gui_a)" 0 "$(passing 2)" <<'EOF'
make test and make sanitize together (1 skipped, not counted as passed):
4 passed, 0 failed
EOF

check "make failed with a clean summary" "$real" fails \
  8 "$(passing 3)" 0 "$(passing 2)" <<'EOF'
make test failed (status 8) with no test failing
make test and make sanitize together (0 skipped, not counted as passed):
5 passed, 1 failed
EOF

# The tally answers a clean count whatever happened: make's status fails each target anyway.
check "a tally that counts no failure of a failed make" "$parrot" fails \
  8 "5 0 0" 2 "4 0 1" <<'EOF'
make test failed (status 8) though the tally counted no failure
make sanitize failed (status 2) though the tally counted no failure
make test and make sanitize together (1 skipped, not counted as passed):
9 passed, 2 failed
EOF

check "the tally prints nothing, make failed" "$parrot" fails \
  8 "" 2 "" <<'EOF'
make test could not be counted (status 8): the tally printed nothing
make sanitize could not be counted (status 2): the tally printed nothing
make test and make sanitize together (0 skipped, not counted as passed):
0 passed, 2 failed
EOF

check "the tally prints nothing, make passed" "$parrot" fails \
  0 "" 0 "" <<'EOF'
make test could not be counted (status 0): the tally printed nothing
make sanitize could not be counted (status 0): the tally printed nothing
make test and make sanitize together (0 skipped, not counted as passed):
0 passed, 2 failed
EOF

check "the tally is missing" "$missing" fails \
  8 "$(passing 3)" 0 "$(passing 2)" <<'EOF'
make test could not be counted (status 8): the tally printed nothing and ended with status 127
make sanitize could not be counted (status 0): the tally printed nothing and ended with status 127
make test and make sanitize together (0 skipped, not counted as passed):
0 passed, 2 failed
EOF

check "the tally has a syntax error" "$broken" fails \
  0 "$(passing 3)" 0 "$(passing 2)" <<'EOF'
make test could not be counted (status 0): the tally printed nothing and ended with status 2
make sanitize could not be counted (status 0): the tally printed nothing and ended with status 2
make test and make sanitize together (0 skipped, not counted as passed):
0 passed, 2 failed
EOF

check "the tally exits early" "$quits" fails \
  0 "$(passing 3)" 2 "$(passing 2)" <<'EOF'
make test could not be counted (status 0): the tally printed nothing and ended with status 3
make sanitize could not be counted (status 2): the tally printed nothing and ended with status 3
make test and make sanitize together (0 skipped, not counted as passed):
0 passed, 2 failed
EOF

check "the tally counts, then fails" "$counts_then_fails" fails \
  0 "$(passing 5)" 0 "$(passing 5)" <<'EOF'
make test could not be counted (status 0): the tally printed its count and ended with status 1
make sanitize could not be counted (status 0): the tally printed its count and ended with status 1
make test and make sanitize together (0 skipped, not counted as passed):
0 passed, 2 failed
EOF

check "the tally prints words" "$parrot" fails \
  0 "all 3 tests passed" 0 "" <<'EOF'
make test could not be counted (status 0): the tally printed "all 3 tests passed"
make sanitize could not be counted (status 0): the tally printed nothing
make test and make sanitize together (0 skipped, not counted as passed):
0 passed, 2 failed
EOF

# A good count of one target still counts beside another that can't be read.
check "the tally prints two numbers" "$parrot" fails \
  0 "12 0" 0 "3 0 1" <<'EOF'
make test could not be counted (status 0): the tally printed "12 0"
make test and make sanitize together (1 skipped, not counted as passed):
3 passed, 1 failed
EOF

check "the tally prints four numbers" "$parrot" fails \
  0 "3 0 1 0" 0 "3 0 0" <<'EOF'
make test could not be counted (status 0): the tally printed "3 0 1 0"
make test and make sanitize together (0 skipped, not counted as passed):
3 passed, 1 failed
EOF

# A log whose list holds more skipped tests than its summary counts gives no count.
check "the tally counts a negative number" "$real" fails \
  0 "$(passing 1 a b c)" 0 "$(passing 2)" <<'EOF'
make test could not be counted (status 0): the tally printed "-2 0 3"
make test and make sanitize together (0 skipped, not counted as passed):
2 passed, 1 failed
EOF

check "the tally prints a count on a line after a blank one" "$parrot" fails \
  0 $'\n3 0 0' 0 "3 0 0" <<'EOF'
make test could not be counted (status 0): the tally printed ""
make test and make sanitize together (0 skipped, not counted as passed):
3 passed, 1 failed
EOF

check "no exit status" "$real" fails \
  - "$(passing 3)" 0 "$(passing 2)" <<'EOF'
make test left no exit status: it counts as failed
make test and make sanitize together (0 skipped, not counted as passed):
5 passed, 1 failed
EOF

check "an exit status that is not a number" "$real" fails \
  0 "$(passing 3)" "killed" "$(passing 2)" <<'EOF'
make sanitize left status "killed", not a number: it counts as failed
make test and make sanitize together (0 skipped, not counted as passed):
5 passed, 1 failed
EOF

if TW_CI_TALLY=$real bash "$sum" "$work/logs" 2>/dev/null; then
  echo "FAIL no target: the sum passes"
  failures=$((failures + 1))
else
  echo "ok   no target"
fi

[ "$failures" -eq 0 ]
