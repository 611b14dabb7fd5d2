// The real system calls behind the text-file layer's replaceable table.
#include "quorvane/sysio_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>

namespace quorvane::sysio {

namespace {

int OpenFile(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int OpenInFolder(int folder, const char* path, int flags, mode_t mode) {
  return ::openat(folder, path, flags, mode);
}

const Calls kSystem = {
    OpenFile,   ::read,  ::write,   ::fsync,     ::close,   ::flock,    ::fstat,      ::fchmod,
    ::unlink,   ::lstat, ::fchown,  ::ftruncate, ::lseek,   ::linkat,   OpenInFolder, ::unlinkat,
    ::renameat, ::stat,  ::fstatat, ::mkdir,     ::mkdirat, ::readlink,
};

Calls active = kSystem;

}  // namespace

const Calls& SystemCalls() { return kSystem; }

Calls& Active() { return active; }

}  // namespace quorvane::sysio
