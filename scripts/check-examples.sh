#!/usr/bin/env bash
# Runs the host's example scripts as a newcomer would: the files are copied
# into an empty folder and every script among them (*.hsc) is run there by
# the host given. Each must run to its end (exit 0); every call whose comment
# gives a result ("# = 4") must print that result; every picture a script
# renders must be in the folder afterwards, a PSD file.
#   scripts/check-examples.sh HOST FILE...
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: check-examples.sh HOST FILE..." >&2; exit 2; }
host=$1
shift
# The scripts run in a folder of their own: a host given by a relative path
# is found from here first.
case $host in */*) host=$(cd "$(dirname "$host")" && pwd)/$(basename "$host") ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-examples: $*" >&2; exit 1; }
cp "$@" "$work/"
cd "$work"

scripts=$(ls -- *.hsc 2>/dev/null) || fail "no script (*.hsc) among the files"
for script in $scripts; do
  output=$("$host" "$script" 2>&1) || fail "$script stopped (exit $?):"$'\n'"$output"
  # The calls of the script in order, each with the result its comment gives
  # (or "-"), beside the results the host printed for its calls in order.
  expected=$(awk '
    { line = $0; gsub(/"([^"\\]|\\.)*"/, "\"\"", line) }   # quoted texts hold no comment
    line ~ /^[ \t]*[A-Z][A-Za-z0-9_]*([ \t]|$)/ {
      result = "-"
      if (match(line, /#[ \t]*=[ \t]*-?[0-9.]+/)) { result = substr(line, RSTART, RLENGTH); sub(/^#[ \t]*=[ \t]*/, "", result) }
      split(line, word, /[ \t]+/); name = word[1] == "" ? word[2] : word[1]
      print name " " result
    }' "$script")
  printed=$(awk 'match($0, /^[A-Z][A-Za-z0-9_]*\(.*\) = [^ ]+/) {
      name = $0; sub(/\(.*/, "", name)
      result = substr($0, RSTART, RLENGTH); sub(/.*\) = /, "", result)
      print name " " result
    }' <<<"$output")
  [ "$(wc -l <<<"$expected")" -eq "$(wc -l <<<"$printed")" ] ||
    fail "$script: $(wc -l <<<"$expected") calls, but the host printed $(wc -l <<<"$printed") results:"$'\n'"$output"
  while read -r name want && read -r gotName got <&3; do
    [ "$name" = "$gotName" ] || fail "$script: the host printed $gotName where the script calls $name"
    [ "$want" = - ] || [ "$want" = "$got" ] || fail "$script: $name gave $got, its comment says $want:"$'\n'"$output"
  done <<<"$expected" 3<<<"$printed"
  # The pictures it renders.
  for picture in $(sed -n 's/^[ \t]*render[ \t]*"\([^"]*\)".*/\1/p' "$script"); do
    [ "$(head -c 4 "$picture" 2>/dev/null)" = 8BPS ] || fail "$script did not leave its picture $picture in the folder"
  done
  echo "check-examples: $script ran to its end, $(grep -vc ' -$' <<<"$expected") results as its comments give them"
done
