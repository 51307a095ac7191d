#!/usr/bin/env bash
# Checks the Debian packages as a user of them meets them: builds them
# (scripts/package.sh), runs lintian on each (no error, no warning), installs
# them, then, against the installed files only:
#   - the copyright files give LICENSE's terms (Expat) and harlune.pc names
#     the licence (MIT);
#   - every installed header compiles alone as <harlune/...> for 32-bit x86,
#     and stops a 64-bit compile with the package's sentence;
#   - a generated program that takes the address of every function and
#     variable the headers declare links against the library;
#   - the consumer example builds through find_package(Harlune) and through
#     pkg-config, runs, and its PSD file shows the colours it painted
#     (ImageMagick);
#   - the README's program, as libharlune-dev's examples hold it (the same
#     text as the README's), copied into an empty folder, builds there both
#     ways and runs on the model beside it;
#   - the host's examples, copied into an empty folder, run there with the
#     installed host, with the results their comments give, and leave their
#     picture there (scripts/check-examples.sh);
#   - the installed host runs the demo; its manual page harlune-host(1) is its
#     --help and points to harlune(7), which man reads without a warning and
#     which describes every function and key (scripts/check-manual.sh);
#   - a 64-bit CMake project is refused with the same sentence.
# Installing: with apt-get into the system when run as root in CI (CI set, as
# .ci/run does), after `dpkg --add-architecture i386 && apt-get update` as the
# README says; otherwise (a developer's machine) the packages are unpacked
# into a temporary root and used from there. HARLUNE_PACKAGE_INSTALL=system or
# =unpack chooses.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package-check: $*" >&2; exit 1; }
say() { echo "package-check: $*"; }
sentence='Harlune is a 32-bit x86 library (it runs inside a 32-bit host): build this program for 32-bit x86, with -m32 or the CMake toolchain file i386-linux.cmake that the package installs beside HarluneConfig.cmake.'
# Messages joined into one line of single spaces, as compilers and CMake wrap them.
oneline() { tr '\n' ' ' | tr -s ' '; }

mode=${HARLUNE_PACKAGE_INSTALL:-}
if [ -z "$mode" ]; then
  if [ "$(id -u)" -eq 0 ] && [ -n "${CI:-}" ]; then mode=system; else mode=unpack; fi
fi

debs=$(bash scripts/package.sh)
[ "$(echo "$debs" | wc -l)" -eq 3 ] || fail "expected three packages, got: $debs"
# shellcheck disable=SC2086
lintian --fail-on error,warning $debs 2>&1 | grep -v 'running with root privileges' || true
# shellcheck disable=SC2086
lintian --fail-on error,warning $debs >/dev/null 2>&1 || fail "lintian reports errors or warnings"
say "lintian: no errors or warnings in $(echo "$debs" | xargs -n1 basename | tr '\n' ' ')"

if [ "$mode" = system ]; then
  export DEBIAN_FRONTEND=noninteractive
  dpkg --add-architecture i386
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  # shellcheck disable=SC2046
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends $(for d in $debs; do printf './%s ' "$d"; done) >/dev/null
  root=
  say "installed with apt-get: $(dpkg-query -W -f='${Package}:${Architecture} ${Version}  ' libharlune1 libharlune-dev harlune-host)"
