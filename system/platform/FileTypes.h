#pragma once
// The types and result codes of the platform file manager stand-in
// (FileManager.h): what the file records of the file layer hold. The calls
// themselves are the library's own and are not part of its interface.
#include <cstdint>
#include <string>

#include "../Export.h"

namespace Platform {

using OSErr = std::int16_t;

constexpr OSErr noErr = 0;
constexpr OSErr dskFulErr = -34;         // no room left on the disk or in the quota
constexpr OSErr ioErr = -36;             // any other failure of the system call
constexpr OSErr bdNamErr = -37;          // name or path not usable (too long, empty, "." ...)
constexpr OSErr eofErr = -39;            // read reached the end, or a position past the end
constexpr OSErr posErr = -40;            // negative position
constexpr OSErr tmfoErr = -42;           // no free fork reference or descriptor
constexpr OSErr fnfErr = -43;            // no such file
constexpr OSErr wPrErr = -44;            // read-only file system
constexpr OSErr fBsyErr = -47;           // file busy
constexpr OSErr dupFNErr = -48;          // creation of a name that exists
constexpr OSErr paramErr = -50;          // null pointer or negative count
constexpr OSErr rfNumErr = -51;          // fork reference not open
constexpr OSErr permErr = -54;           // access denied
constexpr OSErr wrPermErr = -61;         // write on a fork opened read-only
constexpr OSErr memFullErr = -108;       // out of memory
constexpr OSErr dirNFErr = -120;         // a folder of the path is not a folder
constexpr OSErr notAFileErr = -1302;     // a directory, FIFO, device or socket
constexpr OSErr fileBoundsErr = -1309;   // size or position outside 0 to 2^31 - 1

// Permissions of FSOpenFork.
constexpr std::int8_t fsRdPerm = 1;
constexpr std::int8_t fsRdWrPerm = 3;

// A file reference: the path as given (relative paths against the current
// folder at the time of use).
struct FSRef {
  std::string path;
};

// The legacy file record: volume, parent folder and Pascal name (the
// last path component, cut to 63 bytes).
struct FSSpec {
  std::int16_t vRefNum;
  std::int32_t parID;
  unsigned char name[64];
};

// One 16-bit code unit of a name given to FSCreateFileUnicode. This stand-in
// takes units 1 to 255 as the bytes of the name, so any byte name passes.
using UniChar = std::uint16_t;

}  // namespace Platform
