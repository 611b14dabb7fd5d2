// The rollback journal of a rewrite in place: the file's identity, the journal's format, and
// the rewrite under it. The journal is one header line, the file's name as it was written,
// the old bytes and the new bytes: the new ones let the next run tell a file that a cut of
// this write left from a file that someone changed since.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "quorvane/rewrite_journal.h"
#include "quorvane/rewrite_journal_format.h"
#include "quorvane/stored_hash.h"
#include "quorvane/sysio.h"
#include "quorvane/textfile_internal.h"

namespace quorvane::detail {

namespace {

sysio::Calls& Sys() { return sysio::Active(); }

// The header line, as written and as read back: the file's identity (device, inode,
// whether a generation is known and which, whether a birth time is known and which), the
// old and the new size, the hash of each, and the length of the name that follows.
#define QV_JOURNAL_HEADER(u, d, x)                                                            \
  "quorvane-controlfile rollback journal 2 %" u " %" u " %d %" u " %d %" d " %" PRIu32 " %" u \
  " %" u " %" x " %" x " %" u "\n"
constexpr const char* kHeaderOut = QV_JOURNAL_HEADER(PRIu64, PRId64, PRIx64);
constexpr const char* kHeaderIn = QV_JOURNAL_HEADER(SCNu64, SCNd64, SCNx64);
#undef QV_JOURNAL_HEADER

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

}  // namespace

std::uint64_t HashOf(std::string_view bytes) {
  StoredHash hash;
  hash.Update(bytes);
  return hash.Value();
}

std::string JournalHeader(const FileIdentity& file, std::string_view name,
                          std::string_view previous, std::string_view text) {
  char header[320];
  std::snprintf(
      header, sizeof header, kHeaderOut, file.device, file.inode, file.hasGeneration ? 1 : 0,
      file.generation, file.hasBirth ? 1 : 0, file.birthSeconds, file.birthNanoseconds,
      static_cast<std::uint64_t>(previous.size()), static_cast<std::uint64_t>(text.size()),
      HashOf(previous), HashOf(text), static_cast<std::uint64_t>(name.size()));
  return std::string(header) + std::string(name) + "\n";
}

JournalState ParseJournal(std::string_view bytes, Journal& journal) {
  const auto end = bytes.find('\n');
  if (end == std::string_view::npos || end > 300) return JournalState::noHeader;
  const std::string header(bytes.substr(0, end + 1));
  FileIdentity& file = journal.file;
  int hasGeneration = 0, hasBirth = 0;
  std::uint64_t nameSize = 0;
  if (std::sscanf(header.c_str(), kHeaderIn, &file.device, &file.inode, &hasGeneration,
                  &file.generation, &hasBirth, &file.birthSeconds, &file.birthNanoseconds,
                  &journal.oldSize, &journal.newSize, &journal.oldHash, &journal.newHash,
                  &nameSize) != 12 ||
      nameSize > kMaxJournalName) {
    return JournalState::noHeader;
  }
  file.hasGeneration = hasGeneration != 0;
  file.hasBirth = hasBirth != 0;
  bytes.remove_prefix(end + 1);
  // What follows must be exactly the name, its line end, the old and the new bytes.
  if (nameSize >= bytes.size() || bytes[nameSize] != '\n') return JournalState::cut;
  journal.name = bytes.substr(0, nameSize);
  bytes.remove_prefix(nameSize + 1);
  if (journal.oldSize > bytes.size() || journal.newSize != bytes.size() - journal.oldSize) {
    return JournalState::cut;
  }
  journal.previous = bytes.substr(0, journal.oldSize);
  journal.text = bytes.substr(journal.oldSize);
  if (HashOf(journal.previous) != journal.oldHash || HashOf(journal.text) != journal.newHash) {
    return JournalState::cut;
  }
  return JournalState::whole;
}

int IdentityOf(int fd, FileIdentity& identity) {
  struct stat info {};
  if (Sys().fstat(fd, &info) != 0) return errno;
  identity = FileIdentity{};
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.inode = static_cast<std::uint64_t>(info.st_ino);
  int generation = 0;
  if (Sys().getversion(fd, &generation) == 0) {
    identity.hasGeneration = true;
    identity.generation = static_cast<std::uint32_t>(generation);
  }
#ifdef __linux__
  struct statx birth {};
  if (Sys().statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &birth) == 0 &&
      (birth.stx_mask & STATX_BTIME) != 0) {
    identity.hasBirth = true;
    identity.birthSeconds = birth.stx_btime.tv_sec;
    identity.birthNanoseconds = birth.stx_btime.tv_nsec;
  }
#endif
  return 0;
}

std::string JournalName(const FileIdentity& identity) {
  std::string name = ".qv" + std::to_string(identity.device) + "-" + std::to_string(identity.inode);
  if (identity.hasGeneration) name += "-g" + std::to_string(identity.generation);
  if (identity.hasBirth) {
    name += "-b" + std::to_string(identity.birthSeconds) + "." +
            std::to_string(identity.birthNanoseconds);
  }
  return name + ".journal";
}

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

int OverwriteDurably(int fd, std::string_view bytes) {
  // The final size first, on disk before any byte: a cut then leaves one of two sizes, and a
  // file that grows cannot end anywhere in between.
  if (Sys().ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || Sys().fsync(fd) != 0) {
    return errno;
  }
  if (Sys().lseek(fd, 0, SEEK_SET) != 0) return errno;
  if (const int error = WriteAll(fd, bytes); error != 0) return error;
  return Sys().fsync(fd) == 0 ? 0 : errno;
}

bool RewriteJournal::Create(int targetFd, int folderFd, const std::string& folder,
                            const std::string& name, FileError& fileExc) {
  if (const int error = IdentityOf(targetFd, target_); error != 0) {
    return Fail(fileExc, FileErrorCause::open, error, name);
  }
  const std::string journalName = JournalName(target_);
  std::string state;
  int error = PrivateStateFolder(state, true);
  if (error == 0) {
    error = entry_.CreateNamedFile(state, journalName);
    if (error == 0) return true;
    state += "/" + journalName;
  }
  // No state folder: beside the file, where the names of the file in this folder find it.
  if (entry_.CreateNamedFile(folder, journalName, folderFd) == 0) return true;
  Fail(fileExc, FileErrorCause::noJournal, error, name);
  fileExc.otherPath = state;
  return false;
}

bool RewriteJournal::Rewrite(int fd, std::string_view previous, std::string_view text,
                             const std::string& name, FileError& fileExc) {
  const int journalFd = static_cast<int>(entry_.fd());
  auto cause = FileErrorCause::write;
  int error = WriteAll(journalFd, JournalHeader(target_, name, previous, text));
  if (error == 0) error = WriteAll(journalFd, previous);
  if (error == 0) error = WriteAll(journalFd, text);
  // The journal, and its name in its folder, are on disk before the file is touched.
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
  error = OverwriteDurably(fd, text);
  std::string written;
  if (error == 0 && (error = ReadWhole(fd, written)) == 0 && written != text) error = EIO;
  if (error == 0) {
    // Should the removal fail, the journal that stays matches the new bytes, and the next
    // run that opens the file removes it.
    entry_.Remove();
    return true;
  }
  Fail(fileExc, FileErrorCause::write, error, name);
  fileExc.previousKept =
      OverwriteDurably(fd, previous) == 0 && ReadWhole(fd, written) == 0 && written == previous;
  if (fileExc.previousKept) {
    entry_.Remove();
  } else {
    fileExc.otherPath = entry_.path();
    entry_.Release();  // the next run that opens the file puts the old bytes back from it
  }
  return false;
}

}  // namespace quorvane::detail
