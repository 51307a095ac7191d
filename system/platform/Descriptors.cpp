#include "system/platform/Descriptors.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>

namespace {

// Transfers of at most this much at a time, so that a byte count always
// fits ssize_t.
constexpr std::size_t kMaxTransfer = std::size_t(1) << 30;

std::size_t Capped(std::size_t n) { return n < kMaxTransfer ? n : kMaxTransfer; }

bool SignalPending(int signal) {
  sigset_t pending;
  sigemptyset(&pending);
  return sigpending(&pending) == 0 && sigismember(&pending, signal) == 1;
}

}  // namespace

int Sys_OpenDescriptor(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool Sys_CloseDescriptor(int fd) { return close(fd) == 0 || errno == EINTR; }

namespace {

// Reads with read(bytes, n, done) (done: what came so far) until n bytes
// came or the end; got is what came. False on an error other than EINTR.
template <typename Read>
bool ReadUntilEnd(void* to, std::size_t n, std::size_t& got, Read read) {
  got = 0;
  char* const bytes = static_cast<char*>(to);
  while (got < n) {
    const ssize_t r = read(bytes + got, Capped(n - got), got);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (r == 0) {
      return true;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool Sys_ReadDescriptor(int fd, void* to, std::size_t n, std::size_t& got) {
  return ReadUntilEnd(to, n, got, [fd](char* at, std::size_t want, std::size_t) { return read(fd, at, want); });
}

bool Sys_ReadDescriptorAt(int fd, void* to, std::size_t n, std::uint64_t offset, std::size_t& got) {
  if (offset > static_cast<std::uint64_t>(INT64_MAX) - n) {
    got = 0;
    errno = EOVERFLOW;
    return false;
  }
  return ReadUntilEnd(to, n, got, [fd, offset](char* at, std::size_t want, std::size_t done) {
    return pread(fd, at, want, static_cast<off_t>(offset + done));
  });
}

bool Sys_WriteDescriptor(int fd, const void* from, std::size_t n) {
  const Sys_PipeSignalBlock quiet;
  const char* bytes = static_cast<const char*>(from);
  while (n > 0) {
    const ssize_t w = write(fd, bytes, Capped(n));
    if (w > 0) {
      bytes += w;
      n -= static_cast<std::size_t>(w);
    } else if (w == 0) {
      errno = EIO;  // a file that takes nothing would loop for ever
      return false;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

Sys_PipeSignalBlock::Sys_PipeSignalBlock() {
  sigset_t pipe, previous;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  _pending = SignalPending(SIGPIPE);
  if (pthread_sigmask(SIG_BLOCK, &pipe, &previous) == 0) _blocked = sigismember(&previous, SIGPIPE) == 0;
}

Sys_PipeSignalBlock::~Sys_PipeSignalBlock() {
  const int saved = errno;  // the failed write's errno is the caller's to read
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  if (!_pending && SignalPending(SIGPIPE)) {
    const timespec now{0, 0};
    while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  if (_blocked) pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
  errno = saved;
}

bool Sys_ReadSmallFile(const char* path, std::string& text, std::size_t limit) noexcept {
  const int fd = Sys_OpenDescriptor(path, O_RDONLY);
  if (fd < 0) return false;
  bool read = false;
  try {
    text.assign(limit + 1, '\0');
    std::size_t got = 0;
    read = Sys_ReadDescriptor(fd, &text[0], limit + 1, got) && got <= limit;
    text.resize(got);
  } catch (...) {
    read = false;
  }
  Sys_CloseDescriptor(fd);
  return read;
}
