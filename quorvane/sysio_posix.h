// The POSIX table of the file layer's system calls (see sysio.h), on descriptors.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace quorvane::sysio {

// The calls that a read makes: open, look, lock, read, close. A table of their own, so that
// a program that only reads (the library's reader) links none of the others.
struct ReadCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, std::size_t count);
  int (*close)(int fd);
  int (*flock)(int fd, int operation);
  int (*fstat)(int fd, struct stat* info);
  int (*stat)(const char* path, struct stat* info);
  off_t (*lseek)(int fd, off_t offset, int whence);
  ssize_t (*readlink)(const char* path, char* buffer, std::size_t size);
};

// Every call of the file layer: the reads' and the rest.
struct Calls : ReadCalls {
  ssize_t (*write)(int fd, const void* buffer, std::size_t count);
  int (*fsync)(int fd);
  int (*fchmod)(int fd, mode_t mode);
  int (*unlink)(const char* path);
  int (*lstat)(const char* path, struct stat* info);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*ftruncate)(int fd, off_t length);
  int (*linkat)(int fromFolder, const char* from, int toFolder, const char* to, int flags);
  int (*openat)(int folder, const char* path, int flags, mode_t mode);
  int (*unlinkat)(int folder, const char* path, int flags);
  int (*renameat)(int fromFolder, const char* from, int toFolder, const char* to);
  int (*fstatat)(int folder, const char* path, struct stat* info, int flags);
  int (*mkdir)(const char* path, mode_t mode);
  int (*mkdirat)(int folder, const char* path, mode_t mode);
  // The file's birth time and more (statx(2)); a journal names its file by it.
  int (*statx)(int folder, const char* path, int flags, unsigned mask, struct statx* info);
  // The file's generation number (FS_IOC_GETVERSION), where the file system keeps one.
  int (*getversion)(int fd, int* generation);
  // The extended attributes of an open file: what a replacement keeps, its access list
  // among them.
  int (*fsetxattr)(int fd, const char* name, const void* value, std::size_t size, int flags);
  ssize_t (*fgetxattr)(int fd, const char* name, void* value, std::size_t size);
  int (*fremovexattr)(int fd, const char* name);
  ssize_t (*flistxattr)(int fd, char* names, std::size_t size);
};

// The table of the real system calls.
const Calls& SystemCalls();

// The table in use; tests swap entries and restore SystemCalls() afterwards.
Calls& Active();

// The read calls in use: those of Active() wherever the whole table is linked (so that a
// test's swapped entry is used by reads too), else the real ones.
ReadCalls& ActiveReads();

}  // namespace quorvane::sysio
