#!/usr/bin/env bash
# Builds the Debian packages libharlune1, libharlune-dev and harlune-host
# (build/i386-package/package/*.deb) from the sources: only what they hold
# (the library, the host, its manual page), on every core. Needs the build's
# packages and help2man (scripts/setup.sh). HARLUNE_JOBS sets the jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${HARLUNE_JOBS:-$(nproc)}
cmake --preset i386-package >/dev/null
cmake --build --preset i386-package -j "$jobs" >/dev/null
rm -f build/i386-package/package/*.deb
cpack --preset i386-package >/dev/null
ls build/i386-package/package/*.deb
