#!/usr/bin/env bash
# The race check. Builds the i386-drd preset (the 32-bit build at -O1 -g with
# HARLUNE_SMALL_THRESHOLDS, so that the tests' small inputs take the threaded
# paths), runs all its tests once as they are (their results must not depend
# on where work starts to be shared out), then runs each threaded test (the
# filters below) in a process of its own under valgrind's DRD, as many at
# once as there are CPUs (nproc; HARLUNE_RACE_JOBS sets another number).
#
# A test fails on a DRD report that scripts/race-check.supp does not list
# (that file holds the tool's known false positives, each with its reason),
# on a failure of its own under DRD or on a timeout. Each failing test gets
# one line, followed by the first lines of its first report; the whole
# reports are in build/i386-drd/race-check/. The exit status is 1 when
# anything failed.
#
# Arguments, if any, are patterns (grep -E) of test names: only the threaded
# tests they match run under DRD, and the tests are not run without it.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/build/i386-drd
logs=$build/race-check
jobs=${HARLUNE_RACE_JOBS:-$(nproc)}
start=$SECONDS

# The tests that share work out among threads, per executable: the workers
# themselves, the parallel reader (texts, files, loads, replaces, files cut
# short, allocations that fail), the exports, the link build, the faces by
# smoothing id and the mask and crease transfers, the PSD loads and saves and
# the blits. A new test of a threaded call joins one of these suites or is
# added here.
unit="OBJModelWrite.*:OBJReadParallel.*:OBJReaderFiles.*:BitMapBlitRandom.*:Mesh3DCrease.*:Mesh3DThreads.*"
unit+=":PSDLoadFromPath.*:PSDFromImageMagick.*:OBJReaderGroups.*:OBJWriteReadBack.*:OBJWriteTinyObj.*"
unit+=":OBJLocale.*:OBJModelGroups.*:OBJCallerModel.*:SysWorkers.*:PSDWriteThreads.*:PSDLoadReplaced.*"
unit+=":OBJSmoothingFaces.*"
# Left out, each a quarter of a minute or more under DRD for paths that the
# lighter tests above take already (the same calls on more or larger
# inputs, on every split or with every failure), so that the check takes
# minutes on two CPUs; or unable to run there:
# - random texts, problems anywhere and 5 MiB files read by path
#   (LineEndsLongLinesAndManySmoothingIds, RefusedPageAdviceFallsBackToSmall-
#   Pages and the other reads take the same threaded paths);
# - a 4.5 MiB file read again for every allocation (AnyAllocationOfAParallel-
#   ReadEndsAsOnOneThread fails the threaded read's allocations);
# - every page plan with every chunk size (the threaded read of the faces'
#   pages: RefusedPageAdviceFallsBackToSmallPages and every other read);
# - exports on every split, every layout of the groups, cut by a file size
#   limit or through the plug-in (SmallBlocksWriteTheSameText,
#   AnExistingFileIsReplacedWhole, AMissingPositionSendsNothingToAFIFO);
# - creases of random meshes and fans (Mesh3DThreads.Transfers...);
# - blends at every weight (CopiesAndBlendsMatchTheirPerPixelRules);
# - every truncated prefix of the ImageMagick files, hours under DRD
#   (EveryPrefixLoadsAsFromMemoryInOneBandOrMany);
# - the corpus written and read back (ModelBuiltInMemory);
# - out of memory under an address-space limit: valgrind itself runs out
#   first (the fault tests fail allocations instead).
unit+="-OBJReadParallel.LargeFilesReadByPathAlike:OBJReadParallel.EveryWayOfProvidingFacePagesReadsAlike"
unit+=":OBJReadParallel.RandomTextsReadAlike:OBJReadParallel.ProblemsAnywhereReadAsTheOnePassReaderReadsThem"
unit+=":OBJReaderFiles.AFileReadsLikeTheSameTextInMemory"
unit+=":OBJModelWrite.LayoutsMatchTheFaceByFaceAlgorithm:OBJModelWrite.EverySplitWritesTheSameText"
unit+=":OBJModelWrite.FailedWritesAreReported:OBJModelWrite.AFailedWriteLeavesTheOldFileOrNone"
unit+=":Mesh3DCrease.SameFindingsAndBitsAsThePlainSearchOnRandomMeshes:Mesh3DCrease.AFanAroundOneSharedVertex"
unit+=":BitMapBlitRandom.OpacityBlendsMatchBlendRGBForEveryWeight"
unit+=":PSDFromImageMagick.EveryTruncatedPrefixFailsCleanly:OBJWriteReadBack.CorpusFiles"
unit+=":OBJReadParallel.OutOfMemoryStopsAtTheSameLineOnAnyThreadCount:OBJReaderFiles.OutOfMemoryStopsTheReadAtTheLine"
# Of the fault tests, the thread starts refused for every call (the reader's
# with fewer threads, as the other reads take it) and the allocations that
# fail; left out, the files renamed during a load and cut while it is read
# through the plug-in, and the reader's refused starts, minutes under DRD for
# the reads the unit tests above take.
fault="*-OBJReaderOutOfMemory.AnyAllocationOfAFileReadOnThreads:OBJReaderThreadStarts.*"
fault+=":OBJReaderReplacedFile.TheModelIsTheFileThatWasOpened"
fault+=":OBJReaderReplacedFile.ReplacementTakesThePositionsOfTheFileItOpened:OBJReaderCutFile.PlugInLoadAndReplaceFail"
# Of the plug-in tests, the calls that load and export, but the exports on
# every thread count and the many problems of one file.
plugin="ExportFunctions.*:LoadFailure.*-ExportFunctions.ThreadsWriteTheOneThreadFiles"
plugin+=":LoadFailure.TheMessageOfManyProblemsIsBounded"
filters=(
  "harlune_unit_tests $unit"
  "harlune_fault_tests $fault"
  "harlune_plugin_tests $plugin"
)

