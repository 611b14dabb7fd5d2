// The seam's operations on Windows handles (see fs.h) but those on the target of a write
// (fs_target_win.cpp): every call through the table of sysio_win.h, paths UTF-8 and reaching
// the system through the wide calls, long ones with the "\\?\" prefix. Use of a file is a
// handle's share mode: a reader shares the file with other readers only, a writer with no
// one; a file that another program has open in a way that excludes ours is waited for as
// long as LockWait() says, then refused.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "quorvane/fs.h"
#include "quorvane/sysio_win.h"
#include "quorvane/textfile_internal.h"
#include "quorvane/textfile_internal_win.h"

namespace quorvane {

namespace {

using detail::Fail;

sysio::Calls& Sys() { return sysio::Active(); }

HANDLE OrNull(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? nullptr : handle; }

fs::Handle AsHandle(HANDLE file) {
  return file == nullptr ? fs::kNoFile : reinterpret_cast<fs::Handle>(file);
}

constexpr std::string_view kReadBackPrefix = "<open temporary file ";

}  // namespace

std::string LastSystemErrorText() {
  return SystemErrorText(sysio::ErrnoFromWin32(::GetLastError()));
}

namespace detail {

bool FailOpen(FileError& fileExc, DWORD error, const std::string& path) {
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
    return Fail(fileExc, FileErrorCause::locked, sysio::ErrnoFromWin32(error), path);
  }
  if (error == ERROR_ACCESS_DENIED && fs::IsFolder(path)) {
    return Fail(fileExc, FileErrorCause::open, EISDIR, path);
  }
  return Fail(fileExc, FileErrorCause::open, sysio::ErrnoForPath(error, path), path);
}

HANDLE OpenWaiting(const std::function<HANDLE()>& open) {
  const auto deadline = std::chrono::steady_clock::now() + LockWait();
  DWORD pause = 2;
  for (;;) {
    const HANDLE file = open();
    if (file != nullptr && file != INVALID_HANDLE_VALUE) return file;
    const DWORD error = ::GetLastError();
    const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    if (!held || std::chrono::steady_clock::now() >= deadline) {
      ::SetLastError(error);
      return nullptr;
    }
    ::Sleep(pause);
    pause = std::min<DWORD>(pause * 2, 100);
  }
}

std::string ReadBackPath(void* handle) {
  return std::string(kReadBackPrefix) + std::to_string(reinterpret_cast<std::uintptr_t>(handle)) +
         ">";
}

namespace {

// The handle that a path from ReadBackPath names, or nullptr for any other path.
HANDLE HandleOfReadBackPath(const std::string& path) {
  if (!path.starts_with(kReadBackPrefix) || !path.ends_with('>')) return nullptr;
  std::uintptr_t handle = 0;
  for (std::size_t i = kReadBackPrefix.size(); i + 1 < path.size(); ++i) {
    if (path[i] < '0' || path[i] > '9') return nullptr;
    handle = handle * 10 + static_cast<std::uintptr_t>(path[i] - '0');
  }
  return reinterpret_cast<HANDLE>(handle);
}

// A second handle on the open file `handle`, at its start, for reading it back; it shares
// the file's position, so a writer goes back to the end before it writes again. Returns
// nullptr with the system's error (GetLastError) when it cannot be made.
HANDLE ReopenForReadBack(HANDLE handle) {
  HANDLE file = nullptr;
  const HANDLE self = ::GetCurrentProcess();
  const LARGE_INTEGER start{};
  if (!::DuplicateHandle(self, handle, self, &file, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return nullptr;
  if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    ::SetLastError(error);
    return nullptr;
  }
  return file;
}

}  // namespace

}  // namespace detail

namespace fs {

Handle OpenForReading(const std::string& path, std::uint64_t& size, FileError& fileExc) {
  HANDLE file = nullptr;
  if (const HANDLE open = detail::HandleOfReadBackPath(path); open != nullptr) {
    file = detail::ReopenForReadBack(open);
    if (file == nullptr)
      Fail(fileExc, FileErrorCause::open, sysio::ErrnoFromWin32(::GetLastError()), path);
  } else {
    // Shared for reading only: other readers are welcome, a writer (which asks for no
    // sharing at all) is refused while this is open, and a file that a writer has open is
    // refused here.
    const std::wstring wide = sysio::WidePath(path);
    file = detail::OpenWaiting([&wide] {
      return OrNull(Sys().CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    });
    if (file == nullptr) detail::FailOpen(fileExc, ::GetLastError(), path);
  }
  LARGE_INTEGER bytes{};
  if (file != nullptr && ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileSizeEx(file, &bytes)) {
    size = static_cast<std::uint64_t>(bytes.QuadPart);
  }
  return AsHandle(file);
}

Handle OpenToReadBack(const std::string& path, int& osError) {
  HANDLE file = nullptr;
  if (const HANDLE open = detail::HandleOfReadBackPath(path); open != nullptr) {
    file = detail::ReopenForReadBack(open);
  } else {
    file = OrNull(Sys().CreateFileW(sysio::WidePath(path).c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  }
  if (file == nullptr) osError = sysio::ErrnoFromWin32(::GetLastError());
  return AsHandle(file);
}

Handle OpenToLook(const std::string& path, int& osError) {
  // Asking for no access to the data is allowed whoever holds the file, a writer included.
  const HANDLE file = OrNull(Sys().CreateFileW(
      sysio::WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file == nullptr) osError = sysio::ErrnoFromWin32(::GetLastError());
  return AsHandle(file);
}

int Read(Handle file, char* out, std::size_t size, std::size_t& got) {
  DWORD read = 0;
  const auto want = static_cast<DWORD>(std::min<std::size_t>(size, 0x40000000));
  got = 0;
  if (!Sys().ReadFile(reinterpret_cast<HANDLE>(file), out, want, &read, nullptr)) {
    const DWORD error = ::GetLastError();
    // The writing end of a pipe has closed: the end of its input.
    return error == ERROR_BROKEN_PIPE ? 0 : sysio::ErrnoFromWin32(error);
  }
  got = read;
  return 0;
}

int Rewind(Handle file) {
  const LARGE_INTEGER start{};
  return ::SetFilePointerEx(reinterpret_cast<HANDLE>(file), start, nullptr, FILE_BEGIN) != 0
             ? 0
             : sysio::ErrnoFromWin32(::GetLastError());
}

int FactsOf(Handle file, Facts& facts) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(reinterpret_cast<HANDLE>(file), &info)) {
    return sysio::ErrnoFromWin32(::GetLastError());
  }
  facts.device = info.dwVolumeSerialNumber;
  facts.file = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  facts.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  facts.written =
      static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                info.ftLastWriteTime.dwLowDateTime);
  facts.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return 0;
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = Sys().GetFileAttributesW(sysio::WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void Close(Handle file) { Sys().CloseHandle(reinterpret_cast<HANDLE>(file)); }

int WriteAll(Handle file, std::string_view bytes) {
  const HANDLE out = reinterpret_cast<HANDLE>(file);
  // A read-back through a second handle moves the position that the two share.
  const LARGE_INTEGER none{};
  if (!::SetFilePointerEx(out, none, nullptr, FILE_END)) {
    return sysio::ErrnoFromWin32(::GetLastError());
  }
  while (!bytes.empty()) {
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), detail::kFileChunk));
    DWORD put = 0;
    if (!Sys().WriteFile(out, bytes.data(), size, &put, nullptr)) {
      return sysio::ErrnoFromWin32(::GetLastError());
    }
    bytes.remove_prefix(put);
  }
  return 0;
}

int Flush(Handle file) {
  return Sys().FlushFileBuffers(reinterpret_cast<HANDLE>(file))
             ? 0
             : sysio::ErrnoFromWin32(::GetLastError());
}

bool SameBytes(Handle a, Handle b) {
  const HANDLE left = reinterpret_cast<HANDLE>(a), right = reinterpret_cast<HANDLE>(b);
  const LARGE_INTEGER start{};
  bool same = ::SetFilePointerEx(left, start, nullptr, FILE_BEGIN) != 0 &&
              ::SetFilePointerEx(right, start, nullptr, FILE_BEGIN) != 0;
  char ours[detail::kFileChunk], theirs[detail::kFileChunk];
  while (same) {
    DWORD got = 0, have = 0;
    if (!Sys().ReadFile(left, ours, sizeof ours, &got, nullptr) ||
        !Sys().ReadFile(right, theirs, got == 0 ? 1 : got, &have, nullptr)) {
      same = false;
    } else if (got == 0) {
      same = have == 0;
      break;
    } else {
      same = have == got && std::memcmp(ours, theirs, got) == 0;
    }
  }
  return same;
}

}  // namespace fs

}  // namespace quorvane
