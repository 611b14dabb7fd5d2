// The writer and the paths it is given, as the kernel treats them: a link or file swapped in
// while a run writes is refused; the kernel's link protections refuse what they refuse to
// any program; a target that already holds the new bytes is left untouched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "quorvane/textfile.h"
#include "temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using qvtest::ReadBytes;
using qvtest::WriteBytes;

constexpr int kNobody = 65534;
const std::string kVictim = "a file no one meant to write\r\n";

// ---- A swap during the run -------------------------------------------------------------

struct Swap {
  const char* name;
  std::function<void(const qvtest::TempDir&, const std::string& path)> before;  // before Open
  // Before Commit: what another program does meanwhile with the path.
  std::function<void(const qvtest::TempDir&, const std::string& path, const std::string& victim)>
      during;
};

class LinkSwapTest : public testing::TestWithParam<Swap> {
 protected:
  qvtest::TempDir dir_;
  qvtest::TempDir other_;  // where a swapped-in link leads
};

TEST_P(LinkSwapTest, IsRefusedAndNothingIsWritten) {
  const auto path = dir_.file("out.txt");
  const auto victim = other_.file("victim.txt");
  WriteBytes(victim, kVictim);
  GetParam().before(dir_, path);

  TextFileWriter writer;
  FileError error;
  ASSERT_TRUE(writer.Open(path, error)) << error.osError;
  writer.WriteString("new\n");
  GetParam().during(dir_, path, victim);
  // What the folder holds then, less what the run itself made there meanwhile.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    if (!entry.path().filename().string().starts_with(".qv")) {
      names.insert(entry.path().filename().string());
    }
  }
  std::string swapped;
  for (const auto& name : names) swapped += name + " ";
  const std::string there = ReadBytes(path);
  EXPECT_FALSE(writer.Commit(error));
  EXPECT_EQ(error.cause, FileErrorCause::movedMeanwhile);
  EXPECT_EQ(error.fileName, path);
  EXPECT_EQ(ReadBytes(victim), kVictim);
  EXPECT_EQ(ReadBytes(path), there);
  EXPECT_EQ(dir_.listing(), swapped) << "the folder changed, or a temporary file stayed";
  EXPECT_EQ(other_.listing(), "victim.txt ");
  if (fs::exists(dir_.file("real.txt"))) {
    EXPECT_EQ(ReadBytes(dir_.file("real.txt")), "old\r\n");
  }
}

void LinkTo(const std::string& target, const std::string& path) {
  fs::remove(path);
  fs::create_symlink(target, path);
}

void Old(const qvtest::TempDir&, const std::string& path) { WriteBytes(path, "old\r\n"); }

void LinkToVictim(const qvtest::TempDir&, const std::string& path, const std::string& victim) {
  LinkTo(victim, path);
}

INSTANTIATE_TEST_SUITE_P(DuringARun, LinkSwapTest,
                         testing::Values(Swap{"FileMadeALink", Old, LinkToVictim},
                                         Swap{"LinkRetargeted",
                                              [](const auto& dir, const auto& path) {
                                                WriteBytes(dir.file("real.txt"), "old\r\n");
                                                LinkTo(dir.file("real.txt"), path);
                                              },
                                              LinkToVictim},
                                         Swap{"LinkPlantedAtANewName",
                                              [](const auto&, const auto&) {}, LinkToVictim},
                                         Swap{"FileRenamedOverIt", Old,
                                              [](const auto& dir, const auto& path, const auto&) {
                                                WriteBytes(dir.file("theirs.txt"), "theirs\r\n");
                                                fs::rename(dir.file("theirs.txt"), path);
                                              }},
                                         Swap{"HardLinkedFileMadeALink",
                                              [](const auto& dir, const auto& path) {
                                                Old(dir, path);
                                                fs::create_hard_link(path, dir.file("second.txt"));
                                              },
                                              LinkToVictim}),
                         [](const auto& info) { return info.param.name; });

// ---- The kernel's link protections --------------------------------------------------------

