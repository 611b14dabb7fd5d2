// The writer opens its output once. Through the fault table, a FIFO or a device is put in
// the output's place after each system call of a whole write in turn, so that every moment
// between looking at the path and using it is tried: none is ever opened (a handle that
// opens nothing, O_PATH, aside), whatever the write then does. And a rewrite in place needs
// no folder but the journal's: it works without any private temporary area.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "quorvane/sysio.h"
#include "quorvane/textfile.h"
#include "temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using qvtest::ReadBytes;
using qvtest::WriteBytes;

// The moment of the swap: after call number `swapAfter` of the write; and what was seen.
struct Plan {
  int swapAfter = -1;
  int calls = 0;
  std::string special;  // the node that is renamed over the output
  std::string output;
  bool swapped = false;
  bool openedSpecial = false;
} plan;

void Step() {
  if (plan.calls++ == plan.swapAfter)
    plan.swapped = ::rename(plan.special.c_str(), plan.output.c_str()) == 0;
}

// Notes a descriptor that an open gave for anything but a regular file or a folder.
int Seen(int fd, int flags) {
  struct stat info {};
  if (fd >= 0 && (flags & O_PATH) == 0 && sysio::SystemCalls().fstat(fd, &info) == 0 &&
      !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    plan.openedSpecial = true;
  }
  return fd;
}

int Open(const char* path, int flags, mode_t mode) {
  const int fd = Seen(sysio::SystemCalls().open(path, flags, mode), flags);
  Step();
  return fd;
}

int OpenAt(int folder, const char* path, int flags, mode_t mode) {
  const int fd = Seen(sysio::SystemCalls().openat(folder, path, flags, mode), flags);
  Step();
  return fd;
}

// Every other call of the table, counted.
template <typename Fn>
struct Counted;
template <typename R, typename... A>
struct Counted<R (*)(A...)> {
  template <auto member>  // of the table, or of its read calls' part
  static R Call(A... args) {
    const R result = (sysio::SystemCalls().*member)(args...);
    Step();
    return result;
  }
};

#define QV_COUNTED(name) \
  calls.name = Counted<decltype(sysio::Calls::name)>::Call<&sysio::Calls::name>

void CountEveryCall() {
  sysio::Calls& calls = sysio::Active();
  calls.open = Open;
  calls.openat = OpenAt;
  QV_COUNTED(read);
  QV_COUNTED(write);
  QV_COUNTED(fsync);
  QV_COUNTED(close);
  QV_COUNTED(flock);
  QV_COUNTED(fstat);
  QV_COUNTED(fchmod);
  QV_COUNTED(unlink);
  QV_COUNTED(lstat);
  QV_COUNTED(fchown);
  QV_COUNTED(ftruncate);
  QV_COUNTED(lseek);
  QV_COUNTED(linkat);
  QV_COUNTED(unlinkat);
  QV_COUNTED(renameat);
  QV_COUNTED(stat);
  QV_COUNTED(fstatat);
  QV_COUNTED(readlink);
}

#undef QV_COUNTED

struct SpecialCase {
  const char* name;
  bool needsRoot;
  std::function<void(const std::string& path)> make;
};

class OpenOnceTest : public testing::TestWithParam<SpecialCase> {
 protected:
  ~OpenOnceTest() override { sysio::Active() = sysio::SystemCalls(); }

  // Writes the output once, with the swap after call `swapAfter` (-1: none). Returns
  // whether the write succeeded.
  bool Write(int swapAfter) {
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove(entry.path());
    WriteBytes(output_, "old\r\n");
    GetParam().make(special_);
    plan = Plan{swapAfter, 0, special_, output_};
    CountEveryCall();
    TextFileWriter writer;
    FileError error;
    bool written = writer.Open(output_, error);
    if (written) {
      writer.WriteString("new\n");
      written = writer.Commit(error);
    }
    sysio::Active() = sysio::SystemCalls();
    return written;
  }

  qvtest::TempDir dir_;
  std::string output_ = dir_.file("out.txt");
  std::string special_ = dir_.file("special");
};

TEST_P(OpenOnceTest, NeverOpensWhatIsSwappedInAtAnyMoment) {
  if (GetParam().needsRoot && ::geteuid() != 0) GTEST_SKIP() << "a device node needs root";
  ASSERT_TRUE(Write(-1));
  const int calls = plan.calls;
  ASSERT_GT(calls, 5);
  for (int moment = 0; moment < calls; ++moment) {
    Write(moment);
    ASSERT_TRUE(plan.swapped) << "after call " << moment;
    EXPECT_FALSE(plan.openedSpecial) << "opened what was swapped in after call " << moment;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, OpenOnceTest,
    testing::Values(
        SpecialCase{"Fifo", false,
                    [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }},
        SpecialCase{"LinkToTheNullDevice", false,
                    [](const std::string& path) { fs::create_symlink("/dev/null", path); }},
        SpecialCase{"NullDeviceNode", true,
                    [](const std::string& path) {
                      ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
                    }}),
    [](const auto& info) { return info.param.name; });

// A file with a second hard link is rewritten in place, its text waiting in the private
// temporary area: where the area's usual name is taken ($XDG_RUNTIME_DIR unset, and where
// $TMPDIR would have it a file stands), a stand-in takes the text, the file is written all
// the same, through both names, and nothing is left beside it or in the stand-in.
TEST(RewriteInPlaceTest, TakesTheAreasStandInWhereAFileHasItsName) {
  qvtest::TempDir dir, state, temporary;
  const std::string output = dir.file("out.txt");
  WriteBytes(output, "old\r\n");
  fs::create_hard_link(output, dir.file("second.txt"));
  WriteBytes(temporary.file("quorvane-controlfile-" + std::to_string(::geteuid())), "no folder\n");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string savedRuntime = runtime != nullptr ? runtime : "";
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string savedTmpdir = tmpdir != nullptr ? tmpdir : "";
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", temporary.path().c_str(), 1);
  ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
  TextFileWriter writer;
  FileError error;
  bool written = writer.Open(output, error);
  if (written) {
    writer.WriteString("new\n");
    written = writer.Commit(error);
  }
  if (runtime != nullptr) ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
  if (tmpdir != nullptr) {
    ::setenv("TMPDIR", savedTmpdir.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  ::unsetenv("XDG_STATE_HOME");
  EXPECT_TRUE(written) << error.fileName << ": cause " << static_cast<int>(error.cause);
  EXPECT_EQ(ReadBytes(dir.file("second.txt")), "new\r\n");
  EXPECT_EQ(dir.listing(), "out.txt second.txt ");
  int standIns = 0, left = 0;
  for (const auto& entry : fs::recursive_directory_iterator(temporary.path())) {
    standIns += entry.is_directory() ? 1 : 0;
    left += entry.is_regular_file() && entry.path().parent_path() != temporary.path() ? 1 : 0;
  }
  EXPECT_EQ(standIns, 1);
  EXPECT_EQ(left, 0) << "the text was left in the stand-in";
}

}  // namespace
}  // namespace quorvane
