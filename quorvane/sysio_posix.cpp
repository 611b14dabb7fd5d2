// The real system calls behind the text-file layer's replaceable table.
#include "quorvane/sysio_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#ifdef __linux__
#include <linux/fs.h>
#endif
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace quorvane::sysio {

namespace {

int OpenFile(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int OpenInFolder(int folder, const char* path, int flags, mode_t mode) {
  return ::openat(folder, path, flags, mode);
}

#ifdef __linux__
int GetVersion(int fd, int* generation) { return ::ioctl(fd, FS_IOC_GETVERSION, generation); }
int Statx(int folder, const char* path, int flags, unsigned mask, struct statx* info) {
  return ::statx(folder, path, flags, mask, info);
}
#else
int GetVersion(int, int*) {
  errno = ENOTTY;
  return -1;
}
int Statx(int, const char*, int, unsigned, struct statx*) {
  errno = ENOSYS;
  return -1;
}
#endif

const Calls kSystem = {
    OpenFile,     ::read,     ::write,    ::fsync,     ::close,     ::flock,        ::fstat,
    ::fchmod,     ::unlink,   ::lstat,    ::fchown,    ::ftruncate, ::lseek,        ::linkat,
    OpenInFolder, ::unlinkat, ::renameat, ::stat,      ::fstatat,   ::mkdir,        ::mkdirat,
    ::readlink,   Statx,      GetVersion, ::fsetxattr, ::fgetxattr, ::fremovexattr, ::flistxattr,
};

Calls active = kSystem;

}  // namespace

const Calls& SystemCalls() { return kSystem; }

Calls& Active() { return active; }

}  // namespace quorvane::sysio
