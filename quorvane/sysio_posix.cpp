// The real system calls behind the text-file layer's replaceable table.
#include "quorvane/sysio_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>

#include "quorvane/sysio_read_posix.h"
#ifdef __linux__
#include <linux/fs.h>
#endif
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace quorvane::sysio {

namespace {

// The C library declares openat with a variable argument list, so its address does not fit the
// table's four-parameter pointer; this wrapper does.
int OpenInFolder(int folder, const char* path, int flags, mode_t mode) {
  return ::openat(folder, path, flags, mode);
}

#ifdef __linux__
int GetVersion(int fd, int* generation) { return ::ioctl(fd, FS_IOC_GETVERSION, generation); }
int Statx(int folder, const char* path, int flags, unsigned mask, struct statx* info) {
  return ::statx(folder, path, flags, mask, info);
}
#else
// Fails with ENOTTY, as an ioctl that the file does not support would, and leaves the output
// unwritten.
int GetVersion(int, int*) {
  errno = ENOTTY;
  return -1;
}
int Statx(int, const char*, int, unsigned, struct statx*) {
  errno = ENOSYS;
  return -1;
}
#endif

// Filled by position: the ReadCalls base first, then the entries in the order Calls declares them.
// One left off the end would be a null pointer.
const Calls kSystem = {
    kSystemReads, ::write,  ::fsync,      ::fchmod,    ::unlink,    ::lstat,        ::fchown,
    ::ftruncate,  ::linkat, OpenInFolder, ::unlinkat,  ::renameat,  ::fstatat,      ::mkdir,
    ::mkdirat,    Statx,    GetVersion,   ::fsetxattr, ::fgetxattr, ::fremovexattr, ::flistxattr,
};

// A copy, so swapping an entry here leaves kSystem intact to restore from.
Calls active = kSystem;

// From the start of the process, reads go through the whole table.
const bool kReadsTaken = (detail::TakeReads(active), true);

}  // namespace

const Calls& SystemCalls() { return kSystem; }

Calls& Active() { return active; }

}  // namespace quorvane::sysio
