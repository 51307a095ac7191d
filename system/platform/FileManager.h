#pragma once
// Stand-in for the platform file manager the file layer was written for, on
// POSIX. The calls keep the names, argument order and result-code style of that
// file manager (0 for success, small negative codes for failures), so the layer
// above them reads the same on any platform.
//
// A file reference is the path it was made from; a fork reference is a small
// positive number that indexes this unit's table of open descriptors, so 0 is
// never a descriptor (and never standard input). Positions and lengths are
// 32-bit signed: a file, position or length beyond 2^31 - 1 is refused with
// fileBoundsErr instead of being reported wrapped.
#include <cstddef>
#include <cstdint>

#include "FileTypes.h"

namespace Platform {

// stat of path into ref. noErr, or fnfErr when nothing is there (ref then
// still holds the path, so a file about to be created can be described), or
// another code.
OSErr FSPathMakeRef(const char* path, FSRef* ref) noexcept;

// Opens the regular file of ref (directories, FIFOs, devices and sockets give
// notAFileErr, files above 2^31 - 1 bytes fileBoundsErr), read-only or
// read-write, close-on-exec, at position 0. An open a signal interrupts is
// retried.
OSErr FSOpenFork(const FSRef* ref, std::int8_t permission, std::int16_t* forkRef) noexcept;

// Reads *count bytes at the fork's position; *count becomes the bytes read.
// Short transfers and interruptions are retried; eofErr when the end came
// first.
OSErr FSRead(std::int16_t forkRef, std::int32_t* count, void* buffer) noexcept;
// As FSRead at offset, without moving the fork's position (pread), so that
// threads may read one fork at once.
OSErr FSReadAt(std::int16_t forkRef, std::int64_t offset, std::int32_t* count, void* buffer) noexcept;
// Writes *count bytes at the fork's position; *count becomes the bytes
// written. A write that would take the file beyond 2^31 - 1 bytes writes up to
// that limit and gives fileBoundsErr.
OSErr FSWrite(std::int16_t forkRef, std::int32_t* count, const void* buffer) noexcept;

OSErr GetFPos(std::int16_t forkRef, std::int32_t* position) noexcept;
// A position beyond the end gives eofErr and leaves the position.
OSErr SetFPos(std::int16_t forkRef, std::int32_t position) noexcept;
OSErr GetEOF(std::int16_t forkRef, std::int32_t* length) noexcept;
// Truncates or extends (with zero bytes) to length; the position is kept.
OSErr SetEOF(std::int16_t forkRef, std::int32_t length) noexcept;

// Closes the fork. The reference is free afterwards whatever the result: the
// descriptor is gone even when the system reports an error.
OSErr FSClose(std::int16_t forkRef) noexcept;

// Creates an empty regular file of the given name in the folder of folderRef.
// Never truncates: an existing name gives dupFNErr; an interrupted open is
// retried. Names holding "/" or a
// unit outside 1 to 255, empty names, "." and ".." give bdNamErr.
OSErr FSCreateFileUnicode(const FSRef* folderRef, std::size_t nameLength, const UniChar* name) noexcept;

// unlink of the reference's path (folders are not removed).
OSErr FSDeleteObject(const FSRef* ref) noexcept;

// Fills the legacy file record of ref.
OSErr FSGetCatalogInfo(const FSRef* ref, FSSpec* spec) noexcept;

}  // namespace Platform
