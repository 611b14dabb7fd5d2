// The seam's part for temporary entries: what the temporary-file module (tempfile.cpp),
// written once, asks of the platform to make, lock and remove one entry, to prove a
// leftover a dead run's, and to keep a private folder. An entry is named by its folder and
// its name. On POSIX the folder is held open, so that neither a renamed parent nor a change
// of working folder misleads a removal; on Windows it is named by its path. Every call
// goes through the table of sysio.h, as the rest of the seam's do. Not part of the layer's
// interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quorvane/fs.h"

namespace quorvane::fs {

// 64 random bits for a name. Names need only differ from each other when the system's
// generator is not ready yet (early in boot); then the clock, the process and a counter.
std::uint64_t RandomBits();

// The id of this process, which a forked child does not share.
long long ProcessId();

// `folder` and `name` joined with the platform's separator.
std::string JoinPath(const std::string& folder, const std::string& name);

// Closes `file` and reports what closing found (written data that could not be stored).
// Returns 0, or the error number.
int CloseChecked(Handle file);

// The folder `path` for entries made in it: `open` duplicated when the caller has it open,
// else opened (POSIX); nothing to open on Windows, where `folder` stays kNoFile. Returns 0,
// or the error number.
int OpenEntryFolder(const std::string& path, Handle open, Handle& folder);

// Where a removal from any thread finds the entry `name` of `folderPath`: the name itself
// where the folder is held open (POSIX), the whole path where it is not (Windows).
std::string PlaceOf(const std::string& folderPath, const std::string& name);

// Makes the new file `name` in `folder` (`folderPath`), of mode 0600, open for reading and
// writing as `file` and held as alive through `lock` for as long as that stays open: on
// POSIX a shared lock on the file opened again, so that `file` can be closed and its close
// checked while the lock holds; on Windows the file itself, which shares nothing and is
// marked for deletion at its last close. With `ownerOnly`, Windows gives the file only its
// owner's access from its first moment (POSIX's 0600 already does). Returns 0, EEXIST when
// the name is taken (or a sweep by another run took the file at once), or the error number.
int MakeFile(Handle folder, const std::string& folderPath, const std::string& name, bool ownerOnly,
             Handle& file, Handle& lock);

// Makes the new folder `name` in `parent` (`parentPath`), of mode 0700 (Windows: its
// owner's access only), held as alive through `hold`: on POSIX a shared lock on it, on
// Windows a handle that lets no one delete or rename it. Returns 0, EEXIST when the name is
// taken (or a sweep took it at once), or the error number.
int MakeFolder(Handle parent, const std::string& parentPath, const std::string& name, Handle& hold);

// Makes an unnamed file in `folder` (Linux O_TMPFILE), locked as alive before it ever has
// a name, with `path` where it can be opened (/proc/self/fd/N). Returns 0, EOPNOTSUPP where
// the system or the file system has none, or the error number.
int MakeUnnamed(Handle folder, Handle& file, Handle& lock, std::string& path);

// Gives the unnamed file that `path` opens the name `name` in `folder`. Returns 0, EEXIST
// when the name is taken, or the error number (EOPNOTSUPP on Windows).
int Link(const std::string& path, Handle folder, const std::string& name);

// Removes the entry at `place` (as PlaceOf gives it) of `folder` now: a file, or a folder
// with all it holds, links not followed, in at most kMaxRemovedEntries entries. `open` is
// the entry open, or kNoFile: where an open entry cannot be removed (Windows) it is closed
// first and set to kNoFile; on POSIX it stays open, and the entry locked, until the caller
// closes it. Returns 0, ENOENT when it is gone already, ENOTEMPTY when a folder kept more
// than the bound (the rest stays), or the error number.
int RemoveEntry(Handle folder, const char* place, bool isFolder, Handle& open);

// What a name in a folder is, as a listing tells it; a link is `other`.
enum class EntryKind { file, folder, other };

struct FolderEntry {
  std::string name;
  EntryKind kind;
};

// Opens the folder `path` for a sweep (`open`, when not kNoFile, is that folder open), or
// refuses one whose leftovers are not the caller's to judge: another user's folder (its
// owner can rename any entry in it to a name of ours); with `privateArea`, also a folder
// that others may write to or that is a link. Returns 0 with `folder` (kNoFile on
// Windows), or the error number.
int OpenSweptFolder(const std::string& path, Handle open, bool privateArea, Handle& folder);

// The names in the folder (as OpenSweptFolder gave it) with what each is. Returns 0, or
// the error number.
int ListFolder(Handle folder, const std::string& path, std::vector<FolderEntry>& entries);

// Removes the leftover `name` of `folder` (named as the module names its entries) when it
// is proven a dead run's: the caller's own, of the kind its name says, and held by no live
// run (POSIX: its lock can be taken; Windows: only a dead run's entry can be opened for
// deletion at all). Returns true when it went whole.
bool RemoveIfDead(Handle folder, const std::string& path, const std::string& name, bool isFolder);

// Where the user's private temporary area is ("quorvane-controlfile" in $XDG_RUNTIME_DIR,
// else "quorvane-controlfile-<uid>" in $TMPDIR or /tmp, each folder taken only where the
// user may make entries in it; Windows: "quorvane-controlfile" in the user's temporary
// folder).
std::string PrivateTemporaryAreaPath();

// Where the user's private state folder is ("quorvane-controlfile" in $XDG_STATE_HOME, else
// /var/lib/quorvane-controlfile for root, else ~/.local/state/quorvane-controlfile;
// Windows: in %LOCALAPPDATA%). Returns 0 with `path`, or ENOENT with `path` naming the
// folder that the environment does not say.
int PrivateStateFolderPath(std::string& path);

// Makes `path` a folder of the caller's that no one else may use (0700; Windows: the
// owner's access only), creating it as needed, and with `parents` the folders above it
// (POSIX; Windows makes none above). Returns 0, or the error number: EPERM when it is
// another user's, EACCES when others may write to it, ELOOP when it is a link, ENOTDIR
// when it is no folder.
int EnsurePrivateFolder(const std::string& path, bool parents);

// Checks, without making it, that `path` is such a folder. Returns 0, or the error number
// as EnsurePrivateFolder says (ENOENT when there is none).
int CheckPrivateFolder(const std::string& path);

// True when the folder `path` is on a file system that keeps its files in memory (tmpfs,
// ramfs), as the system reports it; never on Windows.
bool InMemory(const std::string& path);

// The stand-ins for the private folder `usual`: folders beside it named
// "quorvane-controlfile-<uid>-<random>", which take its place when what stands at its name
// is not the caller's to use. Only those that are the caller's own, no link, open to no one
// else, and with `inMemory` on a memory file system; in name order. None on Windows.
std::vector<std::string> StandInFolders(const std::string& usual, bool inMemory);

// Makes a new stand-in for `usual` under a fresh name, 0700 from its first moment, and
// checks it once made as StandInFolders does. Returns 0 with `path`, or the error number
// with `path` naming the folder it was to be made in (EOPNOTSUPP on Windows).
int MakeStandInFolder(const std::string& usual, bool inMemory, std::string& path);

}  // namespace quorvane::fs
