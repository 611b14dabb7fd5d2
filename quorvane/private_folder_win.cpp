// Windows side of the private folder, of access for the owner only, and of the table of
// paths removed when Ctrl+C, Ctrl+Break or a closed console ends the run. The console's
// handler runs on a thread of its own; the table is fixed, so it needs no lock or memory.
#include <algorithm>
#include <cstring>
#include <string>

#include "quorvane/private_access_win.h"
#include "quorvane/private_folder.h"
#include "quorvane/sysio_win.h"
#include "quorvane/textfile_internal.h"

namespace quorvane {

namespace {

using detail::Fail;

enum SlotState : LONG { kFree = 0, kFile = 1, kFolder = 2 };

struct Slot {
  char path[MAX_PATH * 4];
  volatile LONG state;
};

Slot slots[16];

void RemoveFolderNow(const char* folder) {
  WIN32_FIND_DATAA found{};
  const std::string pattern = std::string(folder) + "\\*";
  const HANDLE search = ::FindFirstFileA(pattern.c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::DeleteFileA((std::string(folder) + "\\" + found.cFileName).c_str());
      }
    } while (::FindNextFileA(search, &found));
    ::FindClose(search);
  }
  ::RemoveDirectoryA(folder);
}

// Removes every registered path, then lets the default handler end the process.
BOOL WINAPI OnConsoleEnd(DWORD) {
  for (auto& slot : slots) {
    if (slot.state == kFile) ::DeleteFileA(slot.path);
    if (slot.state == kFolder) RemoveFolderNow(slot.path);
  }
  return FALSE;
}

}  // namespace

namespace detail {

int RemoveOnSignal(const std::string& path, bool folder) {
  static const bool installed = ::SetConsoleCtrlHandler(OnConsoleEnd, TRUE) != 0;
  (void)installed;
  if (path.size() >= sizeof slots[0].path) return -1;
  for (int i = 0; i < static_cast<int>(std::size(slots)); ++i) {
    if (slots[i].state != kFree) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    ::InterlockedExchange(&slots[i].state, folder ? kFolder : kFile);
    return i;
  }
  return -1;
}

void KeepOnSignal(int slot) {
  if (slot >= 0 && slot < static_cast<int>(std::size(slots))) {
    ::InterlockedExchange(&slots[slot].state, kFree);
  }
}

std::string PrivateTemporaryFolder() {
  char buffer[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathA(sizeof buffer, buffer);
  if (length == 0 || length > MAX_PATH) return ".";
  std::string folder(buffer, length);
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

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

bool PrivateFolder::Create(FileError& fileExc) {
  const std::string base = detail::PrivateTemporaryFolder();
  detail::PrivateAccess access;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string name = base + "\\quorvane-" + std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(attempt);
    if (::CreateDirectoryA(name.c_str(), access.attributes())) {
      path_ = name;
      slot_ = detail::RemoveOnSignal(path_, true);
      return true;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return Fail(fileExc, FileErrorCause::folder, sysio::ErrnoFromWin32(::GetLastError()), base);
}

PrivateFolder::~PrivateFolder() {
  if (path_.empty()) return;
  RemoveFolderNow(path_.c_str());
  detail::KeepOnSignal(slot_);
}

}  // namespace quorvane
