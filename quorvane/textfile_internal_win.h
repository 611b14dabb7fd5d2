// What the Windows files of the text-file layer share that works on handles: reading an
// open file under the reading rules. Not part of the layer's interface.
#pragma once

#include <string>

#include "quorvane/textfile.h"

namespace quorvane::detail {

// Reads the open file `handle` (a HANDLE) under the reading rules and bounds. Returns true
// with `text`, or false with fileExc naming `name`.
bool ReadOpenHandle(void* handle, const std::string& name, FileError& fileExc, std::string& text);

}  // namespace quorvane::detail
