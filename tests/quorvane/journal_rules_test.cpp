// The rules by which the next run settles a journal that a cut rewrite in place left: which
// files a cut of the rewrite explains; a file that someone changed since keeps its bytes and
// its journal, and the run refuses naming both; and a new file that was given a deleted
// file's inode is never taken for it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "quorvane/rewrite_journal.h"
#include "quorvane/rewrite_journal_format.h"
#include "quorvane/sysio.h"
#include "quorvane/textfile.h"
#include "temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using qvtest::ReadBytes;
using qvtest::WriteBytes;

// ---- Which files a cut explains ---------------------------------------------------------

struct CutCase {
  const char* name;
  std::string now;
  bool certain;  // the file's identity is certain (generation or birth time)
  bool explained;
};

const std::string kPrevious = "previous bytes\r\n";            // 16
const std::string kText = "new text, a good deal longer\r\n";  // 30

class IsCutOfTest : public testing::TestWithParam<CutCase> {};

TEST_P(IsCutOfTest, TakesOnlyWhatACutOfTheRewriteCanLeave) {
  const CutCase& c = GetParam();
  EXPECT_EQ(detail::IsCutOf(c.now, kPrevious, kText, c.certain), c.explained);
  // The undoing of the rewrite leaves the same states: the rule is the same both ways.
  EXPECT_EQ(detail::IsCutOf(c.now, kText, kPrevious, c.certain), c.explained);
}

INSTANTIATE_TEST_SUITE_P(
    Each, IsCutOfTest,
    testing::Values(
        CutCase{"NewBytesAtTheOldSize", kText.substr(0, 16), true, true},
        CutCase{"NewPrefixThenZerosPastTheOldEnd", kText.substr(0, 20) + std::string(10, '\0'),
                true, true},
        CutCase{"OldBytesThenZerosOfTheNewSize", kPrevious + std::string(14, '\0'), true, true},
        CutCase{"AnySizeInBetween", kText.substr(0, 8) + kPrevious.substr(8) + kText.substr(16, 5),
                true, true},
        CutCase{"ShorterThanBoth", kText.substr(0, 15), true, false},
        CutCase{"LongerThanBoth", kText + "x", true, false},
        CutCase{"AByteOfNeither", "previous bytez\r\n", true, false},
        CutCase{"AZeroBeforeTheSmallerEnd", std::string("previous\0bytes\r\n", 16), true, false},
        CutCase{"ZerosFromTheStart", std::string(20, '\0'), true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that was empty leaves only zeros when cut after its new size was set: taken for a
// cut only when the file's identity is certain, as a new file that reused a deleted file's
// inode looks just the same.
TEST(IsCutOf, ZerosOnlyAfterAnEmptyFileNeedACertainIdentity) {
  const std::string zeros(10, '\0');
  EXPECT_TRUE(detail::IsCutOf(zeros, "", kText, true));
  EXPECT_FALSE(detail::IsCutOf(zeros, "", kText, false));
  EXPECT_TRUE(detail::IsCutOf("", "", kText, false)) << "the old, empty file itself";
}

// ---- A file left half rewritten -----------------------------------------------------------

ino_t target = 0;
bool diskFull = false;

bool IsTarget(int fd) {
  struct stat info {};
  return sysio::SystemCalls().fstat(fd, &info) == 0 && info.st_ino == target;
}

// The disk fills once the file is cut to its new size: every later write or cut of it fails,
// so the old bytes cannot be put back and the journal stays.
int CutFillsTheDisk(int fd, off_t length) {
  if (!IsTarget(fd)) return sysio::SystemCalls().ftruncate(fd, length);
  if (diskFull) {
    errno = ENOSPC;
    return -1;
  }
  diskFull = true;
  return sysio::SystemCalls().ftruncate(fd, length);
}

ssize_t WriteOnceFull(int fd, const void* data, std::size_t size) {
  if (!diskFull || !IsTarget(fd)) return sysio::SystemCalls().write(fd, data, size);
  errno = ENOSPC;
  return -1;
}

class JournalRulesTest : public testing::Test {
 protected:
  JournalRulesTest() {
    ::setenv("XDG_STATE_HOME", state_.path().c_str(), 1);
    WriteBytes(path_, kPrevious);
    fs::create_hard_link(path_, other_.file("link.txt"));  // rewritten in place
  }
  ~JournalRulesTest() override {
    sysio::Active() = sysio::SystemCalls();
    ::unsetenv("XDG_STATE_HOME");
  }

  // Leaves the file half rewritten with kText; returns its journal.
  std::string LeaveHalfRewritten() {
    struct stat info {};
    ::stat(path_.c_str(), &info);
    target = info.st_ino;
    diskFull = false;
    TextFileWriter writer;
    FileError error;
    EXPECT_TRUE(writer.Open(path_, error));
    std::string text = kText;
    std::erase(text, '\r');
    writer.WriteString(text);
    sysio::Active().ftruncate = CutFillsTheDisk;
    sysio::Active().write = WriteOnceFull;
    EXPECT_FALSE(writer.Commit(error));
    sysio::Active() = sysio::SystemCalls();
    EXPECT_FALSE(error.previousKept);
    EXPECT_TRUE(fs::exists(error.otherPath));
    return error.otherPath;
  }

  qvtest::TempDir dir_, other_, state_;
  std::string path_ = dir_.file("out.txt");
};

TEST_F(JournalRulesTest, AFileChangedSinceKeepsItsBytesAndItsJournalAndIsRefused) {
  const std::string journal = LeaveHalfRewritten();
  const std::string journalBytes = ReadBytes(journal);
  WriteBytes(path_, "written meanwhile by another program\r\n");
  for (const auto* who : {"reader", "writer"}) {
    FileError error;
    if (std::string_view(who) == "reader") {
      std::string text;
      EXPECT_FALSE(ReadTextFile(other_.file("link.txt"), error, text));
    } else {
      TextFileWriter writer;
      EXPECT_FALSE(writer.Open(path_, error));
    }
    EXPECT_EQ(error.cause, FileErrorCause::changedSinceCut) << who;
    EXPECT_EQ(error.otherPath, journal) << who;
    EXPECT_EQ(ReadBytes(path_), "written meanwhile by another program\r\n") << who;
    EXPECT_EQ(ReadBytes(journal), journalBytes) << who << ": the journal was touched";
  }
}

TEST_F(JournalRulesTest, ANewFileGivenADeletedFilesInodeIsNeverRepairedFromItsJournal) {
  const std::string journal = LeaveHalfRewritten();
  const std::string half = ReadBytes(path_);
  fs::remove(path_);
  fs::remove(other_.file("link.txt"));
  // ext4 hands a freed inode to the next new file of the folder more often than not.
  std::string reused;
  for (int i = 0; i < 200 && reused.empty(); ++i) {
    const std::string candidate = dir_.file("new" + std::to_string(i) + ".txt");
    WriteBytes(candidate, half);  // what the old file's journal would take for a cut
    struct stat info {};
    ::stat(candidate.c_str(), &info);
    if (info.st_ino == target) reused = candidate;
  }
  if (reused.empty()) GTEST_SKIP() << "the file system gave the inode to no new file";
  std::string text;
  FileError error;
  ReadTextFile(reused, error, text);
  EXPECT_EQ(ReadBytes(reused), half) << "the old file's bytes went into a new file";
  EXPECT_TRUE(fs::exists(journal)) << "the old file's journal is kept, not applied";
}

}  // namespace
}  // namespace quorvane
