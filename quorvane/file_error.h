// The record of a failed file operation: what went wrong, the system's reason, and the
// file it concerns. The text-file layer fills it; the codec's reader (controlfile_subs.h)
// takes it, so it is installed with the codec.
//
// Stable: the record's fields, the meaning of each cause, and SystemErrorText. New causes
// may be added in a minor version; a caller's switch over them should keep a default.
#pragma once

#include <cstddef>
#include <string>

namespace quorvane {

// Why a file operation failed.
enum class FileErrorCause {
  none,
  open,             // the file could not be opened (osError says why)
  locked,           // another program holds the file
  read,             // a read failed after the file was opened
  zeroByte,         // the text holds a zero byte (line says where)
  utf16,            // the file is UTF-16 text
  tooLarge,         // the file is larger than the bound on reads (TextReadLimit in textfile.h),
                    // or, with plainText, its plain text than the bound on plain text
                    // (TextFileLimit)
  write,            // a write to the temporary file failed
  flush,            // the text could not be forced to disk
  replace,          // the temporary file could not replace the target
  notAFile,         // the path is a folder, device, FIFO or socket (kind says which)
  badLink,          // the path is a symbolic link that leads to no file (osError says why)
  folder,           // the folder of a new file takes no new file (fileName is the folder)
  noJournal,        // a rewrite in place is refused: no private place takes its journal (osError
                    // says why, otherPath names the place refused); nothing was changed
  protectedLink,    // the kernel follows no link that another user put in a sticky folder open
                    // to all (fs.protected_symlinks)
  protectedFile,    // the kernel lets no one but its owner replace another user's file in a
                    // sticky folder open to all (fs.protected_regular)
  movedMeanwhile,   // the path no longer leads to the file that was opened: it was replaced,
                    // moved, or a link was swapped in meanwhile; nothing was written
  interrupted,      // a rewrite in place that a run ended early left half done could not be
                    // undone (osError says why, otherPath names its journal, which stays)
  changedSinceCut,  // a rewrite in place that a run ended early left a journal, and the file
                    // was changed since by someone else: it is not what a cut of that rewrite
                    // can leave. Both are kept as they are (otherPath names the journal, which
                    // holds the previous bytes); nothing was written
  notRemoved,       // a private temporary folder could not be removed whole: it held more
                    // entries than a removal goes through (osError ENOTEMPTY), or the system
                    // refused (osError says why); fileName names it, and what is left stays
  hardLinked,       // the file has other names (hard links), which a replacement would cut off
                    // and the platform cannot rewrite in place; nothing was written
  outOfMemory,      // the system had no memory for more of the file (bytesRead says how much
                    // had been read by then)
};

// What a path is, for a refusal of anything but a regular file.
enum class FileKind { file, folder, device, fifo, socket, other };

// The file error record of one command (`fileExc`): filled by the call that failed.
struct FileError {
  FileErrorCause cause = FileErrorCause::none;
  int osError = -1;                  // the system's error number, -1 until one is recorded
  std::string fileName;              // the file as the caller named it
  std::size_t line = 0;              // 1-based line of a content error (zeroByte), else 0
  FileKind kind = FileKind::file;    // what the path is (notAFile)
  bool previousKept = true;          // false only when a failed rewrite in place could not
                                     // put the previous bytes back (its journal then stays, and
                                     // the next run that opens the file puts them back)
  std::string otherPath;             // a second path the failure concerns, else empty
  unsigned long long bytesRead = 0;  // outOfMemory: the bytes of the file read by then
  bool plainText = false;            // tooLarge: the plain text is too large, not the file
  long holderProcess = 0;            // locked: a process that holds the file, 0 when the
                                     // system does not tell
  std::string holderCommand;         // locked: that process's command line, when known
  bool holderWaits = false;          // locked: a writer waits for the file (named above
                                     // where the system tells), and a reader gives way to it
};

// The system's text for an error number (FileError::osError), as strerror gives it.
std::string SystemErrorText(int osError);

}  // namespace quorvane
