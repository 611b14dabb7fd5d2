// The use of a file among processes: a refusal names the process that holds the file, a
// writer given a wait gets the file once its holder lets go, readers that overlap one
// another without a pause cannot keep a waiting writer out, and a stopped one keeps no
// reader out. The other processes are forked
// children that hold the file through the same layer (or through flock, as any program may).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "quorvane/file_hold.h"
#include "quorvane/textfile.h"
#include "temp_dir.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using qvtest::ReadBytes;
using qvtest::WriteBytes;

// A child process that runs `body` once it is told to start, and is ended with the test.
// The parent learns from `ready` that the child holds what it should.
class Child {
 public:
  explicit Child(const std::function<void(int ready)>& body) {
    int pipe[2];
    EXPECT_EQ(::pipe(pipe), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(pipe[0]);
      body(pipe[1]);
      ::_exit(0);
    }
    ::close(pipe[1]);
    char byte = 0;
    ready_ = ::read(pipe[0], &byte, 1) == 1;
    ::close(pipe[0]);
  }
  ~Child() { End(); }

  void End() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // Waits for the child to end; returns its exit status, or -1 when a signal ended it.
  int Wait() {
    int status = 0;
    const bool exited = ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status);
    pid_ = -1;
    return exited ? WEXITSTATUS(status) : -1;
  }

  pid_t pid() const { return pid_; }
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// A child that cannot say it is ready ends, and its parent's wait then fails.
void Ready(int ready) {
  const char byte = 1;
  if (::write(ready, &byte, 1) != 1) ::_exit(5);
  ::close(ready);
}

// Holds `path` with flock(`operation`) for `seconds`, then lets go and ends.
std::function<void(int)> Holding(const std::string& path, int operation,
                                 std::chrono::milliseconds time = 1h) {
  return [path, operation, time](int ready) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0 || ::flock(fd, operation | LOCK_NB) != 0) ::_exit(1);
    Ready(ready);
    std::this_thread::sleep_for(time);
  };
}

class FileLockTest : public testing::Test {
 protected:
  void SetUp() override { WriteBytes(path_, "// a\r\nold\r\n"); }
  void TearDown() override { SetLockWait(0ms); }

  bool Write(FileError& error) {
    TextFileWriter writer;
    if (!writer.Open(path_, error)) return false;
    writer.WriteString("// a\nnew\n");
    return writer.Commit(error);
  }

  qvtest::TempDir dir_;
  std::string path_ = dir_.file("control.txt");
};

// Who holds the file is named where the system tells: the process and its command line,
// for a writer refused by a reader and for a reader refused by a writer.
TEST_F(FileLockTest, ARefusalNamesTheHolder) {
  for (const int held : {LOCK_SH, LOCK_EX}) {
    Child holder(Holding(path_, held));
    ASSERT_TRUE(holder.ready());
    FileError error;
    std::string text;
    const bool done = held == LOCK_SH ? Write(error) : ReadTextFile(path_, error, text);
    EXPECT_FALSE(done);
    EXPECT_EQ(error.cause, FileErrorCause::locked);
    EXPECT_EQ(error.holderProcess, holder.pid());
    // The child is a copy of this test program, and its command line says so.
    EXPECT_NE(error.holderCommand.find("file_hold_test"), std::string::npos) << error.holderCommand;
  }
  EXPECT_EQ(ReadBytes(path_), "// a\r\nold\r\n");
}

// With a wait, a writer and a reader each get the file once its holder lets go; without
// one, each is refused at once.
TEST_F(FileLockTest, AWaitOutlastsAHolderThatLetsGo) {
  for (const bool writer : {true, false}) {
    Child holder(Holding(path_, writer ? LOCK_SH : LOCK_EX, 300ms));
    ASSERT_TRUE(holder.ready());
    FileError error;
    std::string text;
    EXPECT_FALSE(writer ? Write(error) : ReadTextFile(path_, error, text));
    EXPECT_EQ(error.cause, FileErrorCause::locked);
    SetLockWait(60s);
    EXPECT_TRUE(writer ? Write(error) : ReadTextFile(path_, error, text))
        << static_cast<int>(error.cause);
    SetLockWait(0ms);
  }
  EXPECT_EQ(ReadBytes(path_), "// a\r\nnew\r\n");
}

