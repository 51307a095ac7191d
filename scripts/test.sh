#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: the i386
# release build with warnings as errors, and the i386 sanitizer build. Between
# the two, the Debian packages are built, checked with lintian, installed and
# used as a linking program would (scripts/package-check.sh). Every stage runs
# even when one before it failed; the last lines sum up each, and the exit
# status is 1 when any failed.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1
mkdir -p build
summary=()
failed=0

# The ctest tally of a workflow's log ("N tests passed, M failed out of T").
tally() { sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\1 failed of \2 tests/p' "$1" | tail -1; }

stage() {  # name, command...
  local name=$1 log=build/test-$1.log start=$SECONDS status=0
  shift
  "$@" 2>&1 | tee "$log" || status=$?
  local took=$((SECONDS - start)) what
  what=$(tally "$log")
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
stage race-check bash scripts/race-check.sh

printf '%s\n' "${summary[@]}"
exit $failed
