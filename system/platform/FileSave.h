#pragma once
// A file saved whole or not at all, for every part of the library that
// writes a user's file (the OBJ exports; the image save could too). A
// regular file, or a name that no file has yet, is written as a temporary
// file in the target's folder, which replaces the target by a rename only
// once every byte went out: a failure at any point leaves the target as it
// was and removes the temporary. A FIFO, a device or anything else that is
// not a regular file (also through a link, such as /dev/stdout) is written
// directly, as there is nothing to keep. Internal to the library.
//
// The target's folder is opened once, and the temporary is made and renamed
// inside that folder (created with O_EXCL, so nothing planted at its name is
// followed), so that the save stays in the folder it started in. A link as
// the last part of the path is followed, so that the file it leads to is
// replaced and the link kept. The temporary takes the old file's mode (and
// owner and group, where the system lets this process keep them). Only a
// file this process could write in place is replaced: a file marked
// read-only stays; and the folder must let this process make the temporary.
// The bytes are not forced to the disk (no fsync, which would make every
// save wait for the device). Every call a signal can interrupt is retried
// on EINTR.
#include <sys/stat.h>

#include <string>

class Sys_FileSave {
 public:
  Sys_FileSave() = default;
  // As Abandon for a save still open.
  ~Sys_FileSave();
  Sys_FileSave(const Sys_FileSave&) = delete;
  Sys_FileSave& operator=(const Sys_FileSave&) = delete;

  // Starts a save to path. False (with errno) when path is null or empty,
  // its folder cannot be opened, it names a folder or a file this process
  // may not write, or no temporary can be made beside it; nothing is made
  // then. A FIFO's open waits for a reader, as writing to one does.
  bool Open(const char* path);

  // The descriptor to write the bytes to (Sys_WriteDescriptor), in order
  // from the start; -1 when not open.
  int Descriptor() const { return _file; }
  // The target is written directly (not a regular file): what was written
  // cannot be taken back.
  bool Direct() const { return _file >= 0 && _temporary.empty(); }

  // Every byte is written: closes the file and puts the temporary in place
  // of the target. True when done; false (a delayed write error, a rename
  // refused) leaves the target as it was and no temporary.
  bool Commit();
  // Gives the save up: closes the file and removes the temporary.
  void Abandon();

 private:
  bool FollowLink();
  bool MakeTemporary(const struct stat* old);  // old: the file replaced, if any
  void CloseAll();

  int _folder = -1;        // the target's folder (O_PATH)
  int _file = -1;          // the temporary, or the target written directly
  std::string _name;       // the target's name in _folder
  std::string _temporary;  // the temporary's name in _folder; empty when direct
};
