#!/usr/bin/env bash
# Checks the manual page harlune(7) against the sources: man reads it without
# a warning (as lintian does), every plug-in function that plugin/Harlune.h
# declares has its entry, every key the plug-in functions match is named,
# and it has the sections a script writer looks for.
#   scripts/check-manual.sh PAGE [SOURCES]   PAGE: harlune.7 or harlune.7.gz
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: check-manual.sh PAGE [SOURCES]" >&2; exit 2; }
page=$1
sources=${2:-$(dirname "$0")/..}
fail() { echo "check-manual: $*" >&2; exit 1; }
[ -f "$page" ] || fail "no page at $page"
text=$(if [[ $page == *.gz ]]; then zcat "$page"; else cat "$page"; fi)

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z - <<<"$text" 2>&1 >/dev/null) || true
[ -z "$warnings" ] || fail "man warns about $page:"$'\n'"$warnings"

functions=$(sed -n 's/^HARLUNE_EXPORT float \([A-Za-z0-9]*\)(.*/\1/p' "$sources/plugin/Harlune.h")
[ "$(wc -w <<<"$functions")" -eq 17 ] || fail "expected the seventeen functions in plugin/Harlune.h, found: $functions"
for name in $functions; do
  grep -qE "^\.BI? $name( |\$)" <<<"$text" || fail "$page has no entry for $name"
done

# The keys: the texts the functions compare (TextIs) and the import keys' table.
keys=$(cat "$sources"/plugin/*.cpp | grep -oE 'TextIs\("[A-Za-z]+"\)|\{"import[A-Za-z]+"' | grep -oE '"[A-Za-z]+"' | sort -u)
[ -n "$keys" ] || fail "no keys found in $sources/plugin"
for key in $keys; do
  grep -qF "$key" <<<"$text" || fail "$page does not name the key $key"
done

for section in "SETTINGS KEPT BETWEEN CALLS" ENVIRONMENT LIMITS EXAMPLES "SEE ALSO"; do
  grep -qx "\.SH $section" <<<"$text" || fail "$page has no section $section"
done
grep -qx '\.B HARLUNE_THREADS' <<<"$text" || fail "$page does not describe HARLUNE_THREADS"
echo "check-manual: $page: $(wc -w <<<"$functions") functions and $(wc -w <<<"$keys") keys, no warnings from man"