// Sets /proc/sys/fs/<name> for the life of the object and puts the old value back. The
// setting is the whole machine's: an exclusive lock on it keeps every other case that sets
// it (in a parallel run, or another build's run of this test) waiting until it is put back.
class KernelSetting {
 public:
  KernelSetting(const std::string& name, int value)
      : path_("/proc/sys/fs/" + name), lock_(::open(path_.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (lock_ < 0 || ::flock(lock_, LOCK_EX) != 0) return;
    std::ifstream(path_) >> old_;
    std::ofstream out(path_);
    set_ = old_ >= 0 && static_cast<bool>(out << value << std::flush);
  }
  ~KernelSetting() {
    if (set_) std::ofstream(path_) << old_;
    if (lock_ >= 0) ::close(lock_);
  }
  KernelSetting(const KernelSetting&) = delete;
  KernelSetting& operator=(const KernelSetting&) = delete;
  bool set() const { return set_; }

 private:
  std::string path_;
  int lock_;
  int old_ = -1;
  bool set_ = false;
};

struct Protection {
  const char* name;
  const char* setting;
  int value;
  bool link;             // another user's link to a root-only file, else another user's file
  FileErrorCause cause;  // none: written
};

class KernelProtectionTest : public testing::TestWithParam<Protection> {};

// Root writes to a path in a sticky folder open to all (as /tmp is), where another user put
// a link to a root-only file, or a file of their own.
TEST_P(KernelProtectionTest, RefusesWhereTheKernelWould) {
  const auto& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as two users";
  const KernelSetting setting(c.setting, c.value);
  if (!setting.set()) GTEST_SKIP() << "cannot set fs." << c.setting << " here";
  qvtest::TempDir shared, private_;
  fs::permissions(shared.path(), fs::perms(01777));
  const auto secret = private_.file("secret.txt");
  WriteBytes(secret, kVictim);
  fs::permissions(secret, fs::perms(0600));
  const auto path = shared.file("x");
  if (c.link) {
    fs::create_symlink(secret, path);
    ASSERT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0);
  } else {
    WriteBytes(path, "theirs\r\n");
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  }
  const auto written = c.link ? secret : path;
  const std::string before = ReadBytes(written);

  TextFileWriter writer;
  FileError error;
  const bool opened = writer.Open(path, error);
  if (opened) {
    writer.WriteString("new\n");
    EXPECT_TRUE(writer.Commit(error));
  }
  EXPECT_EQ(opened, c.cause == FileErrorCause::none);
  EXPECT_EQ(error.cause, c.cause);
  EXPECT_EQ(ReadBytes(written), opened ? "new\r\n" : before);
  if (c.link) {
    EXPECT_TRUE(fs::is_symlink(path));
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, KernelProtectionTest,
                         testing::Values(Protection{"ProtectedSymlinks", "protected_symlinks", 1,
                                                    true, FileErrorCause::protectedLink},
                                         Protection{"UnprotectedSymlinks", "protected_symlinks", 0,
                                                    true, FileErrorCause::none},
                                         Protection{"ProtectedRegular", "protected_regular", 1,
                                                    false, FileErrorCause::protectedFile},
                                         Protection{"UnprotectedRegular", "protected_regular", 0,
                                                    false, FileErrorCause::none}),
                         [](const auto& info) { return info.param.name; });

// ---- A write that changes nothing -------------------------------------------------------

struct Unchanged {
  const char* name;
  bool hardLinked;  // rewritten in place rather than replaced
  const char* text;
  bool changed;
};

class UnchangedTest : public testing::TestWithParam<Unchanged> {};

TEST_P(UnchangedTest, LeavesTheFileUntouchedWhenItHoldsTheNewBytes) {
  qvtest::TempDir dir;
  const auto path = dir.file("out.txt");
  WriteBytes(path, "same\r\n");
  fs::permissions(path, fs::perms(0640));
  if (GetParam().hardLinked) fs::create_hard_link(path, dir.file("second.txt"));
  // A change of times must show, whatever the file system's clock grain.
  const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  TextFileWriter writer;
  FileError error;
  ASSERT_TRUE(writer.Open(path, error));
  writer.WriteString(GetParam().text);
  ASSERT_TRUE(writer.Commit(error));
  EXPECT_EQ(writer.changed(), GetParam().changed);

  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  const bool untouched = after.st_ino == before.st_ino && after.st_mtim.tv_sec == 1000000000 &&
                         after.st_ctim.tv_sec == before.st_ctim.tv_sec &&
                         after.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
  EXPECT_EQ(untouched, !GetParam().changed);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadBytes(path), GetParam().changed ? "other\r\n" : "same\r\n");
  EXPECT_EQ(dir.listing(), GetParam().hardLinked ? "out.txt second.txt " : "out.txt ");
}

INSTANTIATE_TEST_SUITE_P(Targets, UnchangedTest,
                         testing::Values(Unchanged{"SameBytes", false, "same\n", false},
                                         Unchanged{"OtherBytes", false, "other\n", true},
                                         Unchanged{"SameBytesHardLinked", true, "same\n", false},
                                         Unchanged{"OtherBytesHardLinked", true, "other\n", true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvane
