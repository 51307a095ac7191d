// Round trips through the file layer: plain and reversed reads and writes,
// seeks that extend, truncation on close, host prefixes and the pool.
#include <sys/mman.h>

#include <cstring>
#include <vector>

#include "system/Files.h"
#include "tests/unit/FileTestSupport.h"

namespace {

using filetest::Exists;
using filetest::FileLayer;
using filetest::ReadAll;
using filetest::WriteAll;

constexpr unsigned long kPSDType = 0x50534420;

using FileRoundTrip = FileLayer;

// Follows one file through a write handle and then a read handle, checking the position, the size
// and the open count on the way.
TEST_F(FileRoundTrip, PlainWriteReadBack) {
  const std::string path = dir_.Path("plain.bin");
  void* out = Sys_FileOpenOrCreate(path.c_str(), true, kPSDType);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(_openFilesCount, 1);
  char text[] = "Harlune file layer";
  // 18 is the text without its terminating zero, so the file holds exactly the visible characters.
  EXPECT_EQ(Sys_FileWrite(out, text, 18), 18);
  EXPECT_EQ(Sys_FileGetPos(out), 18);
  EXPECT_EQ(Sys_FileGetSize(out), 18);
  // Offset 8 lies just after "Harlune ", so the next four bytes are "file". The same handle both
  // writes and reads.
  EXPECT_EQ(Sys_FileSeek(out, 8, false), 8);
  char back[32] = {};
  EXPECT_EQ(Sys_FileRead(out, back, 4), 4);
  EXPECT_EQ(std::string(back, 4), "file");
  Sys_FileClose(out, false);
  EXPECT_EQ(gIncompleteSaveCount, 0);
  EXPECT_EQ(_openFilesCount, 0);

  void* in = Sys_FileOpen(path.c_str(), false);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(Sys_FileRead(in, back, sizeof back), 18);  // short at the end
  EXPECT_EQ(std::string(back, 18), "Harlune file layer");
  EXPECT_EQ(Sys_FileRead(in, back, 4), 0);  // past it
  EXPECT_EQ(Sys_FileWrite(in, text, 4), 0);  // read-only
  // A write refused for lack of write access still counts as an incomplete save, although no byte
  // of the file changed.
  EXPECT_EQ(gIncompleteSaveCount, 1);
  Sys_FileClose(in, false);
  EXPECT_EQ(ReadAll(path), "Harlune file layer");
}

TEST_F(FileRoundTrip, ReversedReadsTurnBigEndianFieldsAround) {
  const std::string path = dir_.Path("be.bin");
  WriteAll(path, std::string("\x12\x34\x56\x78\x01\x02\x03", 7));
  void* f = Sys_FileOpen(path.c_str(), false);
  ASSERT_NE(f, nullptr);
  unsigned char word[4];
  // The file's 12 34 56 78 arrives as 78 56 34 12, which a little-endian host reads as the number
  // 0x12345678.
  EXPECT_EQ(Sys_FileReadReverse(f, word, 4), 4);
  const unsigned char reversed[4] = {0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(std::memcmp(word, reversed, 4), 0);
  // Only the bytes actually read are reversed.
  unsigned char tail[6];
  // The filler shows which bytes the short read leaves alone.
  std::memset(tail, 0xEE, sizeof tail);
  // Six bytes are asked for and three remain, 01 02 03. They must land as 03 02 01 at the front;
  // reversing all six places would move the filler there instead.
  EXPECT_EQ(Sys_FileReadReverse(f, tail, 6), 3);
  const unsigned char tailWant[6] = {3, 2, 1, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(std::memcmp(tail, tailWant, 6), 0);
  Sys_FileClose(f, false);
}

// The caller's bytes sit on a read-only page: reversing them in place would
// fault. The write covers more than one reversal chunk and an odd tail.
TEST_F(FileRoundTrip, ReversedWriteLeavesAReadOnlyBufferAsItIs) {
  const long page = sysconf(_SC_PAGESIZE);
  void* mapped = mmap(nullptr, static_cast<std::size_t>(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* bytes = static_cast<unsigned char*>(mapped);
  // The i / 256 term makes each 256-byte stretch differ from the one before, so swapped or
  // repeated chunks can't pass the comparison below.
  for (long i = 0; i < page; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / 256);
  const std::vector<unsigned char> before(bytes, bytes + page);
  ASSERT_EQ(mprotect(mapped, static_cast<std::size_t>(page), PROT_READ), 0);

  const std::string path = dir_.Path("reversed.bin");
  void* f = Sys_FileOpenOrCreate(path.c_str(), true, kPSDType);
  ASSERT_NE(f, nullptr);
  // One less than the page makes the count odd: 4095 where a page is 4096 bytes.
  const int count = static_cast<int>(page) - 1;
  EXPECT_EQ(Sys_FileWriteReverse(f, mapped, count), count);
  // This second write starts at offset count, so its four bytes can be found and read back on
  // their own.
  EXPECT_EQ(Sys_FileWriteReverse(f, mapped, 4), 4);
  EXPECT_EQ(gIncompleteSaveCount, 0);
  EXPECT_EQ(Sys_FileSeek(f, count, false), count);
  unsigned char word[4];
  EXPECT_EQ(Sys_FileReadReverse(f, word, 4), 4);
  // Reversed once on writing and once on reading, the four bytes are back in their original order.
  EXPECT_EQ(std::memcmp(word, bytes, 4), 0);
  Sys_FileClose(f, false);

  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + page), before);
  const std::string file = ReadAll(path);
  ASSERT_EQ(file.size(), static_cast<std::size_t>(count + 4));
  // The whole write is reversed as one run, not chunk by chunk: with a count of 4095, file[0] is
  // bytes[4094] and file[4094] is bytes[0].
  for (int i = 0; i < count; ++i) ASSERT_EQ(static_cast<unsigned char>(file[i]), bytes[count - 1 - i]) << i;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<unsigned char>(file[count + i]), bytes[3 - i]) << i;
  munmap(mapped, static_cast<std::size_t>(page));
}

TEST_F(FileRoundTrip, SeekExtendsAndCloseTruncates) {
  const std::string path = dir_.Path("seek.bin");
  WriteAll(path, "0123456789");
  void* f = Sys_FileOpen(path.c_str(), true);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Sys_FileSeek(f, 4, false), 4);
  EXPECT_EQ(Sys_FileSeek(f, 0, true), 4);  // to where it is: nothing changes
  EXPECT_EQ(Sys_FileGetSize(f), 10);
  // The file grows at the seek itself, before anything is written: the size is 20 right away.
  EXPECT_EQ(Sys_FileSeek(f, 20, false), 20);
  EXPECT_EQ(Sys_FileGetSize(f), 20);
  EXPECT_EQ(Sys_FileSeek(f, -6, true), 14);
  char ab[] = "ab";
  // Two bytes at 14 move the position to 16, and the truncating close then cuts the file from 20
  // to 16.
  EXPECT_EQ(Sys_FileWrite(f, ab, 2), 2);
  Sys_FileClose(f, true);
  // Ten old digits, four zero bytes from the extension at 10 to 13, then the two written bytes: 16
  // in all.
  EXPECT_EQ(ReadAll(path), std::string("0123456789") + std::string(4, '\0') + "ab");

  // Shorter contents and a truncating close leave exactly the new length;
  // a close without truncation keeps the old tail.
  f = Sys_FileOpen(path.c_str(), true);
  ASSERT_NE(f, nullptr);
  char xy[] = "xy";
  EXPECT_EQ(Sys_FileWrite(f, xy, 2), 2);
  Sys_FileClose(f, true);
  EXPECT_EQ(ReadAll(path), "xy");
  f = Sys_FileOpen(path.c_str(), true);
  ASSERT_NE(f, nullptr);
  char z[] = "Z";
  EXPECT_EQ(Sys_FileWrite(f, z, 1), 1);
  Sys_FileClose(f, false);
  // Only the first byte was overwritten, and the close without truncation keeps the "y" behind it.
  EXPECT_EQ(ReadAll(path), "Zy");
  EXPECT_EQ(gIncompleteSaveCount, 0);
}

// Another handle cuts the file below where a read handle and a write handle
// stand: a seek that stays there is then beyond the end, which a read handle
// refuses; for a write handle it changes nothing, as any seek in place.
TEST_F(FileRoundTrip, SeekInPlaceAfterAnotherHandleCutTheFile) {
  const std::string path = dir_.Path("cut.bin");
  WriteAll(path, "0123456789");
  void* reader = Sys_FileOpen(path.c_str(), false);
  void* writer = Sys_FileOpen(path.c_str(), true);
  void* cutter = Sys_FileOpen(path.c_str(), true);
  ASSERT_TRUE(reader && writer && cutter);
  ASSERT_EQ(Sys_FileSeek(reader, 8, false), 8);
  ASSERT_EQ(Sys_FileSeek(writer, 6, false), 6);
  ASSERT_EQ(Sys_FileSeek(cutter, 4, false), 4);
  // The end is set at the cutter's position, so the file is now 4 bytes long while the reader
  // stands at 8 and the writer at 6.
  ASSERT_TRUE(Sys_SetEndOfFile(cutter));
  Sys_FileClose(cutter, false);

  EXPECT_EQ(Sys_FileSeek(reader, 0, true), -1);
  // Naming the current position as an absolute target is refused like the relative form: 8 is
  // beyond the end at 4. The refusal leaves the position at 8.
  EXPECT_EQ(Sys_FileSeek(reader, 8, false), -1);
  EXPECT_EQ(Sys_FileGetPos(reader), 8);
  EXPECT_EQ(Sys_FileSeek(reader, 4, false), 4);  // the new end itself
  EXPECT_EQ(Sys_FileSeek(reader, 0, true), 4);

  EXPECT_EQ(Sys_FileSeek(writer, 0, true), 6);
  // The writer stays at 6 without growing the file back to 6; only a seek that moves a write
  // handle past the end extends it.
  EXPECT_EQ(Sys_FileGetSize(writer), 4);
  Sys_FileClose(writer, false);
  Sys_FileClose(reader, false);
  EXPECT_EQ(ReadAll(path), "0123");
  EXPECT_EQ(gIncompleteSaveCount, 0);
}

TEST_F(FileRoundTrip, HostPrefixesAreRemovedTwiceAtMost) {
  const std::string path = dir_.Path("prefixed.bin");
  WriteAll(path, "p");
  // Either prefix may come first and the two may be mixed; what counts is that no more than two
  // are removed.
  for (const std::string& form : {path, "file:" + path, "file:file:" + path, "!:" + path, "file:!:" + path,
                                  "!:file:" + path}) {
    void* f = Sys_FileOpen(form.c_str(), false);
    EXPECT_NE(f, nullptr) << form;
    Sys_FileClose(f, false);
    // The availability check takes a non-const path, so it gets its own writable copy.
    std::string copy = form;
    EXPECT_TRUE(Sys_FileAvialable(copy.data(), false)) << form;
  }
  // With three prefixes one "file:" is left over and becomes part of the name. Without the colon,
  // "file" and "!" are no prefixes at all, so these paths name files that don't exist.
  for (const std::string& form : {"file:file:file:" + path, "file" + path, "!" + path}) {
    EXPECT_EQ(Sys_FileOpen(form.c_str(), false), nullptr) << form;
  }
  EXPECT_EQ(_openFilesCount, 0);
}

TEST_F(FileRoundTrip, OnlyWritersCreate) {
  const std::string path = dir_.Path("missing.bin");
  // Even the creating call makes nothing unless write access is asked for, and a plain open makes
  // nothing even with it.
  EXPECT_EQ(Sys_FileOpenOrCreate(path.c_str(), false, kPSDType), nullptr);
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(Sys_FileOpen(path.c_str(), true), nullptr);
  EXPECT_FALSE(Exists(path));

  // An existing file is opened, never replaced.
  WriteAll(path, "kept");
  void* f = Sys_FileOpenOrCreate(path.c_str(), true, kPSDType);
  ASSERT_NE(f, nullptr);
  // The size of 4 shows that opening for writing did not empty the file.
  EXPECT_EQ(Sys_FileGetSize(f), 4);
  Sys_FileClose(f, false);
  EXPECT_EQ(ReadAll(path), "kept");
}

TEST_F(FileRoundTrip, LegacyFileRecordNamesTheFile) {
  const std::string path = dir_.Path("legacy.psd");
  WriteAll(path, "");
  auto* f = filetest::Record(Sys_FileOpen(path.c_str(), false));
  ASSERT_NE(f, nullptr);
  // Opening leaves the spec unfilled; GetFSSpec fills it on request and returns a pointer into the
  // record itself, so the result lives no longer than the record's use.
  EXPECT_FALSE(f->specValid);
  Platform::FSSpec* spec = f->GetFSSpec();
  EXPECT_TRUE(f->specValid);
  EXPECT_EQ(spec, &f->spec);
  // The name is a counted string: name[0] holds the length, here 10, and the characters start at
  // name[1] with no reliance on a terminator.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(spec->name + 1), spec->name[0]), "legacy.psd");
  struct stat folder;
  ASSERT_EQ(stat(dir_.path().c_str(), &folder), 0);
  // The parent ID is the folder's inode number narrowed to 32 bits, so the expected value needs
  // the same cast.
  EXPECT_EQ(spec->parID, static_cast<std::int32_t>(folder.st_ino));
  Sys_FileClose(f, false);
}

TEST_F(FileLayer, PoolOf128ThenFailureAndTheLowestFreeRecordIsReused) {
  const std::string path = dir_.Path("pooled.bin");
  WriteAll(path, "x");
  std::vector<void*> open;
  for (int i = 0; i < kFileSpecCount; ++i) {
    open.push_back(Sys_FileOpen(path.c_str(), false));
    // Records are handed out in index order, so open i must return record i.
    ASSERT_EQ(open.back(), &_fileSpec[i]) << i;
  }
  EXPECT_EQ(_openFilesCount, 128);
  EXPECT_EQ(Sys_FileOpen(path.c_str(), false), nullptr);
  const std::string other = dir_.Path("not-made.bin");
  EXPECT_EQ(Sys_FileOpenOrCreate(other.c_str(), true, kPSDType), nullptr);
  // With no record free the call must fail before it creates anything, or an empty file would stay
  // behind.
  EXPECT_FALSE(Exists(other));
  EXPECT_EQ(MakeFileSpec(path.c_str(), true, nullptr, true), nullptr);
  // An open record is never described anew.
  EXPECT_EQ(MakeFileSpec(other.c_str(), false, &_fileSpec[0], true), nullptr);
  // The refused call must not have replaced the path of the record that is in use.
  EXPECT_EQ(_fileSpec[0].ref.path, path);
  EXPECT_EQ(_openFilesCount, 128);

  // Record 9 is freed before record 5, yet 5 is handed out first: the lowest index wins, not the
  // order of closing.
  Sys_FileClose(open[9], false);
  Sys_FileClose(open[5], false);
  EXPECT_EQ(_openFilesCount, 126);
  // MakeFileSpec describes the free record without claiming it, so the open that follows gets
  // record 5 again and the next one gets 9. Only the two opens count, taking 126 back to 128.
  EXPECT_EQ(MakeFileSpec(path.c_str(), true, nullptr, true), &_fileSpec[5]);
  EXPECT_EQ(Sys_FileOpen(path.c_str(), false), &_fileSpec[5]);
  EXPECT_EQ(Sys_FileOpen(path.c_str(), false), &_fileSpec[9]);
  EXPECT_EQ(_openFilesCount, 128);
  char byte = 0;
  // A real read shows that the reused record has a working file behind it.
  EXPECT_EQ(Sys_FileRead(&_fileSpec[9], &byte, 1), 1);
  EXPECT_EQ(byte, 'x');
}

}  // namespace
