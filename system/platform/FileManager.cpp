/*
 * Implements a small classic file API over POSIX descriptors, handing callers numbered fork
 * references instead of descriptors. Opening finds a free table entry, checks the opened file and
 * stores its descriptor; reads, writes, positions, lengths and closing look that entry up again
 * and answer rfNumErr for a number that is not open. Path-based calls work from the path string
 * held in an FSRef and need no open fork. System failures are translated from errno into OSErr
 * codes, and exceptions from string work are caught, since the public functions are noexcept.
 */
#include "system/platform/FileManager.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "system/platform/Descriptors.h"

// The 64-bit file calls (64-bit offsets throughout the build, fstat64,
// lseek64, ftruncate64) are used even in the 32-bit build, so that a large
// file is seen with its real size and refused, not opened with a wrapped one.
// Every call that a signal can interrupt is retried on EINTR.

namespace Platform {
namespace {

// Largest length and position the 32-bit counts of this interface can carry. It is held in 64 bits
// so that comparisons with off64_t values do not wrap.
constexpr std::int64_t kLimit = INT32_MAX;
constexpr int kForkCount = 256;

// Fork reference r (1 to kForkCount) is entry r - 1; 0 is never a fork.
struct Fork {
  // Tells a used entry from a free one. The zero-initialised table holds fd 0 everywhere, which is
  // a valid descriptor, so fd alone could not.
  bool open;
  int fd;
};
Fork sForks[kForkCount];

// The range test comes before the table is indexed, so any 16-bit number a caller passes is
// acceptable here; -1 covers both out of range and closed.
int Descriptor(std::int16_t forkRef) {
  if (forkRef < 1 || forkRef > kForkCount) return -1;
  const Fork& f = sForks[forkRef - 1];
  return f.open ? f.fd : -1;
}

// Takes the errno value as an argument, so callers must read it before another system call can
// change it. Codes without a case of their own become ioErr.
OSErr FromErrno(int e) {
  switch (e) {
    case ENOENT: return fnfErr;
    case ENOTDIR: return dirNFErr;
    case EACCES:
    case EPERM: return permErr;
    case EROFS: return wPrErr;
    case EISDIR: return notAFileErr;
    case ENAMETOOLONG:
    case ELOOP: return bdNamErr;
    case ENOSPC:
    case EDQUOT: return dskFulErr;
    case EFBIG:
    case EOVERFLOW: return fileBoundsErr;
    case EEXIST: return dupFNErr;
    case EMFILE:
    case ENFILE: return tmfoErr;
    case ENOMEM: return memFullErr;
    case EBUSY:
    case ETXTBSY: return fBsyErr;
    case EBADF: return wrPermErr;  // a write or truncation on a read-only descriptor
    default: return ioErr;
  }
}

OSErr StatOf(const char* path, struct stat64* st) {
  if (stat64(path, st) != 0) return FromErrno(errno);
  return noErr;
}

}  // namespace

// The path is stored before it is looked up, so ref is filled even when the result is fnfErr.
OSErr FSPathMakeRef(const char* path, FSRef* ref) noexcept {
  if (!path || !ref) return paramErr;
  try {
    ref->path = path;
  } catch (...) {
    return memFullErr;
  }
  struct stat64 st;
  return StatOf(path, &st);
}

OSErr FSOpenFork(const FSRef* ref, std::int8_t permission, std::int16_t* forkRef) noexcept {
  if (!ref || !forkRef || (permission != fsRdPerm && permission != fsRdWrPerm)) return paramErr;
  *forkRef = 0;
  // The lowest free entry is taken, and a full table is refused before any descriptor is opened.
  // Entry 0 free gives reference 1.
  int slot = 0;
  while (slot < kForkCount && sForks[slot].open) ++slot;
  if (slot == kForkCount) return tmfoErr;

  // Non-blocking, so that a FIFO without a writer or a device cannot hang the
  // open before it is refused below.
  const int access = permission == fsRdWrPerm ? O_RDWR : O_RDONLY;
  const int fd = Sys_OpenDescriptor(ref->path.c_str(), access | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return FromErrno(errno);
  // The checks use the descriptor, not the path, so they describe the very file that was opened
  // even if the path is replaced meanwhile.
  struct stat64 st;
  OSErr err = noErr;
  if (fstat64(fd, &st) != 0) {
    err = FromErrno(errno);
  } else if (!S_ISREG(st.st_mode)) {
    err = notAFileErr;
  } else if (st.st_size > kLimit) {
    err = fileBoundsErr;
  } else {
    // O_NONBLOCK was only wanted for the open itself; the other status flags are kept.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) err = FromErrno(errno);
  }
  if (err != noErr) {
    // err already holds the translated errno, so this close cannot disturb it.
    close(fd);
    return err;
  }
  sForks[slot] = Fork{true, fd};
  *forkRef = static_cast<std::int16_t>(slot + 1);
  return noErr;
}

// Reads from the fork's position and advances it. count goes in as the wanted size and comes out
// as the bytes moved, also on failure: asking for 100 with 40 left gives 40 and eofErr. Asking for
// 0 gives noErr even at the end.
OSErr FSRead(std::int16_t forkRef, std::int32_t* count, void* buffer) noexcept {
  if (!count) return paramErr;
  const std::int32_t want = *count;
  *count = 0;
  const int fd = Descriptor(forkRef);
  if (fd < 0) return rfNumErr;
  if (want < 0 || (want > 0 && !buffer)) return paramErr;
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::int32_t moved = 0;
  OSErr err = noErr;
  while (moved < want) {
    const ssize_t r = read(fd, bytes + moved, static_cast<std::size_t>(want - moved));
    if (r > 0) {
      moved += static_cast<std::int32_t>(r);
    } else if (r == 0) {
      err = eofErr;
      break;
    } else if (errno != EINTR) {
      err = FromErrno(errno);
      break;
    }
  }
  *count = moved;
  return err;
}

// Leaves the fork's position alone. Unlike FSRead, a read error reports a count of 0 even if some
// bytes had arrived before it.
OSErr FSReadAt(std::int16_t forkRef, std::int64_t offset, std::int32_t* count, void* buffer) noexcept {
  if (!count) return paramErr;
  const std::int32_t want = *count;
  *count = 0;
  const int fd = Descriptor(forkRef);
  if (fd < 0) return rfNumErr;
  if (want < 0 || offset < 0 || (want > 0 && !buffer)) return paramErr;
  std::size_t got = 0;
  if (!Sys_ReadDescriptorAt(fd, buffer, static_cast<std::size_t>(want), static_cast<std::uint64_t>(offset), got)) {
    return FromErrno(errno);
  }
  *count = static_cast<std::int32_t>(got);
  return got < static_cast<std::size_t>(want) ? eofErr : noErr;
}

OSErr FSWrite(std::int16_t forkRef, std::int32_t* count, const void* buffer) noexcept {
  if (!count) return paramErr;
  const std::int32_t want = *count;
  *count = 0;
  const int fd = Descriptor(forkRef);
  if (fd < 0) return rfNumErr;
  if (want < 0 || (want > 0 && !buffer)) return paramErr;
  const off64_t at = lseek64(fd, 0, SEEK_CUR);
  if (at < 0) return FromErrno(errno);
  std::int32_t allowed = want;
  // Cuts the write so that it ends at kLimit at the latest. At position 2147483600 with want 100,
  // allowed becomes 47: those bytes are written and fileBoundsErr is returned with a count of 47.
  // Subtracting want from kLimit, rather than adding it to at, keeps the test free of overflow.
  if (at > kLimit - want) allowed = at >= kLimit ? 0 : static_cast<std::int32_t>(kLimit - at);
  auto* bytes = static_cast<const unsigned char*>(buffer);
  std::int32_t moved = 0;
  OSErr err = allowed < want ? fileBoundsErr : noErr;
  while (moved < allowed) {
    const ssize_t w = write(fd, bytes + moved, static_cast<std::size_t>(allowed - moved));
    if (w > 0) {
      moved += static_cast<std::int32_t>(w);
    } else if (w == 0) {
      err = ioErr;  // a regular file that takes nothing would loop for ever
      break;
    } else if (errno != EINTR) {
      err = FromErrno(errno);
      break;
    }
  }
  *count = moved;
  return err;
}

OSErr GetFPos(std::int16_t forkRef, std::int32_t* position) noexcept {
  if (!position) return paramErr;
  const int fd = Descriptor(forkRef);
  if (fd < 0) return rfNumErr;
  const off64_t at = lseek64(fd, 0, SEEK_CUR);
  if (at < 0) return FromErrno(errno);
  // The position is left unwritten on this and every other error.
  if (at > kLimit) return fileBoundsErr;
  *position = static_cast<std::int32_t>(at);
  return noErr;
}

OSErr SetFPos(std::int16_t forkRef, std::int32_t position) noexcept {
  const int fd = Descriptor(forkRef);
  if (fd < 0) return rfNumErr;
  if (position < 0) return posErr;
  struct stat64 st;
  if (fstat64(fd, &st) != 0) return FromErrno(errno);
  // The end itself is a valid position, for appending; anything past it is refused.
  if (position > st.st_size) return eofErr;
  if (lseek64(fd, position, SEEK_SET) < 0) return FromErrno(errno);
  return noErr;
}

OSErr GetEOF(std::int16_t forkRef, std::int32_t* length) noexcept {
  if (!length) return paramErr;
  const int fd = Descriptor(forkRef);
  if (fd < 0) return rfNumErr;
  struct stat64 st;
  if (fstat64(fd, &st) != 0) return FromErrno(errno);
  // Checked again although opening checks it too, because the file may have grown since.
  if (st.st_size > kLimit) return fileBoundsErr;
  *length = static_cast<std::int32_t>(st.st_size);
  return noErr;
}

// Shortens the file or extends it with zeros. The fork's position does not move, so after
// shortening it can lie past the new end.
OSErr SetEOF(std::int16_t forkRef, std::int32_t length) noexcept {
  const int fd = Descriptor(forkRef);
  if (fd < 0) return rfNumErr;
  if (length < 0) return paramErr;
  while (ftruncate64(fd, length) != 0) {
    // ftruncate64 reports EINVAL for a descriptor not open for writing; length is already known
    // not to be negative.
    if (errno != EINTR) return errno == EINVAL ? wrPermErr : FromErrno(errno);
  }
  return noErr;
}

OSErr FSClose(std::int16_t forkRef) noexcept {
  const int fd = Descriptor(forkRef);
  if (fd < 0) return rfNumErr;
  // The entry is freed before the close and whatever its result, so a second FSClose gets rfNumErr
  // instead of closing a descriptor number that has been reused.
  sForks[forkRef - 1] = Fork{false, -1};
  // Not retried on EINTR: on Linux the descriptor is released in any case.
  return close(fd) == 0 ? noErr : FromErrno(errno);
}

OSErr FSCreateFileUnicode(const FSRef* folderRef, std::size_t nameLength, const UniChar* name) noexcept {
  if (!folderRef || (nameLength > 0 && !name)) return paramErr;
  if (nameLength == 0) return bdNamErr;
  try {
    std::string path = folderRef->path;
    if (path.empty()) return bdNamErr;
    if (path.back() != '/') path += '/';
    const std::size_t nameStart = path.size();
    for (std::size_t i = 0; i < nameLength; ++i) {
      // Each unit becomes exactly one byte, so values above 255 are refused; a slash would lead
      // into another folder and a zero would cut the path short.
      if (name[i] == 0 || name[i] > 255 || name[i] == '/') return bdNamErr;
      path += static_cast<char>(name[i]);
    }
    const std::string_view leaf(path.c_str() + nameStart);
    if (leaf == "." || leaf == "..") return bdNamErr;
    // O_EXCL makes an existing name fail with dupFNErr instead of opening that file.
    const int fd = Sys_OpenDescriptor(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0666);
    if (fd < 0) return FromErrno(errno);
    close(fd);
    return noErr;
  } catch (...) {
    return memFullErr;
  }
}

OSErr FSDeleteObject(const FSRef* ref) noexcept {
  if (!ref) return paramErr;
  // Removes the name only: a fork still open on the file keeps working until it is closed.
  if (unlink(ref->path.c_str()) != 0) return FromErrno(errno);
  return noErr;
}

OSErr FSGetCatalogInfo(const FSRef* ref, FSSpec* spec) noexcept {
  if (!ref || !spec) return paramErr;
  std::memset(spec, 0, sizeof *spec);
  const std::string& path = ref->path;
  struct stat64 st;
  if (OSErr err = StatOf(path.c_str(), &st); err != noErr) return err;
  spec->vRefNum = static_cast<std::int16_t>(st.st_dev);

  // The last component, without trailing slashes.
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  // end is at least 1 here, since an empty path has already failed in StatOf.
  const std::size_t slash = path.rfind('/', end - 1);
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t length = end > start ? end - start : 0;
  const std::size_t kept = length < 63 ? length : 63;
  // Length byte first, then at most 63 bytes of the name. For "/" the length is 0.
  spec->name[0] = static_cast<unsigned char>(kept);
  std::memcpy(spec->name + 1, path.data() + start, kept);

  try {
    // The parent of "a/b/" is "a", of "/a" it is "/", and of a bare "a" it is the current
    // directory.
    std::string parent = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    if (OSErr err = StatOf(parent.c_str(), &st); err != noErr) return err;
    spec->parID = static_cast<std::int32_t>(st.st_ino);
  } catch (...) {
    return memFullErr;
  }
  return noErr;
}

}  // namespace Platform
