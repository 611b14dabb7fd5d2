// Windows side of the text-file layer. "Exclusive use" is a handle opened with share mode
// 0: while it is open no other program can open the file, and a file that another program
// has open is refused, not waited for. Errors are reported as the C runtime's error
// numbers, so that the messages word them as the C library does.
#include <algorithm>
#include <cerrno>
#include <new>
#include <string>
#include <utility>

#include "quorvane/sysio_win.h"
#include "quorvane/textfile.h"
#include "quorvane/textfile_internal.h"

namespace quorvane {

namespace {

using detail::Fail;
using detail::kFileChunk;

sysio::Calls& Sys() { return sysio::Active(); }

// Attributes of a target that its replacement takes over, as a replaced file keeps them.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool IsFolder(const std::string& path) {
  const DWORD attributes = Sys().GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Records a failed open of `path` with the Win32 error `error`: another program's handle
// is the cause "locked"; a folder is named as one, which Windows words as a denied access.
bool FailOpen(FileError& fileExc, DWORD error, const std::string& path) {
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
    return Fail(fileExc, FileErrorCause::locked, sysio::ErrnoFromWin32(error), path);
  }
  if (error == ERROR_ACCESS_DENIED && IsFolder(path)) {
    return Fail(fileExc, FileErrorCause::open, EISDIR, path);
  }
  return Fail(fileExc, FileErrorCause::open, sysio::ErrnoFromWin32(error), path);
}

HANDLE OrNull(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? nullptr : handle; }

// Reads everything from `file` into `bytes`. Returns 0 or the Win32 error of the failed read.
DWORD ReadAll(HANDLE file, std::string& bytes) {
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file, &size) && size.QuadPart > 0) {
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  char chunk[kFileChunk];
  for (;;) {
    DWORD got = 0;
    if (!Sys().ReadFile(file, chunk, sizeof chunk, &got, nullptr)) return ::GetLastError();
    if (got == 0) return 0;
    bytes.append(chunk, got);
  }
}

}  // namespace

bool ReadTextFile(const std::string& path, FileError& fileExc, std::string& text) {
  const HANDLE file = OrNull(Sys().CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (file == nullptr) return FailOpen(fileExc, ::GetLastError(), path);

  struct Closer {
    HANDLE file;
    ~Closer() { Sys().CloseHandle(file); }
  } closer{file};

  std::string bytes;
  try {
    if (const DWORD error = ReadAll(file, bytes); error != 0) {
      // Some file systems open a folder and refuse only its reading.
      if (IsFolder(path)) return Fail(fileExc, FileErrorCause::open, EISDIR, path);
      return Fail(fileExc, FileErrorCause::read, sysio::ErrnoFromWin32(error), path);
    }
    return detail::TakeFileText(std::move(bytes), path, fileExc, text);
  } catch (const std::bad_alloc&) {
    return Fail(fileExc, FileErrorCause::tooLarge, ENOMEM, path);
  }
}

// ---- TextFileWriter -------------------------------------------------------------------

TextFileWriter::~TextFileWriter() { Abandon(); }

bool TextFileWriter::Open(const std::string& path, FileError& fileExc) {
  Abandon();
  path_ = path;
  failure_ = FileError{};

  // Opening the target for writing, without truncating it, is how we learn that it may be
  // written at all (a read-only file or a folder is refused); keeping the handle holds the
  // file for exclusive use until the replacement is about to take its place.
  targetFile_ = OrNull(Sys().CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (targetFile_ != nullptr) {
    const DWORD attributes = Sys().GetFileAttributesA(path.c_str());
    // Windows refuses to open a read-only file for writing; a program with the rights to
    // ignore the attribute (wine run by root) is refused here in the same words.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
      Abandon();
      return Fail(fileExc, FileErrorCause::open, EACCES, path);
    }
    targetAttributes_ = attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes & kKeptAttributes;
  } else if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND) {
    return FailOpen(fileExc, error, path);
  }

  // The temporary file sits beside the target so that the final move stays within one
  // volume and is a rename.
  const std::string stem = path + ".tmp" + std::to_string(::GetCurrentProcessId()) + "-";
  for (unsigned attempt = 0; tempFile_ == nullptr; ++attempt) {
    tempPath_ = stem + std::to_string(attempt);
    tempFile_ = OrNull(Sys().CreateFileA(tempPath_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL | targetAttributes_, nullptr));
    if (tempFile_ != nullptr) break;
    const DWORD error = ::GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 100) {
      tempPath_.clear();
      Abandon();
      return FailOpen(fileExc, error, path);
    }
  }
  return true;
}

