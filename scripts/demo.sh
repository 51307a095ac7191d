#!/usr/bin/env bash
# Set-up and build, then the main job. Until the substitute host exists this
# prints what the library exports.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset i386-release >/dev/null
cmake --build --preset i386-release --target harlune >/dev/null
file build/i386-release/libharlune.so
nm -DC --defined-only build/i386-release/libharlune.so | awk '$2 ~ /[TBDR]/ {$1=""; print}' | sort
