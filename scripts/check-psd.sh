#!/usr/bin/env bash
# Writes one file of every kind the PSD writers produce (flat RGB, RGBA,
# 16-bit, 8-bit, two layers, a masked layer, a file assembled with the
# toolkit) and opens each with psd-tools, reporting its size, colour mode,
# channels, layer names and blend modes. Not part of the test run: psd-tools
# pulls in many packages. Installs Debian's python3-psd-tools when missing.
# Usage: scripts/check-psd.sh [build folder, default build/i386-ci] [output folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/i386-ci}
out=${2:-$(mktemp -d)}
mkdir -p "$out"

if ! python3 -c 'import psd_tools' 2>/dev/null && ! /usr/bin/python3 -c 'import psd_tools' 2>/dev/null; then
  echo "check-psd: installing python3-psd-tools"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends python3-psd-tools >/dev/null
fi
python=python3
python3 -c 'import psd_tools' 2>/dev/null || python=/usr/bin/python3

[ -f "$build/libharlune_static.a" ] || { echo "check-psd: build $build first" >&2; exit 1; }
writer="$out/write-psd-files"
c++ -m32 -msse2 -mfpmath=sse -std=c++17 -O2 -I. -x c++ - -x none "$build/libharlune_static.a" -o "$writer" <<'CPP'
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "image/PSDWrite.h"

static void Fill(ABitMap& image, int width, int height, unsigned seed) {
  image.Allocate(width, height, 32);
  unsigned* words = static_cast<unsigned*>(image.pixels);
  for (int i = 0; i < width * height; ++i) words[i] = (0x9B5D2F11u * unsigned(i + seed)) ^ 0x00FF00FFu;
}

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : ".";
  int failures = 0;
  auto check = [&](const char* name, int result) {
    std::printf("wrote %-16s %s\n", name, result == 0 ? "ok" : "FAILED");
    failures += result != 0;
  };
  ABitMap a{}, b{}, c{}, merged{}, mask{}, gray16{}, gray8{};
  Fill(a, 64, 48, 1);
  Fill(b, 64, 48, 2);
  Fill(c, 64, 48, 3);
  Fill(merged, 64, 48, 4);
  Fill(mask, 64, 48, 5);
  check("rgb.psd", a.SavePSD((dir + "/rgb.psd").c_str(), false, 0));
  check("rgba.psd", a.SavePSD((dir + "/rgba.psd").c_str(), true, 0));
  gray16.Allocate(64, 48, 16);
  std::memset(gray16.pixels, 0x5A, 64 * 48 * 2);
  check("gray16.psd", gray16.SavePSD((dir + "/gray16.psd").c_str(), false, 0));
  gray8.AllocateCropped(64, 48, 8, 8, 40, 56, 8);
  gray8.padValue = 0x80;
  std::memset(gray8.pixels, 0x20, 48 * 32);
  check("gray8.psd", gray8.SavePSD((dir + "/gray8.psd").c_str(), false, 0));
  ABitMap* layers[3] = {&a, &b, &c};
  check("two-layers.psd", SavePSDMultiLayered((dir + "/two-layers.psd").c_str(), layers, 2, &merged, nullptr, 0));
  check("masked.psd", SavePSDMultiLayered((dir + "/masked.psd").c_str(), layers, 3, &merged, &mask, 0));

  std::vector<char> storage(PSDLayerMaskInfo::RecordBytes(2));
  auto* info = new (storage.data()) PSDLayerMaskInfo(2);
  info->InitLayerInfo(0, 1, 4, 8, b, nullptr, "Paint");
  info->InitLayerInfo(1, 0, 3, 8, c, nullptr, nullptr);
  const int size = 30 + ResourceDataBlockSize(2, nullptr, 0) + info->ComputeHeaderFileDataSize() +
                   info->GetLayerImageSize(0, true) + info->GetLayerImageSize(1, true) + 2 + 3 * 64 * 48;
  std::vector<char> file(size);
  PSDHeader header;
  PSDHeaderInit(&header, 64, 48, 8, 3, kPSDRGBMode);
  char* out = PSDBufferWriteHeader(file.data(), &header);
  out = WriteResourceDataBlock(out, 2, 1, 0, nullptr, 0, 300.0f);
  out = info->WriteToBuffer(out);
  out = b.WriteRGBToBuffer(out, 0, true, false);
  out = c.WriteRGBToBuffer(out, 0, false, false);
  out = merged.WriteRGBToBuffer(out, 0, false, true);
  check("assembled.psd", out == file.data() + size ? SaveToFile((dir + "/assembled.psd").c_str(), file.data(), size)
                                                    : -1);
  for (ABitMap* image : {&a, &b, &c, &merged, &mask, &gray16, &gray8}) image->Free();
  return failures;
}
CPP
"$writer" "$out"

"$python" - "$out" <<'PY'
import sys, os, warnings, logging
warnings.simplefilter("ignore")
logging.disable(logging.WARNING)
from psd_tools import PSDImage
folder = sys.argv[1]
failed = 0
for name in ["rgb.psd", "rgba.psd", "gray16.psd", "gray8.psd", "two-layers.psd", "masked.psd", "assembled.psd"]:
    path = os.path.join(folder, name)
    try:
        psd = PSDImage.open(path)
        header = psd._record.header
        layers = ", ".join(f"{layer.name!r} {layer.blend_mode.name.lower()}" for layer in psd)
        print(f"{name:15} {psd.width}x{psd.height} mode {header.color_mode.name} depth {header.depth} "
              f"channels {header.channels} layers [{layers}]")
    except Exception as error:
        failed += 1
        print(f"{name:15} FAILED: {type(error).__name__}: {error}")
sys.exit(1 if failed else 0)
PY
