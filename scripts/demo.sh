#!/usr/bin/env bash
# Set-up and build, then the main job: the substitute host runs the bundled
# demo script, which loads examples/figure.obj, queries it through the
# plug-in functions and renders the host mesh after its transfers into
# build/demo/demo.psd, which ImageMagick turns into build/demo/demo.png. The
# demo's OBJ exports go to build/demo/ too, and it removes them again.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset i386-release >/dev/null
cmake --build --preset i386-release --target harlune harlune-host >/dev/null
rm -rf build/demo
mkdir -p build/demo
build/i386-release/harlune-host examples/demo.hsc
if command -v convert >/dev/null 2>&1; then
  convert 'build/demo/demo.psd[0]' build/demo/demo.png
  echo "demo picture: build/demo/demo.png (every layer: convert build/demo/demo.psd build/demo/demo-%d.png)"
fi
