// Removal of a temporary folder with all it holds, at any depth and in bounded work. The
// walk keeps no descriptor per level, only the identity and the name of each folder on the
// way down, so that neither depth nor the limit on open files stops it; it climbs back
// through "..", and only to the very folder it came from. Each entry is read once as a rule
// (a folder is read again after its files and subfolders went, to find what came
// meanwhile); every entry read counts against the bound, so that no tree, however deep or
// however busy, keeps the removal going for ever.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "quorvane/sysio.h"
#include "quorvane/tempfile_internal.h"

namespace quorvane::detail {

namespace {

sysio::Calls& Sys() { return sysio::Active(); }

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool IsDots(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// One folder on the way down: what it is, its name in the folder above, and its subfolders
// still to go.
struct Level {
  dev_t device;
  ino_t inode;
  std::string name;
  std::vector<std::string> subfolders;
};

class TreeRemoval {
 public:
  explicit TreeRemoval(std::size_t bound) : left_(bound) {}

  int Run(int parentFd, const char* name);

 private:
  // Removes the files and links of the folder open as `fd` and lists its subfolders in
  // `level`. Returns the number of entries found, or -1 (error_ set) past the bound or when
  // nothing that was found could be removed.
  long ReadLevel(int fd, Level& level);

  // Opens the folder `name` in `fd` and puts it on the way down. Returns its descriptor,
  // or -1: it is gone, or it is no folder (any more) and was removed as a file, or it
  // cannot be entered (error_ set).
  int Descend(int fd, const std::string& name);

  // Opens the folder above `fd`, which must be the one it was entered from. Returns its
  // descriptor, or -1 (error_ set).
  int Climb(int fd);

  std::size_t left_;
  int error_ = 0;
  std::vector<Level> way_;
};

long TreeRemoval::ReadLevel(int fd, Level& level) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (listing == nullptr) {
    error_ = errno;
    if (copy >= 0) ::close(copy);
    return -1;
  }
  long found = 0, gone = 0;
  int failure = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (IsDots(entry->d_name)) continue;
    if (left_ == 0) {
      ::closedir(listing);
      error_ = ENOTEMPTY;
      return -1;
    }
    --left_;
    ++found;
    // A folder is gone into; anything else, a link too, is removed where it is.
    if (entry->d_type == DT_DIR) {
      level.subfolders.emplace_back(entry->d_name);
    } else if (Sys().unlinkat(fd, entry->d_name, 0) == 0 || errno == ENOENT) {
      ++gone;  // by this removal, or by another one of the same tree
    } else if (errno == EISDIR || errno == EPERM) {
      level.subfolders.emplace_back(entry->d_name);  // a folder the listing did not name
    } else {
      failure = errno;
    }
  }
  ::closedir(listing);
  if (found > 0 && gone == 0 && level.subfolders.empty()) {
    error_ = failure != 0 ? failure : ENOTEMPTY;  // what is there stays there
    return -1;
  }
  return found;
}

int TreeRemoval::Descend(int fd, const std::string& name) {
  const int child = Sys().openat(fd, name.c_str(), kFolderFlags, 0);
  struct stat info {};
  if (child < 0) {
    if (errno == ENOTDIR || errno == ELOOP) {
      Sys().unlinkat(fd, name.c_str(), 0);  // replaced by a file or a link since it was read
    } else if (errno != ENOENT) {
      error_ = errno;
    }
    return -1;
  }
  if (Sys().fstat(child, &info) != 0) {
    error_ = errno;
    Sys().close(child);
    return -1;
  }
  way_.push_back(Level{info.st_dev, info.st_ino, name, {}});
  return child;
}

int TreeRemoval::Climb(int fd) {
  const Level& above = way_[way_.size() - 2];
  const int up = Sys().openat(fd, "..", kFolderFlags, 0);
  struct stat info {};
  if (up >= 0 && Sys().fstat(up, &info) == 0 && info.st_dev == above.device &&
      info.st_ino == above.inode) {
    return up;
  }
  // The folder was moved out from under its parent meanwhile: what lies above it now is no
  // part of the tree that was asked for, and nothing there is touched.
  if (up >= 0) Sys().close(up);
  error_ = ESTALE;
  return -1;
}

int TreeRemoval::Run(int parentFd, const char* name) {
  if (left_ == 0) return ENOTEMPTY;
  --left_;
  int fd = Sys().openat(parentFd, name, kFolderFlags, 0);
  struct stat info {};
  if (fd < 0 || Sys().fstat(fd, &info) != 0) {
    const int error = errno;
    if (fd >= 0) Sys().close(fd);
    return error;
  }
  way_.push_back(Level{info.st_dev, info.st_ino, name, {}});
  while (fd >= 0) {
    Level& level = way_.back();
    if (!level.subfolders.empty()) {
      const std::string next = std::move(level.subfolders.back());
      level.subfolders.pop_back();
      if (const int child = Descend(fd, next); child >= 0) {
        Sys().close(fd);
        fd = child;
      } else if (error_ != 0) {
        break;
      }
      continue;
    }
    // Read until a reading finds the folder empty: the first removes its files, and each
    // later one finds what its subfolders left or what came meanwhile.
    const long found = ReadLevel(fd, level);
    if (found != 0) {
      if (found < 0) break;
      continue;
    }
    if (way_.size() == 1) {
      Sys().close(fd);
      fd = -1;
      if (Sys().unlinkat(parentFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) error_ = errno;
      break;
    }
    const int up = Climb(fd);
    Sys().close(fd);
    fd = up;
    if (fd < 0) break;
    const std::string empty = std::move(way_.back().name);
    way_.pop_back();
    // Should it have filled meanwhile, the next reading above finds it again.
    Sys().unlinkat(fd, empty.c_str(), AT_REMOVEDIR);
  }
  if (fd >= 0) Sys().close(fd);
  return error_;
}

}  // namespace

int RemoveFolderTree(int parentFd, const char* name, std::size_t bound) {
  return TreeRemoval(bound).Run(parentFd, name);
}

}  // namespace quorvane::detail
