// POSIX side of the private folder, and the table of paths that a signal ending the run
// removes: a fixed table, so that the handler needs no memory of its own and makes only
// async-signal-safe calls.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#ifdef __linux__
#include <sys/syscall.h>
#endif

#include "quorvane/private_folder.h"
#include "quorvane/textfile_internal.h"

namespace quorvane {

namespace {

using detail::Fail;

enum SlotState : int { kFree = 0, kFile = 1, kFolder = 2 };

struct Slot {
  char path[4096];
  volatile sig_atomic_t state;
};

Slot slots[16];

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Removes the files of `folder` and the folder itself, with async-signal-safe calls only.
void RemoveFolderNow(const char* folder) {
#ifdef __linux__
  const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    alignas(8) char entries[4096];
    for (;;) {
      const long got = ::syscall(SYS_getdents64, fd, entries, sizeof entries);
      if (got <= 0) break;
      for (long at = 0; at < got;) {
        // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
        unsigned short length;
        std::memcpy(&length, entries + at + 16, sizeof length);
        const char* name = entries + at + 19;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
          ::unlinkat(fd, name, 0);
        }
        at += length;
      }
    }
    ::close(fd);
  }
#endif
  ::rmdir(folder);
}

void RemoveEverything() {
  for (auto& slot : slots) {
    if (slot.state == kFile) ::unlink(slot.path);
    if (slot.state == kFolder) RemoveFolderNow(slot.path);
  }
}

void OnEndingSignal(int signal) {
  const int savedErrno = errno;
  RemoveEverything();
  // End with the signal's own status, as if there had been no handler.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  errno = savedErrno;
}

// Installs the handler once, leaving alone a signal that the process was told to ignore
// (as nohup does for SIGHUP).
void InstallHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signal : kEndingSignals) {
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    for (const int other : kEndingSignals) sigaddset(&action.sa_mask, other);
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace

namespace detail {

std::string PrivateTemporaryFolder() {
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(name);
    struct stat info {};
    if (value != nullptr && *value != '\0' && ::stat(value, &info) == 0 && S_ISDIR(info.st_mode)) {
      return value;
    }
  }
  return "/tmp";
}

int RemoveOnSignal(const std::string& path, bool folder) {
  if (path.size() >= sizeof slots[0].path) return -1;
  InstallHandlers();
  for (int i = 0; i < static_cast<int>(std::size(slots)); ++i) {
    if (slots[i].state != kFree) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].state = folder ? kFolder : kFile;  // the path is complete before it counts
    return i;
  }
  return -1;
}

void KeepOnSignal(int slot) {
  if (slot >= 0 && slot < static_cast<int>(std::size(slots))) slots[slot].state = kFree;
}

}  // namespace detail

bool PrivateFolder::Create(FileError& fileExc) {
  const std::string base = detail::PrivateTemporaryFolder();
  std::string name = base + "/quorvane-XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) return Fail(fileExc, FileErrorCause::folder, errno, base);
  path_ = std::move(name);
  slot_ = detail::RemoveOnSignal(path_, true);
  return true;
}

PrivateFolder::~PrivateFolder() {
  if (path_.empty()) return;
  if (DIR* folder = ::opendir(path_.c_str())) {
    while (const dirent* entry = ::readdir(folder)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") ::unlink((path_ + "/" + name).c_str());
    }
    ::closedir(folder);
  }
  ::rmdir(path_.c_str());
  detail::KeepOnSignal(slot_);
}

}  // namespace quorvane
