#!/usr/bin/env bash
# Set-up and build, then the main job: the substitute host runs the bundled
# demo script, which loads examples/figure.obj and queries it through the
# plug-in functions. Its exports go to build/demo/, which it empties again.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset i386-release >/dev/null
cmake --build --preset i386-release --target harlune harlune-host >/dev/null
mkdir -p build/demo
build/i386-release/harlune-host examples/demo.hsc
rmdir build/demo
