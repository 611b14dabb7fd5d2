// Windows side of the text-file writer. Paths are UTF-8 and reach the system through the wide
// calls (sysio_win.h), long ones with the "\\?\" prefix. A writer holds the target with a
// handle that shares nothing, opened as the seam's reader waits (fs_win.cpp); the final
// rename, which a scanner's brief look may delay, is retried too. Errors are reported as the
// C runtime's error numbers, so that the messages word them as the C library does. The
// temporary file sits beside the target, marked for deletion from its first moment so that
// no ending of the run leaves it behind; it is written, read back and renamed over the
// target through its one handle. A new decrypted file is made readable by its owner only.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "quorvane/crlf_buffer.h"
#include "quorvane/fs.h"
#include "quorvane/private_access_win.h"
#include "quorvane/sysio_win.h"
#include "quorvane/tempfile.h"
#include "quorvane/textfile.h"
#include "quorvane/textfile_internal.h"
#include "quorvane/textfile_internal_win.h"

namespace quorvane {

namespace {

using detail::Fail;
using detail::kFileChunk;

sysio::Calls& Sys() { return sysio::Active(); }

// Attributes of a target that its replacement takes over, as a replaced file keeps them.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

HANDLE OrNull(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? nullptr : handle; }

}  // namespace

struct TextFileWriter::State {
  std::string path;                             // the target as the caller named it
  TempEntry temp;                               // the temporary file beside it
  std::string readBack;                         // where it is read back while it exists
  HANDLE tempFile = nullptr;                    // its handle, the temporary entry's own
  bool atEnd = true;                            // no read-back has moved the handle since
  HANDLE targetFile = nullptr;                  // holds the existing target for exclusive use
  DWORD targetAttributes = 0;                   // the attributes the replacement takes over
  PSECURITY_DESCRIPTOR targetAccess = nullptr;  // the target's access list, kept too
  PACL targetDacl = nullptr;                    // points into targetAccess
  bool changed = true;                          // the last Commit changed the target
  FileError failure;                            // first write failure
  CrLfBuffer buffer{[this](std::string_view bytes) { return WriteOut(bytes); }};

  bool WriteOut(std::string_view bytes);
  bool OpenTarget(FileError& fileExc);
  bool CreateTemporary(NewFileAccess access, FileError& fileExc);
  bool RenameOver(DWORD& error);
};

namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  // The root of a drive keeps its separator: "C:" alone is the drive's working folder.
  if (slash == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, slash);
}

// The name by which the system's rename call knows `path`: the native form of its full path.
std::wstring NativePath(const std::string& path) {
  std::wstring full = sysio::WideLongPath(path);
  if (full.starts_with(L"\\\\?\\")) full.replace(0, 4, L"\\??\\");
  return full;
}

// How long a rename keeps trying while another program (a virus scanner, an indexer) has
// the target open for a moment.
constexpr int kRenameTries = 20;
constexpr DWORD kRenamePauseMs = 50;

}  // namespace

