// What the POSIX and the Windows sides of the text-file layer share: recording a failure,
// turning the bytes of a file into its text, and storing line ends. Not part of the
// layer's interface.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "quorvane/textfile.h"

namespace quorvane::detail {

// Size of one read or write of a file, and of the text a writer keeps before writing it.
inline constexpr std::size_t kFileChunk = 1 << 16;

// Fills `fileExc` with the cause, the error number and the file's name. Returns false, so
// that a failing path can end with `return Fail(...)`.
bool Fail(FileError& fileExc, FileErrorCause cause, int osError, const std::string& name);

// Applies the reading rules to the bytes read from `path`. Returns true with `text` filled,
// or false with `fileExc` naming the file and the content error (zero byte, UTF-16).
bool TakeFileText(std::string&& bytes, const std::string& path, FileError& fileExc,
                  std::string& text);

// Appends `text` to `buffer` with each LF stored as CR LF.
void AppendWithCrLf(std::string& buffer, std::string_view text);

}  // namespace quorvane::detail
