// The file layer where a plain port would go wrong: which file creation
// makes, what deletion counts as gone, short and failed writes, handles that
// are not open records, byte counts and seek targets out of range, long paths
// and files beyond the 32-bit range.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "system/Files.h"
#include "tests/unit/FileTestSupport.h"

namespace {

using filetest::Exists;
using filetest::FileLayer;
using filetest::ReadAll;
using filetest::Record;
using filetest::RunInChild;
using filetest::RunUnprivileged;
using filetest::WriteAll;

constexpr unsigned long kPSDType = 0x50534420;

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// --- Creation makes the file that the open then opens.

using FileCreate = FileLayer;

TEST_F(FileCreate, PlainPathsAndNamesWithDelimitersCreateThatVeryFile) {
  struct Case {
    const char* prefix;
    const char* name;
  };
  const Case cases[] = {
      {"", "a.psd"},       {"file:", "a.psd"},    {"!:", "a.psd"},   {"file:file:", "a.psd"}, {"", "a,b.psd"},
      {"", "c:d.psd"},     {"", "e-f.psd"},       {"", "g+h.psd"},   {"", "no_extension"},    {"", "x.a-b"},
      {"", "back\\slash"}, {"", "\xc3\xa9t\xc3\xa9.psd"},
  };
  int k = 0;
  for (const Case& c : cases) {
    const std::string folder = dir_.Path("out" + std::to_string(k++));
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    const std::string path = std::string(c.prefix) + folder + "/" + c.name;
    void* f = Sys_FileOpenOrCreate(path.c_str(), true, kPSDType);
    ASSERT_NE(f, nullptr) << path;
    char byte[] = "x";
    EXPECT_EQ(Sys_FileWrite(f, byte, 1), 1);
    Sys_FileClose(f, true);
    EXPECT_EQ(Entries(folder), std::set<std::string>{c.name}) << path;
    EXPECT_EQ(ReadAll(folder + "/" + c.name), "x") << path;
  }
}

TEST_F(FileCreate, RelativePathsCreateInTheCurrentFolder) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  void* f = Sys_FileOpenOrCreate("rel.psd", true, kPSDType);
  void* g = Sys_FileOpenOrCreate("file:sub/rel.psd", true, kPSDType);  // no such folder
  std::filesystem::current_path(previous);
  EXPECT_NE(f, nullptr);
  EXPECT_EQ(g, nullptr);
  Sys_FileClose(f, false);
  EXPECT_EQ(Entries(dir_.path()), std::set<std::string>{"rel.psd"});
}

TEST_F(FileCreate, NothingIsMadeWhereNoFileCanBe) {
  const std::string folder = dir_.Path("taken");
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  for (const std::string& path :
       {folder, folder + "/", dir_.Path("none/a.psd"), std::string(), std::string("!"), std::string("file:"),
        std::string("/"), std::string("!:")}) {
    // Exact-size copies, so that a read past either end is caught.
    std::vector<char> exact(path.begin(), path.end());
    exact.push_back(0);
    EXPECT_EQ(Sys_FileOpenOrCreate(exact.data(), true, kPSDType), nullptr) << path;
  }
  EXPECT_EQ(Entries(dir_.path()), std::set<std::string>{"taken"});
  EXPECT_TRUE(Entries(folder).empty());
}

// The file is made with the unprivileged user's umask 0277, so it cannot be
// opened for writing: the empty file must not stay behind.
TEST_F(FileCreate, AnEmptyFileWhoseOpenFailsIsRemoved) {
  const std::string path = dir_.Path("unwritable.psd");
  const int result = RunUnprivileged(dir_.path(), [&] {
    umask(0277);
    if (Sys_FileOpenOrCreate(path.c_str(), true, kPSDType) != nullptr) return 1;
    if (Exists(path)) return 2;
    return 0;
  });
  if (result == filetest::kCannotDrop) GTEST_SKIP() << "cannot run as an unprivileged user";
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(Exists(path));
}

// --- Deletion: only a missing file counts as gone.

using FileDelete = FileLayer;

TEST_F(FileDelete, MissingIsGoneAndWhatStaysIsAFailure) {
  EXPECT_EQ(Sys_FileDelete(dir_.Path("never.bin").c_str()), 0);
  EXPECT_EQ(Sys_FileDelete(dir_.Path("no/such/folder.bin").c_str()), 0);

  const std::string folder = dir_.Path("folder");
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  EXPECT_EQ(Sys_FileDelete(folder.c_str()), -1);
  EXPECT_TRUE(Exists(folder));

  const std::string file = dir_.Path("plain.bin");
  WriteAll(file, "abc");
  EXPECT_EQ(Sys_FileDelete(("file:file:" + file).c_str()), 0);
  EXPECT_FALSE(Exists(file));
  EXPECT_EQ(Sys_FileDelete(nullptr), -1);
}

