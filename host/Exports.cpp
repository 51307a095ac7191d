/*
 * Lists the plainly named functions an ELF library exports by reading the file's bytes, and ranks
 * names by their nearness to a given one. ExportedFunctions walks the section headers through
 * Fields, whose bounds check turns a cut file into a false return, with field positions taken from
 * one of two Layouts. ListText sets such a list against kHostFunctions. NameDistance and
 * ClosestNames share one edit distance.
 */
#include "host/Exports.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <tuple>

namespace HostExports {

// The size is written out: too many names would not compile, but too few would leave null entries,
// which the string comparisons below cannot take.
const char* const kHostFunctions[17] = {
    "Version",          "LoadOBJFile",           "FreeOBJModel",   "GetOBJInfo",
    "GetOBJGroupInfo",  "GetOBJSmoothGroupInfo", "SetMesh3DInfo",  "GetMesh3DInfo",
    "SetMesh3DFromOBJGroup", "SetMesh3DFromOBJSmoothGroup", "ExportOBJGroup", "ExportOBJSmoothGroup",
    "ReplaceOBJVertices", "OpenFolder",          "GetFile",        "CloseFolder",
    "FileDelete",
};

namespace {

// Little-endian fields of a byte span, each read only when it lies inside.
class Fields {
 public:
  explicit Fields(std::string_view bytes) : bytes_(bytes) {}
  bool Get(std::uint64_t offset, int width, std::uint64_t& value) const {
    // The offset is tested first so that the subtraction cannot wrap. In 100 bytes, a width of 4
    // at offset 98 is refused, as only 2 are left.
    if (offset > bytes_.size() || std::uint64_t(width) > bytes_.size() - offset) return false;
    value = 0;
    // Starts at the highest byte, so the bytes 34 12 give 0x12 and then 0x1234. The cast keeps
    // bytes from 0x80 up from being sign-extended.
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes_[offset + i]);
    return true;
  }
  std::size_t size() const { return bytes_.size(); }
  std::string_view bytes() const { return bytes_; }

 private:
  std::string_view bytes_;
};

// Where the fields of the two ELF classes lie.
struct Layout {
  // Only this width differs between the classes; the other fields are read with the same fixed
  // widths in both.
  int word;                                      // bytes of an address or offset
  std::uint64_t sectionTable, entrySize, count;  // in the file header
  std::uint64_t sectionBytes;                    // of a section header
  std::uint64_t type, offset, size, link;        // in a section header
  std::uint64_t symbolBytes;                     // of a symbol
  std::uint64_t name, info, other, index;        // in a symbol
};
constexpr Layout kElf32 = {4, 0x20, 0x2E, 0x30, 40, 4, 16, 20, 24, 16, 0, 12, 13, 14};
constexpr Layout kElf64 = {8, 0x28, 0x3A, 0x3C, 64, 4, 24, 32, 40, 24, 0, 4, 5, 6};

constexpr std::uint64_t kDynamicSymbols = 11;  // SHT_DYNSYM
constexpr unsigned kFunction = 2, kIndirectFunction = 10;
constexpr unsigned kGlobal = 1, kWeak = 2, kUnique = 10;
constexpr unsigned kDefault = 0, kProtected = 3;

bool IsPlainName(std::string_view name) {
  // The prefix _Z opens a mangled C++ name, which is not plain.
  if (name.empty() || name.substr(0, 2) == "_Z" || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::size_t Distance(std::string_view a, std::string_view b, bool withCase) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const bool same = withCase ? a[i - 1] == b[j - 1] : Lower(a[i - 1]) == Lower(b[j - 1]);
      // Here row[j] still belongs to the previous letter of a, row[j - 1] is already updated, and
      // diagonal keeps what row[j - 1] held before. "mesk" against "mask" ends at 1.
      const std::size_t next = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = row[j];
      row[j] = next;
    }
  }
  return row[b.size()];
}

bool IsHostFunction(const std::string& name) {
  return std::find(std::begin(kHostFunctions), std::end(kHostFunctions), name) != std::end(kHostFunctions);
}

}  // namespace

