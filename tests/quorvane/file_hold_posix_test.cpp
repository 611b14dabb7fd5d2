// Each system call of the file hold and of the stamp's check failing in turn, through the
// replaceable table: the failure is reported with its cause and error number, nothing stays
// held (a writer gets the file next) and no descriptor is left open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "quorvane/file_hold.h"
#include "quorvane/sysio.h"
#include "temp_dir.h"

namespace quorvane {
namespace {

enum class Call { open, fstat, flock, read };

// The one call that fails: only on the file under test, so that calls on other files
// (a journal looked for beside it) go through.
struct Plan {
  Call call;
  int error;
  std::string path;
  int fd = -1;  // the file under test once opened
  bool fired = false;
};

Plan plan;

bool Fires(Call call, int fd) {
  if (plan.call != call || fd != plan.fd || plan.fired) return false;
  plan.fired = true;
  errno = plan.error;
  return true;
}

void InstallFaultyCalls() {
  auto& calls = sysio::Active();
  calls.open = [](const char* path, int flags, mode_t mode) {
    if (plan.call == Call::open && path == plan.path && !plan.fired) {
      plan.fired = true;
      errno = plan.error;
      return -1;
    }
    const int fd = sysio::SystemCalls().open(path, flags, mode);
    if (path == plan.path) plan.fd = fd;
    return fd;
  };
  calls.fstat = [](int fd, struct stat* info) {
    return Fires(Call::fstat, fd) ? -1 : sysio::SystemCalls().fstat(fd, info);
  };
  calls.flock = [](int fd, int operation) {
    return Fires(Call::flock, fd) ? -1 : sysio::SystemCalls().flock(fd, operation);
  };
  calls.read = [](int fd, void* buffer, std::size_t count) -> ssize_t {
    return Fires(Call::read, fd) ? -1 : sysio::SystemCalls().read(fd, buffer, count);
  };
}

// How many descriptors this process has open.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

struct HoldFault {
  const char* name;
  Call call;
  int error;
  FileErrorCause cause;  // what Take reports
  StampMatch match;      // what the stamp's check reports
};

class FileHoldFaultTest : public testing::TestWithParam<HoldFault> {
 protected:
  ~FileHoldFaultTest() override { sysio::Active() = sysio::SystemCalls(); }
  qvtest::TempDir dir_;
};

TEST_P(FileHoldFaultTest, TakeFailsWholeAndHoldsNothing) {
  const auto& c = GetParam();
  const auto path = dir_.file("held.txt");
  qvtest::WriteBytes(path, "// Station\r\n");
  const std::size_t before = OpenDescriptors();
  plan = Plan{c.call, c.error, path};
  InstallFaultyCalls();
  FileHold hold;
  std::string text;
  FileError error;
  EXPECT_FALSE(hold.Take(path, text, error));
  sysio::Active() = sysio::SystemCalls();

  EXPECT_TRUE(plan.fired) << "the call that was to fail was never made";
  EXPECT_EQ(error.cause, c.cause);
  EXPECT_EQ(error.osError, c.error);
  EXPECT_EQ(error.fileName, path);
  EXPECT_EQ(text, "");
  EXPECT_EQ(OpenDescriptors(), before) << "a descriptor was left open";
  TextFileWriter writer;
  EXPECT_TRUE(writer.Open(path, error)) << "the file is still held";
}

// The stamp's check makes the same calls but for the lock.
class StampFaultTest : public FileHoldFaultTest {};

TEST_P(StampFaultTest, SaysItCouldNotLook) {
  const auto& c = GetParam();
  const auto path = dir_.file("held.txt");
  qvtest::WriteBytes(path, "// Station\r\n");
  FileStamp stamp;
  {
    FileHold hold;
    std::string text;
    FileError error;
    ASSERT_TRUE(hold.Take(path, text, error));
    stamp = hold.stamp();
  }
  const std::size_t before = OpenDescriptors();
  plan = Plan{c.call, c.error, path};
  InstallFaultyCalls();
  FileError error;
  const StampMatch match = CompareWithStamp(path, stamp, error);
  sysio::Active() = sysio::SystemCalls();

  EXPECT_TRUE(plan.fired) << "the call that was to fail was never made";
  EXPECT_EQ(match, c.match);
  if (match == StampMatch::unreadable) {
    EXPECT_EQ(error.osError, c.error);
    EXPECT_EQ(error.fileName, path);
  }
  EXPECT_EQ(OpenDescriptors(), before) << "a descriptor was left open";
}

const HoldFault kOpenDenied{"OpenDenied", Call::open, EACCES, FileErrorCause::open,
                            StampMatch::unreadable};
// A file gone between two looks was replaced by nobody knows what.
const HoldFault kOpenGone{"OpenGone", Call::open, ENOENT, FileErrorCause::open,
                          StampMatch::changed};
const HoldFault kStat{"Stat", Call::fstat, EIO, FileErrorCause::open, StampMatch::unreadable};
const HoldFault kRead{"Read", Call::read, EIO, FileErrorCause::read, StampMatch::unreadable};

INSTANTIATE_TEST_SUITE_P(EachCall, FileHoldFaultTest,
                         testing::Values(kOpenDenied, kOpenGone, kStat,
                                         HoldFault{"LockHeld", Call::flock, EWOULDBLOCK,
                                                   FileErrorCause::locked, StampMatch::unreadable},
                                         HoldFault{"LockFailed", Call::flock, ENOLCK,
                                                   FileErrorCause::open, StampMatch::unreadable},
                                         kRead),
                         [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(EachCall, StampFaultTest,
                         testing::Values(kOpenDenied, kOpenGone, kStat, kRead),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvane
