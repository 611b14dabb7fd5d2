// What both front ends need to phrase a result in their own voice: the operator's word for
// a path that is no regular file, a size as a bound is given, and printf-style formatting
// into a string. The messages themselves belong to each front end.
#pragma once

#include <cstdint>
#include <string>

#include "quorvane/textfile.h"

namespace qvcore {

// What a path that is no regular file is, in the operator's words: "a folder", "a FIFO
// (named pipe)"..., "not a regular file" for anything else.
const char* KindText(quorvane::FileKind kind);

// `bytes` in MiB, KiB or bytes, whichever says it exactly ("64 MiB", "3000 bytes"), else in
// MiB to a tenth ("131.2 MiB").
std::string SizeText(std::uint64_t bytes);

// printf-style formatting into a string of the right size. MinGW's C++ library formats
// with its own C99 printf (%zu included), which GCC checks as gnu_printf, not as the
// Windows runtime's printf.
#ifdef __MINGW32__
std::string Printf(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
#else
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif

}  // namespace qvcore