// names is filled during the walk, so it counts only after a true return. A library without a
// dynamic symbol table also gives false.
bool ExportedFunctions(std::string_view bytes, std::vector<std::string>& names) {
  names.clear();
  const Fields file(bytes);
  // The length test comes before the reads of bytes 4 and 5. The literal is split because "\x7fE"
  // would take the E as another hex digit.
  if (bytes.size() < 16 || bytes.substr(0, 4) != "\x7f" "ELF" || bytes[5] != 1) return false;
  const Layout& l = bytes[4] == 2 ? kElf64 : kElf32;
  if (bytes[4] != 1 && bytes[4] != 2) return false;

  std::uint64_t table = 0, entrySize = 0, count = 0;
  if (!file.Get(l.sectionTable, l.word, table) || !file.Get(l.entrySize, 2, entrySize) ||
      !file.Get(l.count, 2, count) || entrySize < l.sectionBytes)
    return false;
  // The whole section table lies in the file, not only the fields read.
  if (table > file.size() || count * entrySize > file.size() - table) return false;
  const auto section = [&](std::uint64_t i, std::uint64_t field, int width, std::uint64_t& value) {
    return file.Get(table + i * entrySize + field, width, value);
  };
  bool found = false;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t type = 0;
    if (!section(i, l.type, 4, type)) return false;
    if (type != kDynamicSymbols) continue;
    std::uint64_t offset = 0, size = 0, link = 0, stringsOffset = 0, stringsSize = 0;
    if (!section(i, l.offset, l.word, offset) || !section(i, l.size, l.word, size) || !section(i, l.link, 4, link) ||
        link >= count || !section(link, l.offset, l.word, stringsOffset) ||
        !section(link, l.size, l.word, stringsSize))
      return false;
    // After these tests offset + size cannot wrap, and the substr below cannot throw.
    if (offset > file.size() || size > file.size() - offset || stringsOffset > file.size() ||
        stringsSize > file.size() - stringsOffset)
      return false;
    // A string table ends with a NUL; one that does not was cut or is not
    // one, and its last name would run to the end of the bytes.
    const std::string_view strings = bytes.substr(stringsOffset, stringsSize);
    if (strings.empty() || strings.back() != '\0') return false;
    found = true;
    // Takes whole symbols only: a size of 50 with 24-byte symbols gives two, and the last 2 bytes
    // are ignored.
    for (std::uint64_t s = offset; s + l.symbolBytes <= offset + size; s += l.symbolBytes) {
      std::uint64_t name = 0, info = 0, other = 0, index = 0;
      if (!file.Get(s + l.name, 4, name) || !file.Get(s + l.info, 1, info) || !file.Get(s + l.other, 1, other) ||
          !file.Get(s + l.index, 2, index))
        return false;
      // The type is in the low four bits and the binding in the high four: 0x12 is a global (1)
      // function (2).
      const unsigned kind = info & 0xF, binding = info >> 4, visibility = other & 3;
      // Index 0 marks a symbol the library imports instead of defining. A name offset past the
      // strings skips that symbol without failing the file.
      if (index == 0 || (kind != kFunction && kind != kIndirectFunction) ||
          (binding != kGlobal && binding != kWeak && binding != kUnique) ||
          (visibility != kDefault && visibility != kProtected) || name >= strings.size())
        continue;
      const std::string_view rest = strings.substr(name);
      const std::string_view text = rest.substr(0, rest.find('\0'));
      if (IsPlainName(text)) names.emplace_back(text);
    }
  }
  // unique drops only neighbouring duplicates, so the sort has to come first.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return found;
}

std::string ListText(const std::string& library, const std::vector<std::string>& exported) {
  std::string out = library + " exports " + std::to_string(exported.size()) +
                    (exported.size() == 1 ? " function" : " functions") + " with plain names:\n";
  const auto line = [&](const std::string& name, const char* mark) {
    out += "  " + name;
    if (*mark) out += std::string(name.size() < 30 ? 30 - name.size() : 1, ' ') + mark;
    out += "\n";
  };
  for (const std::string& name : exported) line(name, IsHostFunction(name) ? "" : "(not one the host calls)");
  std::size_t missing = 0;
  for (const char* name : kHostFunctions) {
    if (std::find(exported.begin(), exported.end(), name) != exported.end()) continue;
    if (!missing++) out += "Missing, though the host calls them:\n";
    line(name, "(missing)");
  }
  const std::size_t all = std::size(kHostFunctions);
  out += missing ? std::to_string(all - missing) + " of the " + std::to_string(all) +
                       " functions the host calls are exported\n"
                 : "All " + std::to_string(all) + " functions the host calls are exported\n";
  return out;
}

std::size_t NameDistance(std::string_view a, std::string_view b) { return Distance(a, b, false); }

std::vector<std::string> ClosestNames(std::string_view name, const std::vector<std::string>& names) {
  // Longer names may differ more: 7 letters allow 2 edits, 12 allow 4.
  const std::size_t limit = std::max<std::size_t>(2, name.size() / 3);
  std::vector<std::tuple<std::size_t, std::size_t, std::string>> near;
  for (const std::string& candidate : names) {
    const std::size_t distance = Distance(name, candidate, false);
    if (distance <= limit) near.emplace_back(distance, Distance(name, candidate, true), candidate);
  }
  // Tuples sort by distance without case, then with case, then by name, so of two candidates that
  // differ only in case the one nearer in case comes first. Callers can take element 0 as the
  // best, once they know the list is not empty.
  std::sort(near.begin(), near.end());
  std::vector<std::string> closest;
  for (std::size_t i = 0; i < near.size() && i < 3; ++i) closest.push_back(std::get<2>(near[i]));
  return closest;
}

}  // namespace HostExports
