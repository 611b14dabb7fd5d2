/*
 * The constructor tries once to take the file and the destructor lets go by closing it, so the
 * hold lasts exactly as long as the object.
 */
#include "held_file.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace qvtest {

#ifdef _WIN32

HeldFile::HeldFile(const std::string& path) {
  const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  handle_ = handle;
  held_ = true;
}

HeldFile::~HeldFile() {
  if (handle_ != nullptr) ::CloseHandle(handle_);
}

#else

HeldFile::HeldFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  // LOCK_NB makes a lock held elsewhere fail at once instead of blocking.
  held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

HeldFile::~HeldFile() {
  if (fd_ >= 0) ::close(fd_);
}

#endif

}  // namespace qvtest
