#include "system/platform/FileSave.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "system/platform/Descriptors.h"

namespace {

// What the temporary's name adds to the target's, before the process id and
// a count of this process's saves, so that two saves never share one.
constexpr char kTemporarySuffix[] = ".harlune-save-";
// The longest name a folder holds, and the most links followed in a row (as
// the kernel's own limit).
constexpr std::size_t kMaxName = 255;
constexpr int kMaxLinks = 40;
// Names tried for the temporary before the save gives up.
constexpr int kTemporaryAttempts = 100;

// call() again while it fails with EINTR.
template <typename Call>
auto Retried(Call call) -> decltype(call()) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// path split at its last '/' into its folder ("." without one) and the name
// after it; false when there is no name (an empty path, one ending in '/').
bool Split(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.rfind('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
  return !name.empty();
}

std::string TemporaryName(const std::string& name) {
  static std::atomic<unsigned> saves{0};
  char suffix[sizeof kTemporarySuffix + 24];
  std::snprintf(suffix, sizeof suffix, "%s%ld-%u", kTemporarySuffix, static_cast<long>(getpid()),
                saves.fetch_add(1, std::memory_order_relaxed));
  const std::string tail = suffix;
  return name.substr(0, kMaxName - tail.size()) + tail;
}

}  // namespace

Sys_FileSave::~Sys_FileSave() { Abandon(); }

bool Sys_FileSave::Open(const char* path) {
  if (!path || _folder >= 0) {
    errno = EINVAL;
    return false;
  }
  std::string folder;
  if (!Split(path, folder, _name)) {
    errno = ENOENT;
    return false;
  }
  _folder = Sys_OpenDescriptor(folder.c_str(), O_PATH | O_DIRECTORY);
  if (_folder < 0) return false;
  for (int links = 0;; ++links) {
    if (links > kMaxLinks) {
      errno = ELOOP;
      break;
    }
    // What the name leads to, through links (the kernel's own, such as
    // /dev/stdout, included).
    struct stat target;
    const bool exists = Retried([&] { return fstatat(_folder, _name.c_str(), &target, 0); }) == 0;
    if (!exists && errno != ENOENT) break;
    if (exists && !S_ISREG(target.st_mode)) {
      // Not a regular file: written directly, unless it became one meanwhile.
      _file = Retried([&] { return openat(_folder, _name.c_str(), O_WRONLY | O_CLOEXEC); });
      if (_file < 0) break;
      if (fstat(_file, &target) != 0 || !S_ISREG(target.st_mode)) return true;
      Sys_CloseDescriptor(_file);
      _file = -1;
      continue;
    }
    // A regular file or none yet: the temporary goes beside the file itself.
    struct stat entry;
    if (Retried([&] { return fstatat(_folder, _name.c_str(), &entry, AT_SYMLINK_NOFOLLOW); }) == 0 &&
        S_ISLNK(entry.st_mode)) {
      if (!FollowLink()) break;
      continue;
    }
    if (exists && Retried([&] { return faccessat(_folder, _name.c_str(), W_OK, AT_EACCESS); }) != 0) break;
    if (MakeTemporary(exists ? &target : nullptr)) return true;
    break;
  }
  const int error = errno;
  CloseAll();
  errno = error;
  return false;
}

// The link _name in _folder replaced by what it leads to: its text is taken
// against _folder, as the kernel takes it.
bool Sys_FileSave::FollowLink() {
  std::string text(4096, '\0');
  const ssize_t length = Retried([&] { return readlinkat(_folder, _name.c_str(), &text[0], text.size()); });
  if (length <= 0 || static_cast<std::size_t>(length) >= text.size()) {
    if (length >= 0) errno = ENAMETOOLONG;
    return false;
  }
  text.resize(static_cast<std::size_t>(length));
  std::string folder;
  if (!Split(text, folder, _name)) {
    errno = EISDIR;
    return false;
  }
  const int next = Retried([&] { return openat(_folder, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
  if (next < 0) return false;
  Sys_CloseDescriptor(_folder);
  _folder = next;
  return true;
}

bool Sys_FileSave::MakeTemporary(const struct stat* old) {
  // A new file gets what creating the target would give it (0666 less the
  // umask); a replacement is private until it has the old file's mode.
  const mode_t mode = old ? 0600 : 0666;
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    std::string name = TemporaryName(_name);
    _file = Retried([&] {
      return openat(_folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    });
    if (_file >= 0) {
      _temporary = std::move(name);
      break;
    }
    if (errno != EEXIST) return false;
  }
  if (_file < 0) return false;
  if (old) {
    // Where the file system keeps no owners or modes (or this process may
    // not give the file away), the temporary has what the old file would
    // have had anyway, or what this process may give: not a failure.
    if (old->st_uid != geteuid() || old->st_gid != getegid()) {
      Retried([&] { return fchown(_file, old->st_uid, old->st_gid); });
    }
    Retried([&] { return fchmod(_file, old->st_mode & 07777); });
  }
  return true;
}

bool Sys_FileSave::Commit() {
  if (_file < 0) return false;
  const bool closed = Sys_CloseDescriptor(_file);
  _file = -1;
  bool done = closed;
  if (!_temporary.empty()) {
    done = done && Retried([&] { return renameat(_folder, _temporary.c_str(), _folder, _name.c_str()); }) == 0;
    if (done) _temporary.clear();
  }
  const int error = errno;
  CloseAll();
  errno = error;
  return done;
}

void Sys_FileSave::Abandon() { CloseAll(); }

void Sys_FileSave::CloseAll() {
  if (_file >= 0) Sys_CloseDescriptor(_file);
  if (!_temporary.empty()) Retried([&] { return unlinkat(_folder, _temporary.c_str(), 0); });
  if (_folder >= 0) Sys_CloseDescriptor(_folder);
  _file = _folder = -1;
  _temporary.clear();
  _name.clear();
}
