// The POSIX stand-in for the platform file manager: what each call does where
// a plain open/read/write would differ.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "system/platform/FileManager.h"
#include "tests/unit/FileTestSupport.h"

namespace {

using namespace Platform;
using filetest::ReadAll;
using filetest::ScratchDir;
using filetest::WriteAll;

// The "flags:" of the descriptor this process holds on path (octal, as the
// kernel shows it), or -1.
long DescriptorFlags(const std::string& path) {
  // Each entry in /proc/self/fd is a link to what the descriptor has open, so the search compares
  // link targets with path as text and stops at the first match. With no match, flags keeps its
  // initial -1.
  DIR* fds = opendir("/proc/self/fd");
  if (!fds) return -1;
  long flags = -1;
  while (dirent* entry = readdir(fds)) {
    char target[PATH_MAX];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    // readlink adds no terminator, so the string is built from the returned length. The entries
    // "." and ".." are not links; they give -1 and are skipped.
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0 || std::string(target, static_cast<std::size_t>(n)) != path) continue;
    std::FILE* info = std::fopen((std::string("/proc/self/fdinfo/") + entry->d_name).c_str(), "r");
    char line[128];
    while (info && std::fgets(line, sizeof line, info)) {
      if (std::sscanf(line, "flags: %lo", &flags) == 1) break;
    }
    if (info) std::fclose(info);
    break;
  }
  closedir(fds);
  return flags;
}

TEST(FileManager, ReferencesTellMissingFilesApart) {
  ScratchDir dir;
  const std::string file = dir.Path("f");
  WriteAll(file, "f");
  FSRef ref;
  EXPECT_EQ(FSPathMakeRef(file.c_str(), &ref), noErr);
  EXPECT_EQ(FSPathMakeRef(dir.Path("missing").c_str(), &ref), fnfErr);
  EXPECT_EQ(ref.path, dir.Path("missing"));  // still describes it
  // Here "f" exists but is a regular file, so the failure lies in the folder part of the path and
  // not in its last name.
  EXPECT_EQ(FSPathMakeRef((file + "/below").c_str(), &ref), dirNFErr);
  EXPECT_EQ(FSPathMakeRef(nullptr, &ref), paramErr);
}

TEST(FileManager, OnlyRegularFilesOpenCloseOnExecAndBlocking) {
  ScratchDir dir;
  const std::string fifo = dir.Path("fifo");
  // A plain read-only open of a FIFO waits for a writer, so an FSOpenFork that blocked would hang
  // this test instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  for (const std::string& path : {dir.path(), fifo, std::string("/dev/null")}) {
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(path.c_str(), &ref), noErr) << path;
    for (std::int8_t permission : {fsRdPerm, fsRdWrPerm}) {
      // Starting at 99 shows that a refused open stores 0 and does not merely leave the variable
      // alone.
      std::int16_t fork = 99;
      EXPECT_EQ(FSOpenFork(&ref, permission, &fork), notAFileErr) << path << " " << int{permission};
      EXPECT_EQ(fork, 0);
    }
  }

  const std::string file = dir.Path("regular");
  WriteAll(file, "r");
  FSRef ref;
  ASSERT_EQ(FSPathMakeRef(file.c_str(), &ref), noErr);
  std::int16_t fork = 0;
  ASSERT_EQ(FSOpenFork(&ref, fsRdWrPerm, &fork), noErr);
  EXPECT_GT(fork, 0);
  const long flags = DescriptorFlags(file);
  ASSERT_GE(flags, 0);
  EXPECT_NE(flags & O_CLOEXEC, 0);
  // Whatever keeps the open from waiting on a FIFO must not remain set on the fork handed out.
  EXPECT_EQ(flags & O_NONBLOCK, 0);
  // The access mode is a field, not a single bit, so it is masked and compared whole.
  EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
  EXPECT_EQ(FSClose(fork), noErr);
  // Closing retires the number: a second close is an error, and the kernel no longer lists the
  // path.
  EXPECT_EQ(FSClose(fork), rfNumErr);
  EXPECT_EQ(DescriptorFlags(file), -1);
}

