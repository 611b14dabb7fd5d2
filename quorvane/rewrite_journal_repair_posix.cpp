// The repair that the next run makes from a journal that a run ended early left: it finds
// the journal by the file's identity, in the private state folder or beside the file, and
// leaves the file holding its old bytes or the new ones; or, where the file is neither and
// no cut of that rewrite explains it, leaves both alone and refuses.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "quorvane/rewrite_journal.h"
#include "quorvane/rewrite_journal_format.h"
#include "quorvane/sysio.h"
#include "quorvane/textfile_internal.h"

namespace quorvane::detail {

namespace {

sysio::Calls& Sys() { return sysio::Active(); }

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

struct Closer {
  int fd;
  ~Closer() {
    if (fd >= 0) Sys().close(fd);
  }
};

// One journal found for one file, and what the repair needs to settle it.
struct Repair {
  int folderFd;
  std::string journalPath;
  const char* journalName;
  const std::string& name;
  FileError& fileExc;

  bool Refuse(FileErrorCause cause, int error) {
    Fail(fileExc, cause, error, name);
    fileExc.otherPath = journalPath;
    return false;
  }

  // The journal has done its work, or was never used: it goes, and its going is on disk.
  bool Drop() {
    if (Sys().unlinkat(folderFd, journalName, 0) == 0) Sys().fsync(folderFd);
    return true;
  }

  bool Settle(int fileFd, const FileIdentity& file, int journalFd);
};

bool Repair::Settle(int fileFd, const FileIdentity& file, int journalFd) {
  std::string bytes, now;
  Journal journal;
  if (const int error = ReadWhole(journalFd, bytes); error != 0) {
    return Refuse(FileErrorCause::interrupted, error);
  }
  const JournalState state = ParseJournal(bytes, journal);
  // Cut before its first line was whole: its file was never touched, as the file is only
  // touched once the whole journal is on disk.
  if (state == JournalState::noHeader) return Drop();
  // A journal by this name is another file's only when the system could not tell the two
  // apart: it is kept for that file.
  if (!(journal.file == file)) return true;
  if (const int error = ReadWhole(fileFd, now); error != 0) {
    return Refuse(FileErrorCause::interrupted, error);
  }
  if (state == JournalState::cut) {
    // Cut while it was being written, so the file still holds its old bytes: of these the
    // journal kept the size and the hash.
    if (now.size() == journal.oldSize && HashOf(now) == journal.oldHash) return Drop();
    return Refuse(FileErrorCause::changedSinceCut, 0);
  }
  if (now == journal.text || now == journal.previous) return Drop();
  const bool certain = file.hasGeneration || file.hasBirth;
  if (!IsCutOf(now, journal.previous, journal.text, certain)) {
    return Refuse(FileErrorCause::changedSinceCut, 0);
  }
  {
    const EndingSignalsHeld held;
    std::string back;
    int error = OverwriteDurably(fileFd, journal.previous);
    if (error == 0) error = ReadWhole(fileFd, back);
    if (error == 0 && back != journal.previous) error = EIO;
    if (error != 0) return Refuse(FileErrorCause::interrupted, error);
    Drop();
  }
  Notify({FileNoticeKind::rolledBack, name, journalPath});
  return true;
}

// Settles the file from the journal `journalName` in `folderFd`, if there is one that this
// user made. Returns false with fileExc when the file cannot be settled now.
bool RepairFrom(int folderFd, const std::string& folder, const std::string& journalName, int fd,
                bool writable, const FileIdentity& file, const std::string& name,
                FileError& fileExc) {
  const int journalFd = Sys().openat(folderFd, journalName.c_str(),
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (journalFd < 0) return true;
  const Closer journalCloser{journalFd};
  Repair repair{folderFd, folder + "/" + journalName, journalName.c_str(), name, fileExc};
  struct stat info {};
  // Only a journal this user made, and no one else could have written, is trusted.
  if (Sys().fstat(journalFd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 077) != 0) {
    return true;
  }
  // A lock that is held is a live run's, which finishes or undoes its own rewrite.
  if (Sys().flock(journalFd, LOCK_EX | LOCK_NB) != 0) {
    return repair.Refuse(FileErrorCause::locked, EWOULDBLOCK);
  }
  if (writable) return repair.Settle(fd, file, journalFd);

  // A reader's descriptor is neither writable nor locked: the file is opened again for the
  // repair and held exclusively while it lasts.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  int repairFd = Sys().open(self.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC, 0);
  if (repairFd < 0 && (errno == EACCES || errno == EROFS)) {
    // Looking needs no writing: a journal that is no longer needed can still go.
    repairFd = Sys().open(self.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  }
  if (repairFd < 0) return repair.Refuse(FileErrorCause::interrupted, errno);
  const Closer repairCloser{repairFd};
  FileIdentity again;
  if (IdentityOf(repairFd, again) != 0 || !(again == file)) {
    return repair.Refuse(FileErrorCause::movedMeanwhile, ENOENT);
  }
  if (Sys().flock(repairFd, LOCK_EX | LOCK_NB) != 0) {
    return repair.Refuse(FileErrorCause::locked, EWOULDBLOCK);
  }
  return repair.Settle(repairFd, file, journalFd);
}

}  // namespace

bool IsCutOf(std::string_view now, std::string_view previous, std::string_view text, bool certain) {
  const std::size_t smaller = std::min(previous.size(), text.size());
  const std::size_t larger = std::max(previous.size(), text.size());
  if (now.size() < smaller || now.size() > larger) return false;
  bool allZero = true;
  for (std::size_t i = 0; i < now.size(); ++i) {
    const char c = now[i];
    allZero = allZero && c == '\0';
    if (!(i < previous.size() && c == previous[i]) && !(i < text.size() && c == text[i]) &&
        !(c == '\0' && i >= smaller)) {
      return false;
    }
  }
  return certain || !allZero || now.empty();
}

bool RecoverInterruptedRewrite(int fd, bool writable, int folderFd, const std::string& name,
                               FileError& fileExc) {
  struct stat info {};
  FileIdentity file;
  if (Sys().fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || IdentityOf(fd, file) != 0) {
    return true;
  }
  const std::string journalName = JournalName(file);
  for (const std::string& state : PrivateStateFolders()) {
    const int stateFd =
        Sys().open(state.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (stateFd >= 0) {
      const Closer closer{stateFd};
      if (!RepairFrom(stateFd, state, journalName, fd, writable, file, name, fileExc)) {
        return false;
      }
    }
  }
  // Where no state folder could be had, the journal was made beside the file.
  const std::string folder = FolderOfDescriptor(fd);
  if (folderFd >= 0)
    return RepairFrom(folderFd, folder, journalName, fd, writable, file, name, fileExc);
  if (folder.empty()) return true;
  const int beside = Sys().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (beside < 0) return true;
  const Closer closer{beside};
  return RepairFrom(beside, folder, journalName, fd, writable, file, name, fileExc);
}

}  // namespace quorvane::detail

namespace quorvane {

void RepairRewritesOnRead() { detail::readRepair = detail::RecoverInterruptedRewrite; }

}  // namespace quorvane
