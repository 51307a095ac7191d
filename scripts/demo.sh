#!/usr/bin/env bash
# Set-up and build, then the main job: the substitute host runs the bundled
# demo script, which loads examples/figure.obj, queries it through the
# plug-in functions and renders the host mesh after its transfers into
# /tmp/harlune_demo.psd, which ImageMagick turns into /tmp/harlune_demo.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset i386-release >/dev/null
cmake --build --preset i386-release --target harlune harlune-host >/dev/null
build/i386-release/harlune-host examples/demo.hsc
if command -v convert >/dev/null 2>&1; then
  convert '/tmp/harlune_demo.psd[0]' /tmp/harlune_demo.png
  echo "demo picture: /tmp/harlune_demo.png (every layer: convert /tmp/harlune_demo.psd /tmp/harlune_demo-%d.png)"
fi
