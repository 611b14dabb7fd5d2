// The seam's temporary entries on Windows.
//
// A temporary file is marked for deletion the moment it is made, so that the system removes
// it however the process ends (Ctrl+C, a closed console, TerminateProcess, a crash): it lives
// only as long as its one handle, through which it is written, read back and finally renamed
// into place once the mark is cleared. That handle shares nothing, so a live run's file
// cannot be opened by anyone else; a file of ours that can be opened belongs to a dead run (it
// died in the instant between the cleared mark and the rename, or the power failed) and is
// swept. A temporary folder (edit's plain text) is held by a handle on the folder that lets
// no one delete it: a folder that can be opened for deletion belongs to a dead run, and the
// next run removes it. Entries are named by their whole path in the long form, so that no
// change of working folder and no length of name misleads a removal.
// rand_s is declared only on request, before any header includes the C runtime's.
#define _CRT_RAND_S
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "quorvane/fs_entries.h"
#include "quorvane/private_access_win.h"
#include "quorvane/sysio_win.h"

namespace quorvane::fs {

namespace {

using sysio::Utf8;
using sysio::WidePath;

sysio::Calls& Sys() { return sysio::Active(); }

HANDLE AsHandle(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

int ErrnoOfLastError() { return sysio::ErrnoFromWin32(::GetLastError()); }

bool IsDots(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// Marks the open file `file` for deletion when its last handle closes, or clears the mark.
bool MarkForDeletion(HANDLE file, bool on) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = on ? TRUE : FALSE;
  return Sys().SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                          sizeof disposition) != 0;
}

// Removes the folder `root` with all it holds; a link or junction inside is removed, not
// followed. Iterative, so no depth makes it recurse or retry; it stops after
// kMaxRemovedEntries entries. Returns 0, ENOTEMPTY when entries were left past that bound
// or came meanwhile, or the errno of the first removal that failed.
int RemoveTree(const std::wstring& root) {
  std::vector<std::wstring> pending{root};
  std::vector<std::wstring> emptied;  // parents before their children
  std::size_t entries = 0;
  while (!pending.empty() && entries < kMaxRemovedEntries) {
    std::wstring folder = std::move(pending.back());
    pending.pop_back();
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        if (IsDots(found.cFileName)) continue;
        ++entries;
        const std::wstring path = folder + L"\\" + found.cFileName;
        const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const bool isLink = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (isFolder && !isLink) {
          pending.push_back(path);
        } else if (isFolder) {
          ::RemoveDirectoryW(path.c_str());
        } else {
          ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
          ::DeleteFileW(path.c_str());
        }
      } while (::FindNextFileW(search, &found));
      ::FindClose(search);
    }
    emptied.push_back(std::move(folder));
  }
  const bool bounded = !pending.empty();
  DWORD error = ERROR_SUCCESS;
  for (auto folder = emptied.rbegin(); folder != emptied.rend(); ++folder) {
    // The first failure (a folder's comes before its parents', which then fail only for
    // holding it) says why. A folder already gone is no failure.
    if (::RemoveDirectoryW(folder->c_str())) continue;
    const DWORD failure = ::GetLastError();
    if (error == ERROR_SUCCESS && failure != ERROR_FILE_NOT_FOUND &&
        failure != ERROR_PATH_NOT_FOUND) {
      error = failure;
    }
  }
  if (error == ERROR_SUCCESS) return 0;
  return bounded || error == ERROR_DIR_NOT_EMPTY ? ENOTEMPTY : sysio::ErrnoFromWin32(error);
}

}  // namespace

std::uint64_t RandomBits() {
  unsigned int high = 0, low = 0;
  if (rand_s(&high) == 0 && rand_s(&low) == 0) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
  }
  static std::atomic<std::uint64_t> counter{0};
  return (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32) ^ ::GetTickCount64() ^
         (++counter * 0x9E3779B97F4A7C15u);
}

long long ProcessId() { return ::GetCurrentProcessId(); }

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder + "\\" + name;
}

int CloseChecked(Handle file) { return Sys().CloseHandle(AsHandle(file)) ? 0 : ErrnoOfLastError(); }

int OpenEntryFolder(const std::string&, Handle, Handle& folder) {
  folder = kNoFile;
  return 0;
}

std::string PlaceOf(const std::string& folderPath, const std::string& name) {
  return Utf8(sysio::WideLongPath(JoinPath(folderPath, name)));
}

int MakeFile(Handle, const std::string& folderPath, const std::string& name, bool ownerOnly,
             Handle& file, Handle& lock) {
  const std::wstring path = WidePath(JoinPath(folderPath, name));
  detail::PrivateAccess access;
  // Shared with no one: a sweep that can open it knows its run is over. DELETE for the
  // mark and the rename, WRITE_DAC for the access list it takes from its target.
  const HANDLE made = Sys().CreateFileW(
      path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC, 0,
      ownerOnly ? access.attributes() : nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (made == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS
               ? EEXIST
               : sysio::ErrnoFromWin32(error);
  }
  if (!MarkForDeletion(made, true)) {
    const int error = ErrnoOfLastError();
    Sys().CloseHandle(made);
    Sys().DeleteFileW(path.c_str());
    return error;
  }
  file = lock = reinterpret_cast<Handle>(made);
  return 0;
}

int MakeFolder(Handle, const std::string& parentPath, const std::string& name, Handle& hold) {
  const std::wstring path = WidePath(JoinPath(parentPath, name));
  detail::PrivateAccess access;
  if (!::CreateDirectoryW(path.c_str(), access.attributes())) {
    return ::GetLastError() == ERROR_ALREADY_EXISTS ? EEXIST : ErrnoOfLastError();
  }
  // The hold: files may come and go inside, but the folder cannot be deleted or renamed
  // while it is open, and a sweep's open for deletion fails.
  const HANDLE held =
      ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    const int error = ErrnoOfLastError();
    ::RemoveDirectoryW(path.c_str());
    return error;
  }
  hold = reinterpret_cast<Handle>(held);
  return 0;
}

