// The file layer's seam to the system: the few operations on files that the layer above it
// (the reader, the hold, the read-back, the writer) is written on, once for every platform.
// fs_posix.cpp and fs_target_posix.cpp do them on descriptors, fs_win.cpp and
// fs_target_win.cpp on handles; all make every call through the table of sysio.h, which the
// tests use as their fault table and the crash simulator counts. Errors are the C library's
// error numbers on both (a Win32 error as the C runtime translates it). No platform type
// appears here: an open file is an opaque Handle. Not part of the layer's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "quorvane/file_error.h"
#include "quorvane/tempfile.h"
#include "quorvane/textfile.h"

namespace quorvane::fs {

// An open file: a descriptor on POSIX, a HANDLE on Windows.
using Handle = std::intptr_t;

// No open file.
inline constexpr Handle kNoFile = -1;

// What an open file is: its identity (device and inode; volume and file index on Windows),
// its size and its time of last write (in the platform's own unit).
struct Facts {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::int64_t written = 0;
  bool regular = false;  // a regular file, not a device, FIFO or socket
};

// True where a file can be read while a writer holds it (POSIX); Windows lets no one read a
// writer's file, so a look at it sees only its facts.
#ifdef _WIN32
inline constexpr bool kReadableUnderWriter = false;
#else
inline constexpr bool kReadableUnderWriter = true;
#endif

// Opens `path` for reading, shared with other readers and excluding a writer (waiting for
// one as long as LockWait() says), after undoing a rewrite in place that a run ended early
// left half done. Returns the file, with `size` the size of a regular file (else 0), or
// kNoFile with fileExc filled (a folder is cause open with EISDIR; a writer's file, locked).
Handle OpenForReading(const std::string& path, std::uint64_t& size, FileError& fileExc);

// Opens `path` (or the writer's temporary file that a temporaryPath() names) for reading
// what was written to it, without taking part in the use of files. Returns the file, or
// kNoFile with `osError` set.
Handle OpenToReadBack(const std::string& path, int& osError);

// Opens `path` to look at its facts and, where kReadableUnderWriter, its bytes, whoever holds
// it, and without waiting for a FIFO. Returns the file, or kNoFile with `osError` (ENOENT
// when there is no file).
Handle OpenToLook(const std::string& path, int& osError);

// Reads up to `size` bytes at the file's position. Returns 0 with `got` the count (0 at the
// end, or once the writing end of a pipe has closed), or the error number.
int Read(Handle file, char* out, std::size_t size, std::size_t& got);

// Moves the position of the open regular `file` back to its start. Returns 0, or the error
// number.
int Rewind(Handle file);

// The facts of the open `file`. Returns 0, or the error number.
int FactsOf(Handle file, Facts& facts);

// True when `path` names a folder.
bool IsFolder(const std::string& path);

// Closes `file`; what closing finds is of no use to its callers.
void Close(Handle file);

// Whether the platform rewrites a file in place, under a rollback journal, where a rename
// would lose something of the file (POSIX); Windows refuses such a write instead.
#ifdef _WIN32
inline constexpr bool kRewritesInPlace = false;
#else
inline constexpr bool kRewritesInPlace = true;
#endif

// The target of a write, as opening it found it: the file to replace, held for a writer's
// use until the text is in its place, and the folder the text goes to. What a replacement
// takes over from it (mode, owner and group; extended attributes and access list) and the
// journal of a rewrite in place are the platform's own, kept below the seam.
struct Target {
  Target();
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;
  ~Target();

  std::string path;             // the target as the caller named it, for messages
  Handle file = kNoFile;        // the existing file, open; kNoFile for a new file
  bool readable = false;        // `file` may be read: its bytes can be compared and kept
  std::uint64_t links = 1;      // the file's names (hard links)
  bool mountPoint = false;      // the file is mounted over its name: no rename replaces it
  std::string folder;           // the folder the text goes to
  Handle folderFile = kNoFile;  // that folder, open, where names are taken relative to it

  struct Kept;  // what a replacement takes over, and the journal: the platform's own
  std::unique_ptr<Kept> kept;
};

// Opens `path` as the target of a write: an existing regular file for writing (and reading
// where it may be read), held for exclusive use, after undoing a rewrite in place that a
// run ended early left half done; or nothing, for a new file. Fails, touching nothing, with
// fileExc filled as TextFileWriter::Open says.
bool OpenTarget(const std::string& path, Target& target, FileError& fileExc);

// Gives the target up: closes what is open and drops a journal that was not used.
void CloseTarget(Target& target);

// Makes the private temporary file that the text goes to in `folder` (open as `folderFile`
// where not kNoFile): unnamed where the system allows, and, for a new file private to its
// owner, private from its first moment. `readBack` is then where it can be read. Returns 0,
// or the error number.
int CreateTemporary(const std::string& folder, Handle folderFile, bool privateToOwner,
                    TempEntry& temp, std::string& readBack);

// Gives the temporary file what the target has (its mode, owner and group; its attributes
// and access list), or a new file's access, never opening it to more than the target was
// open to meanwhile. Returns true, or false with fileExc filled; `allKept` false when
// something of the target's (its owner, an attribute, its access list) cannot be given to
// it here (then the target is to be rewritten in place, and the temporary file stays closed
// to all but its owner).
bool GiveAccess(const TempEntry& temp, const Target& target, NewFileAccess access, bool& ownerKept,
                FileError& fileExc);

// Writes all of `bytes` at the end of what was written to `file`. Returns 0, or the error
// number.
int WriteAll(Handle file, std::string_view bytes);

// Forces what was written to `file` to disk. Returns 0, or the error number.
int Flush(Handle file);

// True when the open files `a` and `b` hold the same bytes; reads both from their start.
bool SameBytes(Handle a, Handle b);

// Puts the flushed temporary file in the target's place by a rename and releases it: on
// POSIX once the name is seen still to lead to the file that was opened (or to nothing, for
// a new file); on Windows, where the held target could be neither moved nor replaced, once
// it is given up. Returns true, or false with fileExc filled (replace, flush,
// movedMeanwhile) and the target as it was.
bool Replace(TempEntry& temp, Target& target, FileError& fileExc);

// The two below exist only where kRewritesInPlace, and are called only under it.

// Makes the rollback journal of a rewrite of the target in place, before anything is
// written. Returns true, or false with fileExc (noJournal).
bool PrepareRewrite(Target& target, FileError& fileExc);

// Overwrites the target with the flushed text of `temp` under its
// journal. Returns true, or false with fileExc filled (previousKept says whether the old
// bytes are back).
bool Rewrite(const TempEntry& temp, Target& target, FileError& fileExc);

}  // namespace quorvane::fs