// Nothing is found through a link that leads nowhere, but the link is there:
// it used to count as gone and stay, and a save whose temporary name it held
// could then never create its file.
TEST_F(FileDelete, ALinkThatLeadsNowhereIsRemoved) {
  const std::string link = dir_.Path("dangling.psd");
  ASSERT_EQ(symlink(dir_.Path("nowhere").c_str(), link.c_str()), 0);
  EXPECT_EQ(Sys_FileOpenOrCreate(link.c_str(), true, kPSDType), nullptr);  // never written through
  EXPECT_EQ(Sys_FileDelete(("file:" + link).c_str()), 0);
  EXPECT_FALSE(Exists(link));
  EXPECT_FALSE(Exists(dir_.Path("nowhere")));
  void* f = Sys_FileOpenOrCreate(link.c_str(), true, kPSDType);
  EXPECT_NE(f, nullptr);
  Sys_FileClose(f, false);
}

TEST_F(FileDelete, WorksWhileThePoolIsFull) {
  const std::string held = dir_.Path("held.bin");
  const std::string doomed = dir_.Path("doomed.bin");
  WriteAll(held, "h");
  WriteAll(doomed, "d");
  for (int i = 0; i < kFileSpecCount; ++i) ASSERT_NE(Sys_FileOpen(held.c_str(), false), nullptr);
  EXPECT_EQ(Sys_FileDelete(doomed.c_str()), 0);
  EXPECT_FALSE(Exists(doomed));
  EXPECT_EQ(_openFilesCount, kFileSpecCount);
}

TEST_F(FileDelete, AnUnreadableFileIsRemoved) {
  const std::string path = dir_.Path("secret.bin");
  WriteAll(path, "s");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  const int result = RunUnprivileged(dir_.path(), [&] {
    if (Sys_FileAvialable(const_cast<char*>(path.c_str()), false)) return 1;  // really unreadable
    if (Sys_FileDelete(path.c_str()) != 0) return 2;
    return Exists(path) ? 3 : 0;
  });
  if (result == filetest::kCannotDrop) GTEST_SKIP() << "cannot run as an unprivileged user";
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(Exists(path));
}

// --- Short and failed writes.

// A child limited to 1000 bytes per file, with SIGXFSZ ignored so that the
// kernel cuts the write short instead of killing the process.
TEST_F(FileLayer, AWriteCutShortByTheFileSizeLimitIsReported) {
  const std::string path = dir_.Path("limited.bin");
  const int result = RunInChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
    std::vector<char> bytes(1500, 'w');
    void* f = Sys_FileOpenOrCreate(path.c_str(), true, kPSDType);
    if (!f) return 2;
    if (Sys_FileWrite(f, bytes.data(), 1500) != 1000) return 3;
    if (gIncompleteSaveCount != 1) return 4;
    Sys_FileClose(f, true);
    if (gIncompleteSaveCount != 1) return 5;

    f = Sys_FileOpen(path.c_str(), true);
    if (!f || gIncompleteSaveCount != 0) return 6;
    if (Sys_FileSeek(f, 1000, false) != 1000) return 7;
    if (Sys_FileWriteReverse(f, bytes.data(), 10) != 0) return 8;
    if (gIncompleteSaveCount != 1) return 9;
    if (Sys_FileSeek(f, 2000, false) != -1) return 10;  // the extension fails
    if (Sys_FileGetPos(f) != 1000 || Sys_FileGetSize(f) != 1000) return 11;
    Sys_FileClose(f, false);
    return _openFilesCount == 0 ? 0 : 12;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadAll(path), std::string(1000, 'w'));
}

