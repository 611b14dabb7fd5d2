// The Win32 table of the file layer's system calls (see sysio.h), on handles; the C
// runtime's translation of a Win32 error into an error number; and the one place where
// a path, UTF-8 everywhere else, becomes the UTF-16 that the wide calls take.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace quorvane::sysio {

struct Calls {
  decltype(&::CreateFileW) CreateFileW;
  decltype(&::ReadFile) ReadFile;
  decltype(&::WriteFile) WriteFile;
  decltype(&::FlushFileBuffers) FlushFileBuffers;
  decltype(&::CloseHandle) CloseHandle;
  decltype(&::GetFileAttributesW) GetFileAttributesW;
  // Marks a file for deletion, clears the mark, and renames it over its target.
  decltype(&::SetFileInformationByHandle) SetFileInformationByHandle;
  decltype(&::DeleteFileW) DeleteFileW;
};

// The table of the real calls.
const Calls& SystemCalls();

// The table in use; tests swap entries and restore SystemCalls() afterwards.
Calls& Active();

// The error number (errno) that the C runtime gives for the Win32 error `error`, so that
// strerror words it as the C library does: ERROR_FILE_NOT_FOUND is ENOENT, a sharing
// violation EACCES, an error it does not know EINVAL. A name or path that the system finds
// too long is ENAMETOOLONG, which the C runtime would call ENOENT.
int ErrnoFromWin32(DWORD error);

// The error number for the failure `error` of a call on `path`: as ErrnoFromWin32, except
// that a path that no file system takes (a name longer than 255 characters, or more than
// the long form's 32,767 in all) is ENAMETOOLONG, whatever the system said of it (some say
// the file is missing).
int ErrnoForPath(DWORD error, const std::string& path);

// True when `path` has a name longer than 255 characters or is too long even in the long
// form.
bool PathTooLong(const std::string& path);

// UTF-16 of the UTF-8 `text`; a byte that is no UTF-8 becomes U+FFFD.
std::wstring Wide(std::string_view text);

// UTF-8 of the UTF-16 `text`; a lone surrogate becomes U+FFFD.
std::string Utf8(std::wstring_view text);

// The UTF-16 path for the wide calls of the UTF-8 `path`. A path too long for the old
// limit of MAX_PATH is made absolute and given the "\\?\" prefix, which lifts that limit;
// a shorter one is passed as it is, so that device names and relative paths keep their
// usual meaning.
std::wstring WidePath(const std::string& path);

// The same path, always absolute and with the "\\?\" prefix: for a folder whose contents
// are reached by adding names to it, however long that makes them.
std::wstring WideLongPath(const std::string& path);

}  // namespace quorvane::sysio
