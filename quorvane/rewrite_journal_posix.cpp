// The rollback journal of a rewrite in place, and the repair that the next run makes from
// a journal that a run ended early left. The journal is one header line, the old bytes and
// the new bytes: the new ones let the repair tell a file that was half overwritten (each
// byte the old one or the new one) from a file that someone changed since, which it leaves
// alone.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "quorvane/rewrite_journal.h"
#include "quorvane/stored_hash.h"
#include "quorvane/sysio.h"
#include "quorvane/textfile_internal.h"

namespace quorvane::detail {

namespace {

sysio::Calls& Sys() { return sysio::Active(); }

// The header line, as written and as read back: device, inode, the old and the new size,
// the hash of the old and of the new bytes.
#define QV_JOURNAL_HEADER(u, x) \
  "quorvane-controlfile rollback journal 1 %" u " %" u " %" u " %" u " %" x " %" x "\n"
constexpr const char* kHeaderOut = QV_JOURNAL_HEADER(PRIu64, PRIx64);
constexpr const char* kHeaderIn = QV_JOURNAL_HEADER(SCNu64, SCNx64);
#undef QV_JOURNAL_HEADER

std::uint64_t HashOf(std::string_view bytes) {
  StoredHash hash;
  hash.Update(bytes);
  return hash.Value();
}

// Writes all of `bytes` at the current offset of `fd`. Returns 0 or the errno.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = Sys().write(fd, bytes.data(), bytes.size());
    if (put >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

// A journal as read back: valid only when it is whole.
struct Journal {
  std::uint64_t device = 0, inode = 0;
  std::string_view previous, text;
};

bool Parse(std::string_view bytes, Journal& journal) {
  const auto end = bytes.find('\n');
  if (end == std::string_view::npos || end > 256) return false;
  const std::string header(bytes.substr(0, end + 1));
  std::uint64_t oldSize = 0, newSize = 0, oldHash = 0, newHash = 0;
  if (std::sscanf(header.c_str(), kHeaderIn, &journal.device, &journal.inode, &oldSize, &newSize,
                  &oldHash, &newHash) != 6) {
    return false;
  }
  bytes.remove_prefix(end + 1);
  if (oldSize > bytes.size() || newSize != bytes.size() - oldSize) return false;
  journal.previous = bytes.substr(0, oldSize);
  journal.text = bytes.substr(oldSize);
  return HashOf(journal.previous) == oldHash && HashOf(journal.text) == newHash;
}

// True when `now` is what an overwrite of `previous` by `text` can leave when it is cut
// short, by a signal or by a power cut: each byte the old one, the new one, or a zero byte
// that a block never written reads as, and the old, the new or the larger size.
bool IsHalfOverwritten(std::string_view now, std::string_view previous, std::string_view text) {
  const std::size_t larger = std::max(previous.size(), text.size());
  if (now.size() != previous.size() && now.size() != text.size() && now.size() != larger) {
    return false;
  }
  for (std::size_t i = 0; i < now.size(); ++i) {
    const char c = now[i];
    if (c != '\0' && !(i < previous.size() && c == previous[i]) &&
        !(i < text.size() && c == text[i])) {
      return false;
    }
  }
  return true;
}

// The folder the kernel opened `fd` in; empty when the system does not say.
std::string FolderOfDescriptor(int fd) {
  char target[4096];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = Sys().readlink(self.c_str(), target, sizeof target - 1);
  if (length <= 0 || target[0] != '/') return {};
  std::string path(target, static_cast<std::size_t>(length));
  path.erase(path.find_last_of('/'));
  return path.empty() ? "/" : path;
}

void SyncFolder(int folderFd) { Sys().fsync(folderFd); }

// Repairs the file from the journal `journalName` in `folderFd`, if it is a journal of
// this user that no live run holds. Returns false with fileExc when the old bytes could not
// be put back.
bool RepairFrom(int folderFd, const std::string& folder, const std::string& journalName, int fd,
                bool writable, const struct stat& file, const std::string& name,
                FileError& fileExc) {
  const int journalFd = Sys().openat(folderFd, journalName.c_str(),
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (journalFd < 0) return true;
  struct JournalCloser {
    int fd;
    ~JournalCloser() { Sys().close(fd); }
  } closer{journalFd};
  struct stat info {};
  // Only a journal this user made, and no one else could have written, is trusted.
  if (Sys().fstat(journalFd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 077) != 0) {
    return true;
  }
  // A lock that is held is a live run's, which finishes or undoes its own rewrite.
  if (Sys().flock(journalFd, LOCK_EX | LOCK_NB) != 0) return true;
  const std::string journalPath = folder + "/" + journalName;
  const auto drop = [&] {
    if (Sys().unlinkat(folderFd, journalName.c_str(), 0) == 0) SyncFolder(folderFd);
  };
  std::string bytes;
  Journal journal;
  if (ReadWhole(journalFd, bytes) != 0) return true;
  // One cut short was never complete on disk, so its file was never touched.
  if (!Parse(bytes, journal) || journal.device != static_cast<std::uint64_t>(file.st_dev) ||
      journal.inode != static_cast<std::uint64_t>(file.st_ino)) {
    drop();
    return true;
  }

  int repairFd = fd;
  if (!writable) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    repairFd = Sys().open(self.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC, 0);
    struct stat again {};
    if (repairFd < 0) {
      Fail(fileExc, FileErrorCause::interrupted, errno, name);
      fileExc.otherPath = journalPath;
      return false;
    }
    if (Sys().fstat(repairFd, &again) != 0 || again.st_ino != file.st_ino ||
        Sys().flock(repairFd, LOCK_EX | LOCK_NB) != 0) {
      Sys().close(repairFd);
      return true;  // another program holds the file; it is not ours to repair now
    }
  }
  struct RepairCloser {
    int fd;
    bool own;
    ~RepairCloser() {
      if (own) Sys().close(fd);
    }
  } repairCloser{repairFd, !writable};

  std::string now;
  if (const int error = ReadWhole(repairFd, now); error != 0) {
    Fail(fileExc, FileErrorCause::interrupted, error, name);
    fileExc.otherPath = journalPath;
    return false;
  }
  if (now == journal.text || now == journal.previous) {
    drop();  // the rewrite was finished, or had not begun
    return true;
  }
  if (!IsHalfOverwritten(now, journal.previous, journal.text)) {
    drop();
    Notify({FileNoticeKind::journalDropped, name, journalPath});
    return true;
  }
  {
    const EndingSignalsHeld held;
    int error = WriteWhole(repairFd, journal.previous);
    if (error == 0 && Sys().fsync(repairFd) != 0) error = errno;
    if (error != 0) {
      Fail(fileExc, FileErrorCause::interrupted, error, name);
      fileExc.otherPath = journalPath;
      return false;
    }
    drop();
  }
  Notify({FileNoticeKind::rolledBack, name, journalPath});
  return true;
}

}  // namespace

int ReadWhole(int fd, std::string& bytes) {
  if (Sys().lseek(fd, 0, SEEK_SET) != 0) return errno;
  bytes.clear();
  char chunk[kFileChunk];
  for (;;) {
    const ssize_t got = Sys().read(fd, chunk, sizeof chunk);
    if (got > 0) {
      bytes.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0) {
      return 0;
    } else if (errno != EINTR) {
      return errno;
    }
  }
}

int WriteWhole(int fd, std::string_view bytes) {
  if (Sys().lseek(fd, 0, SEEK_SET) != 0) return errno;
  if (const int error = WriteAll(fd, bytes); error != 0) return error;
  if (Sys().ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return errno;
  return 0;
}

std::string JournalName(const struct stat& info) {
  return ".qv" + std::to_string(static_cast<std::uint64_t>(info.st_dev)) + "-" +
         std::to_string(static_cast<std::uint64_t>(info.st_ino)) + ".journal";
}

bool RewriteJournal::Create(int folderFd, const std::string& folder, const struct stat& target,
                            const std::string& name, FileError& fileExc) {
  target_ = target;
  const std::string journalName = JournalName(target);
  if (entry_.CreateNamedFile(folder, journalName, folderFd) == 0) return true;
  // The folder takes no new file (or someone put a file of that name there): the journal
  // goes to the user's own state folder instead.
  std::string state;
  int error = PrivateStateFolder(state, true);
  if (error == 0) {
    error = entry_.CreateNamedFile(state, journalName);
    if (error == 0) return true;
    state += "/" + journalName;
  }
  Fail(fileExc, FileErrorCause::noJournal, error, name);
  fileExc.otherPath = state;
  return false;
}

bool RewriteJournal::Rewrite(int fd, std::string_view previous, std::string_view text,
                             const std::string& name, FileError& fileExc) {
  char header[256];
  std::snprintf(header, sizeof header, kHeaderOut, static_cast<std::uint64_t>(target_.st_dev),
                static_cast<std::uint64_t>(target_.st_ino),
                static_cast<std::uint64_t>(previous.size()),
                static_cast<std::uint64_t>(text.size()), HashOf(previous), HashOf(text));
  const int journalFd = static_cast<int>(entry_.fd());
  auto cause = FileErrorCause::write;
  int error = WriteAll(journalFd, header);
  if (error == 0) error = WriteAll(journalFd, previous);
  if (error == 0) error = WriteAll(journalFd, text);
  if (error == 0 && (Sys().fsync(journalFd) != 0 || Sys().fsync(entry_.folderFd()) != 0)) {
    error = errno;
    cause = FileErrorCause::flush;
  }
  if (error != 0) {
    entry_.Remove();  // the file is untouched
    return Fail(fileExc, cause, error, name);
  }

  const EndingSignalsHeld held;
  entry_.Guard(true);
  error = WriteWhole(fd, text);
  if (error == 0 && Sys().fsync(fd) != 0) error = errno;
  std::string written;
  if (error == 0 && (error = ReadWhole(fd, written)) == 0 && written != text) error = EIO;
  entry_.Guard(false);
  if (error == 0) {
    // Should the removal fail, the journal that stays matches the new bytes, and the next
    // run that opens the file removes it.
    entry_.Remove();
    return true;
  }
  Fail(fileExc, FileErrorCause::write, error, name);
  fileExc.previousKept = WriteWhole(fd, previous) == 0 && Sys().fsync(fd) == 0;
  if (fileExc.previousKept) {
    entry_.Remove();
  } else {
    fileExc.otherPath = entry_.path();
    entry_.Release();  // the next run that opens the file puts the old bytes back from it
  }
  return false;
}

bool RecoverInterruptedRewrite(int fd, bool writable, int folderFd, const std::string& name,
                               FileError& fileExc) {
  struct stat file {};
  if (Sys().fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return true;
  const std::string journalName = JournalName(file);
  const std::string folder = FolderOfDescriptor(fd);
  const int beside = folderFd >= 0 || folder.empty()
                         ? folderFd
                         : Sys().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  bool repaired = true;
  if (beside >= 0) {
    repaired = RepairFrom(beside, folder, journalName, fd, writable, file, name, fileExc);
    if (beside != folderFd) Sys().close(beside);
  }
  std::string state;
  if (repaired && PrivateStateFolder(state, false) == 0) {
    const int stateFd =
        Sys().open(state.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (stateFd >= 0) {
      repaired = RepairFrom(stateFd, state, journalName, fd, writable, file, name, fileExc);
      Sys().close(stateFd);
    }
  }
  return repaired;
}

}  // namespace quorvane::detail
