#!/usr/bin/env bash
# Prints the dynamic symbols a library defines, one mangled name a line,
# sorted: the public interface as the linker sees it.
#   scripts/exported-symbols.sh LIBRARY            print the list
#   scripts/exported-symbols.sh LIBRARY LIST       compare with LIST; exit 1 with
#                                                  the difference when they differ
#   scripts/exported-symbols.sh LIBRARY LIST --update   rewrite LIST, keeping its
#                                                  comment lines
# Rule for what is left out: weak symbols (nm types W, V, u) whose mangled
# name lies in namespace std or __gnu_cxx, including statics local to their
# functions and the typeinfo, typeinfo names and vtables of such types. They
# are instantiations of the standard library's templates that the compiler
# emits wherever they are used; they are not ours to keep stable.
set -euo pipefail
library=$1
list=${2:-}
update=${3:-}

current=$(nm -D --defined-only "$library" |
  awk '{ print $2, $3 }' |
  awk '!($1 ~ /^[WVu]$/ && $2 ~ /^_Z(Z|T[ISV])?N?K?(St|Sa|Sb|Ss|Si|So|Sd|9__gnu_cxx)/) { print $2 }' |
  LC_ALL=C sort -u)

if [ -z "$list" ]; then
  printf '%s\n' "$current"
  exit 0
fi

if [ "$update" = --update ]; then
  { grep '^#' "$list" || true; printf '%s\n' "$current"; } >"$list.new"
  mv "$list.new" "$list"
  exit 0
fi

if ! difference=$(diff <(grep -v '^#' "$list") <(printf '%s\n' "$current")); then
  echo "The library's exported symbols differ from $list"
  echo "(< only in the list, > only in the library):"
  printf '%s\n' "$difference" | while IFS= read -r line; do
    case $line in
      '<'*|'>'*) printf '%s %s   %s\n' "${line%% *}" "${line#* }" "$(c++filt "${line#* }")" ;;
    esac
  done
  echo "If the change of interface is deliberate: scripts/exported-symbols.sh $library $list --update"
  echo "and commit the list with the code."
  exit 1
fi
