#pragma once
// The byte forms an OBJ or MTL text arrives in, told by its byte-order mark:
// plain 8-bit text, 8-bit text after a UTF-8 mark (EF BB BF, which Windows
// tools like to write), or UTF-16 after a little-endian (FF FE) or
// big-endian (FE FF) mark. The readers see 8-bit text only: the UTF-8 mark
// is dropped and UTF-16 is converted to UTF-8, so that a file loads as the
// same file saved as UTF-8 would.
//
// Conversion of UTF-16: a surrogate pair becomes one 4-byte character; a
// surrogate without its partner, and a last odd byte, become U+FFFD. A
// U+0000 becomes a NUL byte, which the OBJ reader refuses as it refuses one
// in 8-bit text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace WavefrontOBJ {
namespace TextEncoding {

enum class Form { kPlain, kUtf8Mark, kUtf16LittleEndian, kUtf16BigEndian };

// The longest mark: FormOf needs this many leading bytes when the text has them.
constexpr std::size_t kLongestMark = 3;

// The form of a text whose first size bytes (up to kLongestMark) are at data.
Form FormOf(const char* data, std::size_t size);
// Bytes of the form's mark: 0, 3 or 2.
std::size_t MarkSize(Form form);

// UTF-16 code units to UTF-8, fed piece by piece: a code unit or surrogate
// pair split between pieces is completed by the next one.
class Utf16Decoder {
 public:
  explicit Utf16Decoder(bool bigEndian) : _bigEndian(bigEndian) {}
  // Appends the UTF-8 of bytes to out (std::bad_alloc when it cannot).
  void Decode(const char* bytes, std::size_t size, std::string& out);
  // The end of the text: a byte or high surrogate still waiting becomes U+FFFD.
  void Finish(std::string& out);

 private:
  void Unit(std::uint32_t unit, std::string& out);

  const bool _bigEndian;
  bool _haveByte = false;  // one byte of a code unit waits in _byte
  unsigned char _byte = 0;
  std::uint32_t _high = 0;  // a high surrogate waiting for its low half, or 0
};

// The 8-bit text of [data, data + size): the bytes themselves after a UTF-8
// mark or without a mark, or UTF-16 converted into storage. Throws
// std::bad_alloc when storage cannot be had.
std::string_view EightBitText(const char* data, std::size_t size, std::string& storage);

}  // namespace TextEncoding
}  // namespace WavefrontOBJ
