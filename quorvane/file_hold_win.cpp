// Windows side of the file hold: a handle shared with readers only, kept open, and stamps
// made of the volume, the file index, the size and the time of the last write, with a hash
// of the bytes where they can be read.
#include <cerrno>

#include "quorvane/file_hold.h"
#include "quorvane/stored_hash.h"
#include "quorvane/sysio_win.h"
#include "quorvane/textfile_internal.h"
#include "quorvane/textfile_internal_win.h"

namespace quorvane {

namespace {

using detail::Fail;

sysio::Calls& Sys() { return sysio::Active(); }

bool Identify(HANDLE file, FileStamp& stamp) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return false;
  stamp.device = info.dwVolumeSerialNumber;
  stamp.file = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  stamp.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  stamp.written =
      static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                info.ftLastWriteTime.dwLowDateTime);
  return true;
}

}  // namespace

StampMatch CompareWithStamp(const std::string& path, const FileStamp& stamp, FileError& fileExc) {
  // Asking for no access to the data is allowed whoever holds the file, a writer included.
  const HANDLE file = Sys().CreateFileW(sysio::WidePath(path).c_str(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return StampMatch::changed;
    Fail(fileExc, FileErrorCause::open, sysio::ErrnoFromWin32(error), path);
    return StampMatch::unreadable;
  }
  FileStamp now;
  StampMatch match = StampMatch::changed;
  if (!Identify(file, now)) {
    Fail(fileExc, FileErrorCause::open, sysio::ErrnoFromWin32(::GetLastError()), path);
    match = StampMatch::unreadable;
  } else if (now.device == stamp.device && now.file == stamp.file && now.size == stamp.size &&
             now.written == stamp.written) {
    match = StampMatch::same;
  }
  Sys().CloseHandle(file);
  return match;
}

bool FileHold::Take(const std::string& path, std::string& text, FileError& fileExc) {
  Release();
  const HANDLE file = static_cast<HANDLE>(detail::OpenForReading(path, fileExc));
  if (file == nullptr) return false;
  handle_ = reinterpret_cast<std::intptr_t>(file);
  FileStamp stamp;
  detail::StoredHash hash;
  if (!Identify(file, stamp)) {
    Fail(fileExc, FileErrorCause::open, sysio::ErrnoFromWin32(::GetLastError()), path);
  } else if (detail::ReadOpenHandle(file, path, fileExc, text, &hash)) {
    stamp.hash = hash.Value();
    stamp_ = stamp;
    return true;
  }
  Release();
  return false;
}

void FileHold::Release() {
  if (handle_ == -1) return;
  Sys().CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

}  // namespace quorvane
