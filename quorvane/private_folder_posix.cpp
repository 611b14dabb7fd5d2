// POSIX side of the private folder: the user's place in memory, found by asking the system
// what kind of file system a folder is on.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "quorvane/fs_entries.h"
#include "quorvane/private_folder.h"
#include "quorvane/sysio.h"
#include "quorvane/tempfile_internal.h"

namespace quorvane {

namespace {

// Makes `path` a folder of the user's own, 0700, or finds it one already. A shared folder
// open to all (/dev/shm) lets anyone make the name first: what stands there is taken only
// when it is a real folder of this user's that nobody else may enter.
int EnsureOwnFolder(const std::string& path) {
  auto& sys = sysio::Active();
  if (sys.mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  struct stat info {};
  if (sys.lstat(path.c_str(), &info) != 0) return errno;
  if (S_ISLNK(info.st_mode)) return ELOOP;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  if (info.st_uid != ::geteuid()) return EPERM;
  return (info.st_mode & 077) != 0 ? EACCES : 0;
}

}  // namespace

int PrivateMemoryArea(std::string& path, const std::string& shared, PrivateAreaDetour* detour) {
  if (detour != nullptr) *detour = {};
  struct stat info {};
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && *runtime == '/' && sysio::Active().stat(runtime, &info) == 0 &&
      S_ISDIR(info.st_mode)) {
    // The one the temporary-file module takes too, with its checks.
    return PrivateTemporaryArea(path, detour);
  }
  path = shared;
  if (!fs::InMemory(shared)) return ENODEV;
  const std::string usual = shared + "/quorvane-controlfile-" + std::to_string(::geteuid());
  path = usual;
  const int error = EnsureOwnFolder(usual);
  return error == 0 ? 0 : detail::TakeStandIn(usual, error, true, true, path, detour);
}

}  // namespace quorvane
