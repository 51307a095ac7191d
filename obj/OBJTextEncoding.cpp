/*
 * Turns the bytes of a text into 8-bit text by its leading mark. EightBitText finds the form and
 * skips the mark; 8-bit text is returned in place, while UTF-16 goes through a decoder that pairs
 * bytes into units and units into characters. The decoder keeps unfinished input between Decode
 * calls, so Finish must follow the last one.
 */
#include "obj/OBJTextEncoding.h"

namespace WavefrontOBJ {
namespace TextEncoding {
namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

// The length follows from the value: U+20AC is below 0x10000 and gives the three bytes E2 82 AC.
// Unit passes no surrogates, and a pair reaches at most 0x10FFFF, so four bytes suffice.
void AppendUtf8(std::uint32_t c, std::string& out) {
  char bytes[4];
  std::size_t n;
  if (c < 0x80) {
    bytes[0] = static_cast<char>(c);
    n = 1;
  } else if (c < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    n = 2;
  } else if (c < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    n = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (c >> 18));
    bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
    n = 4;
  }
  out.append(bytes, n);
}

}  // namespace

Form FormOf(const char* data, std::size_t size) {
  const auto byte = [data](std::size_t i) { return static_cast<unsigned char>(data[i]); };
  // Each size test comes before the bytes it guards, so a shorter or empty text is kPlain.
  if (size >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) return Form::kUtf8Mark;
  if (size >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) return Form::kUtf16LittleEndian;
  if (size >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) return Form::kUtf16BigEndian;
  return Form::kPlain;
}

std::size_t MarkSize(Form form) {
  switch (form) {
    case Form::kUtf8Mark:
      return 3;
    case Form::kUtf16LittleEndian:
    case Form::kUtf16BigEndian:
      return 2;
    case Form::kPlain:
      break;
  }
  return 0;
}

void Utf16Decoder::Decode(const char* bytes, std::size_t size, std::string& out) {
  // Mostly ASCII: about one byte out per two in.
  out.reserve(out.size() + size / 2 + 4);
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (!_haveByte) {
      _byte = b;
      _haveByte = true;
      continue;
    }
    _haveByte = false;
    Unit(_bigEndian ? (std::uint32_t(_byte) << 8 | b) : (std::uint32_t(b) << 8 | _byte), out);
  }
}

void Utf16Decoder::Unit(std::uint32_t unit, std::string& out) {
  const bool high = unit >= 0xD800 && unit <= 0xDBFF;
  const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
  if (_high) {
    const std::uint32_t first = _high;
    _high = 0;
    if (low) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      AppendUtf8(0x10000 + ((first - 0xD800) << 10) + (unit - 0xDC00), out);
      return;
    }
    // Only the waiting surrogate is replaced; the current unit is still handled below, so D83D
    // 0041 gives U+FFFD and then "A".
    AppendUtf8(kReplacement, out);
  }
  if (high) {
    _high = unit;
  } else {
    AppendUtf8(low ? kReplacement : unit, out);
  }
}

void Utf16Decoder::Finish(std::string& out) {
  // A waiting surrogate and an odd byte together give one U+FFFD.
  if (_high || _haveByte) AppendUtf8(kReplacement, out);
  _high = 0;
  _haveByte = false;
}

std::string_view EightBitText(const char* data, std::size_t size, std::string& storage) {
  const Form form = FormOf(data, size);
  const std::size_t mark = MarkSize(form);
  // This view points into data and leaves storage untouched; the UTF-16 view below points into
  // storage, which must outlive it unchanged.
  if (form == Form::kPlain || form == Form::kUtf8Mark) return std::string_view(data + mark, size - mark);
  Utf16Decoder decoder(form == Form::kUtf16BigEndian);
  storage.clear();
  decoder.Decode(data + mark, size - mark, storage);
  decoder.Finish(storage);
  return storage;
}

}  // namespace TextEncoding
}  // namespace WavefrontOBJ
