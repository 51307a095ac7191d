#!/usr/bin/env bash
# Installs what the build needs when it is missing; quiet when all is there.
# Further package names given as arguments are installed the same way
# (scripts/fuzz.sh adds clang's).
set -euo pipefail

packages=(cmake g++-multilib googletest libtinyobjloader-dev file pkgconf locales imagemagick libstb-dev "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
