// The real Win32 calls behind the text-file layer's replaceable table, the C runtime's
// table of Win32 errors and the error numbers it reports for them, and the conversion of
// UTF-8 paths for the wide calls.
#include "quorvane/sysio_win.h"

#include <cerrno>

namespace quorvane::sysio {

namespace {

const Calls kSystem = {
    ::CreateFileW,
    ::ReadFile,
    ::WriteFile,
    ::FlushFileBuffers,
    ::CloseHandle,
    ::GetFileAttributesW,
    ::SetFileInformationByHandle,
    ::DeleteFileW,
};

Calls active = kSystem;

struct ErrorMapping {
  DWORD error;
  int errnoValue;
};

// The C runtime's table; errors in none of its rows or ranges become EINVAL.
constexpr ErrorMapping kErrors[] = {
    {ERROR_INVALID_FUNCTION, EINVAL},
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_INVALID_HANDLE, EBADF},
    {ERROR_ARENA_TRASHED, ENOMEM},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_INVALID_BLOCK, ENOMEM},
    {ERROR_BAD_ENVIRONMENT, E2BIG},
    {ERROR_BAD_FORMAT, ENOEXEC},
    {ERROR_INVALID_ACCESS, EINVAL},
    {ERROR_INVALID_DATA, EINVAL},
    {ERROR_INVALID_DRIVE, ENOENT},
    {ERROR_CURRENT_DIRECTORY, EACCES},
    {ERROR_NOT_SAME_DEVICE, EXDEV},
    {ERROR_NO_MORE_FILES, ENOENT},
    {ERROR_LOCK_VIOLATION, EACCES},
    {ERROR_BAD_NETPATH, ENOENT},
    {ERROR_NETWORK_ACCESS_DENIED, EACCES},
    {ERROR_BAD_NET_NAME, ENOENT},
    {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_CANNOT_MAKE, EACCES},
    {ERROR_FAIL_I24, EACCES},
    {ERROR_INVALID_PARAMETER, EINVAL},
    {ERROR_NO_PROC_SLOTS, EAGAIN},
    {ERROR_DRIVE_LOCKED, EACCES},
    {ERROR_BROKEN_PIPE, EPIPE},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_INVALID_TARGET_HANDLE, EBADF},
    {ERROR_INVALID_LEVEL, EINVAL},
    {ERROR_WAIT_NO_CHILDREN, ECHILD},
    {ERROR_CHILD_NOT_COMPLETE, ECHILD},
    {ERROR_DIRECT_ACCESS_HANDLE, EBADF},
    {ERROR_NEGATIVE_SEEK, EINVAL},
    {ERROR_SEEK_ON_DEVICE, EACCES},
    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
    {ERROR_NOT_LOCKED, EACCES},
    {ERROR_BAD_PATHNAME, ENOENT},
    {ERROR_MAX_THRDS_REACHED, EAGAIN},
    {ERROR_LOCK_FAILED, EACCES},
    {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_NESTING_NOT_ALLOWED, EAGAIN},
    {ERROR_NOT_ENOUGH_QUOTA, ENOMEM},
};

}  // namespace

const Calls& SystemCalls() { return kSystem; }

Calls& Active() { return active; }

int ErrnoFromWin32(DWORD error) {
  for (const auto& row : kErrors) {
    if (row.error == error) return row.errnoValue;
  }
  // Write protection, sharing and lock errors of every kind.
  if (error >= ERROR_WRITE_PROTECT && error <= ERROR_SHARING_BUFFER_EXCEEDED) return EACCES;
  // A program file that cannot be loaded.
  if (error >= ERROR_INVALID_STARTING_CODESEG && error <= ERROR_INFLOOP_IN_RELOC_CHAIN) {
    return ENOEXEC;
  }
  return EINVAL;
}

bool PathTooLong(const std::string& path) {
  const std::wstring wide = Wide(path);
  if (wide.size() >= 32767 - 4) return true;
  std::size_t name = 0;
  for (const wchar_t c : wide) {
    name = c == L'\\' || c == L'/' ? 0 : name + 1;
    if (name > 255) return true;
  }
  return false;
}

int ErrnoForPath(DWORD error, const std::string& path) {
  const bool unnamed = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                       error == ERROR_INVALID_NAME || error == ERROR_FILENAME_EXCED_RANGE;
  return unnamed && PathTooLong(path) ? ENAMETOOLONG : ErrnoFromWin32(error);
}

std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string Utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

namespace {

// `wide` made absolute, with the "\\?\" prefix when `always` or when it is too long for the
// old limit; `wide` itself when it needs none or cannot be made absolute.
std::wstring Prefixed(std::wstring wide, bool always) {
  if (wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\")) return wide;
  // A relative path is as long as the folder it is taken in makes it.
  const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  const DWORD length = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  // A folder takes 12 characters less than a file (room for an 8.3 name in it), so the
  // prefix comes a little before the limit itself.
  if (length == 0 || length >= size || (!always && length < MAX_PATH - 12)) return wide;
  full.resize(length);
  if (full.starts_with(L"\\\\.\\")) return full;  // a device
  // A share (\\server\share\...) has a prefix of its own.
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace

std::wstring WidePath(const std::string& path) { return Prefixed(Wide(path), false); }

std::wstring WideLongPath(const std::string& path) { return Prefixed(Wide(path), true); }

}  // namespace quorvane::sysio
