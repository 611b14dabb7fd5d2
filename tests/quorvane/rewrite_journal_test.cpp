// The rewrite in place under its rollback journal: each step made to fail in turn (the
// journal's writes and flushes, the overwrite, the cut to size, the flush, the journal's
// removal, and the undoing too), after which the file holds its old bytes or the new ones
// once the next run has opened it; what the next run does with journals it finds; and the
// refusal when no private place takes the journal.
#include "quorvane/rewrite_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "quorvane/sysio.h"
#include "quorvane/textfile.h"
#include "temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using qvtest::ReadBytes;
using qvtest::WriteBytes;

const std::string kOld = "previous text, a good deal longer than the new text is\r\n";
const std::string kNew = "new text\r\n";

// ---- What a test hears of notices ----------------------------------------------------

std::vector<FileNotice> notices;

void Collect(const FileNotice& notice) { notices.push_back(notice); }

// ---- Faults: the call, the file it hits, and how many times in a row ------------------

enum class Hit { target, journal, folder };

struct Plan {
  Hit hit = Hit::target;
  int times = 0;  // fires left
  ino_t target = 0;
} plan;

bool Is(Hit hit, int fd) {
  struct stat info {};
  if (sysio::SystemCalls().fstat(fd, &info) != 0) return false;
  if (hit == Hit::folder) return S_ISDIR(info.st_mode);
  if (hit == Hit::target) return info.st_ino == plan.target;
  char link[4096] = {};
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(self.c_str(), link, sizeof link - 1);
  return length > 0 && std::string_view(link, length).ends_with(".journal");
}

bool Fires(Hit hit, int fd) {
  if (plan.times == 0 || plan.hit != hit || !Is(hit, fd)) return false;
  --plan.times;
  errno = ENOSPC;
  return true;
}

ssize_t Write(int fd, const void* data, std::size_t size) {
  return Fires(plan.hit, fd) ? -1 : sysio::SystemCalls().write(fd, data, size);
}
int Fsync(int fd) { return Fires(plan.hit, fd) ? -1 : sysio::SystemCalls().fsync(fd); }
int Truncate(int fd, off_t length) {
  return Fires(plan.hit, fd) ? -1 : sysio::SystemCalls().ftruncate(fd, length);
}
int UnlinkAt(int folder, const char* name, int flags) {
  if (plan.times > 0 && plan.hit == Hit::journal && std::string_view(name).ends_with(".journal")) {
    --plan.times;
    errno = EIO;
    return -1;
  }
  return sysio::SystemCalls().unlinkat(folder, name, flags);
}

struct JournalFault {
  const char* name;
  Hit hit;
  std::function<void(sysio::Calls&)> inject;
  int times;          // 2: the undoing fails as well
  bool committed;     // the new text counts as written
  bool newText;       // the next run finds the new text (else the old)
  bool previousKept;  // as the failed Commit reports it
  bool rolledBack;    // the next run says it put the old bytes back
};

class JournalFaultTest : public testing::TestWithParam<JournalFault> {
 protected:
  JournalFaultTest() {
    WriteBytes(path_, kOld);
    // A second hard link makes the writer rewrite the file in place.
    fs::create_hard_link(path_, dir_.file("other.txt"));
    plan = Plan{GetParam().hit, 0, Inode(path_)};
    notices.clear();
    SetFileNoticeHandler(Collect);
    ::setenv("XDG_STATE_HOME", state_.path().c_str(), 1);
  }
  ~JournalFaultTest() override {
    sysio::Active() = sysio::SystemCalls();
    SetFileNoticeHandler(nullptr);
    ::unsetenv("XDG_STATE_HOME");
  }
  static ino_t Inode(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
  }

  qvtest::TempDir dir_;
  qvtest::TempDir state_;  // the journal's place
  std::string path_ = dir_.file("out.txt");
};

