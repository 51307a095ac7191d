// Sys_FileSave: a regular file replaced whole or left as it was, links
// followed, FIFOs and devices written directly, and what it may not write
// refused with nothing made.
#include "system/platform/FileSave.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "system/platform/Descriptors.h"
#include "tests/unit/FileTestSupport.h"

namespace {

namespace fs = std::filesystem;

bool Save(const std::string& path, const std::string& text, bool commit) {
  Sys_FileSave save;
  if (!save.Open(path.c_str())) return false;
  if (!Sys_WriteDescriptor(save.Descriptor(), text.data(), text.size())) return false;
  if (!commit) {
    save.Abandon();
    return false;
  }
  return save.Commit();
}

unsigned Mode(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

std::size_t Entries(const std::string& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

// Committed, the file holds the new bytes with the old file's mode, or (a
// new file) the mode a creation gives; abandoned, it is as it was, or not
// there. No temporary is left either way.
TEST(FileSave, ARegularFileIsReplacedWholeOrLeftAsItWas) {
  filetest::ScratchDir dir;
  const std::string old = dir.Write("old.obj", std::string(5000, 'o'));
  ASSERT_EQ(chmod(old.c_str(), 0604), 0);
  EXPECT_FALSE(Save(old, "new", false));
  EXPECT_EQ(filetest::ReadAll(old), std::string(5000, 'o'));
  EXPECT_TRUE(Save(old, "new", true));
  EXPECT_EQ(filetest::ReadAll(old), "new");
  EXPECT_EQ(Mode(old), 0604u);

  const std::string fresh = dir / "fresh.obj";
  EXPECT_FALSE(Save(fresh, "text", false));
  EXPECT_FALSE(filetest::Exists(fresh));
  const mode_t mask = umask(022);
  EXPECT_TRUE(Save(fresh, "text", true));
  umask(mask);
  EXPECT_EQ(filetest::ReadAll(fresh), "text");
  EXPECT_EQ(Mode(fresh), 0644u);
  EXPECT_EQ(Entries(dir.path()), 2u);
}

// Through a relative link to a link in another folder: the file at the end
// is replaced (with its temporary beside it), and both links stay links.
TEST(FileSave, LinksAreFollowedToTheFileTheyLeadTo) {
  filetest::ScratchDir dir;
  ASSERT_TRUE(fs::create_directory(dir / "real"));
  const std::string target = dir.Write("real/model.obj", "old");
  fs::create_symlink("model.obj", dir / "real/link.obj");
  fs::create_symlink("real/link.obj", dir / "link.obj");
  EXPECT_TRUE(Save(dir / "link.obj", "new", true));
  EXPECT_EQ(filetest::ReadAll(target), "new");
  EXPECT_TRUE(fs::is_symlink(dir / "link.obj"));
  EXPECT_TRUE(fs::is_symlink(dir / "real/link.obj"));
  EXPECT_EQ(Entries(dir.path()), 2u);
  EXPECT_EQ(Entries(dir / "real"), 2u);
  // A link that leads nowhere yet makes the file it names.
  fs::create_symlink("made.obj", dir / "dangling.obj");
  EXPECT_TRUE(Save(dir / "dangling.obj", "made", true));
  EXPECT_EQ(filetest::ReadAll(dir / "made.obj"), "made");
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.obj"));
}

// A FIFO gets the bytes itself, also through a link (the kernel's own
// included: /proc/self/fd/N of a pipe), and /dev/null stays the device it is
// (a temporary and a rename would replace it with a file, as root).
TEST(FileSave, FIFOsAndDevicesAreWrittenDirectly) {
  filetest::ScratchDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = filetest::ReadAll(fifo); });
  Sys_FileSave save;
  ASSERT_TRUE(save.Open(fifo.c_str()));
  EXPECT_TRUE(save.Direct());
  EXPECT_TRUE(Sys_WriteDescriptor(save.Descriptor(), "v 1 2 3\n", 8));
  EXPECT_TRUE(save.Commit());
  reader.join();
  EXPECT_EQ(received, "v 1 2 3\n");
  EXPECT_EQ(Entries(dir.path()), 1u);

  EXPECT_TRUE(Save("/dev/null", "text", true));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_TRUE(Save("/proc/self/fd/" + std::to_string(ends[1]), "f 1 2 3\n", true));
  close(ends[1]);
  char text[16] = {};
  EXPECT_EQ(read(ends[0], text, sizeof text), 8);
  EXPECT_STREQ(text, "f 1 2 3\n");
  close(ends[0]);
}

// Refused with nothing made: no path, no name, a folder, a missing folder,
// a link in a circle, and (for an unprivileged user) a read-only file.
TEST(FileSave, WhatItMayNotWriteIsRefused) {
  filetest::ScratchDir dir;
  ASSERT_TRUE(fs::create_directory(dir / "folder"));
  fs::create_symlink("circle.obj", dir / "circle.obj");
  Sys_FileSave save;
  EXPECT_FALSE(save.Open(nullptr));
  for (const std::string& path : {std::string(), dir.path() + "/", dir / "folder", dir / "missing/x.obj",
                                  dir / "circle.obj"}) {
    EXPECT_FALSE(save.Open(path.c_str())) << path;
  }
  EXPECT_EQ(Entries(dir.path()), 2u);

  const std::string locked = dir.Write("locked.obj", "keep");
  ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
  const int failed = filetest::RunUnprivileged(dir.path(), [&] {
    Sys_FileSave unprivileged;
    return unprivileged.Open(locked.c_str()) ? 1 : 0;
  });
  if (failed == filetest::kCannotDrop) GTEST_SKIP() << "cannot become an unprivileged user";
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(filetest::ReadAll(locked), "keep");
  EXPECT_EQ(Entries(dir.path()), 3u);
}

}  // namespace
