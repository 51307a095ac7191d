#!/usr/bin/env bash
# Runs one fuzz target for a while:
#   bash scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
# Installs clang and its 32-bit sanitizer and fuzzer runtimes when missing,
# builds the targets with the fuzz preset (build/fuzz/), then fuzzes TARGET
# for SECONDS, starting from its seeds (fuzz/corpus/TARGET/) with its
# dictionary (fuzz/dict/TARGET.dict). Inputs it finds that reach new code go
# to build/fuzz/corpus/TARGET/, crashes to build/fuzz/artifacts/TARGET/,
# scratch folders to build/fuzz/tmp/.
# Options after SECONDS go to libFuzzer, e.g. -jobs=4 or -max_len=65536.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

targets=$(cd fuzz/corpus && ls -d -- */ | tr -d / | tr '\n' ' ')
if [ $# -lt 2 ] || [ ! -d "fuzz/corpus/$1" ] || ! [[ $2 =~ ^[0-9]+$ ]]; then
  echo "usage: bash scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]" >&2
  echo "targets: $targets" >&2
  exit 1
fi
target=$1
seconds=$2
shift 2

# The runtimes for -m32 (libclang_rt.fuzzer-i386.a and the sanitizers') come
# with libclang-rt-14-dev; the 32-bit C++ library with g++-multilib.
bash scripts/setup.sh clang-14 libclang-rt-14-dev

log=$root/build/fuzz-build.log
mkdir -p build
if ! { cmake --preset fuzz && cmake --build --preset fuzz; } >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi

work=$root/build/fuzz/corpus/$target
artifacts=$root/build/fuzz/artifacts/$target
# The targets' scratch folders (and libFuzzer's own files in -fork mode) go
# under build/ too: a crashed run leaves its folder behind.
export TMPDIR=$root/build/fuzz/tmp
mkdir -p "$work" "$artifacts" "$TMPDIR"
options=(-max_total_time="$seconds" -artifact_prefix="$artifacts/" -print_final_stats=1)
[ -f "fuzz/dict/$target.dict" ] && options+=(-dict="$root/fuzz/dict/$target.dict")
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
"$root/build/fuzz/fuzz/fuzz_$target" "${options[@]}" "$@" "$work" "$root/fuzz/corpus/$target"