// Opening the target for writing, without truncating it, is how we learn that it may be
// written at all (a read-only file is refused); keeping the handle holds the file for
// exclusive use until the replacement is about to take its place.
bool TextFileWriter::State::OpenTarget(FileError& fileExc) {
  if (fs::IsFolder(path)) {
    Fail(fileExc, FileErrorCause::notAFile, EISDIR, path);
    fileExc.kind = FileKind::folder;
    return false;
  }
  const std::wstring wide = sysio::WidePath(path);
  // Read access too where it is granted, so that a target that already holds the new text
  // can be left untouched.
  targetFile = detail::OpenWaiting([&wide] {
    HANDLE file =
        OrNull(Sys().CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL, 0,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file == nullptr && ::GetLastError() == ERROR_ACCESS_DENIED) {
      file = OrNull(Sys().CreateFileW(wide.c_str(), GENERIC_WRITE | READ_CONTROL, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    return file;
  });
  if (targetFile == nullptr) {
    const DWORD error = ::GetLastError();
    // No file yet, unless no file could have that name.
    if (error == ERROR_FILE_NOT_FOUND && !sysio::PathTooLong(path)) return true;
    return detail::FailOpen(fileExc, error, path);
  }
  // A device name (NUL, CON, COM1...) opens as a device, which no rename may replace.
  if (::GetFileType(targetFile) != FILE_TYPE_DISK) {
    Fail(fileExc, FileErrorCause::notAFile, EINVAL, path);
    fileExc.kind = FileKind::device;
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // A replacement would take one of the file's names away from the others: refused, and
  // said why, rather than cutting the link silently.
  if (::GetFileInformationByHandle(targetFile, &info) && info.nNumberOfLinks > 1) {
    return Fail(fileExc, FileErrorCause::hardLinked, EMLINK, path);
  }
  const DWORD attributes = Sys().GetFileAttributesW(wide.c_str());
  // Windows refuses to open a read-only file for writing; a program with the rights to
  // ignore the attribute (wine run by root) is refused here in the same words.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    return Fail(fileExc, FileErrorCause::open, EACCES, path);
  }
  targetAttributes = attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes & kKeptAttributes;
  // The access list is kept where the file system has one; without it the replacement
  // has the folder's, as any new file there would.
  if (::GetSecurityInfo(targetFile, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        &targetDacl, nullptr, &targetAccess) != ERROR_SUCCESS) {
    targetAccess = nullptr;
    targetDacl = nullptr;
  }
  return true;
}

// The temporary file sits beside the target so that the final move stays within one
// volume and is a rename. It is a temporary file of the temporary-file module, marked for
// deletion from its creation; it takes the target's attributes and access list, or the
// owner's alone for a new private file, before any text is in it. A dead run's leftovers
// there are swept first.
bool TextFileWriter::State::CreateTemporary(NewFileAccess access, FileError& fileExc) {
  detail::PrivateAccess privateAccess;
  SECURITY_ATTRIBUTES* security = nullptr;
  if (targetFile == nullptr && access == NewFileAccess::privateToOwner) {
    security = privateAccess.attributes();
  }
  const std::string folder = FolderOf(path);
  SweepLeftovers(folder);
  detail::SetNextTemporarySecurity(security);
  if (const int error = temp.CreateFile(folder); error != 0) {
    detail::SetNextTemporarySecurity(nullptr);
    // The target may be written, but its folder takes no new file: the folder is named.
    if (error == EACCES || error == EROFS)
      return Fail(fileExc, FileErrorCause::folder, error, folder);
    return Fail(fileExc, FileErrorCause::open, error, path);
  }
  tempFile = reinterpret_cast<HANDLE>(temp.fd());
  readBack = detail::ReadBackPath(tempFile);
  atEnd = true;
  if (targetAttributes != 0) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = targetAttributes;
    Sys().SetFileInformationByHandle(tempFile, FileBasicInfo, &basic, sizeof basic);
  }
  // A private file has its list from its creation; a replaced one takes the target's.
  if (targetDacl != nullptr) {
    ::SetSecurityInfo(tempFile, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                      targetDacl, nullptr);
  }
  return true;
}

// Clears the temporary file's mark and renames it over the target through its handle,
// trying again for a moment while another program has the target open. On failure the
// mark is set again, so that the file still goes with its handle.
bool TextFileWriter::State::RenameOver(DWORD& error) {
  FILE_DISPOSITION_INFO keep{};
  keep.DeleteFile = FALSE;
  if (!Sys().SetFileInformationByHandle(tempFile, FileDispositionInfo, &keep, sizeof keep)) {
    error = ::GetLastError();
    return false;
  }
  const std::wstring target = NativePath(path);
  const std::size_t nameBytes = target.size() * sizeof(wchar_t);
  std::string record(sizeof(FILE_RENAME_INFO) + nameBytes, '\0');
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(record.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(rename->FileName, target.c_str(), nameBytes);
  for (int attempt = 1;; ++attempt) {
    if (Sys().SetFileInformationByHandle(tempFile, FileRenameInfo, rename,
                                         static_cast<DWORD>(record.size()))) {
      return true;
    }
    error = ::GetLastError();
    const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
                      error == ERROR_LOCK_VIOLATION;
    if (!held || attempt == kRenameTries) break;
    ::Sleep(kRenamePauseMs);
  }
  FILE_DISPOSITION_INFO drop{};
  drop.DeleteFile = TRUE;
  Sys().SetFileInformationByHandle(tempFile, FileDispositionInfo, &drop, sizeof drop);
  return false;
}

// True when the target, open as `target`, holds the bytes of the temporary file `temp`.
static bool SameBytes(HANDLE target, HANDLE temp) {
  const LARGE_INTEGER start{};
  bool same = ::SetFilePointerEx(target, start, nullptr, FILE_BEGIN) != 0 &&
              ::SetFilePointerEx(temp, start, nullptr, FILE_BEGIN) != 0;
  char left[kFileChunk], right[kFileChunk];
  while (same) {
    DWORD got = 0, have = 0;
    if (!Sys().ReadFile(temp, left, sizeof left, &got, nullptr) ||
        !Sys().ReadFile(target, right, got == 0 ? 1 : got, &have, nullptr)) {
      same = false;
    } else if (got == 0) {
      same = have == 0;
      break;
    } else {
      same = have == got && std::memcmp(left, right, got) == 0;
    }
  }
  return same;
}

TextFileWriter::TextFileWriter() : state_(std::make_unique<State>()) {}

TextFileWriter::~TextFileWriter() { Abandon(); }

bool TextFileWriter::Open(const std::string& path, FileError& fileExc, NewFileAccess access) {
  Abandon();
  State& s = *state_;
  s.path = path;
  s.failure = FileError{};
  if (!s.OpenTarget(fileExc) || !s.CreateTemporary(access, fileExc)) {
    Abandon();
    return false;
  }
  return true;
}

void TextFileWriter::WriteString(std::string_view text) {
  State& s = *state_;
  if (s.tempFile == nullptr || s.failure.cause != FileErrorCause::none) return;
  s.buffer.Append(text);
}

// Writes `bytes` to the temporary file. The first failure is kept, and nothing is written
// after it.
bool TextFileWriter::State::WriteOut(std::string_view bytes) {
  if (bytes.empty() || failure.cause != FileErrorCause::none) {
    return failure.cause == FileErrorCause::none;
  }
  // Text after a read-back: the handle's position was moved by the reading.
  const LARGE_INTEGER none{};
  if (!atEnd && !::SetFilePointerEx(tempFile, none, nullptr, FILE_END)) {
    Fail(failure, FileErrorCause::write, sysio::ErrnoFromWin32(::GetLastError()), path);
  }
  atEnd = true;
  while (!bytes.empty() && failure.cause == FileErrorCause::none) {
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kFileChunk));
    DWORD put = 0;
    if (Sys().WriteFile(tempFile, bytes.data(), size, &put, nullptr)) {
      bytes.remove_prefix(put);
    } else {
      Fail(failure, FileErrorCause::write, sysio::ErrnoFromWin32(::GetLastError()), path);
    }
  }
  return failure.cause == FileErrorCause::none;
}

bool TextFileWriter::Flush(FileError& fileExc) {
  State& s = *state_;
  if (s.tempFile == nullptr) return Fail(fileExc, FileErrorCause::write, EBADF, s.path);
  if (!s.buffer.Drain()) {
    fileExc = s.failure;
    return false;
  }
  if (!Sys().FlushFileBuffers(s.tempFile)) {
    Fail(s.failure, FileErrorCause::flush, sysio::ErrnoFromWin32(::GetLastError()), s.path);
    fileExc = s.failure;
    return false;
  }
  // A read-back may move the handle's position from here on.
  s.atEnd = false;
  return true;
}

const std::string& TextFileWriter::temporaryPath() const { return state_->readBack; }

bool TextFileWriter::Commit(FileError& fileExc) {
  State& s = *state_;
  if (!Flush(fileExc)) {
    Abandon();
    return false;
  }
  // A target that already holds these very bytes is left as it is.
  s.changed = !(s.targetFile != nullptr && SameBytes(s.targetFile, s.tempFile));
  if (!s.changed) {
    Abandon();
    s.changed = false;
    return true;
  }
  // The target can be replaced only once no handle holds it, ours included. The rename
  // goes through the temporary file's handle, the only way to reach a file marked for
  // deletion; ReplaceFile is not used because, without a backup file, a failure half-way
  // through can leave the target deleted.
  if (s.targetFile != nullptr) Sys().CloseHandle(std::exchange(s.targetFile, nullptr));
  DWORD error = 0;
  if (!s.RenameOver(error)) {
    Abandon();
    return Fail(fileExc, FileErrorCause::replace, sysio::ErrnoForPath(error, s.path), s.path);
  }
  // The text is in place and was flushed before: closing can lose nothing of it.
  s.tempFile = nullptr;
  s.temp.Release();
  s.readBack.clear();
  Abandon();
  return true;
}

bool TextFileWriter::changed() const { return state_->changed; }

void TextFileWriter::Abandon() {
  State& s = *state_;
  s.tempFile = nullptr;  // the temporary entry's own handle, closed by Remove
  s.temp.Remove();
  s.readBack.clear();
  s.changed = true;
  if (s.targetFile != nullptr) Sys().CloseHandle(std::exchange(s.targetFile, nullptr));
  if (s.targetAccess != nullptr) ::LocalFree(std::exchange(s.targetAccess, nullptr));
  s.targetDacl = nullptr;
  s.targetAttributes = 0;
  s.buffer.Clear();
}

}  // namespace quorvane
