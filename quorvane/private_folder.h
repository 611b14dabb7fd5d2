// A folder of the process's own for files that no other user may see, such as decrypted
// text on its way to an editor. It is a temporary folder of the temporary-file module: made
// 0700 in the user's private area, locked while this process holds it, removed with all it
// holds (links not followed) when the object goes, when a signal ends the run, or at exit;
// and, should the run be killed, by a later run of the same user once its lock is free.
#pragma once

#include <string>

#include "quorvane/tempfile.h"
#include "quorvane/textfile.h"

namespace quorvane {

// The user's private place in memory, for plain text that must never reach a disk:
// the private area in $XDG_RUNTIME_DIR when that is set (the user's own, a memory file
// system wherever a login manager makes it; see PrivateTemporaryArea), else
// "quorvane-controlfile-<uid>" in `shared` when that folder is a memory file system (tmpfs
// or ramfs, asked of the system with statfs), made 0700 as needed. Anyone may make that
// name first in `shared`: when what stands there is a link, another user's folder, one
// open to others or no folder, a stand-in of the user's own in `shared` takes its place,
// in memory too (see PrivateTemporaryArea), and `detour`, when given, says why. Returns 0
// with `path`; ENODEV when there is no such place, `path` then naming `shared`; or the
// errno of the failure with `path` naming what failed. Windows has no such place: ENODEV,
// `path` empty.
int PrivateMemoryArea(std::string& path, const std::string& shared = "/dev/shm",
                      PrivateAreaDetour* detour = nullptr);

class PrivateFolder {
 public:
  PrivateFolder() = default;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  // Removes the folders that dead runs of this user left in the private area, then makes a
  // fresh one there (see PrivateTemporaryArea; `detour`, when given, says where a stand-in
  // took the area's place). Returns false with fileExc (cause folder) naming the private
  // area or what failed.
  bool Create(FileError& fileExc, PrivateAreaDetour* detour = nullptr);

  // The same in `area`, a folder of this tool's own that nothing else writes to
  // (PrivateMemoryArea gives one): it is swept of dead runs' folders like the private area.
  bool Create(const std::string& area, FileError& fileExc);

  // The folder; empty until Create succeeds and once it is removed.
  const std::string& path() const { return entry_.path(); }

  // Removes the folder with all it holds. Returns true, or false with fileExc (cause
  // notRemoved) naming the folder when some of it stays: more than kMaxRemovedEntries
  // entries (osError ENOTEMPTY), or what the system said.
  bool Remove(FileError& fileExc);

 private:
  TempEntry entry_;
};

}  // namespace quorvane
