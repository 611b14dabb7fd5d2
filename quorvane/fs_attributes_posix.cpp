// The extended attributes that a replacement takes over on POSIX (see fs_attributes_posix.h),
// every call through the table of sysio.h.
#include "quorvane/fs_attributes_posix.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "quorvane/sysio.h"

namespace quorvane::detail {

namespace {

sysio::Calls& Sys() { return sysio::Active(); }

// The names of the extended attributes of `fd` that this process sees; none on a file
// system without them. Returns 0 or the errno.
int Names(int fd, std::vector<std::string>& names) {
  names.clear();
  std::string list;
  for (;;) {
    const ssize_t size = Sys().flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == EOPNOTSUPP ? 0 : errno;
    list.resize(static_cast<std::size_t>(size));
    const ssize_t got = Sys().flistxattr(fd, list.data(), list.size());
    if (got >= 0) {
      list.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return errno;  // the list grew meanwhile: asked again
  }
  for (std::size_t at = 0; at < list.size();) {
    std::size_t end = list.find('\0', at);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(at, end - at);
    if (!name.empty()) names.push_back(std::move(name));
    at = end + 1;
  }
  return 0;
}

// The value of the attribute `name` of `fd`. Returns 0, ENODATA when it has none, or the
// errno.
int Value(int fd, const std::string& name, std::string& value) {
  for (;;) {
    const ssize_t size = Sys().fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return errno;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = Sys().fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;  // the value grew meanwhile: asked again
  }
}

}  // namespace

int MatchAttributes(int from, int to, std::string& accessList) {
  accessList.clear();
  std::vector<std::string> wanted, present;
  if (const int error = Names(from, wanted); error != 0) return error;
  if (const int error = Names(to, present); error != 0) return error;
  // Taken off first, while `to` is still private: an access list that it took from its
  // folder's default one would otherwise open it to that list's users once its mode is set.
  for (const std::string& name : present) {
    if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) continue;
    if (Sys().fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) return errno;
  }
  std::string value, held;
  for (const std::string& name : wanted) {
    const int error = Value(from, name, value);
    if (error == ENODATA) continue;  // taken off meanwhile
    if (error != 0) return error;
    if (name == kAccessList) {
      accessList = value;
      continue;
    }
    // One that `to` already holds (a security label the system gave it) is not set again:
    // setting it may need a right that keeping it does not.
    if (Value(to, name, held) == 0 && held == value) continue;
    if (Sys().fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) return errno;
  }
  return 0;
}

bool CannotHold(int error) { return error == EPERM || error == EACCES || error == EOPNOTSUPP; }

}  // namespace quorvane::detail
