// What the Windows files of the text-file layer share that works on handles: opening and
// reading a file under the reading rules. Not part of the layer's interface.
#pragma once

#include <string>

#include "quorvane/textfile.h"

namespace quorvane::detail {

class StoredHash;

// Opens `path` for reading, shared with other readers and with no writer. Returns the
// handle (a HANDLE), or nullptr with fileExc filled.
void* OpenForReading(const std::string& path, FileError& fileExc);

// Reads the open file `handle` (a HANDLE) under the reading rules and bounds. Returns true
// with `text`, or false with fileExc naming `name`; `allBytes` as for the POSIX side's
// ReadOpenFile: every byte of the file, those after the end of input too.
bool ReadOpenHandle(void* handle, const std::string& name, FileError& fileExc, std::string& text,
                    StoredHash* allBytes = nullptr);

// The path through which the open temporary file `handle` (a HANDLE) is read back: a
// file marked for deletion cannot be opened again by its name, so the path names the
// handle, in a form that no file name can take.
std::string ReadBackPath(void* handle);

// The handle that a path from ReadBackPath names, or nullptr for any other path.
void* HandleOfReadBackPath(const std::string& path);

// A second handle on the open file `handle`, at its start, for reading it back; it shares
// the file's position, so a writer goes back to the end before it writes again. Returns
// nullptr with the system's error (GetLastError) when it cannot be made.
void* ReopenForReadBack(void* handle);

// The access list that the next temporary file made on this thread is created with (a
// SECURITY_ATTRIBUTES, or null for the folder's own): a private file must be private from
// its first moment, since a list set afterwards is not kept everywhere (wine).
void SetNextTemporarySecurity(const void* security);

}  // namespace quorvane::detail
