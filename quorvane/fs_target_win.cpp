// The seam's target of a write on Windows handles (see fs.h). Opening the target for
// writing, without truncating it, is how we learn that it may be written at all (a read-only
// file is refused); the handle shares nothing and holds the file for exclusive use until the
// replacement is about to take its place. The temporary file sits beside the target, marked
// for deletion from its first moment so that no ending of the run leaves it behind; it takes
// the target's attributes and access list (or, for a new private file, the owner's alone,
// from its creation), and is written, read back and renamed over the target through its one
// handle. The rename, which a scanner's brief look may delay, is retried for a moment.
#include <aclapi.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "quorvane/fs.h"
#include "quorvane/private_access_win.h"
#include "quorvane/sysio_win.h"
#include "quorvane/textfile_internal.h"
#include "quorvane/textfile_internal_win.h"

namespace quorvane::fs {

struct Target::Kept {
  DWORD attributes = 0;                   // the attributes the replacement takes over
  PSECURITY_DESCRIPTOR access = nullptr;  // the target's access list, kept too
  PACL dacl = nullptr;                    // points into `access`
};

Target::Target() : kept(std::make_unique<Kept>()) {}

Target::~Target() { CloseTarget(*this); }

namespace {

using detail::Fail;

sysio::Calls& Sys() { return sysio::Active(); }

// Attributes of a target that its replacement takes over, as a replaced file keeps them.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

HANDLE OrNull(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? nullptr : handle; }

HANDLE AsHandle(Handle file) { return reinterpret_cast<HANDLE>(file); }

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

// Marks the open file `file` for deletion when its last handle closes, or clears the mark.
bool MarkForDeletion(HANDLE file, bool on) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = on ? TRUE : FALSE;
  return Sys().SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                          sizeof disposition) != 0;
}

// Clears the temporary file's mark and renames it over the target through its handle,
// trying again for a moment while another program has the target open. On failure the
// mark is set again, so that the file still goes with its handle. Returns 0, or the Win32
// error.
DWORD RenameOver(HANDLE temp, const std::string& path) {
  if (!MarkForDeletion(temp, false)) return ::GetLastError();
  const std::wstring target = NativePath(path);
  const std::size_t nameBytes = target.size() * sizeof(wchar_t);
  std::string record(sizeof(FILE_RENAME_INFO) + nameBytes, '\0');
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(record.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(rename->FileName, target.c_str(), nameBytes);
  DWORD error = 0;
  for (int attempt = 1;; ++attempt) {
    if (Sys().SetFileInformationByHandle(temp, FileRenameInfo, rename,
                                         static_cast<DWORD>(record.size()))) {
      return 0;
    }
    error = ::GetLastError();
    const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
                      error == ERROR_LOCK_VIOLATION;
    if (!held || attempt == kRenameTries) break;
    ::Sleep(kRenamePauseMs);
  }
  MarkForDeletion(temp, true);
  return error;
}

}  // namespace

bool OpenTarget(const std::string& path, Target& target, FileError& fileExc) {
  CloseTarget(target);
  target.path = path;
  target.folder = FolderOf(path);
  if (IsFolder(path)) {
    Fail(fileExc, FileErrorCause::notAFile, EISDIR, path);
    fileExc.kind = FileKind::folder;
    return false;
  }
  const std::wstring wide = sysio::WidePath(path);
  // Read access too where it is granted, so that a target that already holds the new text
  // can be left untouched.
  bool readable = true;
  const HANDLE file = detail::OpenWaiting([&wide, &readable] {
    readable = true;
    HANDLE open =
        OrNull(Sys().CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL, 0,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (open == nullptr && ::GetLastError() == ERROR_ACCESS_DENIED) {
      readable = false;
      open = OrNull(Sys().CreateFileW(wide.c_str(), GENERIC_WRITE | READ_CONTROL, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    return open;
  });
  if (file == nullptr) {
    const DWORD error = ::GetLastError();
    // No file yet, unless no file could have that name.
    if (error == ERROR_FILE_NOT_FOUND && !sysio::PathTooLong(path)) return true;
    return detail::FailOpen(fileExc, error, path);
  }
  target.file = reinterpret_cast<Handle>(file);
  target.readable = readable;
  // A device name (NUL, CON, COM1...) opens as a device, which no rename may replace.
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    Fail(fileExc, FileErrorCause::notAFile, EINVAL, path);
    fileExc.kind = FileKind::device;
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(file, &info)) target.links = info.nNumberOfLinks;
  const DWORD attributes = Sys().GetFileAttributesW(wide.c_str());
  // Windows refuses to open a read-only file for writing; a program with the rights to
  // ignore the attribute (wine run by root) is refused here in the same words.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    return Fail(fileExc, FileErrorCause::open, EACCES, path);
  }
  Target::Kept& kept = *target.kept;
  kept.attributes = attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes & kKeptAttributes;
  // The access list is kept where the file system has one; without it the replacement
  // has the folder's, as any new file there would.
  if (::GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        &kept.dacl, nullptr, &kept.access) != ERROR_SUCCESS) {
    kept.access = nullptr;
    kept.dacl = nullptr;
  }
  return true;
}

void CloseTarget(Target& target) {
  if (target.file != kNoFile) Sys().CloseHandle(AsHandle(std::exchange(target.file, kNoFile)));
  Target::Kept& kept = *target.kept;
  if (kept.access != nullptr) ::LocalFree(std::exchange(kept.access, nullptr));
  kept.dacl = nullptr;
  kept.attributes = 0;
  target.readable = false;
  target.links = 1;
}

// The temporary file is named, beside the target, so that the final move stays within one
// volume and is a rename; marked for deletion from its creation, it is read back through its
// handle, since its name opens nothing.
int CreateTemporary(const std::string& folder, Handle folderFile, bool privateToOwner,
                    TempEntry& temp, std::string& readBack) {
  const int error = temp.CreateTemporaryFile(folder, static_cast<int>(folderFile), privateToOwner);
  if (error == 0) readBack = detail::ReadBackPath(reinterpret_cast<void*>(temp.fd()));
  return error;
}

// A private file has its list from its creation; a replaced one takes the target's.
bool GiveAccess(const TempEntry& temp, const Target& target, NewFileAccess, bool& allKept,
                FileError&) {
  const HANDLE file = reinterpret_cast<HANDLE>(temp.fd());
  const Target::Kept& kept = *target.kept;
  allKept = true;
  if (kept.attributes != 0) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = kept.attributes;
    Sys().SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
  }
  if (kept.dacl != nullptr) {
    ::SetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, kept.dacl,
                      nullptr);
  }
  return true;
}

// The target can be replaced only once no handle holds it, ours included. The rename goes
// through the temporary file's handle, the only way to reach a file marked for deletion;
// ReplaceFile is not used because, without a backup file, a failure half-way through can
// leave the target deleted.
bool Replace(TempEntry& temp, Target& target, FileError& fileExc) {
  if (target.file != kNoFile) Sys().CloseHandle(AsHandle(std::exchange(target.file, kNoFile)));
  if (const DWORD error = RenameOver(reinterpret_cast<HANDLE>(temp.fd()), target.path);
      error != 0) {
    return Fail(fileExc, FileErrorCause::replace, sysio::ErrnoForPath(error, target.path),
                target.path);
  }
  // The text is in place and was flushed before: closing can lose nothing of it.
  temp.Release();
  return true;
}

}  // namespace quorvane::fs
