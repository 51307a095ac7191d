#!/usr/bin/env bash
# Checks the library as programs that link it see it, from a release build
# (default build/i386-ci): installs it into a temporary prefix, compiles every
# installed header alone, builds and runs the consumer example through
# find_package and through pkg-config, runs the installed substitute host,
# checks that a 64-bit consumer is refused at configure time, and builds the
# Debian package, whose files must be the installed ones.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/i386-ci}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "package-check: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for path in lib/libharlune.so lib/libharlune.so.1 bin/harlune-host include/harlune/obj/OBJModel.h \
  include/harlune/plugin/Harlune.h lib/cmake/Harlune/HarluneConfig.cmake \
  lib/cmake/Harlune/HarluneConfigVersion.cmake lib/pkgconfig/harlune.pc; do
  [ -e "$prefix/$path" ] || fail "$path is not installed"
done
soname=$(readelf -d "$prefix/lib/libharlune.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libharlune.so.1 ] || fail "SONAME is '$soname', expected libharlune.so.1"

# Every installed header compiles alone, with only the installed headers on
# the include path.
headers=$(cd "$prefix/include/harlune" && find . -name '*.h' | sed 's|^\./||' | LC_ALL=C sort)
for header in $headers; do
  printf '#include "%s"\n' "$header" |
    g++ -m32 -msse2 -mfpmath=sse -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I"$prefix/include/harlune" -x c++ - ||
    fail "installed header $header does not compile on its own"
done
echo "package-check: $(echo "$headers" | wc -l) installed headers compile on their own"

# The consumer, through the CMake package.
cmake -S examples/consumer -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Harlune/i386-linux.cmake" >/dev/null
cmake --build "$work/consumer" >/dev/null
output=$("$work/consumer/harlune-consumer" examples/figure.obj "$work/figure.psd")
grep -q '^read examples/figure.obj: ' <<<"$output" || fail "the consumer did not read the figure: $output"
[ "$(head -c 4 "$work/figure.psd")" = 8BPS ] || fail "the consumer's PSD file is not a PSD file"
printf '%s\n' "$output"

# The same program through pkg-config.
flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs harlune)
# shellcheck disable=SC2086
g++ -std=c++17 -o "$work/consumer-pc" examples/consumer/main.cpp $flags -Wl,-rpath,"$prefix/lib"
"$work/consumer-pc" examples/figure.obj >/dev/null || fail "the pkg-config build of the consumer failed to run"

# The installed host finds the installed library.
output=$("$prefix/bin/harlune-host" examples/demo.hsc)
grep -q 'LoadOBJFile("examples/figure.obj", 0) = 4' <<<"$output" || fail "the installed host did not run the demo"

# A 64-bit consumer is refused when it configures, with a sentence saying why.
if output=$(cmake -S examples/consumer -B "$work/consumer64" -DCMAKE_PREFIX_PATH="$prefix" 2>&1); then
  fail "a 64-bit consumer configured without complaint"
fi
grep -q 'Harlune is a 32-bit x86 library' <<<"$output" || fail "a 64-bit consumer failed for another reason: $output"

# The Debian package holds exactly the installed files, under /usr.
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/package/harlune_*_i386.deb)
[ "$(dpkg-deb -f "$deb" Architecture)" = i386 ] || fail "$deb is not an i386 package"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | LC_ALL=C sort >"$work/deb.txt"
(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) >"$work/install.txt"
diff "$work/install.txt" "$work/deb.txt" >/dev/null ||
  fail "the package's files differ from the install: $(diff "$work/install.txt" "$work/deb.txt")"
echo "package-check: $deb holds the $(wc -l <"$work/install.txt") installed files:"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print "  " $6, $7, $8 }'
