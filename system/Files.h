#pragma once
// The file layer of the support code: files named by paths in the host's form
// and, once open, by handles into a fixed pool of 128 records. It adds what the
// image and PSD code rely on: host path prefixes, read-only or read-write
// opening, creation of missing files, byte-reversed reads and writes for
// big-endian fields, seeks that extend a file, truncation on close, a count of
// open files and a flag that remembers an incomplete save. It also splits
// paths into folder, name and extension.
//
// Paths. One prefix is removed before the path is used: "!" and the character
// after it, or else "file:". Sys_FileOpen and Sys_FileDelete remove one more,
// so "file:file:/tmp/a" names /tmp/a. The rest is a slash-separated path,
// relative paths taken against the current folder. Paths may be of any length.
//
// Handles. A handle (void* below) is the address of an open record of the pool;
// null means failure. The caller closes each handle it opened once. Every
// handle function first checks that its handle is an open record of the pool;
// anything else (null, closed, not from the pool) fails without touching a file.
//
// Failures are results, never exceptions or messages: null handles, byte
// counts below the request, -1. Positions, sizes and counts are 32-bit signed;
// a file above 2^31 - 1 bytes is not opened.
#include <cstdint>

#include "Export.h"
#include "platform/FileTypes.h"

// One record per file. Records of the pool are free while inUse is 0.
struct HARLUNE_EXPORT FileSpec {
  Platform::FSRef ref;      // the file, made from its path
  std::int16_t forkRef;     // the open data fork; 0 when closed
  bool inUse;               // the record holds an open file
  bool specValid;           // spec has been filled
  Platform::FSSpec spec;    // the legacy file record, filled by GetFSSpec
  bool canWrite;            // opened for reading and writing

  // The legacy file record of ref, asked of the platform the first time
  // (and marked filled whatever the platform answered). Owned by the record.
  Platform::FSSpec* GetFSSpec();
};

constexpr int kFileSpecCount = 128;

// The pool; all records zero and free at load.
extern HARLUNE_EXPORT FileSpec _fileSpec[kFileSpecCount];
// Files opened and not yet closed.
extern "C" HARLUNE_EXPORT std::int32_t _openFilesCount;
// 0 after every open. Set to 1 when a write moves fewer bytes than asked, or a
// write handle's truncation or close fails; a save that sees 1 after closing
// its file is incomplete.
extern "C" HARLUNE_EXPORT unsigned char gIncompleteSaveCount;

// Describes path (after removing one prefix) in spec, or in the first free
// record of the pool when spec is null; the record is not marked used. Null
// when the pool is full, spec is an open record, or the path cannot be
// described; a missing file is described unless mustExist. The fourth argument
// has no effect.
HARLUNE_EXPORT FileSpec* MakeFileSpec(char const* path, bool mustExist, FileSpec* spec, bool);

// Opens an existing regular file, read-only or (write) read-write, at
// position 0. Null when it is missing, not a regular file, too large, not
// permitted, or the pool is full. Clears gIncompleteSaveCount.
HARLUNE_EXPORT void* Sys_FileOpen(char const* path, bool write);
// Sys_FileOpen; when that fails and write is true, creates the file as an
// empty file (never replacing one) and opens it. The file created is the one
// the open names: the path without its prefixes, split at its last "/" (the
// current folder when there is none). An empty file whose open then fails is
// removed again. typeCode has no effect.
HARLUNE_EXPORT void* Sys_FileOpenOrCreate(char const* path, bool write, unsigned long typeCode);

// Reads up to count bytes at the position into buffer; returns the bytes read
// (fewer at the end, 0 when count <= 0).
HARLUNE_EXPORT int Sys_FileRead(void* handle, void* buffer, int count);
// Sys_FileRead, then the n bytes read are reversed in the buffer (a big-endian
// field of n bytes becomes little-endian); returns n.
HARLUNE_EXPORT int Sys_FileReadReverse(void* handle, void* buffer, int count);
// Writes count bytes of buffer at the position; returns the bytes written (0
// when count <= 0). Fewer than count sets gIncompleteSaveCount.
HARLUNE_EXPORT int Sys_FileWrite(void* handle, void* buffer, int count);
// Writes the count bytes of buffer in reverse order, as Sys_FileWrite. The
// buffer is only read: it may be read-only or in use elsewhere.
HARLUNE_EXPORT int Sys_FileWriteReverse(void* handle, void* buffer, int count);

// Moves to offset (relative: from the current position); returns the new
// position, or -1 with nothing changed when the target lies outside 0 to
// 2^31 - 1, beyond the end of a read-only file, or a platform call fails. A
// target beyond the end of a write handle's file first extends the file with
// zero bytes.
HARLUNE_EXPORT int Sys_FileSeek(void* handle, int offset, bool relative);
// The position, or -1.
HARLUNE_EXPORT int Sys_FileGetPos(void* handle);
// The file's length in bytes; 0 for a handle that is not open.
HARLUNE_EXPORT int Sys_FileGetSize(void* handle);
// Ends the file at the position (truncating or extending it). True on success;
// a failure on a write handle also sets gIncompleteSaveCount.
HARLUNE_EXPORT bool Sys_SetEndOfFile(void* handle);
// Closes the file, first ending it at the position when truncate is true. The
// record is free afterwards in every case; a failed truncation or close of a
// write handle sets gIncompleteSaveCount.
HARLUNE_EXPORT void Sys_FileClose(void* handle, bool truncate);

// Whether path can be opened (opened and closed again, so it clears
// gIncompleteSaveCount).
HARLUNE_EXPORT bool Sys_FileAvialable(char* path, bool write);
// Removes the file of path (after two prefixes, as Sys_FileOpen); a link is
// removed itself, one that leads nowhere included. 0 when it was removed or
// does not exist; -1 when it is still there (a folder, not permitted, ...).
// Needs no free record of the pool.
HARLUNE_EXPORT int Sys_FileDelete(char const* path);

// Splits path into folder, name and extension and writes the parts asked for,
// in that order, to out with a terminating zero; in out, "\" and ":" become
// "/" (not in the first two characters when the second is ":"). The name is
// looked for after the last delimiter only in the host's volume form (second
// character ":"); the extension is "." and up to three letters or digits when
// the fourth character from the end is ".". True when every part asked for is
// non-empty. out holds 256 bytes; a path longer than 255 characters gives
// false and an empty out.
HARLUNE_EXPORT bool ExtructFileNameComponents(char const* path, char* out, bool wantFolder, bool wantName,
                                              bool wantExtension);
