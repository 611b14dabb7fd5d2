// The Win32 table of the file layer's system calls (see sysio.h), on handles; and the C
// runtime's translation of a Win32 error into an error number.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace quorvane::sysio {

struct Calls {
  decltype(&::CreateFileA) CreateFileA;
  decltype(&::ReadFile) ReadFile;
  decltype(&::WriteFile) WriteFile;
  decltype(&::FlushFileBuffers) FlushFileBuffers;
  decltype(&::CloseHandle) CloseHandle;
  decltype(&::GetFileAttributesA) GetFileAttributesA;
  decltype(&::MoveFileExA) MoveFileExA;
  decltype(&::DeleteFileA) DeleteFileA;
};

// The table of the real calls.
const Calls& SystemCalls();

// The table in use; tests swap entries and restore SystemCalls() afterwards.
Calls& Active();

// The error number (errno) that the C runtime gives for the Win32 error `error`, so that
// strerror words it as the C library does: ERROR_FILE_NOT_FOUND is ENOENT, a sharing
// violation EACCES, an error it does not know EINVAL.
int ErrnoFromWin32(DWORD error);

}  // namespace quorvane::sysio