// A sealed memory file can neither shrink nor grow: truncation, the
// truncating close and a seek past the end all fail for real.
class SealedFile : public FileLayer {
 protected:
  void SetUp() override {
    FileLayer::SetUp();
    fd_ = memfd_create("harlune-sealed", MFD_ALLOW_SEALING | MFD_CLOEXEC);
    ASSERT_GE(fd_, 0);
    ASSERT_EQ(write(fd_, "0123456789", 10), 10);
    ASSERT_EQ(fcntl(fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW), 0);
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  void TearDown() override {
    FileLayer::TearDown();
    close(fd_);
  }
  int fd_ = -1;
  std::string path_;
};

TEST_F(SealedFile, FailedTruncationsMarkTheSaveIncompleteAndCloseStillReleases) {
  void* f = Sys_FileOpen(path_.c_str(), true);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Sys_FileSeek(f, 4, false), 4);
  EXPECT_FALSE(Sys_SetEndOfFile(f));
  EXPECT_EQ(gIncompleteSaveCount, 1);

  f = Sys_FileOpen(path_.c_str(), true);  // a second record; the open clears the flag
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(gIncompleteSaveCount, 0);
  EXPECT_EQ(Sys_FileSeek(f, 20, false), -1);
  EXPECT_EQ(Sys_FileGetPos(f), 0);
  EXPECT_EQ(Sys_FileGetSize(f), 10);
  EXPECT_EQ(Sys_FileSeek(f, 6, false), 6);
  Sys_FileClose(f, true);
  EXPECT_EQ(gIncompleteSaveCount, 1);
  EXPECT_FALSE(Record(f)->inUse);
  EXPECT_EQ(Record(f)->forkRef, 0);
  EXPECT_EQ(_openFilesCount, 1);

  // Truncation is asked of write handles only; a reader's close is clean.
  void* r = Sys_FileOpen(path_.c_str(), false);
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(Sys_SetEndOfFile(r));
  Sys_FileClose(r, true);
  EXPECT_EQ(gIncompleteSaveCount, 0);
}

// --- Handles that are not open records of the pool.

TEST_F(FileLayer, HandlesOtherThanOpenPoolRecordsFailWithoutTouchingAFile) {
  const std::string path = dir_.Path("handles.bin");
  WriteAll(path, "0123456789");
  void* open = Sys_FileOpen(path.c_str(), true);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(Sys_FileSeek(open, 3, false), 3);
  void* closed = Sys_FileOpen(path.c_str(), true);
  ASSERT_NE(closed, nullptr);
  Sys_FileClose(closed, false);
  Sys_FileClose(closed, false);  // twice
  EXPECT_EQ(_openFilesCount, 1);

  // A copy outside the pool shares the open record's fork.
  FileSpec copy = *Record(open);
  auto* pool = reinterpret_cast<unsigned char*>(&_fileSpec[0]);
  void* const bad[] = {nullptr, closed, &_fileSpec[kFileSpecCount - 1], &copy, pool + 2, &_fileSpec[0] + kFileSpecCount};
  for (void* handle : bad) {
    char buffer[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(Sys_FileRead(handle, buffer, 4), 0);
    EXPECT_EQ(Sys_FileReadReverse(handle, buffer, 4), 0);
    EXPECT_EQ(Sys_FileWrite(handle, buffer, 4), 0);
    EXPECT_EQ(Sys_FileWriteReverse(handle, buffer, 4), 0);
    EXPECT_EQ(Sys_FileSeek(handle, 8, false), -1);
    EXPECT_EQ(Sys_FileGetPos(handle), -1);
    EXPECT_EQ(Sys_FileGetSize(handle), 0);
    EXPECT_FALSE(Sys_SetEndOfFile(handle));
    Sys_FileClose(handle, true);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
  }
  EXPECT_EQ(gIncompleteSaveCount, 0);
  EXPECT_EQ(_openFilesCount, 1);
  EXPECT_TRUE(Record(open)->inUse);
  EXPECT_EQ(Sys_FileGetPos(open), 3);
  Sys_FileClose(open, false);
  EXPECT_EQ(ReadAll(path), "0123456789");
}

// --- Byte counts and seek targets.

TEST_F(FileLayer, CountsOfZeroOrLessMoveNothing) {
  const std::string path = dir_.Path("counts.bin");
  WriteAll(path, "0123456789");
  void* f = Sys_FileOpen(path.c_str(), true);
  ASSERT_NE(f, nullptr);
  char buffer[4] = {'a', 'b', 'c', 'd'};
  for (int count : {0, -1, INT_MIN}) {
    EXPECT_EQ(Sys_FileRead(f, buffer, count), 0) << count;
    EXPECT_EQ(Sys_FileReadReverse(f, buffer, count), 0) << count;
    EXPECT_EQ(Sys_FileWrite(f, buffer, count), 0) << count;
    EXPECT_EQ(Sys_FileWriteReverse(f, buffer, count), 0) << count;
  }
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  EXPECT_EQ(Sys_FileGetPos(f), 0);
  EXPECT_EQ(gIncompleteSaveCount, 0);
  Sys_FileClose(f, false);
  EXPECT_EQ(ReadAll(path), "0123456789");
}

TEST_F(FileLayer, SeekTargetsOutOfRangeOrPastAReadersEndChangeNothing) {
  const std::string path = dir_.Path("targets.bin");
  WriteAll(path, "0123456789");
  struct Case {
    bool write;
    int offset;
    bool relative;
  };
  const Case refused[] = {
      {true, -7, true},       {true, -3, false},      {true, INT_MIN, false}, {true, INT_MAX, true},
      {true, INT_MIN, true},  {false, 11, false},     {false, 7, true},       {false, INT_MAX, false},
  };
  for (const Case& c : refused) {
    void* f = Sys_FileOpen(path.c_str(), c.write);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(Sys_FileSeek(f, 4, false), 4);
    EXPECT_EQ(Sys_FileSeek(f, c.offset, c.relative), -1) << c.write << " " << c.offset << " " << c.relative;
    EXPECT_EQ(Sys_FileGetPos(f), 4);
    EXPECT_EQ(Sys_FileGetSize(f), 10);
    Sys_FileClose(f, false);
  }
  // A reader may still go anywhere up to the end.
  void* f = Sys_FileOpen(path.c_str(), false);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Sys_FileSeek(f, 10, false), 10);
  EXPECT_EQ(Sys_FileSeek(f, -10, true), 0);
  Sys_FileClose(f, false);
  EXPECT_EQ(ReadAll(path), "0123456789");
}

