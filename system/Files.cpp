#include "system/Files.h"

#include <cstdio>
#include <cstring>

#include "system/Internal.h"
#include "system/Memory.h"
#include "system/platform/FileManager.h"
#include "system/Strings.h"

using namespace Platform;

FileSpec _fileSpec[kFileSpecCount];
std::int32_t _openFilesCount = 0;
unsigned char gIncompleteSaveCount = 0;

namespace {

// Bytes reversed per write: the caller's buffer is never reversed in place.
constexpr int kReverseChunk = 256;
// Longest file name the platform's folders hold.
constexpr int kMaxName = 255;

char const* StripPrefix(char const* path) {
  if (path[0] == '!') return path[1] ? path + 2 : path + 1;
  if (char const* rest = STR_Compare("file:", path, false, false)) return rest;
  return path;
}

// The path Sys_FileOpen finally hands to the platform.
char const* OpenedPath(char const* path) { return StripPrefix(StripPrefix(path)); }

// The open pool record that handle points to, or null.
FileSpec* OpenRecord(void* handle) {
  const auto at = reinterpret_cast<std::uintptr_t>(handle);
  const auto base = reinterpret_cast<std::uintptr_t>(&_fileSpec[0]);
  if (at < base) return nullptr;
  const std::uintptr_t offset = at - base;
  if (offset >= sizeof _fileSpec || offset % sizeof(FileSpec) != 0) return nullptr;
  FileSpec* spec = &_fileSpec[offset / sizeof(FileSpec)];
  return spec->inUse ? spec : nullptr;
}

// MakeFileSpec that also tells why it failed.
FileSpec* Describe(char const* path, bool mustExist, FileSpec* spec, OSErr* err) {
  *err = paramErr;
  if (!path) return nullptr;
  if (!spec) {
    for (FileSpec& record : _fileSpec) {
      if (!record.inUse) {
        spec = &record;
        break;
      }
    }
    if (!spec) {
      *err = tmfoErr;
      return nullptr;
    }
  } else if (spec->inUse) {
    return nullptr;
  }
  spec->specValid = false;
  *err = FSPathMakeRef(StripPrefix(path), &spec->ref);
  if (*err == noErr || (*err == fnfErr && !mustExist)) return spec;
  return nullptr;
}

// Creates the empty file that Sys_FileOpen(path) then opens: the folder is
// everything before the last "/" of the opened path, the name what follows.
bool CreateEmptyFile(char const* opened) {
  char const* slash = std::strrchr(opened, '/');
  char const* name = slash ? slash + 1 : opened;
  const std::size_t nameLength = std::strlen(name);
  if (nameLength == 0 || nameLength > kMaxName) return false;
  UniChar units[kMaxName];
  for (std::size_t i = 0; i < nameLength; ++i) units[i] = static_cast<unsigned char>(name[i]);

  FSRef folderRef;
  OSErr err;
  if (!slash) {
    err = FSPathMakeRef(".", &folderRef);
  } else if (slash == opened) {
    err = FSPathMakeRef("/", &folderRef);
  } else {
    const int folderLength = static_cast<int>(slash - opened);
    auto* folder = static_cast<char*>(MY_MEM_MALLOC(folderLength + 1, const_cast<char*>("FileCreateFolder")));
    if (!folder) return false;
    std::memcpy(folder, opened, static_cast<std::size_t>(folderLength));
    folder[folderLength] = 0;
    err = FSPathMakeRef(folder, &folderRef);
    MY_MEM_FREE(folder);
  }
  if (err != noErr) return false;
  return FSCreateFileUnicode(&folderRef, nameLength, units) == noErr;
}

}  // namespace

FSSpec* FileSpec::GetFSSpec() {
  if (!specValid) {
    FSGetCatalogInfo(&ref, &spec);
    specValid = true;
  }
  return &spec;
}

FileSpec* MakeFileSpec(char const* path, bool mustExist, FileSpec* spec, bool) {
  OSErr err;
  return Describe(path, mustExist, spec, &err);
}

void* Sys_FileOpen(char const* path, bool write) {
  gIncompleteSaveCount = 0;
  if (!path) return nullptr;
  FileSpec* spec = MakeFileSpec(StripPrefix(path), true, nullptr, true);
  if (!spec) return nullptr;
  std::int16_t fork = 0;
  if (FSOpenFork(&spec->ref, write ? fsRdWrPerm : fsRdPerm, &fork) != noErr) return nullptr;
  spec->forkRef = fork;
  spec->canWrite = write;
  spec->inUse = true;
  ++_openFilesCount;
  return spec;
}