// No unnamed file on Windows: the caller falls back to a named temporary file, which is
// marked for deletion from its creation and so leaves nothing.
int MakeUnnamed(Handle, Handle&, Handle&, std::string&) { return EOPNOTSUPP; }

int Link(const std::string&, Handle, const std::string&) { return EOPNOTSUPP; }

int RemoveEntry(Handle, const char* place, bool isFolder, Handle& open) {
  const std::wstring path = sysio::Wide(place);
  if (isFolder) {
    if (open != kNoFile) ::CloseHandle(AsHandle(std::exchange(open, kNoFile)));  // the hold
    return RemoveTree(path);
  }
  // Marked again in case a rename that failed had cleared the mark; the file goes when its
  // handle closes.
  if (open != kNoFile) {
    const bool marked = MarkForDeletion(AsHandle(open), true);
    Sys().CloseHandle(AsHandle(std::exchange(open, kNoFile)));
    if (marked) return 0;
  }
  if (Sys().DeleteFileW(path.c_str())) return 0;
  return ::GetLastError() == ERROR_FILE_NOT_FOUND ? ENOENT : ErrnoOfLastError();
}

int OpenSweptFolder(const std::string&, Handle, bool, Handle& folder) {
  folder = kNoFile;
  return 0;
}

int ListFolder(Handle, const std::string& path, std::vector<FolderEntry>& entries) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW((sysio::WideLongPath(path) + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return ErrnoOfLastError();
  do {
    if (IsDots(found.cFileName)) continue;
    const DWORD attributes = found.dwFileAttributes;
    const auto kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? EntryKind::other
                      : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? EntryKind::folder
                                                                       : EntryKind::file;
    entries.push_back({Utf8(found.cFileName), kind});
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return 0;
}

bool RemoveIfDead(Handle, const std::string& path, const std::string& name, bool isFolder) {
  const std::wstring entry = sysio::WideLongPath(JoinPath(path, name));
  if (!isFolder) {
    // A live run's file shares nothing: this open fails for it with a sharing violation.
    const HANDLE file = Sys().CreateFileW(entry.c_str(), GENERIC_READ | DELETE, 0, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool removed = MarkForDeletion(file, true);
    Sys().CloseHandle(file);
    return removed;
  }
  // A live run's hold lets no one open its folder for deletion.
  const HANDLE hold = ::CreateFileW(
      entry.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (hold == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(hold);
  return RemoveTree(entry) == 0;
}

std::string PrivateTemporaryAreaPath() {
  wchar_t buffer[MAX_PATH + 2] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  std::string path = length == 0 || length > MAX_PATH ? std::string(".") : Utf8({buffer, length});
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path + "\\quorvane-controlfile";
}

int PrivateStateFolderPath(std::string& path) {
  const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
  if (local == nullptr || *local == L'\0') {
    path = "%LOCALAPPDATA%\\quorvane-controlfile";
    return ENOENT;
  }
  path = Utf8(local) + "\\quorvane-controlfile";
  return 0;
}

int EnsurePrivateFolder(const std::string& path, bool) {
  detail::PrivateAccess access;
  if (::CreateDirectoryW(WidePath(path).c_str(), access.attributes())) return 0;
  if (::GetLastError() != ERROR_ALREADY_EXISTS) return ErrnoOfLastError();
  return CheckPrivateFolder(path);
}

int CheckPrivateFolder(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ErrnoOfLastError();
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? ELOOP : 0;
}

// The user's temporary folder and %LOCALAPPDATA% are the user's own: nothing stands in.
bool InMemory(const std::string&) { return false; }

std::vector<std::string> StandInFolders(const std::string&, bool) { return {}; }

int MakeStandInFolder(const std::string& usual, bool, std::string& path) {
  path = usual;
  return EOPNOTSUPP;
}

}  // namespace quorvane::fs

namespace quorvane::detail {

PrivateAccess::PrivateAccess() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
  DWORD size = 0;
  const bool haveUser = ::GetTokenInformation(token, TokenUser, user_, sizeof user_, &size) != 0;
  ::CloseHandle(token);
  if (!haveUser) return;
  const PSID sid = reinterpret_cast<TOKEN_USER*>(user_)->User.Sid;
  const auto acl = reinterpret_cast<PACL>(acl_);
  // Protected: nothing is inherited from the folder, so the user's entry is the only one.
  ready_ = ::InitializeAcl(acl, sizeof acl_, ACL_REVISION) &&
           ::AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) &&
           ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
           ::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
           ::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = FALSE;
}

PrivateAccess::~PrivateAccess() = default;

}  // namespace quorvane::detail
