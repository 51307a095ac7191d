// Folder listing and file deletion, and the library's greeting.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/plugin/PluginTestSupport.h"

namespace {

// The library holds one open listing at a time, shared by the whole process, so each test closes
// it before and after itself; the -1 for nothing open is ignored.
class Folder : public ::testing::Test {
 protected:
  void SetUp() override { Call("CloseFolder"); }
  void TearDown() override { Call("CloseFolder"); }

  // Every name GetFile gives until it returns -3, which it keeps returning.
  static std::multiset<std::string> ReadAll() {
    std::multiset<std::string> names;
    // Ends the loop with a failure if -3 never comes. Names are gathered in a multiset because
    // readdir has no fixed order, and a name given twice still shows.
    for (int i = 0; i < 1000; ++i) {
      // A new buffer for each entry, so Written() below speaks of the last calls alone.
      OutputBuffer out;
      const float result = Call("GetFile", nullptr, 0.0, out.data());
      if (result == -3.0f) {
        EXPECT_FALSE(out.Written());
        EXPECT_EQ(Call("GetFile", nullptr, 0.0, out.data()), -3.0f);
        return names;
      }
      EXPECT_EQ(result, 0.0f);
      if (result != 0.0f) break;
      names.insert(out.Text());
    }
    ADD_FAILURE() << "the listing did not end";
    return names;
  }

  // Looks at the library's own variable afresh each time, so a test sees the stream dropped and
  // not just the return code.
  static DIR* OpenStream() { return *PluginLibrary::Get().Data<DIR*>("folder"); }

  TempDir dir_;
};

TEST_F(Folder, NothingOpen) {
  OutputBuffer out;
  EXPECT_EQ(Call("GetFile", nullptr, 0.0, out.data()), -1.0f);
  EXPECT_EQ(Call("CloseFolder"), -1.0f);
  EXPECT_FALSE(out.Written());
  EXPECT_EQ(OpenStream(), nullptr);
}

TEST_F(Folder, ListsEveryEntryNameOnce) {
  dir_.Write("a.txt", "a");
  dir_.Write("b.obj", "");
  const std::string longName(200, 'n');
  dir_.Write(longName, "");
  ASSERT_EQ(mkdir(dir_.Path("sub").c_str(), 0700), 0);
  dir_.Write("sub/hidden.txt", "not listed: only the folder's own entries are");

  EXPECT_EQ(Call("OpenFolder", dir_.path().c_str()), 0.0f);
  EXPECT_NE(OpenStream(), nullptr);
  EXPECT_EQ(ReadAll(), (std::multiset<std::string>{".", "..", "a.txt", "b.obj", longName, "sub"}));
  EXPECT_EQ(Call("CloseFolder"), 0.0f);
  EXPECT_EQ(OpenStream(), nullptr);
  EXPECT_EQ(Call("CloseFolder"), -1.0f);
}

TEST_F(Folder, EmptyFolderGivesTheDotEntriesOnly) {
  EXPECT_EQ(Call("OpenFolder", dir_.path().c_str()), 0.0f);
  EXPECT_EQ(ReadAll(), (std::multiset<std::string>{".", ".."}));
}

TEST_F(Folder, NoBufferReadsNoEntry) {
  EXPECT_EQ(Call("OpenFolder", dir_.path().c_str()), 0.0f);
  // Had each of these calls consumed an entry, the two dot entries would be gone and ReadAll would
  // come back empty.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Call("GetFile"), -1.0f);
  EXPECT_EQ(ReadAll(), (std::multiset<std::string>{".", ".."}));
}

TEST_F(Folder, AFailedOpenDropsTheOpenListing) {
  const std::string missing = dir_.Path("missing");
  const char* paths[] = {missing.c_str(), nullptr};
  for (const char* path : paths) {
    // Each round needs a listing to lose: the good open comes first, then the bad one must leave
    // the pointer null.
    ASSERT_EQ(Call("OpenFolder", dir_.path().c_str()), 0.0f);
    EXPECT_EQ(Call("OpenFolder", path), -1.0f) << (path ? path : "null");
    EXPECT_EQ(OpenStream(), nullptr);
    OutputBuffer out;
    EXPECT_EQ(Call("GetFile", nullptr, 0.0, out.data()), -1.0f);
    EXPECT_EQ(Call("CloseFolder"), -1.0f);
  }
  // A file is not a folder.
  EXPECT_EQ(Call("OpenFolder", dir_.Write("file", "x").c_str()), -1.0f);
}

TEST_F(Folder, ASecondOpenReplacesTheListing) {
  TempDir other;
  other.Write("only-here", "");
  dir_.Write("first", "");
  ASSERT_EQ(Call("OpenFolder", dir_.path().c_str()), 0.0f);
  OutputBuffer out;
  // One entry is read before the second open, so a listing that went on in the first folder would
  // show in the names below.
  ASSERT_EQ(Call("GetFile", nullptr, 0.0, out.data()), 0.0f);
  ASSERT_EQ(Call("OpenFolder", other.path().c_str()), 0.0f);
  EXPECT_EQ(ReadAll(), (std::multiset<std::string>{".", "..", "only-here"}));
}

TEST_F(Folder, FileDelete) {
  const std::string file = dir_.Write("doomed.obj", "v 0 0 0\n");
  const std::string sub = dir_.Path("sub");
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  dir_.Write("sub/keep", "");

  EXPECT_EQ(Call("FileDelete"), -1.0f);
  EXPECT_EQ(Call("FileDelete", dir_.Path("missing").c_str()), -1.0f);
  EXPECT_EQ(Call("FileDelete", sub.c_str()), -1.0f);  // not empty
  EXPECT_TRUE(std::filesystem::exists(sub));

  EXPECT_EQ(Call("FileDelete", file.c_str()), 0.0f);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(Call("FileDelete", file.c_str()), -1.0f);

  // The order matters: sub could not be removed while keep was inside, and can once keep is gone.
  EXPECT_EQ(Call("FileDelete", dir_.Path("sub/keep").c_str()), 0.0f);
  EXPECT_EQ(Call("FileDelete", sub.c_str()), 0.0f);  // an empty folder goes too
  EXPECT_FALSE(std::filesystem::exists(sub));
}

TEST(HelloWorld, WritesItsTextAndALineEnd) {
  // Harlune::HelloWorld(const char*), a member function: the object comes
  // first on the stack, as any first argument.
  using Greeting = void (*)(void*, const char*);
  // Looked up by its mangled name, in which 7 and 10 are the lengths of Harlune and HelloWorld.
  const auto hello = reinterpret_cast<Greeting>(dlsym(PluginLibrary::Get().handle(), "_ZN7Harlune10HelloWorldEPKc"));
  ASSERT_NE(hello, nullptr);
  // A lone char serves as the object, so the call must get by without reading members.
  char object = 0;
  ::testing::internal::CaptureStdout();
  hello(&object, "Hello, Kelvane");
  // Null text still ends a line, hence the second line feed in the expected output.
  hello(&object, nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Hello, Kelvane\n\n");
}

}  // namespace