else
  root=$work/root
  for d in $debs; do dpkg-deb -x "$d" "$root"; done
  export LD_LIBRARY_PATH=$root/usr/lib/i386-linux-gnu${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
  say "unpacked into a temporary root"
fi
usr=$root/usr
libdir=$usr/lib/i386-linux-gnu

for path in lib/i386-linux-gnu/libharlune.so lib/i386-linux-gnu/libharlune.so.1 bin/harlune-host \
  include/harlune/obj/OBJModel.h include/harlune/Version.h lib/i386-linux-gnu/cmake/Harlune/HarluneConfig.cmake \
  lib/i386-linux-gnu/pkgconfig/harlune.pc share/man/man1/harlune-host.1.gz share/man/man7/harlune.7.gz \
  share/doc/harlune-host/examples/figure.hsc share/doc/libharlune-dev/examples/main.cpp; do
  [ -e "$usr/$path" ] || fail "/usr/$path is not installed"
done
# The licence: each package's copyright file gives LICENSE's terms as Debian's
# Expat, and harlune.pc names it by its SPDX identifier.
for package in libharlune1 libharlune-dev harlune-host; do
  copyright=$usr/share/doc/$package/copyright
  grep -qx 'License: Expat' "$copyright" && grep -qx 'Copyright: 2026 the Harlune developers' "$copyright" ||
    fail "$copyright does not give the Expat licence of the Harlune developers"
  cmp -s <(sed -n '/^Permission/,$p' LICENSE) <(sed -n '/^ Permission/,$p' "$copyright" | sed 's/^ //; s/^\.$//') ||
    fail "the licence text of $copyright is not that of LICENSE"
done
grep -qx 'License: MIT' "$libdir/pkgconfig/harlune.pc" || fail "harlune.pc does not name its licence, MIT"
say "the copyright files give the MIT licence as Debian's Expat, and harlune.pc names MIT"

soname=$(readelf -d "$libdir/libharlune.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libharlune.so.1 ] || fail "SONAME is '$soname', expected libharlune.so.1"

# Every installed header alone, as a caller includes it: 32-bit compiles,
# 64-bit stops with the sentence.
headers=$(cd "$usr/include" && find harlune -name '*.h' | LC_ALL=C sort)
for header in $headers; do
  printf '#include <%s>\n' "$header" >"$work/one.cpp"
  g++ -m32 -msse2 -mfpmath=sse -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I"$usr/include" "$work/one.cpp" ||
    fail "installed header $header does not compile on its own"
  if output=$(g++ -m64 -std=c++17 -fsyntax-only -I"$usr/include" "$work/one.cpp" 2>&1); then
    fail "a 64-bit compile of $header succeeded"
  fi
  grep -qF "$sentence" <<<"$(oneline <<<"$output")" || fail "a 64-bit compile of $header failed otherwise: $output"
done
say "$(echo "$headers" | wc -l) installed headers compile on their own and stop a 64-bit build"

# Every declared function and variable is in the library.
bash scripts/declared-symbols.sh "$usr/include" --source >"$work/declared.cpp"
declared=$(grep -c '^extern char' "$work/declared.cpp")
g++ -m32 -o "$work/declared" "$work/declared.cpp" -L"$libdir" -lharlune 2>"$work/declared.log" ||
  fail "declarations of the installed headers that the library does not export: $(grep -o "undefined reference to \`[^']*'" "$work/declared.log" | sort -u)"
say "the $declared functions and variables the headers declare link against the installed library"

check_consumer() {  # program, how it was built
  local output
  output=$("$1" examples/figure.obj "$work/figure.psd")
  grep -q '^read examples/figure.obj: ' <<<"$output" || fail "the consumer ($2) did not read the figure: $output"
  # The corners it painted red, green and blue, the rest white, in the PSD
  # file as ImageMagick reads it.
  local colours
  colours=$(convert "$work/figure.psd[0]" -format '%[pixel:p{1,1}] %[pixel:p{62,1}] %[pixel:p{1,62}] %[pixel:p{62,62}]' info:)
  [ "$colours" = "srgb(255,0,0) srgb(0,255,0) srgb(0,0,255) srgb(255,255,255)" ] ||
    fail "the consumer's ($2) PSD file shows '$colours' at its corners, not red, green, blue and white"
  printf '%s\n' "$output" | sed "s|^|  ($2) |"
}

# The consumer through the CMake package; in the system only the toolchain
# file is needed, the package being where CMake looks.
cmake_args=(-DCMAKE_TOOLCHAIN_FILE="$libdir/cmake/Harlune/i386-linux.cmake")
[ -z "$root" ] || cmake_args+=(-DCMAKE_PREFIX_PATH="$usr")
cmake -S examples/consumer -B "$work/consumer" "${cmake_args[@]}" >/dev/null
cmake --build "$work/consumer" >/dev/null
check_consumer "$work/consumer/harlune-consumer" find_package

# The same program through pkg-config, which looks in the i386 folder when told.
flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs harlune)
# shellcheck disable=SC2086
g++ -std=c++17 -o "$work/consumer-pc" examples/consumer/main.cpp $flags
check_consumer "$work/consumer-pc" pkg-config

# The program of the README as libharlune-dev's examples hold it: the same
# text as the README's, built in an empty folder of its own as the README
# says, through find_package and through pkg-config, and run on the model
# beside it.
examples=$usr/share/doc/libharlune-dev/examples
readme=$work/readme
mkdir -p "$readme"
awk '/^```cmake$/ { on = 1; next } /^```$/ { on = 0 } on' README.md >"$readme/CMakeLists.txt"
awk '/^### A short example/ { seen = 1 } seen && /^```cpp$/ { on = 1; next } on && /^```$/ { exit } on' README.md \
  >"$readme/main.cpp"
for file in CMakeLists.txt main.cpp; do
  cmp -s "$readme/$file" "$examples/$file" ||
    fail "the README's $file differs from the installed $examples/$file: $(diff "$readme/$file" "$examples/$file")"
done
program=$work/program
mkdir -p "$program"
cp -r "$examples/." "$program/"
# A program run in the folder writes figure.psd there.
runs_there() { (cd "$program" && rm -f figure.psd && "$@" figure.obj >/dev/null && [ "$(head -c 4 figure.psd)" = 8BPS ]); }
(cd "$program" && cmake -S . -B build "${cmake_args[@]}" >/dev/null && cmake --build build >/dev/null) ||
  fail "the README's program from $examples does not build with CMake in a folder of its own"
runs_there build/figure || fail "the README's program from $examples, built with CMake, did not write figure.psd"
# shellcheck disable=SC2086
(cd "$program" && g++ -std=c++17 main.cpp $flags -o figure) ||
  fail "the README's program from $examples does not build with pkg-config in a folder of its own"
runs_there ./figure || fail "the README's program from $examples, built with pkg-config, did not write figure.psd"
say "the README's program, as $examples holds it, builds in a folder of its own through find_package and pkg-config and runs"

# The host's examples in an empty folder, as the README runs them. They stay
# below the 4 KiB from which Debian compresses documentation, so that a copy
# of the folder runs as it is.
large=$(find "$usr/share/doc/harlune-host/examples" "$examples" -type f \( -size +4k -o -name '*.gz' \))
[ -z "$large" ] || fail "examples of 4 KiB or more, or compressed, which Debian's tools would compress: $large"
bash scripts/check-examples.sh "$usr/bin/harlune-host" "$usr/share/doc/harlune-host/examples/"* | sed 's/^/  /'
say "the host's examples run in a folder of their own with the installed host"

# The installed host finds the installed library; its manual page is its --help.
mkdir -p build/demo
output=$("$usr/bin/harlune-host" examples/demo.hsc)
grep -q 'LoadOBJFile("examples/figure.obj", 0) = 4' <<<"$output" || fail "the installed host did not run the demo"
zcat "$usr/share/man/man1/harlune-host.1.gz" | grep -qF '\-\-library' || fail "the manual page does not list --library"
zcat "$usr/share/man/man1/harlune-host.1.gz" | grep -qF '.BR harlune (7)' || fail "harlune-host(1) does not point to harlune(7)"
"$usr/bin/harlune-host" --help | grep -qF 'man 7 harlune' || fail "harlune-host --help does not point to harlune(7)"
bash scripts/check-manual.sh "$usr/share/man/man7/harlune.7.gz" . | sed 's/^/  /'

# A 64-bit CMake project is refused when it configures, with the sentence.
if output=$(cmake -S examples/consumer -B "$work/consumer64" -DCMAKE_PREFIX_PATH="$usr" 2>&1); then
  fail "a 64-bit consumer configured without complaint"
fi
grep -qF "$sentence" <<<"$(oneline <<<"$output")" || fail "a 64-bit consumer failed for another reason: $output"
say "a 64-bit project is refused at configure time and at compile time with the same sentence"
