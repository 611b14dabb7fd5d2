// The rollback journal of a rewrite in place (POSIX). Before a file is overwritten where it
// is, its old bytes and the new ones go to a private journal (0600) that names the file by
// what no other file can share while it exists (device, inode, and its generation number or
// birth time where the file system keeps them) and is forced to disk with its folder. Only
// then is the file touched: set to its final size and flushed, overwritten and flushed; the
// journal is removed last. The ending signals are held back meanwhile.
//
// The journal lives in the user's private state folder, named by the file's identity, so
// that every name of the file (hard links in other folders too) finds it; beside the file
// only where no state folder can be had. Whoever of the same user opens the file next and
// finds a journal whose lock is free settles it: a file that holds the new bytes keeps them;
// a file that a cut of this very write can explain (any size from the smaller to the larger
// of the two, each byte the old one, the new one or, past the smaller size, zero) gets its
// old bytes back; anything else was changed by someone meanwhile, and then the file and the
// journal are both kept and the run refuses. A journal is never removed unused.
// Not part of the file layer's interface.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "quorvane/tempfile.h"
#include "quorvane/textfile.h"

namespace quorvane::detail {

// What tells one file from every other for as long as it exists: a deleted file's inode
// can go to a new file, but not with the same generation number or birth time.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t generation = 0;  // FS_IOC_GETVERSION, where hasGeneration
  std::int64_t birthSeconds = 0;
  std::uint32_t birthNanoseconds = 0;  // statx STATX_BTIME, where hasBirth
  bool hasGeneration = false;
  bool hasBirth = false;

  bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file open as `fd`. Returns 0 or the errno of the failure.
int IdentityOf(int fd, FileIdentity& identity);

// The journal's name for the file of identity `identity`: one name per file, wherever the
// journal is, and no other file's.
std::string JournalName(const FileIdentity& identity);

// Reads all of `fd` from its start into `bytes`. Returns 0 or the errno of the failure.
int ReadWhole(int fd, std::string& bytes);

// Makes `fd` hold exactly `bytes`: its size set first and forced to disk, then the bytes
// written from its start and forced to disk. Returns 0 or the errno of the failure.
int OverwriteDurably(int fd, std::string_view bytes);

class RewriteJournal {
 public:
  // Makes the (empty, locked) journal for the file `target` (open as `targetFd`; its name
  // in the folder open as `folderFd`): in the private state folder, else beside the file.
  // Returns true, or false with fileExc naming `name` (cause noJournal, osError and
  // otherPath saying what refused the state folder).
  bool Create(int targetFd, int folderFd, const std::string& folder, const std::string& name,
              FileError& fileExc);

  // Journals `previous` and `text`, then overwrites the file open as `fd` (for reading and
  // writing, and locked) with `text`. Returns true with the text in place, or false with
  // fileExc naming `name`: previousKept is false only when the old bytes could not be put
  // back, and the journal then stays for the next run to put them back.
  bool Rewrite(int fd, std::string_view previous, std::string_view text, const std::string& name,
               FileError& fileExc);

  // Removes a journal that was not used.
  void Drop() { entry_.Remove(); }

 private:
  TempEntry entry_;
  FileIdentity target_;
  std::string targetPath_;  // the file's path as it was opened, kept in the journal
};

// Before the file open as `fd` is read or written: settles what a rewrite in place that a
// run ended early left (see above), from its journal in the private state folder or beside
// the file (in the folder open as `folderFd` or, when that is -1, the folder the kernel
// opened it in). `writable` says that `fd` is open for reading and writing and locked by
// the caller; otherwise the file is opened again for the repair. A notice tells the front
// end what was done. Returns true when there was nothing to do or it is done; false with
// fileExc naming `name` and otherPath the journal, which stays: cause locked (a live run
// holds the journal), interrupted (the old bytes could not be put back), or changedSinceCut
// (the file is not what the cut rewrite could have left; it is kept as it is).
bool RecoverInterruptedRewrite(int fd, bool writable, int folderFd, const std::string& name,
                               FileError& fileExc);

// What a read calls first, RecoverInterruptedRewrite once RepairRewritesOnRead has been
// called, else nothing: a program that only reads links none of the repair.
using ReadRepair = bool (*)(int fd, bool writable, int folderFd, const std::string& name,
                            FileError& fileExc);
extern ReadRepair readRepair;

}  // namespace quorvane::detail