# The slowest under DRD (half a minute or more) start first, so that with
# many jobs none of them starts last.
slowest=(OBJModelWrite.EverySplitWritesTheSameText OBJReaderCutFile.PlugInLoadAndReplaceFail
  OBJModelWrite.FailedWritesAreReported OBJReaderFiles.AFileReadsLikeTheSameTextInMemory
  BitMapBlitRandom.OpacityBlendsMatchBlendRGBForEveryWeight ExportFunctions.ThreadsWriteTheOneThreadFiles
  LoadFailure.TheMessageOfManyProblemsIsBounded Mesh3DCrease.AFanAroundOneSharedVertex
  OBJReadParallel.ProblemsAnywhereReadAsTheOnePassReaderReadsThem)

# Each test is allowed this long under DRD (about 50 times its usual time).
limit=${HARLUNE_RACE_TIMEOUT:-600}

bash scripts/setup.sh || exit 1
if ! { cmake --preset i386-drd && cmake --build --preset i386-drd; }; then
  echo "race-check: the i386-drd build FAILED"
  exit 1
fi

built=$SECONDS
failed=0
# Every test of the build once without valgrind, which shows a test that
# assumes a threshold. The preset leaves out one: loading each of the
# thousands of prefixes of a PSD file takes 100 times as long once every
# tiny image is shared out among threads (1 s becomes 100 s), and its paths
# are the other stages' too.
if [ $# -eq 0 ]; then
  ctest --preset i386-drd || failed=1
fi
tested=$SECONDS

rm -rf "$logs"
mkdir -p "$logs"

# One test under DRD; prints "ok EXE TEST - SECONDS" or "FAIL EXE TEST WHY SECONDS".
#   --check-stack-var=yes: the workers share the calling thread's locals,
#     and DRD forgets a mutex or condition variable on a stack only with it
#     (without, a later one at the same address confuses it into aborting).
#   --px-default=allregs-at-mem-access --vex-guest-chase=no: a report names
#     the very access (otherwise valgrind may give the address of a jump
#     before it, and an atomic's access then reads as its caller's).
#   --soname-synonyms: the fault tests' own operator new and malloc stay
#     theirs (valgrind would replace them and no allocation would fail).
run_one() {
  local exe=$1 test=$2 log status
  log=$LOGS/$exe.$(printf '%s' "$test" | tr -c 'A-Za-z0-9._-' '_')
  status=0
  (cd "$BUILD/tests" && timeout -k 10 "$LIMIT" valgrind --tool=drd --check-stack-var=yes --px-default=allregs-at-mem-access \
    --vex-guest-chase=no --num-callers=30 --soname-synonyms=somalloc=nouserintercepts --suppressions="$SUPP" --error-exitcode=86 \
    --show-error-list=yes --log-file="$log.drd" "./$exe" --gtest_filter="$test" >"$log.out" 2>&1) || status=$?
  # A report in a child process the test forks fails the child, and so the
  # test: it counts as the report it is.
  if [ $status -eq 124 ] || [ $status -eq 137 ]; then
    echo "FAIL $exe $test timeout $SECONDS"
  elif [ $status -eq 86 ] || grep -q '^==[0-9]*== ERROR SUMMARY: [1-9]' "$log.drd"; then
    echo "FAIL $exe $test DRD $SECONDS"
  elif [ $status -eq 0 ] && grep -q '^\[  \(PASSED  \|SKIPPED \)\] 1 test' "$log.out"; then
    echo "ok $exe $test - $SECONDS"
  else
    echo "FAIL $exe $test exit$status $SECONDS"
  fi
}
export -f run_one
export BUILD=$build LOGS=$logs LIMIT=$limit SUPP=$root/scripts/race-check.supp

# The tests by name, one "executable test" line each, in the filters' order.
list=$logs/tests.txt
for entry in "${filters[@]}"; do
  exe=${entry%% *}
  filter=${entry#* }
  "$build/tests/$exe" --gtest_list_tests --gtest_filter="$filter" |
    awk -v exe="$exe" '/^[^ ]/ && !/^Running main/ {suite = $1} /^  / {print exe, suite $1}' >>"$list"
done
if [ $# -gt 0 ]; then
  pattern=$(IFS='|'; echo "$*")
  grep -E " ($pattern)" "$list" >"$list.chosen"
  mv "$list.chosen" "$list"
fi
awk -v slowest="${slowest[*]}" 'BEGIN {n = split(slowest, s, " "); for (i = 1; i <= n; i++) rank[s[i]] = i}
  {print ($2 in rank ? rank[$2] : n + 1), NR, $0}' "$list" | sort -k1,1n -k2,2n | cut -d' ' -f3- >"$list.ordered"
mv "$list.ordered" "$list"
total=$(wc -l <"$list")
echo "race-check: $total tests under DRD, $jobs at a time"

results=$logs/results.txt
xargs -P "$jobs" -L 1 bash -c 'run_one "$@"' _ <"$list" >"$results"

# The first lines of a DRD log's first report, without valgrind's prefix:
# what was raced and the first frames, std::function's own left out and
# long names cut in the middle (the file and line stay). A test's child
# processes write to the same log: the lines of the process that reported
# are taken.
first_report() {
  awk '
    /^==[0-9]+== (Conflicting|Probably|Thread [0-9]+:$|[a-z].* (not|but|wrong|while)|Process terminating)/ && !pid {
      pid = $1
    }
    pid && $1 == pid {
      line = substr($0, length(pid) + 2)
      if (line ~ /^ *$/) { if (n) exit; next }
      if (line ~ /__invoke_(impl|r)<|_Function_handler<|\((std_function|invoke)\.h:/) next
      if (length(line) > 160) line = substr(line, 1, 100) " ... " substr(line, length(line) - 54)
      if (n < 7) { print "    " line; n++ }
    }' "$1"
}

bad=0
while read -r verdict exe test why _; do
  [ "$verdict" = FAIL ] || continue
  bad=$((bad + 1))
  log=$logs/$exe.$(printf '%s' "$test" | tr -c 'A-Za-z0-9._-' '_')
  case $why in
    DRD)
      reports=$(awk '$2 == "ERROR" && $3 == "SUMMARY:" {n[$1] = $4} END {for (p in n) t += n[p]; print t + 0}' "$log.drd")
      echo "race-check: FAILED $test ($exe): ${reports:-?} DRD report(s), $log.drd"
      first_report "$log.drd"
      ;;
    timeout) echo "race-check: FAILED $test ($exe): still running after $limit s under DRD, $log.out" ;;
    *)
      echo "race-check: FAILED $test ($exe): the test failed under DRD (${why#exit}), $log.out"
      grep -m 3 -A 2 'Failure$\|^drd: \|Process terminating' "$log.out" "$log.drd" | sed 's/^/    /'
      ;;
  esac
done <"$results"

# What the suppressions held back, summed over the tests: a rule that is
# never used any more can go.
sed -n 's/^--[0-9]*-- used_suppression: *\([0-9]*\) \([^ ]*\) .*/\2 \1/p; s/^==[0-9]*== used_suppression: *\([0-9]*\) \([^ ]*\) .*/\2 \1/p' \
  "$logs"/*.drd 2>/dev/null | awk '{n[$1] += $2} END {for (s in n) printf "race-check: held back %6d x %s\n", n[s], s}' | sort -k5

# The slowest tests, to keep the list of those that start first up to date.
sort -k5,5nr "$results" | head -5 | awk '{printf "%s %s (%d s)", (NR > 1 ? "," : "race-check: slowest under DRD:"), $3, $5}
  END {print ""}'
times="build $((built - start)) s, tests $((tested - built)) s, DRD $((SECONDS - tested)) s"
# In ctest's words, so that scripts/test.sh's summary counts these tests.
echo "$(( (total - bad) * 100 / (total > 0 ? total : 1) ))% tests passed, $bad tests failed out of $total"
echo "race-check: $bad of $total tests failed under DRD ($jobs jobs; $times)"
[ $failed -eq 0 ] || echo "race-check: the i386-drd build's tests FAILED without valgrind (above)"
[ $bad -eq 0 ] && [ $failed -eq 0 ]