void TextFileWriter::WriteString(std::string_view text) {
  if (tempPath_.empty() || failure_.cause != FileErrorCause::none) return;
  detail::AppendWithCrLf(buffer_, text);
  if (buffer_.size() >= kFileChunk) Drain();
}

bool TextFileWriter::Drain() {
  if (buffer_.empty() || failure_.cause != FileErrorCause::none) {
    buffer_.clear();
    return failure_.cause == FileErrorCause::none;
  }
  if (tempFile_ == nullptr) {
    // Text after a Flush: the temporary file was closed so that it could be read back.
    tempFile_ = OrNull(Sys().CreateFileA(tempPath_.c_str(), GENERIC_WRITE, 0, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    const LARGE_INTEGER none{};
    if (tempFile_ == nullptr || !::SetFilePointerEx(tempFile_, none, nullptr, FILE_END)) {
      Fail(failure_, FileErrorCause::write, sysio::ErrnoFromWin32(::GetLastError()), path_);
    }
  }
  std::string_view pending = buffer_;
  while (!pending.empty() && failure_.cause == FileErrorCause::none) {
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(pending.size(), kFileChunk));
    DWORD put = 0;
    if (Sys().WriteFile(tempFile_, pending.data(), size, &put, nullptr)) {
      pending.remove_prefix(put);
    } else {
      Fail(failure_, FileErrorCause::write, sysio::ErrnoFromWin32(::GetLastError()), path_);
    }
  }
  buffer_.clear();
  return failure_.cause == FileErrorCause::none;
}

bool TextFileWriter::Flush(FileError& fileExc) {
  if (tempPath_.empty()) return Fail(fileExc, FileErrorCause::write, EBADF, path_);
  if (!Drain()) {
    fileExc = failure_;
    return false;
  }
  if (tempFile_ == nullptr) return true;  // flushed and closed before, nothing written since
  // The handle is closed once the text is on disk: a file open for writing cannot be opened
  // for exclusive reading, and reading the temporary file back is what a caller does next.
  const HANDLE file = std::exchange(tempFile_, nullptr);
  const bool flushed = Sys().FlushFileBuffers(file) != 0;
  const DWORD flushError = flushed ? 0 : ::GetLastError();
  const bool closed = Sys().CloseHandle(file) != 0;
  if (!flushed || !closed) {
    Fail(failure_, FileErrorCause::flush,
         sysio::ErrnoFromWin32(flushed ? ::GetLastError() : flushError), path_);
    fileExc = failure_;
    return false;
  }
  return true;
}

bool TextFileWriter::Commit(FileError& fileExc) {
  if (!Flush(fileExc)) {
    Abandon();
    return false;
  }
  // The target can be replaced only once no handle holds it, ours included. MoveFileEx is
  // a rename within the folder; ReplaceFile is not used because, without a backup file, a
  // failure half-way through can leave the target deleted.
  if (targetFile_ != nullptr) Sys().CloseHandle(std::exchange(targetFile_, nullptr));
  if (!Sys().MoveFileExA(tempPath_.c_str(), path_.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = ::GetLastError();
    Abandon();
    return Fail(fileExc, FileErrorCause::replace, sysio::ErrnoFromWin32(error), path_);
  }
  tempPath_.clear();
  Abandon();
  return true;
}

void TextFileWriter::Abandon() {
  if (tempFile_ != nullptr) Sys().CloseHandle(std::exchange(tempFile_, nullptr));
  if (!tempPath_.empty()) Sys().DeleteFileA(tempPath_.c_str());
  tempPath_.clear();
  if (targetFile_ != nullptr) Sys().CloseHandle(std::exchange(targetFile_, nullptr));
  targetAttributes_ = 0;
  buffer_.clear();
}

}  // namespace quorvane