void* Sys_FileOpenOrCreate(char const* path, bool write, unsigned long /*typeCode*/) {
  gIncompleteSaveCount = 0;
  if (void* file = Sys_FileOpen(path, write)) return file;
  if (!write || !path) return nullptr;
  // A record must be free and the path describable before anything is made.
  if (!MakeFileSpec(StripPrefix(path), false, nullptr, true)) return nullptr;
  char const* opened = OpenedPath(path);
  if (!CreateEmptyFile(opened)) return nullptr;
  if (void* file = Sys_FileOpen(path, write)) return file;
  FSRef made;
  if (FSPathMakeRef(opened, &made) == noErr) FSDeleteObject(&made);
  return nullptr;
}

int Sys_FileRead(void* handle, void* buffer, int count) {
  FileSpec* spec = OpenRecord(handle);
  if (!spec || count <= 0) return 0;
  std::int32_t moved = count;
  FSRead(spec->forkRef, &moved, buffer);
  return moved;
}

int Sys_FileReadAt(void* handle, void* buffer, int count, std::int64_t offset) {
  FileSpec* spec = OpenRecord(handle);
  if (!spec || count <= 0) return 0;
  std::int32_t moved = count;
  FSReadAt(spec->forkRef, offset, &moved, buffer);
  return moved;
}

int Sys_FileReadReverse(void* handle, void* buffer, int count) {
  const int n = Sys_FileRead(handle, buffer, count);
  auto* bytes = static_cast<unsigned char*>(buffer);
  for (int i = 0, j = n - 1; i < j; ++i, --j) {
    const unsigned char t = bytes[i];
    bytes[i] = bytes[j];
    bytes[j] = t;
  }
  return n;
}

int Sys_FileWrite(void* handle, void* buffer, int count) {
  FileSpec* spec = OpenRecord(handle);
  if (!spec || count <= 0) return 0;
  std::int32_t moved = count;
  FSWrite(spec->forkRef, &moved, buffer);
  if (moved < count) gIncompleteSaveCount = 1;
  return moved;
}

int Sys_FileWriteReverse(void* handle, void* buffer, int count) {
  FileSpec* spec = OpenRecord(handle);
  if (!spec || count <= 0) return 0;
  int written = 0;
  if (buffer) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    unsigned char chunk[kReverseChunk];
    while (written < count) {
      const int n = count - written < kReverseChunk ? count - written : kReverseChunk;
      // chunk[i] is the byte that ends up at file offset written + i.
      for (int i = 0; i < n; ++i) chunk[i] = bytes[count - 1 - written - i];
      std::int32_t moved = n;
      FSWrite(spec->forkRef, &moved, chunk);
      written += moved;
      if (moved < n) break;
    }
  }
  if (written < count) gIncompleteSaveCount = 1;
  return written;
}

int Sys_FileSeek(void* handle, int offset, bool relative) {
  FileSpec* spec = OpenRecord(handle);
  if (!spec) return -1;
  std::int32_t current = 0;
  if (GetFPos(spec->forkRef, &current) != noErr) return -1;
  const std::int64_t target = relative ? std::int64_t{current} + offset : std::int64_t{offset};
  if (target < 0 || target > INT32_MAX) return -1;
  const auto position = static_cast<std::int32_t>(target);
  std::int32_t end = 0;
  if (GetEOF(spec->forkRef, &end) != noErr) return -1;
  const bool extend = position > end;
  // A read handle never stands beyond the end, not even where it already is:
  // another handle may have cut the file below it.
  if (extend && !spec->canWrite) return -1;
  // A seek to where the handle is changes nothing.
  if (position == current) return position;
  if (extend && SetEOF(spec->forkRef, position) != noErr) return -1;
  if (SetFPos(spec->forkRef, position) != noErr) {
    if (extend) SetEOF(spec->forkRef, end);
    return -1;
  }
  return position;
}

int Sys_FileGetPos(void* handle) {
  FileSpec* spec = OpenRecord(handle);
  std::int32_t position = 0;
  if (!spec || GetFPos(spec->forkRef, &position) != noErr) return -1;
  return position;
}

int Sys_FileGetSize(void* handle) {
  FileSpec* spec = OpenRecord(handle);
  std::int32_t length = 0;
  if (!spec || GetEOF(spec->forkRef, &length) != noErr) return 0;
  return length;
}

