#pragma once
// File descriptors as the library uses them inside the host's process: every
// call that a signal can interrupt is retried on EINTR (the host may have a
// handler installed without SA_RESTART), short transfers are completed, and
// a write to a pipe whose reader went away fails with EPIPE instead of
// ending the host with SIGPIPE. Internal to the library.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

// open(path, flags, mode) with close-on-exec, retried on EINTR; -1 with errno
// on failure.
int Sys_OpenDescriptor(const char* path, int flags, mode_t mode = 0);

// Closes fd (not retried: on Linux the descriptor is released in any case).
// False when the system reports an error (a delayed write error, say).
bool Sys_CloseDescriptor(int fd);

// Reads up to n bytes at the descriptor's position into to, as many as come
// before the end; got is what was read. False on a read error.
bool Sys_ReadDescriptor(int fd, void* to, std::size_t n, std::size_t& got);

// As Sys_ReadDescriptor at offset, without moving the position (pread), so
// that threads can share one descriptor.
bool Sys_ReadDescriptorAt(int fd, void* to, std::size_t n, std::uint64_t offset, std::size_t& got);

// Writes all n bytes at the descriptor's position. False on a write error
// (errno tells: ENOSPC, EPIPE, ...). SIGPIPE is kept from the host for the
// write, as Sys_PipeSignalBlock does.
bool Sys_WriteDescriptor(int fd, const void* from, std::size_t n);

// While one lives, SIGPIPE is blocked on this thread; when it ends, a
// SIGPIPE raised meanwhile for this thread is taken away (unless one was
// pending before), and the thread's mask is restored. Hold one around a run
// of writes to spare a mask change per write.
class Sys_PipeSignalBlock {
 public:
  Sys_PipeSignalBlock();
  ~Sys_PipeSignalBlock();
  Sys_PipeSignalBlock(const Sys_PipeSignalBlock&) = delete;
  Sys_PipeSignalBlock& operator=(const Sys_PipeSignalBlock&) = delete;

 private:
  bool _blocked = false;  // SIGPIPE was open, and this blocked it
  bool _pending = false;  // one was pending already
};

// The whole of a small file (at most limit bytes; /proc and /sys texts) into
// text. False when it cannot be opened or read, or is longer.
bool Sys_ReadSmallFile(const char* path, std::string& text, std::size_t limit) noexcept;
