// Fuzz target: sequences of file-layer operations (system/Files.h) on three
// file names and up to six open handles, checked against a model of the
// files and handles. The bytes decode to operations (see Step): opens and
// creations in every path form, reads, writes and their reversed forms,
// seeks, sizes, truncation, closes, deletion, replacement, availability and
// calls with handles that are not open. Every result, position, size, the
// open count, the incomplete-save flag, which pool record an open takes,
// and at the end the files' bytes must be what the model says. Files are
// shared between handles by identity, so a handle keeps a deleted or
// replaced file, and a file cut by one handle is cut for all.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "system/Files.h"
#include "system/Internal.h"

namespace {

constexpr int kNames = 3;
constexpr int kMaxHandles = 6;
// A seek of a write handle extends its file; the model keeps files small.
constexpr std::int64_t kMaxModelSize = 1 << 16;

using Node = std::shared_ptr<std::string>;

struct Handle {
  void* handle;
  Node node;
  std::int64_t position;
  bool write;
};

struct Model {
  Node names[kNames];
  std::vector<Handle> handles;
  unsigned char incomplete = 0;
};

std::string Folder() { return Fuzz::ScratchPath("files/"); }
std::string NamePath(int name) { return Folder() + "f" + std::to_string(name); }

// One of the path forms the layer takes: up to the two prefixes it removes
// ("!" and the character after it, "file:").
std::string PathForm(Fuzz::ByteSource& in, int name) {
  static const char* const prefixes[] = {"", "file:", "!x", "file:file:", "!xfile:", "file:!y", "!!"};
  return prefixes[in.Range(0, 6)] + NamePath(name);
}

std::string ReadDisk(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool OnDisk(int name) {
  std::ifstream file(NamePath(name), std::ios::binary);
  return file.good();
}

// The record a successful open takes: the lowest one the model has free.
void* LowestFree(const Model& model) {
  for (int i = 0; i < kFileSpecCount; ++i) {
    bool used = false;
    for (const Handle& h : model.handles) used = used || h.handle == &_fileSpec[i];
    if (!used) return &_fileSpec[i];
  }
  return nullptr;
}

void CheckState(const Model& model, const char* after) {
  const std::string what = std::string("after ") + after;
  FUZZ_CHECK(_openFilesCount == static_cast<std::int32_t>(model.handles.size()), what + ": open count");
  FUZZ_CHECK(gIncompleteSaveCount == model.incomplete, what + ": incomplete-save flag");
  for (const Handle& h : model.handles) {
    FUZZ_CHECK(Sys_FileGetPos(h.handle) == h.position, what + ": position " + std::to_string(h.position));
    FUZZ_CHECK(Sys_FileGetSize(h.handle) == static_cast<int>(h.node->size()),
               what + ": size " + std::to_string(h.node->size()));
  }
}

// Writes bytes at the handle's position as the platform does: a gap up to
// it is zeros.
void ModelWrite(Handle& h, std::string_view bytes) {
  std::string& file = *h.node;
  const auto at = static_cast<std::size_t>(h.position);
  if (file.size() < at + bytes.size()) file.resize(at + bytes.size(), '\0');
  file.replace(at, bytes.size(), bytes.data(), bytes.size());
  h.position += static_cast<std::int64_t>(bytes.size());
}

void Open(Fuzz::ByteSource& in, Model& model, bool orCreate) {
  const int name = in.Range(0, kNames - 1);
  const bool write = in.Bool();
  if (model.handles.size() >= kMaxHandles) return;
  const std::string path = PathForm(in, name);
  void* expectedRecord = LowestFree(model);
  const bool creates = orCreate && write && !model.names[name];
  void* h = orCreate ? Sys_FileOpenOrCreate(path.c_str(), write, 0) : Sys_FileOpen(path.c_str(), write);
  model.incomplete = 0;
  if (creates) model.names[name] = std::make_shared<std::string>();
  if (!model.names[name]) {
    FUZZ_CHECK(h == nullptr, "open of a missing file: " + path);
    return;
  }
  FUZZ_CHECK(h != nullptr, "open of a file: " + path);
  FUZZ_CHECK(h == expectedRecord, "an open takes the lowest free record");
  FUZZ_CHECK(static_cast<FileSpec*>(h)->canWrite == write, "open: write permission");
  model.handles.push_back(Handle{h, model.names[name], 0, write});
}

void Read(Handle& h, Fuzz::ByteSource& in, bool reverse) {
  const int count = in.Range(-2, 70);
  std::vector<char> buffer(72, '\x5A');
  const int got = reverse ? Sys_FileReadReverse(h.handle, buffer.data(), count)
                          : Sys_FileRead(h.handle, buffer.data(), count);
  const std::int64_t left = std::max<std::int64_t>(0, static_cast<std::int64_t>(h.node->size()) - h.position);
  const int expected = count <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(count, left));
  FUZZ_CHECK(got == expected, "read count " + std::to_string(got) + " for " + std::to_string(expected));
  std::string want = expected ? h.node->substr(static_cast<std::size_t>(h.position), expected) : std::string();
  if (reverse) want.assign(want.rbegin(), want.rend());
  FUZZ_CHECK(std::string(buffer.data(), static_cast<std::size_t>(got)) == want, "read bytes");
  for (std::size_t i = static_cast<std::size_t>(got); i < buffer.size(); ++i)
    FUZZ_CHECK(buffer[i] == '\x5A', "a read writes only the bytes it read");
  h.position += got;
}

void Write(Handle& h, Fuzz::ByteSource& in, Model& model, bool reverse) {
  const int count = in.Range(-1, 40);
  std::string bytes(in.Take(count > 0 ? static_cast<std::size_t>(count) : 0));
  bytes.resize(count > 0 ? static_cast<std::size_t>(count) : 0, 'w');
  const std::string before = bytes;
  const int wrote = reverse ? Sys_FileWriteReverse(h.handle, bytes.data(), count)
                            : Sys_FileWrite(h.handle, bytes.data(), count);
  FUZZ_CHECK(bytes == before, "a write leaves the caller's bytes alone");
  if (count <= 0) {
    FUZZ_CHECK(wrote == 0, "a write of nothing");
    return;
  }
  if (!h.write) {
    FUZZ_CHECK(wrote == 0, "a write on a read handle");
    model.incomplete = 1;
    return;
  }
  FUZZ_CHECK(wrote == count, "write count");
  ModelWrite(h, reverse ? std::string(bytes.rbegin(), bytes.rend()) : bytes);
}

void Seek(Handle& h, Fuzz::ByteSource& in) {
  const bool relative = in.Bool();
  static const std::int32_t extremes[] = {INT32_MIN, INT32_MAX, -1, 1 << 30, -(1 << 30), INT32_MAX - 1};
  const int kind = in.Range(0, 3);
  const std::int32_t offset = kind == 0 ? extremes[in.Range(0, 5)] : in.Range(-80, 120);
  const std::int64_t target = relative ? h.position + offset : offset;
  const std::int64_t size = static_cast<std::int64_t>(h.node->size());
  const bool inRange = target >= 0 && target <= INT32_MAX;
  if (inRange && h.write && target > size && target > kMaxModelSize) return;
  const int got = Sys_FileSeek(h.handle, offset, relative);
  int expected = -1;
  if (inRange && target == h.position && (target <= size || h.write)) {
    // A seek in place changes nothing (beyond the end only a write handle
    // may stand).
    expected = static_cast<int>(target);
  } else if (inRange && (target <= size || h.write)) {
    expected = static_cast<int>(target);
    if (target > size) h.node->resize(static_cast<std::size_t>(target), '\0');
    h.position = target;
  }
  FUZZ_CHECK(got == expected, "seek by " + std::to_string(offset) + (relative ? " from " : " to, at ") +
                                  std::to_string(h.position) + ", size " + std::to_string(size) + ": " +
                                  std::to_string(got));
}

void SetEnd(Handle& h) {
  const bool done = Sys_SetEndOfFile(h.handle);
  FUZZ_CHECK(done == h.write, "set end of file");
  if (h.write) h.node->resize(static_cast<std::size_t>(h.position), '\0');
}

void Close(std::size_t index, Fuzz::ByteSource& in, Model& model) {
  Handle h = model.handles[index];
  const bool truncate = in.Bool();
  Sys_FileClose(h.handle, truncate);
  if (truncate && h.write) h.node->resize(static_cast<std::size_t>(h.position), '\0');
  model.handles.erase(model.handles.begin() + static_cast<std::ptrdiff_t>(index));
  FUZZ_CHECK(!static_cast<FileSpec*>(h.handle)->inUse, "a closed record is free");
}

// Calls with something that is not an open handle: each fails and changes
// nothing.
void NotAHandle(Fuzz::ByteSource& in, Model& model) {
  int local = 0;
  void* candidates[] = {nullptr, reinterpret_cast<char*>(&_fileSpec[0]) + 1, &_fileSpec[kFileSpecCount - 1] + 1,
                        &local, LowestFree(model)};
  void* h = candidates[in.Range(0, 4)];
  char buffer[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  FUZZ_CHECK(Sys_FileRead(h, buffer, 8) == 0 && Sys_FileReadReverse(h, buffer, 8) == 0, "read without a handle");
  FUZZ_CHECK(Sys_FileWrite(h, buffer, 8) == 0 && Sys_FileWriteReverse(h, buffer, 8) == 0, "write without a handle");
  FUZZ_CHECK(Sys_FileSeek(h, 0, false) == -1 && Sys_FileGetPos(h) == -1 && Sys_FileGetSize(h) == 0,
             "seek, position and size without a handle");
  FUZZ_CHECK(!Sys_SetEndOfFile(h), "end of file without a handle");
  Sys_FileClose(h, in.Bool());
  FUZZ_CHECK(std::memcmp(buffer, "abcdefgh", 8) == 0, "nothing read without a handle");
}

void Step(Fuzz::ByteSource& in, Model& model) {
  const int op = in.Range(0, 15);
  const char* names[] = {"open",         "open or create", "read",   "reversed read", "write",  "reversed write",
                         "seek",         "position",       "size",   "end of file",   "close",  "delete",
                         "replace",      "available",      "no handle", "open"};
  // Operations on a handle pick one of the open ones.
  Handle* h = nullptr;
  std::size_t index = 0;
  if (op >= 2 && op <= 10) {
    if (model.handles.empty()) return;
    index = static_cast<std::size_t>(in.Range(0, static_cast<int>(model.handles.size()) - 1));
    h = &model.handles[index];
  }
  switch (op) {
    case 0:
    case 15:
      Open(in, model, false);
      break;
    case 1:
      Open(in, model, true);
      break;
    case 2:
      Read(*h, in, false);
      break;
    case 3:
      Read(*h, in, true);
      break;
    case 4:
      Write(*h, in, model, false);
      break;
    case 5:
      Write(*h, in, model, true);
      break;
    case 6:
      Seek(*h, in);
      break;
    case 7:
      FUZZ_CHECK(Sys_FileGetPos(h->handle) == h->position, "position");
      break;
    case 8:
      FUZZ_CHECK(Sys_FileGetSize(h->handle) == static_cast<int>(h->node->size()), "size");
      break;
    case 9:
      SetEnd(*h);
      break;
    case 10:
      Close(index, in, model);
      break;
    case 11: {
      const int name = in.Range(0, kNames - 1);
      FUZZ_CHECK(Sys_FileDelete(PathForm(in, name).c_str()) == 0, "delete");
      model.names[name].reset();
      break;
    }
    case 12: {
      const int from = in.Range(0, kNames - 1);
      const int to = in.Range(0, kNames - 1);
      const std::string source = PathForm(in, from);
      const std::string target = PathForm(in, to);
      const bool done = Sys_FileReplace(source.c_str(), target.c_str());
      FUZZ_CHECK(done == static_cast<bool>(model.names[from]), "replace");
      if (done && from != to) {
        model.names[to] = model.names[from];
        model.names[from].reset();
      }
      break;
    }
    case 13: {
      const int name = in.Range(0, kNames - 1);
      const bool write = in.Bool();
      std::string path = PathForm(in, name);
      if (model.handles.size() >= kMaxHandles) break;
      FUZZ_CHECK(Sys_FileAvialable(&path[0], write) == static_cast<bool>(model.names[name]), "available");
      model.incomplete = 0;
      break;
    }
    case 14:
      NotAHandle(in, model);
      break;
  }
  CheckState(model, names[op]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fuzz::ByteSource in(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string folder = Folder();
  std::filesystem::create_directories(folder);
  for (int i = 0; i < kNames; ++i) Fuzz::RemoveFile(NamePath(i));
  FUZZ_CHECK(_openFilesCount == 0, "no handle open at the start");
  gIncompleteSaveCount = 0;

  Model model;
  // The first byte says which names start as files, the next their sizes.
  const std::uint8_t present = in.U8();
  for (int i = 0; i < kNames; ++i) {
    if (!(present >> i & 1)) continue;
    std::string bytes(static_cast<std::size_t>(in.Range(0, 40)), '\0');
    for (char& c : bytes) c = static_cast<char>('a' + i);
    Fuzz::WriteFile(NamePath(i), bytes);
    model.names[i] = std::make_shared<std::string>(bytes);
  }
  for (int steps = 0; steps < 200 && !in.empty(); ++steps) Step(in, model);

  while (!model.handles.empty()) {
    Sys_FileClose(model.handles.back().handle, false);
    model.handles.pop_back();
  }
  FUZZ_CHECK(_openFilesCount == 0, "every handle closed");
  for (int i = 0; i < kNames; ++i) {
    FUZZ_CHECK(OnDisk(i) == static_cast<bool>(model.names[i]), "file " + std::to_string(i) + " there");
    if (model.names[i]) FUZZ_CHECK(ReadDisk(NamePath(i)) == *model.names[i], "file " + std::to_string(i) + " bytes");
  }
  return 0;
}
