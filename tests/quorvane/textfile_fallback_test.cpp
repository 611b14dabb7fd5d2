// The POSIX writer where the file system has no unnamed temporary files: its named
// temporary file is private and removed when a signal ends the run (what a killed run
// leaves is swept by a later one: tempfile_test.cpp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "quorvane/sysio.h"
#include "quorvane/textfile.h"
#include "quorvane/textfile_internal.h"
#include "temp_dir.h"

namespace quorvane {
namespace {

using qvtest::ReadBytes;
using qvtest::WriteBytes;

// Opens as the system does, except that unnamed files are not supported.
int OpenWithoutUnnamedFiles(const char* path, int flags, mode_t mode) {
#ifdef O_TMPFILE
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
#endif
  return sysio::SystemCalls().open(path, flags, mode);
}

class NamedTemporaryTest : public testing::Test {
 protected:
  NamedTemporaryTest() { sysio::Active().open = OpenWithoutUnnamedFiles; }
  ~NamedTemporaryTest() override { sysio::Active() = sysio::SystemCalls(); }
  qvtest::TempDir dir_;
  std::string output_ = dir_.file("out.txt");
};

TEST_F(NamedTemporaryTest, IsPrivateAndNamedAsTheLayerNamesTemporaryFiles) {
  TextFileWriter writer;
  FileError error;
  ASSERT_TRUE(writer.Open(output_, error, NewFileAccess::privateToOwner));
  writer.WriteString("// new\n");
  ASSERT_TRUE(writer.Flush(error));
  const std::string name = std::filesystem::path(writer.temporaryPath()).filename().string();
  EXPECT_TRUE(detail::IsTemporaryFileName(name)) << name;
  struct stat info {};
  ASSERT_EQ(::stat(writer.temporaryPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_TRUE(writer.Commit(error));
  EXPECT_EQ(ReadBytes(output_), "// new\r\n");
  ASSERT_EQ(::stat(output_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(dir_.listing(), "out.txt ");
}

// A child process writes and is ended by each signal in turn before it commits.
class SignalTest : public NamedTemporaryTest, public testing::WithParamInterface<int> {};

TEST_P(SignalTest, RemovesTheTemporaryFileAndEndsWithTheSignal) {
  WriteBytes(output_, "old\r\n");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    TextFileWriter writer;
    FileError error;
    if (!writer.Open(output_, error)) ::_exit(2);
    writer.WriteString("half of the new text\n");
    if (!writer.Flush(error)) ::_exit(3);
    if (::write(ready[1], "x", 1) != 1) ::_exit(5);
    ::pause();
    ::_exit(4);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child could not write";
  ::close(ready[0]);
  EXPECT_NE(dir_.listing(), "out.txt ") << "the child's temporary file is not there";
  ASSERT_EQ(::kill(pid, GetParam()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam());
  EXPECT_EQ(ReadBytes(output_), "old\r\n");
  EXPECT_EQ(dir_.listing(), "out.txt ");
}

INSTANTIATE_TEST_SUITE_P(Endings, SignalTest, testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT));

}  // namespace
}  // namespace quorvane
