#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: the i386
# release build with warnings as errors, and the i386 sanitizer build. Between
# the two, the release build is installed and used as a linking program would
# (scripts/package-check.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --workflow --preset i386-ci
bash scripts/package-check.sh build/i386-ci
cmake --workflow --preset i386-asan
