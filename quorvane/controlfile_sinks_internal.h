// The platform's half of reading a file back (controlfile_sinks_posix.cpp and
// controlfile_sinks_win.cpp). Not part of the codec's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvane::detail {

// Opens `path` for reading. Returns its handle, or -1 with `osError` set.
std::intptr_t OpenForReadBack(const std::string& path, int& osError);

// Reads up to `n` bytes. Returns how many, 0 at the end of the file, or -1 with `osError`.
std::ptrdiff_t ReadBackSome(std::intptr_t file, char* out, std::size_t n, int& osError);

void CloseReadBack(std::intptr_t file);

}  // namespace quorvane::detail