// --- Long paths.

TEST_F(FileLayer, PathsLongerThan255CharactersWork) {
  std::string folder = dir_.path();
  for (int i = 0; i < 4; ++i) {
    folder += "/" + std::string(100, static_cast<char>('a' + i));
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  }
  const std::string path = folder + "/" + std::string(200, 'n') + ".psd";
  ASSERT_GT(path.size(), 600u);
  void* f = Sys_FileOpenOrCreate(("file:" + path).c_str(), true, kPSDType);
  ASSERT_NE(f, nullptr);
  char bytes[] = "long";
  EXPECT_EQ(Sys_FileWrite(f, bytes, 4), 4);
  Sys_FileClose(f, true);
  EXPECT_EQ(ReadAll(path), "long");
  f = Sys_FileOpen(path.c_str(), false);
  EXPECT_NE(f, nullptr);
  Sys_FileClose(f, false);
  EXPECT_EQ(Sys_FileDelete(path.c_str()), 0);
  EXPECT_FALSE(Exists(path));
}

// --- Files beyond the 32-bit range (sparse, so they take no room).

TEST_F(FileLayer, FilesAbove2GiBMinusOneAreRefusedAndTheLimitHolds) {
  const std::string big = dir_.Path("big.bin");
  const std::string edge = dir_.Path("edge.bin");
  WriteAll(big, "");
  WriteAll(edge, "");
  ASSERT_EQ(truncate64(big.c_str(), 1LL << 31), 0);
  ASSERT_EQ(truncate64(edge.c_str(), INT32_MAX), 0);

  EXPECT_EQ(Sys_FileOpen(big.c_str(), false), nullptr);
  EXPECT_EQ(Sys_FileOpen(big.c_str(), true), nullptr);
  EXPECT_EQ(Sys_FileOpenOrCreate(big.c_str(), true, kPSDType), nullptr);
  EXPECT_EQ(Sys_FileDelete(big.c_str()), 0);
  EXPECT_FALSE(Exists(big));

  void* f = Sys_FileOpen(edge.c_str(), true);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Sys_FileGetSize(f), INT32_MAX);
  EXPECT_EQ(Sys_FileSeek(f, INT32_MAX, false), INT32_MAX);
  char byte[] = "b";
  EXPECT_EQ(Sys_FileWrite(f, byte, 1), 0);
  EXPECT_EQ(gIncompleteSaveCount, 1);
  EXPECT_EQ(Sys_FileSeek(f, 1, true), -1);
  EXPECT_EQ(Sys_FileSeek(f, -1, true), INT32_MAX - 1);
  EXPECT_EQ(Sys_FileWrite(f, byte, 1), 1);
  Sys_FileClose(f, false);
  struct stat64 st;
  ASSERT_EQ(stat64(edge.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, INT32_MAX);
}

}  // namespace