// Two readers that take the file hand over hand (the next hold before the last is given
// up, as two monitoring loops of verify overlap) leave no moment without a reader: a writer
// that only tried again and again would wait for ever. A waiting writer is let in, as the
// readers' next holds are refused once it waits.
TEST_F(FileLockTest, OverlappingReadersCannotKeepAWaitingWriterOut) {
  const std::string path = path_;
  const auto reader = [path](int ready) {
    FileHold holds[2];
    FileError error;
    std::string text;
    if (!holds[0].Take(path, text, error)) ::_exit(1);
    Ready(ready);
    for (int i = 0;; i = 1 - i) {
      holds[1 - i].Take(path, text, error);  // refused while a writer waits
      holds[i].Release();
      std::this_thread::sleep_for(1ms);
    }
  };
  Child first(reader);
  Child second(reader);
  ASSERT_TRUE(first.ready() && second.ready());
  FileError error;
  EXPECT_FALSE(Write(error));
  EXPECT_EQ(error.cause, FileErrorCause::locked);
  SetLockWait(60s);
  EXPECT_TRUE(Write(error)) << static_cast<int>(error.cause);
  EXPECT_EQ(ReadBytes(path_), "// a\r\nnew\r\n");
}

// A reader kept out by a waiting writer names that writer. Once the writer is stopped
// (Ctrl+Z, SIGSTOP), readers no longer give way to it, though it still declares that it
// waits; once it runs again they do, and it writes as soon as the reader that held the file
// lets go.
TEST_F(FileLockTest, ReadersGiveWayToAWaitingWriterWhileItRuns) {
  Child holder(Holding(path_, LOCK_SH));
  ASSERT_TRUE(holder.ready());
  const std::string path = path_;
  Child writer([path](int ready) {
    SetLockWait(1h);
    Ready(ready);
    TextFileWriter file;
    FileError error;
    if (!file.Open(path, error)) ::_exit(1);
    file.WriteString("// a\nnew\n");
    ::_exit(file.Commit(error) ? 0 : 2);
  });
  ASSERT_TRUE(writer.ready());
  FileError error;
  std::string text;
  const auto refused = [&] { return !ReadTextFile(path_, error, text); };
  // The writer declares itself once its first try is refused, a moment after it starts.
  for (const auto until = std::chrono::steady_clock::now() + 60s;
       !refused() && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(error.cause, FileErrorCause::locked);
  EXPECT_TRUE(error.holderWaits);
  EXPECT_EQ(error.holderProcess, writer.pid());
  EXPECT_NE(error.holderCommand.find("file_hold_test"), std::string::npos) << error.holderCommand;

  int status = 0;
  ASSERT_EQ(::kill(writer.pid(), SIGSTOP), 0);
  ASSERT_EQ(::waitpid(writer.pid(), &status, WUNTRACED), writer.pid());
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_FALSE(refused()) << static_cast<int>(error.cause);
  EXPECT_NE(text.find("old"), std::string::npos) << text;

  ASSERT_EQ(::kill(writer.pid(), SIGCONT), 0);
  ASSERT_EQ(::waitpid(writer.pid(), &status, WCONTINUED), writer.pid());
  EXPECT_TRUE(refused());
  EXPECT_TRUE(error.holderWaits);

  holder.End();
  EXPECT_EQ(writer.Wait(), 0);
  EXPECT_EQ(ReadBytes(path_), "// a\r\nnew\r\n");
}

}  // namespace
}  // namespace quorvane
