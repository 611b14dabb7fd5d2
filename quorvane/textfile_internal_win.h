// What the Windows files of the text-file layer share that works on handles: the use of a
// file and the read-back path of the writer's temporary file. Not part of the layer's
// interface.
#pragma once

#include <functional>
#include <string>

#include "quorvane/sysio_win.h"
#include "quorvane/textfile.h"

namespace quorvane::detail {

// Records a failed open of `path` with the Win32 error `error`: another program's handle
// is the cause "locked"; a folder is named as one, which Windows words as a denied access.
// Returns false.
bool FailOpen(FileError& fileExc, DWORD error, const std::string& path);

// Calls `open` (which returns a handle or null) again while another program's handle
// excludes ours, for as long as the process's lock wait lasts. Windows grants no priority
// to a writer that waits: readers that keep the file open without a pause keep it out.
HANDLE OpenWaiting(const std::function<HANDLE()>& open);

// The path through which the open temporary file `handle` (a HANDLE) is read back: a
// file marked for deletion cannot be opened again by its name, so the path names the
// handle, in a form that no file name can take.
std::string ReadBackPath(void* handle);

}  // namespace quorvane::detail
