#!/usr/bin/env bash
# Installs what the build needs when it is missing; quiet when all is there.
# Further package names given as arguments are installed the same way
# (scripts/fuzz.sh adds clang's). When another program holds the package
# manager's lock, it waits for it (HARLUNE_APT_WAIT seconds, default 600),
# then stops with a message saying so.
set -euo pipefail

# lintian, help2man and castxml for the packages and their check; valgrind
# for the race check (scripts/race-check.sh).
packages=(cmake g++-multilib googletest libtinyobjloader-dev file pkgconf locales imagemagick libstb-dev
  lintian help2man castxml valgrind "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
# Tried again every 5 s while another program holds the package manager's
# lock (apt-get's own DPkg::Lock::Timeout covers only some of its locks).
wait=${HARLUNE_APT_WAIT:-600}
run_apt() {
  local log status deadline=$((SECONDS + wait))
  log=$(mktemp)
  while :; do
    status=0
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=5 "$@" >"$log" 2>&1 || status=$?
    [ $status -ne 0 ] && grep -q 'Could not get lock\|Unable to acquire\|Unable to lock' "$log" || break
    if [ $SECONDS -ge $deadline ]; then
      rm -f "$log"
      echo "setup: the package manager is still busy after ${wait} s: another apt-get, dpkg or unattended" >&2
      echo "setup: upgrade holds its lock. Let it finish (or raise HARLUNE_APT_WAIT) and run this again." >&2
      exit 1
    fi
    [ -n "${announced:-}" ] || { echo "setup: waiting for the package manager's lock (at most ${wait} s)"; announced=1; }
    sleep 5
  done
  [ $status -eq 0 ] || cat "$log" >&2
  rm -f "$log"
  return $status
}
run_apt update -qq
run_apt install -y -qq --no-install-recommends "${missing[@]}"
