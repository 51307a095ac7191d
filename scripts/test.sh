#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: the i386
# release build with warnings as errors, and the i386 sanitizer build. Between
# the two, the Debian packages are built, checked with lintian, installed and
# used as a linking program would (scripts/package-check.sh). Last, the race
# check runs the threaded tests under valgrind's DRD (scripts/race-check.sh).
# Every stage runs even when one before it failed; the last lines sum up each
# (its tests, those skipped and why, its time), and the exit status is 1 when
# any failed.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1
mkdir -p build
summary=()
failed=0

# The ctest tally of a workflow's log ("N tests passed, M failed out of T").
tally() { sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\1 failed of \2 tests/p' "$1" | tail -1; }

# The tests ctest skipped in a workflow's log, with why: ", 5 skipped: no corpus
# at ../shared/corpus", or one count per reason. The reasons are GoogleTest's
# skip messages in the full output of the run (build/NAME/Testing/Temporary/
# LastTest.log), paths given from the sources; a test that names the corpus
# while there is none counts under the corpus.
skipped() {  # workflow log, ctest's full log
  local names
  names=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$1")
  [ -n "$names" ] || return 0
  local corpus=$PWD/../shared/corpus reasons
  reasons=$(awk -v names="$names" -v top="$PWD/" -v corpus="$corpus" -v nocorpus="$([ -d "$corpus" ] || echo 1)" '
    BEGIN { n = split(names, list, "\n"); for (i = 1; i <= n; i++) wanted[list[i]] = 1 }
    /^[0-9]+\/[0-9]+ Test: / { test = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", test); next }
    / Skipped$/ && (test in wanted) && !(test in why) { getline reason; why[test] = reason }
    END {
      for (t in wanted) {
        r = (t in why) ? why[t] : ""
        if (nocorpus && index(r, corpus)) r = "no corpus at ../shared/corpus"
        gsub(/"/, "", r)
        while ((i = index(r, top))) r = substr(r, 1, i - 1) substr(r, i + length(top))
        print (r == "" ? "no reason given" : r)
      }
    }' "$2" | sort | uniq -c | sort -rn)
  local total
  total=$(echo "$names" | wc -l)
  if [ "$(echo "$reasons" | wc -l)" -eq 1 ]; then
    printf ', %s skipped: %s' "$total" "$(sed 's/^ *[0-9]* //' <<<"$reasons")"
  else
    printf ', %s skipped: %s' "$total" "$(sed 's/^ *\([0-9]*\) \(.*\)$/\2 (\1)/' <<<"$reasons" | paste -sd ';' | sed 's/;/; /g')"
  fi
}

# A stage's tests are those of build/NAME, or of build/$BUILD when set.
stage() {  # name, command...
  local name=$1 log=build/test-$1.log start=$SECONDS status=0 build=${BUILD:-$1}
  shift
  "$@" 2>&1 | tee "$log" || status=$?
  local took=$((SECONDS - start)) what
  what=$(tally "$log")
  [ -z "$what" ] || what+=$(skipped "$log" "build/$build/Testing/Temporary/LastTest.log")
  if [ $status -eq 0 ]; then
    summary+=("test: $name passed${what:+ ($what)} in ${took} s")
  else
    summary+=("test: $name FAILED${what:+ ($what)} after ${took} s, log in $log")
    failed=1
  fi
}

stage i386-ci cmake --workflow --preset i386-ci
stage package-check bash scripts/package-check.sh
stage i386-asan cmake --workflow --preset i386-asan
BUILD=i386-drd stage race-check bash scripts/race-check.sh

printf '%s\n' "${summary[@]}"
exit $failed
