// Windows side of the temporary-file module, and of access for the owner only. The table of
// registered entries is fixed, so that the console's handler (Ctrl+C, Ctrl+Break, a closed
// console), which runs on a thread of its own, needs no lock or memory; the exit hook goes
// through the same table. A temporary file is held by its open handle. Nothing is swept on
// Windows: a handle opened for deletion by another process cannot tell a live run's file
// from a dead one's here, so a leftover of a killed run stays until removed by hand.
// rand_s is declared only on request, before any header includes the C runtime's.
#define _CRT_RAND_S
#include <shlobj.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "quorvane/private_access_win.h"
#include "quorvane/sysio_win.h"
#include "quorvane/tempfile.h"
#include "quorvane/textfile_internal.h"
#include "quorvane/textfile_internal_win.h"

namespace quorvane {

namespace {

enum SlotState : LONG { kFree = 0, kFile = 1, kFolder = 2, kFilling = 3 };

struct Slot {
  volatile LONG state;
  volatile LONG guarded;
  char path[MAX_PATH * 4];
};

Slot slots[64];

constexpr int kMaxDepth = 32;

// Removes a folder with all it holds; a link or junction inside is removed, not followed.
void RemoveTree(const std::string& folder, int depth) {
  WIN32_FIND_DATAA found{};
  const HANDLE search = ::FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      const std::string path = folder + "\\" + name;
      const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      const bool isLink = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      if (isFolder && !isLink && depth < kMaxDepth) {
        RemoveTree(path, depth + 1);
      } else if (isFolder) {
        ::RemoveDirectoryA(path.c_str());
      } else {
        ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileA(path.c_str());
      }
    } while (::FindNextFileA(search, &found));
    ::FindClose(search);
  }
  ::RemoveDirectoryA(folder.c_str());
}

void RemoveRegistered() {
  for (auto& slot : slots) {
    if (slot.guarded) continue;
    if (slot.state == kFile) ::DeleteFileA(slot.path);
    if (slot.state == kFolder) RemoveTree(slot.path, 0);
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

// Makes `path` a folder that only this user may use, unless it is one. Returns 0 or errno.
int EnsurePrivateFolder(const std::string& path) {
  detail::PrivateAccess access;
  if (::CreateDirectoryA(path.c_str(), access.attributes())) return 0;
  if (::GetLastError() != ERROR_ALREADY_EXISTS) return ErrnoOfLastError();
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return ENOTDIR;
  }
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? ELOOP : 0;
}

}  // namespace

TempEntry::~TempEntry() { Remove(); }

int TempEntry::Register() {
  InstallHandlers();
  if (path_.size() >= sizeof slots[0].path) return -1;
  for (int i = 0; i < static_cast<int>(std::size(slots)); ++i) {
    if (::InterlockedCompareExchange(&slots[i].state, kFilling, kFree) != kFree) continue;
    slots[i].guarded = 0;
    std::memcpy(slots[i].path, path_.c_str(), path_.size() + 1);
    ::InterlockedExchange(&slots[i].state, folder_ ? kFolder : kFile);
    return i;
  }
  return -1;
}

void TempEntry::Guard(bool on) {
  if (slot_ >= 0) ::InterlockedExchange(&slots[slot_].guarded, on ? 1 : 0);
}

int TempEntry::CloseFile() {
  if (fd_ < 0 || folder_) return 0;
  const bool closed = sysio::Active().CloseHandle(reinterpret_cast<HANDLE>(fd_)) != 0;
  fd_ = -1;
  return closed ? 0 : ErrnoOfLastError();
}

void TempEntry::Release() {
  if (slot_ >= 0) ::InterlockedExchange(&slots[std::exchange(slot_, -1)].state, kFree);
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
    CloseFile();
    if (folder_) {
      RemoveTree(path_, 0);
    } else if (!sysio::Active().DeleteFileA(path_.c_str())) {
      error = ErrnoOfLastError();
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
  // Shared for deletion only, so that Ctrl+C can remove it while it is open, and no one can
  // read it before its owner has given it its final access list.
  const HANDLE file = sysio::Active().CreateFileA(
      path.c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC, FILE_SHARE_DELETE,
      const_cast<SECURITY_ATTRIBUTES*>(std::exchange(nextSecurity, nullptr)), CREATE_NEW,
      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS
               ? EEXIST
               : sysio::ErrnoFromWin32(error);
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

int TempEntry::CreateInMemory() { return EOPNOTSUPP; }

int TempEntry::GiveName() { return name_.empty() ? EINVAL : 0; }

void TempEntry::Unmark() {}

int TempEntry::CreateFolder(const std::string& parent) {
  Remove();
  detail::PrivateAccess access;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = detail::TemporaryFolderName(RandomBits());
    const std::string path = parent + "\\" + name;
    if (::CreateDirectoryA(path.c_str(), access.attributes())) {
      // Held by this process's record of it (lock 0); nothing sweeps on Windows.
      Adopt(-1, 0, true, parent, name, path);
      return 0;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return ErrnoOfLastError();
  }
  return EEXIST;
}

int SweepLeftovers(const std::string&, int) { return 0; }

int SweepPrivateArea(const std::string&) { return 0; }

int PrivateTemporaryArea(std::string& path) {
  char buffer[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathA(sizeof buffer, buffer);
  path = length == 0 || length > MAX_PATH ? std::string(".") : std::string(buffer, length);
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  path += "\\quorvane-controlfile";
  return EnsurePrivateFolder(path);
}

int PrivateStateFolder(std::string& path, bool create) {
  const char* local = std::getenv("LOCALAPPDATA");
  if (local == nullptr || *local == '\0') {
    path = "%LOCALAPPDATA%\\quorvane-controlfile";
    return ENOENT;
  }
  path = std::string(local) + "\\quorvane-controlfile";
  if (create) return EnsurePrivateFolder(path);
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ENOENT;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ENOTDIR;
}

void TakeEndingSignals() {}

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