bool Sys_SetEndOfFile(void* handle) {
  FileSpec* spec = OpenRecord(handle);
  if (!spec) return false;
  std::int32_t position = 0;
  const bool done = spec->canWrite && GetFPos(spec->forkRef, &position) == noErr &&
                    SetEOF(spec->forkRef, position) == noErr;
  if (!done && spec->canWrite) gIncompleteSaveCount = 1;
  return done;
}

void Sys_FileClose(void* handle, bool truncate) {
  FileSpec* spec = OpenRecord(handle);
  if (!spec) return;
  if (truncate) Sys_SetEndOfFile(spec);
  if (FSClose(spec->forkRef) != noErr && spec->canWrite) gIncompleteSaveCount = 1;
  spec->forkRef = 0;
  spec->inUse = false;
  spec->canWrite = false;
  --_openFilesCount;
}

bool Sys_FileAvialable(char* path, bool write) {
  void* file = Sys_FileOpen(path, write);
  if (!file) return false;
  Sys_FileClose(file, false);
  return true;
}

int Sys_FileDelete(char const* path) {
  if (!path) return -1;
  FileSpec own{};
  OSErr err;
  // A path that leads to nothing is still removed: a dangling link is there
  // even though nothing is found through it. Only the removal tells gone.
  if (!Describe(StripPrefix(path), false, &own, &err)) return -1;
  err = FSDeleteObject(&own.ref);
  return err == noErr || err == fnfErr ? 0 : -1;
}

bool Sys_FileReplace(char const* source, char const* target) {
  if (!source || !target) return false;
  char const* from = OpenedPath(source);
  char const* to = OpenedPath(target);
  FSRef sourceRef, targetRef;
  if (FSPathMakeRef(from, &sourceRef) != noErr) return false;
  const OSErr err = FSPathMakeRef(to, &targetRef);
  if (err == noErr) {
    // A file there must be one this process could have written in place.
    std::int16_t fork = 0;
    if (FSOpenFork(&targetRef, fsRdWrPerm, &fork) != noErr) return false;
    FSClose(fork);
  } else if (err != fnfErr) {
    return false;
  }
  return std::rename(from, to) == 0;
}

bool ExtructFileNameComponents(char const* path, char* out, bool wantFolder, bool wantName, bool wantExtension) {
  if (!out) return false;
  out[0] = 0;
  if (!path) return false;
  int n = 0;
  while (n < 256 && path[n]) ++n;
  if (n > 255) return false;

  // Extension: "." and up to three letters or digits, when the fourth
  // character from the end is "." and the last is no delimiter.
  char extension[5] = {0};
  int stemEnd = n - 1;
  if (n >= 4 && path[n - 4] == '.' && !STR_IsDelimiter(path[n - 1])) {
    int e = 0;
    extension[e++] = '.';
    for (int i = n - 3; i < n && STR_IsAlphaNumeic(path[i]); ++i) extension[e++] = path[i];
    stemEnd = n - 5;
  }

  // Only the host's volume form ("x:...") looks for the last delimiter; any
  // other path has its name start at 0.
  int nameStart = 0;
  if (n >= 2 && path[1] == ':' && stemEnd > 0) {
    nameStart = stemEnd;
    while (nameStart > 0 && !STR_IsDelimiter(path[nameStart])) --nameStart;
  }

  int folderEnd;  // one past the folder's last character
  int nameEnd;    // one past the name's last character
  if (stemEnd <= nameStart) {
    folderEnd = stemEnd + 1;
    nameStart = nameEnd = folderEnd;
  } else {
    if (STR_IsDelimiter(path[nameStart])) ++nameStart;
    folderEnd = nameStart;
    nameEnd = stemEnd + 1;
  }

  // Every part is a piece of the path, so out never needs more than n + 1
  // bytes.
  char* at = out;
  if (wantFolder) {
    std::memcpy(at, path, static_cast<std::size_t>(folderEnd));
    at += folderEnd;
  }
  if (wantName) {
    std::memcpy(at, path + nameStart, static_cast<std::size_t>(nameEnd - nameStart));
    at += nameEnd - nameStart;
  }
  if (wantExtension) {
    const std::size_t e = std::strlen(extension);
    std::memcpy(at, extension, e);
    at += e;
  }
  *at = 0;

  const int length = static_cast<int>(at - out);
  const int keep = length >= 2 && out[1] == ':' ? 2 : 0;
  for (int i = keep; i < length; ++i) {
    if (out[i] == '\\' || out[i] == ':') out[i] = '/';
  }
  return (!wantFolder || folderEnd > 0) && (!wantName || nameEnd > nameStart) && (!wantExtension || extension[0]);
}
