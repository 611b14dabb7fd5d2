// Windows side of the temporary-file module, and of access for the owner only.
//
// A temporary file is marked for deletion the moment it is made, so that the system removes
// it however the process ends (Ctrl+C, a closed console, TerminateProcess, a crash): it lives
// only as long as its one handle, through which it is written, read back and finally renamed
// into place once the mark is cleared. That handle shares nothing, so a live run's file
// cannot be opened by anyone else; a file of ours that can be opened belongs to a dead run (it
// died in the instant between the cleared mark and the rename, or the power failed) and is
// swept. A temporary folder (edit's plain text) is held by a handle on the folder that lets
// no one delete it: a folder that can be opened for deletion belongs to a dead run, and the
// next run removes it. The table of registered entries is fixed, so that the console's
// handler, which runs on a thread of its own, needs no lock to find them.
// rand_s is declared only on request, before any header includes the C runtime's.
#define _CRT_RAND_S
#include <shlobj.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "quorvane/private_access_win.h"
#include "quorvane/sysio_win.h"
#include "quorvane/tempfile.h"
#include "quorvane/textfile_internal.h"
#include "quorvane/textfile_internal_win.h"

namespace quorvane {

namespace {

using sysio::Utf8;
using sysio::WidePath;

sysio::Calls& Sys() { return sysio::Active(); }

enum SlotState : LONG { kFree = 0, kFile = 1, kFolder = 2, kFilling = 3 };

struct Slot {
  volatile LONG state;
  volatile LONG guarded;
  void* volatile hold;  // a folder's hold, which keeps even its owner from removing it
  wchar_t path[4096];
};

Slot slots[64];

bool IsDots(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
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
    // holding it) says why. A folder already gone (the console's handler may have removed it) is no
    // failure.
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

void RemoveRegistered() {
  for (auto& slot : slots) {
    if (slot.guarded) continue;
    // A file goes by itself once the process has ended; this is for the exit hook, which
    // runs while its handle may still be open.
    if (slot.state == kFile) ::DeleteFileW(slot.path);
    if (slot.state == kFolder) {
      if (void* hold = ::InterlockedExchangePointer(&slot.hold, nullptr)) ::CloseHandle(hold);
      RemoveTree(slot.path);
    }
  }
}

// Removes every registered path, then lets the default handler end the process.
BOOL WINAPI OnConsoleEnd(DWORD) {
  RemoveRegistered();
  return FALSE;
}

void InstallHandlers() {
  static const bool installed = [] {
    std::atexit(RemoveRegistered);
    return ::SetConsoleCtrlHandler(OnConsoleEnd, TRUE) != 0;
  }();
  (void)installed;
}

int ErrnoOfLastError() { return sysio::ErrnoFromWin32(::GetLastError()); }

// 64 random bits for a name, from the C runtime's rand_s (the system's generator).
std::uint64_t RandomBits() {
  unsigned int high = 0, low = 0;
  if (rand_s(&high) == 0 && rand_s(&low) == 0) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
  }
  static std::atomic<std::uint64_t> counter{0};
  return (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32) ^ ::GetTickCount64() ^
         (++counter * 0x9E3779B97F4A7C15u);
}

// Marks the open file `file` for deletion when its last handle closes, or clears the mark.
bool MarkForDeletion(HANDLE file, bool on) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = on ? TRUE : FALSE;
  return Sys().SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                          sizeof disposition) != 0;
}

// The folder of the user's temporary files, without a trailing separator.
std::string TemporaryFolder() {
  wchar_t buffer[MAX_PATH + 2] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  std::string path = length == 0 || length > MAX_PATH ? std::string(".") : Utf8({buffer, length});
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path + "\\quorvane-controlfile";
}

// Makes `path` a folder that only this user may use, unless it is one. Returns 0 or errno.
int EnsurePrivateFolder(const std::string& path) {
  detail::PrivateAccess access;
  const std::wstring wide = WidePath(path);
  if (::CreateDirectoryW(wide.c_str(), access.attributes())) return 0;
  if (::GetLastError() != ERROR_ALREADY_EXISTS) return ErrnoOfLastError();
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return ENOTDIR;
  }
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? ELOOP : 0;
}

}  // namespace