TEST_P(JournalFaultTest, LeavesTheOldOrTheNewBytesOnceTheNextRunHasLooked) {
  const auto& c = GetParam();
  TextFileWriter writer;
  FileError error;
  ASSERT_TRUE(writer.Open(path_, error));
  writer.WriteString("new text\n");
  plan.times = c.times;
  c.inject(sysio::Active());
  EXPECT_EQ(writer.Commit(error), c.committed);
  sysio::Active() = sysio::SystemCalls();
  EXPECT_EQ(plan.times, 0) << "the fault never fired";
  if (!c.committed) {
    EXPECT_EQ(error.previousKept, c.previousKept);
    EXPECT_EQ(error.fileName, path_);
  }

  // The next run: any command that opens the file.
  std::string text;
  EXPECT_TRUE(ReadTextFile(dir_.file("other.txt"), error, text)) << error.osError;
  const std::string now = ReadBytes(path_);
  EXPECT_EQ(now, c.newText ? kNew : kOld);
  EXPECT_EQ(ReadBytes(dir_.file("other.txt")), now) << "the hard links are one file";
  EXPECT_EQ(dir_.listing(), "other.txt out.txt ") << "a journal or temporary file stayed";
  std::error_code none;  // no state folder at all is as good as an empty one
  EXPECT_TRUE(fs::is_empty(state_.file("quorvane-controlfile"), none) || none)
      << "a journal stayed";
  ASSERT_EQ(notices.size(), c.rolledBack ? 1u : 0u);
  if (c.rolledBack) {
    EXPECT_EQ(notices[0].kind, FileNoticeKind::rolledBack);
    EXPECT_EQ(notices[0].fileName, dir_.file("other.txt"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, JournalFaultTest,
    testing::Values(JournalFault{"JournalWrite", Hit::journal, [](auto& c) { c.write = Write; }, 1,
                                 false, false, true, false},
                    JournalFault{"JournalFlush", Hit::journal, [](auto& c) { c.fsync = Fsync; }, 1,
                                 false, false, true, false},
                    JournalFault{"JournalFolderFlush", Hit::folder,
                                 [](auto& c) { c.fsync = Fsync; }, 1, false, false, true, false},
                    JournalFault{"Overwrite", Hit::target, [](auto& c) { c.write = Write; }, 1,
                                 false, false, true, false},
                    JournalFault{"Truncate", Hit::target, [](auto& c) { c.ftruncate = Truncate; },
                                 1, false, false, true, false},
                    JournalFault{"Flush", Hit::target, [](auto& c) { c.fsync = Fsync; }, 1, false,
                                 false, true, false},
                    JournalFault{"JournalRemoval", Hit::journal,
                                 [](auto& c) { c.unlinkat = UnlinkAt; }, 1, true, true, true,
                                 false},
                    JournalFault{"OverwriteAndItsUndoing", Hit::target,
                                 [](auto& c) { c.write = Write; }, 2, false, false, false, true},
                    JournalFault{"TruncateAndItsUndoing", Hit::target,
                                 [](auto& c) {
                                   c.ftruncate = Truncate;
                                   c.write = [](int fd, const void* data,
                                                std::size_t size) -> ssize_t {
                                     // The cut to the new size fails, and so does the undoing's
                                     // write: the file was never touched.
                                     if (plan.times == 1 && Is(Hit::target, fd)) {
                                       --plan.times;
                                       errno = ENOSPC;
                                       return -1;
                                     }
                                     return sysio::SystemCalls().write(fd, data, size);
                                   };
                                 },
                                 2, false, false, false, false}),
    [](const auto& info) { return info.param.name; });

// ---- A program that only reads -------------------------------------------------------

// A rewrite cut so that the file is torn and its journal stays, as a run killed in its
// overwrite leaves it. A program that reads without RepairRewritesOnRead (the sibling
// program, through the library) finds the file damaged (here: the zero bytes of its torn
// end) and leaves everything as it found it: the file, the journal, and no notice. The
// tool's next read puts the old bytes back.
class ReadOnlyProgramTest : public JournalFaultTest {};

TEST_P(ReadOnlyProgramTest, FindsATornFileDamagedAndWritesNothing) {
  TextFileWriter writer;
  FileError error;
  ASSERT_TRUE(writer.Open(path_, error));
  writer.WriteString("new text\n");
  plan.times = 2;
  GetParam().inject(sysio::Active());
  ASSERT_FALSE(writer.Commit(error));
  sysio::Active() = sysio::SystemCalls();
  ASSERT_FALSE(error.previousKept);
  const std::string torn = ReadBytes(path_);
  ASSERT_NE(torn, kOld);
  const auto journals = [&] {
    std::error_code none;
    return fs::is_empty(state_.file("quorvane-controlfile"), none) || none ? 0 : 1;
  };
  ASSERT_EQ(journals(), 1);

  // In a process of its own, as the sibling program is one.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    detail::readRepair = nullptr;  // as in a program that never turned it on
    std::string text;
    FileError readError;
    const bool read = ReadTextFile(dir_.file("other.txt"), readError, text);
    const bool damaged = !read && readError.cause == FileErrorCause::zeroByte;
    const bool untouched = ReadBytes(path_) == torn && journals() == 1 && notices.empty();
    ::_exit((damaged ? 0 : 1) | (untouched ? 0 : 2));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not found damaged, 2: something was written";

  std::string text;
  EXPECT_TRUE(ReadTextFile(dir_.file("other.txt"), error, text));
  EXPECT_EQ(ReadBytes(path_), kOld);
  EXPECT_EQ(journals(), 0);
}

INSTANTIATE_TEST_SUITE_P(CutInItsOverwrite, ReadOnlyProgramTest,
                         testing::Values(JournalFault{"Overwrite", Hit::target,
                                                      [](auto& c) { c.write = Write; }, 2, false,
                                                      false, false, true}),
                         [](const auto& info) { return info.param.name; });

// ---- No private place for the journal ---------------------------------------------------

// A file that must be rewritten in place, where neither its folder nor the private state
// folder takes the journal: refused before anything is written, with the reason. Something
// of the journal's name stands beside the file; the state folder cannot be made, because it
// would be inside a file or because the system refuses to make it.
struct PlaceCase {
  const char* name;
  const char* stateHome;  // XDG_STATE_HOME, inside the test's folder
  bool mkdirFails;        // making the state folder fails with ENOSPC
  int osError;
};

class JournalPlaceTest : public testing::TestWithParam<PlaceCase> {};

TEST_P(JournalPlaceTest, NoPlaceForTheJournalRefusesTheRewriteAndChangesNothing) {
  const PlaceCase& c = GetParam();
  qvtest::TempDir dir;
  const auto path = dir.file("out.txt");
  WriteBytes(path, kOld);
  fs::create_hard_link(path, dir.file("other.txt"));
  detail::FileIdentity identity;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(detail::IdentityOf(fd, identity), 0);
  ::close(fd);
  const std::string squatter = detail::JournalName(identity);
  fs::create_directory(dir.file(squatter));
  WriteBytes(dir.file("plain"), "");
  const char* saved = std::getenv("XDG_STATE_HOME");
  const std::string savedValue = saved != nullptr ? saved : "";
  ::setenv("XDG_STATE_HOME", dir.file(c.stateHome).c_str(), 1);
  if (c.mkdirFails) {
    sysio::Active().mkdir = [](const char* folder, mode_t mode) {
      if (std::string_view(folder).find("/state") == std::string_view::npos) {
        return sysio::SystemCalls().mkdir(folder, mode);
      }
      errno = ENOSPC;
      return -1;
    };
  }

  TextFileWriter writer;
  FileError error;
  const bool opened = writer.Open(path, error);
  sysio::Active() = sysio::SystemCalls();
  if (saved != nullptr) {
    ::setenv("XDG_STATE_HOME", savedValue.c_str(), 1);
  } else {
    ::unsetenv("XDG_STATE_HOME");
  }
  EXPECT_FALSE(opened);
  EXPECT_EQ(error.cause, FileErrorCause::noJournal);
  EXPECT_EQ(error.osError, c.osError);
  EXPECT_EQ(error.fileName, path);
  EXPECT_NE(error.otherPath.find(c.stateHome), std::string::npos) << error.otherPath;
  EXPECT_EQ(ReadBytes(path), kOld);
  EXPECT_EQ(dir.listing(), squatter + " other.txt out.txt plain ");
}

INSTANTIATE_TEST_SUITE_P(Each, JournalPlaceTest,
                         testing::Values(PlaceCase{"StateFolderInsideAFile", "plain/state", false,
                                                   ENOTDIR},
                                         PlaceCase{"StateFolderRefused", "state", true, ENOSPC}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvane
