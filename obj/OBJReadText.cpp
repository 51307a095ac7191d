// The sentences of the OBJ and MTL readers: quoting a line and keeping the
// model's _message within its bound.
#include <cstdio>

#include "obj/OBJReadText.h"

namespace WavefrontOBJ {
namespace ReadText {

void AppendNoThrow(std::string& text, std::initializer_list<std::string_view> pieces) noexcept {
  try {
    std::string piece;
    for (std::string_view p : pieces) piece += p;
    text += piece;
  } catch (...) {
  }
}

std::size_t QuotedLength(const char* s, std::size_t n) {
  if (n <= OBJModel::kQuotedLineLimit) return n;
  // s[q] is the first byte left out; a continuation byte there means the
  // character it belongs to would be split, so that character goes too.
  std::size_t q = OBJModel::kQuotedLineLimit;
  for (int back = 0; back < 3 && q > 0 && (static_cast<unsigned char>(s[q]) & 0xC0) == 0x80; ++back) --q;
  return q;
}

std::string Quoted(const char* s, std::size_t n) {
  const std::size_t q = QuotedLength(s, n);
  std::string text(s, q);
  if (q < n) text += "...";
  return text;
}

bool Messages::Fits(std::initializer_list<std::string_view> pieces) const noexcept {
  if (_full) return false;
  std::size_t size = _text.size();
  for (std::string_view p : pieces) size += p.size();
  return size <= OBJModel::kMessageLimit;
}

void Messages::Note(std::initializer_list<std::string_view> pieces) noexcept {
  if (Fits(pieces)) {
    AppendNoThrow(_text, pieces);
    return;
  }
  _full = true;
  ++_notListed;
}

void Messages::Stop(std::initializer_list<std::string_view> pieces) noexcept {
  if (Fits(pieces)) {
    AppendNoThrow(_text, pieces);
    return;
  }
  _full = true;
  _stop.clear();
  AppendNoThrow(_stop, pieces);
}

void Messages::Stop(const char* what, std::uint32_t line, const std::string& path) noexcept {
  char number[16];
  std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(line));
  Stop({what, number, " in ", path, "\n"});
}

void Messages::Clear() noexcept {
  _text.clear();
  _full = false;
  _notListed = 0;
  _stop.clear();
}

void Messages::Finish() noexcept {
  if (_notListed) {
    char number[24];
    std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(_notListed));
    AppendNoThrow(_text, {"More problems not listed: ", number, "\n"});
    _notListed = 0;
  }
  AppendNoThrow(_text, {_stop});
  _stop.clear();
}

}  // namespace ReadText
}  // namespace WavefrontOBJ