TempEntry::~TempEntry() { Remove(); }

int TempEntry::Register() {
  InstallHandlers();
  const std::wstring wide = sysio::WideLongPath(path_);
  if (wide.size() >= std::size(slots[0].path)) return -1;
  for (int i = 0; i < static_cast<int>(std::size(slots)); ++i) {
    if (::InterlockedCompareExchange(&slots[i].state, kFilling, kFree) != kFree) continue;
    slots[i].guarded = 0;
    slots[i].hold = folder_ ? reinterpret_cast<HANDLE>(fd_) : nullptr;
    std::memcpy(slots[i].path, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    ::InterlockedExchange(&slots[i].state, folder_ ? kFolder : kFile);
    return i;
  }
  return -1;
}

void TempEntry::Guard(bool on) {
  if (slot_ >= 0) ::InterlockedExchange(&slots[slot_].guarded, on ? 1 : 0);
}

int TempEntry::CloseFile() {
  if (fd_ < 0) return 0;
  const bool closed = Sys().CloseHandle(reinterpret_cast<HANDLE>(fd_)) != 0;
  fd_ = -1;
  return closed ? 0 : ErrnoOfLastError();
}

void TempEntry::Release() {
  if (slot_ >= 0) {
    // The console's handler may have closed a folder's hold already.
    Slot& slot = slots[std::exchange(slot_, -1)];
    if (folder_ && ::InterlockedExchangePointer(&slot.hold, nullptr) == nullptr) fd_ = -1;
    ::InterlockedExchange(&slot.state, kFree);
  }
  CloseFile();
  fd_ = lockFd_ = -1;
  folder_ = false;
  path_.clear();
  name_.clear();
  folderPath_.clear();
}

int TempEntry::Remove() {
  int error = 0;
  if (lockFd_ >= 0 && !path_.empty()) {
    if (folder_) {
      // The hold on the folder, which keeps it from deletion.
      if (slot_ >= 0 && ::InterlockedExchangePointer(&slots[slot_].hold, nullptr) == nullptr) {
        fd_ = -1;  // closed by the console's handler
      }
      CloseFile();
      error = RemoveTree(sysio::WideLongPath(path_));
    } else {
      // Marked again in case a rename that failed had cleared the mark; the file goes
      // when its handle closes.
      const bool marked = fd_ >= 0 && MarkForDeletion(reinterpret_cast<HANDLE>(fd_), true);
      CloseFile();
      if (!marked && !Sys().DeleteFileW(WidePath(path_).c_str()) &&
          ::GetLastError() != ERROR_FILE_NOT_FOUND) {
        error = ErrnoOfLastError();
      }
    }
  }
  Release();
  return error;
}

namespace {
thread_local const SECURITY_ATTRIBUTES* nextSecurity = nullptr;
}  // namespace

void detail::SetNextTemporarySecurity(const void* security) {
  nextSecurity = static_cast<const SECURITY_ATTRIBUTES*>(security);
}

int TempEntry::CreateNamedFile(const std::string& folder, const std::string& name, int) {
  Remove();
  const std::string path = folder + "\\" + name;
  // Shared with no one: a sweep that can open it knows its run is over. DELETE for the
  // mark and the rename, WRITE_DAC for the access list it takes from its target.
  const HANDLE file =
      Sys().CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC,
                        0, const_cast<SECURITY_ATTRIBUTES*>(std::exchange(nextSecurity, nullptr)),
                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS
               ? EEXIST
               : sysio::ErrnoFromWin32(error);
  }
  if (!MarkForDeletion(file, true)) {
    const int error = ErrnoOfLastError();
    Sys().CloseHandle(file);
    Sys().DeleteFileW(WidePath(path).c_str());
    return error;
  }
  const auto handle = reinterpret_cast<long long>(file);
  Adopt(handle, handle, false, folder, name, path);
  return 0;
}

int TempEntry::CreateFile(const std::string& folder, int folderFd) {
  for (int attempt = 0;; ++attempt) {
    const int error = CreateNamedFile(folder, detail::TemporaryFileName(RandomBits()), folderFd);
    if (error != EEXIST || attempt == 100) return error;
  }
}

int TempEntry::CreateUnnamed(const std::string&, int) { return EOPNOTSUPP; }

