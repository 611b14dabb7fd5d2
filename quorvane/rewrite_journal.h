// The rollback journal of a rewrite in place (POSIX). Before a file is overwritten where it
// is, its old bytes go to a private journal (0600) that names the file (device, inode, the
// sizes and hashes of the old and the new bytes) and is forced to disk; the ending signals
// are held back while the file is overwritten, cut to size and forced to disk, and the
// journal is removed last. A journal whose lock is free belongs to a run that ended early:
// whoever opens the file next puts the old bytes back from it. After kill -9 or a power
// cut at any moment the file therefore holds its old bytes or the new ones, once the next
// run has looked. Not part of the file layer's interface.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "quorvane/tempfile.h"
#include "quorvane/textfile.h"

namespace quorvane::detail {

// Reads all of `fd` from its start into `bytes`. Returns 0 or the errno of the failure.
int ReadWhole(int fd, std::string& bytes);

// Makes `fd` hold exactly `bytes` (written from its start, then cut to their size). Returns
// 0 or the errno of the failure; forcing them to disk is the caller's.
int WriteWhole(int fd, std::string_view bytes);

// The journal's name for the file of identity `info`: the same beside the file and in the
// private state folder, so that any name of the file finds it.
std::string JournalName(const struct stat& info);

class RewriteJournal {
 public:
  // Makes the (empty, locked) journal for the file `target` of the folder open as
  // `folderFd`: beside it where that folder takes a new file, else in the private state
  // folder. Returns true, or false with fileExc naming `name` (cause noJournal, osError and
  // otherPath saying what refused it).
  bool Create(int folderFd, const std::string& folder, const struct stat& target,
              const std::string& name, FileError& fileExc);

  // Journals `previous`, then overwrites the file open as `fd` (for reading and writing,
  // and locked) with `text`. Returns true with the text in place, or false with fileExc
  // naming `name`: previousKept is false only when the old bytes could not be put back,
  // and the journal then stays for the next run to put them back.
  bool Rewrite(int fd, std::string_view previous, std::string_view text, const std::string& name,
               FileError& fileExc);

  // Removes a journal that was not used.
  void Drop() { entry_.Remove(); }

 private:
  TempEntry entry_;
  struct stat target_ {};
};

// Before the file open as `fd` is read or written: puts back the old bytes of a rewrite in
// place that a run ended early left half done, found by its journal (beside the file, in
// the folder open as `folderFd` or, when that is -1, the folder the kernel opened it in;
// and in the private state folder). `writable` says that `fd` is open for reading and
// writing and locked by the caller; otherwise the file is opened again for the repair. A
// notice tells the front end what was done. Returns true when there was nothing to do or it
// is done, or false with fileExc (cause interrupted) when a journal was found and the old
// bytes could not be put back; the journal then stays.
bool RecoverInterruptedRewrite(int fd, bool writable, int folderFd, const std::string& name,
                               FileError& fileExc);

}  // namespace quorvane::detail