TEST(FileManager, ReadsAndWritesReportTheBytesMoved) {
  ScratchDir dir;
  const std::string file = dir.Path("rw");
  WriteAll(file, "abcdef");
  FSRef ref;
  ASSERT_EQ(FSPathMakeRef(file.c_str(), &ref), noErr);
  std::int16_t fork = 0;
  ASSERT_EQ(FSOpenFork(&ref, fsRdPerm, &fork), noErr);
  char buffer[16];
  // Asking for 16 of 6 bytes is an error and a partial success at once: eofErr comes back, and
  // count tells how many bytes did arrive.
  std::int32_t count = 16;
  EXPECT_EQ(FSRead(fork, &count, buffer), eofErr);
  EXPECT_EQ(count, 6);
  count = 1;
  EXPECT_EQ(FSWrite(fork, &count, buffer), wrPermErr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(SetEOF(fork, 2), wrPermErr);
  // The mark is still 6, where the read ended, so the refused write and SetEOF did not move it.
  std::int32_t position = -1;
  EXPECT_EQ(GetFPos(fork, &position), noErr);
  EXPECT_EQ(position, 6);
  // The file is 6 bytes long, so 7 is the first position past its end.
  EXPECT_EQ(SetFPos(fork, 7), eofErr);
  EXPECT_EQ(SetFPos(fork, -1), posErr);
  EXPECT_EQ(SetFPos(fork, 2), noErr);
  count = -1;
  EXPECT_EQ(FSRead(fork, &count, buffer), paramErr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(FSClose(fork), noErr);
  EXPECT_EQ(ReadAll(file), "abcdef");
}

TEST(FileManager, CreationNeverReplacesAndTakesOneByteNames) {
  ScratchDir dir;
  FSRef folder;
  ASSERT_EQ(FSPathMakeRef(dir.path().c_str(), &folder), noErr);
  // 0xE9 must become the single byte E9 in the host name, not a two-byte UTF-8 sequence. 0x100
  // below is the first value that no longer fits in a byte.
  const UniChar name[] = {'n', 0xE9, '.', 'p'};
  EXPECT_EQ(FSCreateFileUnicode(&folder, 4, name), noErr);
  const std::string made = dir.Path("n\xE9.p");
  EXPECT_EQ(ReadAll(made), "");
  // Content is put in the file so that a second create which truncated it would be noticed.
  WriteAll(made, "kept");
  EXPECT_EQ(FSCreateFileUnicode(&folder, 4, name), dupFNErr);
  EXPECT_EQ(ReadAll(made), "kept");

  const UniChar wide[] = {'a', 0x100};
  const UniChar slash[] = {'a', '/', 'b'};
  const UniChar dots[] = {'.', '.'};
  EXPECT_EQ(FSCreateFileUnicode(&folder, 2, wide), bdNamErr);
  EXPECT_EQ(FSCreateFileUnicode(&folder, 3, slash), bdNamErr);
  EXPECT_EQ(FSCreateFileUnicode(&folder, 2, dots), bdNamErr);
  EXPECT_EQ(FSCreateFileUnicode(&folder, 0, name), bdNamErr);

  FSRef file;
  ASSERT_EQ(FSPathMakeRef(made.c_str(), &file), noErr);
  EXPECT_EQ(FSDeleteObject(&file), noErr);
  EXPECT_EQ(FSDeleteObject(&file), fnfErr);
  EXPECT_EQ(FSDeleteObject(&folder), notAFileErr);  // folders stay
}

TEST(FileManager, ForkReferenceZeroIsNeverADescriptor) {
  // 0 is a valid POSIX descriptor, normally standard input, so a layer that passed the number
  // straight through would act on it.
  char byte = 0;
  std::int32_t count = 1;
  EXPECT_EQ(FSRead(0, &count, &byte), rfNumErr);
  EXPECT_EQ(count, 0);
  count = 1;
  EXPECT_EQ(FSWrite(0, &count, &byte), rfNumErr);
  std::int32_t value = 0;
  EXPECT_EQ(GetEOF(0, &value), rfNumErr);
  EXPECT_EQ(FSClose(0), rfNumErr);
}

}  // namespace