// No file in memory on Windows: the caller falls back to a named temporary file, which is
// marked for deletion from its creation and so leaves nothing either.
int TempEntry::CreateInMemory() { return EOPNOTSUPP; }

int TempEntry::GiveName() { return name_.empty() ? EINVAL : 0; }

// The mark here is the deletion at the last handle's close: cleared, the file outlives its
// handle. The writer clears it itself just before its rename, where it must know the failure.
void TempEntry::Unmark() {
  if (fd_ >= 0 && !folder_) MarkForDeletion(reinterpret_cast<HANDLE>(fd_), false);
}

int TempEntry::CreateFolder(const std::string& parent) {
  Remove();
  detail::PrivateAccess access;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = detail::TemporaryFolderName(RandomBits());
    const std::string path = parent + "\\" + name;
    const std::wstring wide = WidePath(path);
    if (!::CreateDirectoryW(wide.c_str(), access.attributes())) {
      if (::GetLastError() != ERROR_ALREADY_EXISTS) return ErrnoOfLastError();
      continue;
    }
    // The hold: files may come and go inside, but the folder cannot be deleted or renamed
    // while it is open, and a sweep's open for deletion fails.
    const HANDLE hold =
        ::CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (hold == INVALID_HANDLE_VALUE) {
      const int error = ErrnoOfLastError();
      ::RemoveDirectoryW(wide.c_str());
      return error;
    }
    const auto handle = reinterpret_cast<long long>(hold);
    Adopt(handle, handle, true, parent, name, path);
    return 0;
  }
  return EEXIST;
}

namespace {

// Removes what dead runs left in `folder`: temporary files always, temporary folders only
// when `folders` (the private area, where nothing but this module makes them). Returns how
// many entries went whole.
int Sweep(const std::string& folder, bool folders) {
  const std::wstring wideFolder = sysio::WideLongPath(folder);
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW((wideFolder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int removed = 0;
  do {
    const std::string name = Utf8(found.cFileName);
    const std::wstring path = wideFolder + L"\\" + found.cFileName;
    const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
    if (!isFolder && detail::IsTemporaryFileName(name)) {
      // A live run's file shares nothing: this open fails for it with a sharing violation.
      const HANDLE file = Sys().CreateFileW(path.c_str(), GENERIC_READ | DELETE, 0, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (file == INVALID_HANDLE_VALUE) continue;
      removed += MarkForDeletion(file, true) ? 1 : 0;
      Sys().CloseHandle(file);
    } else if (isFolder && folders && detail::IsTemporaryFolderName(name)) {
      // A live run's hold lets no one open its folder for deletion.
      const HANDLE hold = ::CreateFileW(
          path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (hold == INVALID_HANDLE_VALUE) continue;
      ::CloseHandle(hold);
      removed += RemoveTree(path) == 0 ? 1 : 0;
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return removed;
}

}  // namespace

int SweepLeftovers(const std::string& folder, int) { return Sweep(folder, false); }

int SweepPrivateArea(const std::string& area) { return Sweep(area, true); }

int PrivateTemporaryArea(std::string& path) {
  path = TemporaryFolder();
  return EnsurePrivateFolder(path);
}

int PrivateStateFolder(std::string& path, bool create) {
  const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
  if (local == nullptr || *local == L'\0') {
    path = "%LOCALAPPDATA%\\quorvane-controlfile";
    return ENOENT;
  }
  path = Utf8(local) + "\\quorvane-controlfile";
  if (create) return EnsurePrivateFolder(path);
  const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ENOENT;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ENOTDIR;
}

// The console's handler runs on a thread of its own, so nothing is blocked here; it is
// installed now rather than at the first temporary entry, so that every run has it alike.
void TakeEndingSignals() { InstallHandlers(); }

EndingSignalsHeld::EndingSignalsHeld() = default;

EndingSignalsHeld::~EndingSignalsHeld() = default;

EndingSignalsPassedOn::EndingSignalsPassedOn() = default;

EndingSignalsPassedOn::~EndingSignalsPassedOn() = default;

void EndingSignalsPassedOn::SetChild(long long) {}

int EndingSignalsPassedOn::signal() const { return 0; }

namespace detail {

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

}  // namespace detail

}  // namespace quorvane
