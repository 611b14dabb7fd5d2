// How temporary entries end: a folder goes whole at any depth and in bounded work, and past
// its bound what is left stays and the removal says so; an ending signal waits for a
// removal under way and for an overwrite in place, whichever thread the system hands it
// to, and then ends the run with its own status, nothing of the run's left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "build_path.h"
#include "process_posix.h"
#include "quorvane/tempfile.h"
#include "quorvane/tempfile_internal.h"
#include "run_process.h"
#include "temp_dir.h"

// Where the build put what this test runs and reads.
const std::string kFileLayerHelper = qvtest::BuildPath(QV_FILE_LAYER_HELPER);

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using qvtest::ReadBytes;
using qvtest::WriteBytes;

// Makes a chain of `depth` folders below `top`, each with `files` files of plain text and a
// link that leads out of the tree; made relative to each level, so that no path grows long.
void MakeDeepTree(const std::string& top, int depth, int files, const std::string& outside) {
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < depth; ++level) {
    for (int i = 0; i < files; ++i) {
      const std::string name = "plain-" + std::to_string(i) + ".txt";
      const int file = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_GE(file, 0);
      ASSERT_EQ(::write(file, "plain text\n", 11), 11);
      ::close(file);
    }
    ASSERT_EQ(::symlinkat(outside.c_str(), fd, "out"), 0);
    ASSERT_EQ(::mkdirat(fd, "d", 0700), 0);
    const int below = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = below;
    ASSERT_GE(fd, 0);
  }
  ::close(fd);
}

// The names in `folder`, sorted, or "" when there is no such folder.
std::string Listing(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    names.insert(entry.path().filename().string());
  }
  std::string listing;
  for (const auto& name : names) listing += name + " ";
  return listing;
}

std::size_t CountEntries(const std::string& folder) {
  std::size_t count = 0;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) ++count;
  return count;
}

struct TreeCase {
  const char* name;
  int depth;
  int files;  // at each level
};

class RemovalTest : public testing::TestWithParam<TreeCase> {
 protected:
  qvtest::TempDir area_;
  qvtest::TempDir elsewhere_;
};

// An editor's folder deep below the private folder goes whole, plain text included, and
// no link in it is followed.
TEST_P(RemovalTest, TakesTheWholeFolderAtAnyDepth) {
  const auto& c = GetParam();
  const auto outside = elsewhere_.file("keep.txt");
  WriteBytes(outside, "someone's\n");
  TempEntry folder;
  ASSERT_EQ(folder.CreateFolder(area_.path()), 0);
  ASSERT_NO_FATAL_FAILURE(MakeDeepTree(folder.path(), c.depth, c.files, outside));
  const std::string path = folder.path();
  EXPECT_EQ(folder.Remove(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
  EXPECT_EQ(area_.listing(), "");
  EXPECT_EQ(ReadBytes(outside), "someone's\n");
}

INSTANTIATE_TEST_SUITE_P(Trees, RemovalTest,
                         testing::Values(TreeCase{"FortyDeep", 40, 3},
                                         TreeCase{"DeeperThanTheLimitOfOpenFiles", 5000, 0},
                                         TreeCase{"WideAndDeep", 50, 400}),
                         [](const auto& info) { return info.param.name; });

// Past its bound the removal stops, leaves the rest where it is and says so; with room
// enough the same tree goes whole.
TEST(RemovalBoundTest, StopsPastTheBoundAndSaysSo) {
  qvtest::TempDir area;
  qvtest::TempDir elsewhere;
  fs::create_directory(area.file("tree"));
  ASSERT_NO_FATAL_FAILURE(MakeDeepTree(area.file("tree"), 30, 50, elsewhere.file("x")));
  const std::size_t entries = CountEntries(area.file("tree")) + 1;
  const int fd = ::open(area.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(detail::RemoveFolderTree(fd, "tree", entries / 2), ENOTEMPTY);
  ASSERT_TRUE(fs::exists(area.file("tree")));
  const std::size_t left = CountEntries(area.file("tree")) + 1;
  EXPECT_GE(left, entries - entries / 2);
  EXPECT_LT(left, entries);
  EXPECT_EQ(detail::RemoveFolderTree(fd, "tree", left), 0);
  EXPECT_FALSE(fs::exists(area.file("tree")));
  ::close(fd);
}

// Waits up to a minute for `pid` to end; a run that does not is killed and reported.
qvtest::ProcessEnd WaitAtMostAMinute(pid_t pid) {
  for (int i = 0; i < 6000; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      qvtest::ProcessEnd end;
      if (WIFEXITED(status)) end.exitStatus = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
      return end;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  qvtest::WaitForEnd(pid);
  ADD_FAILURE() << "the run did not end within a minute of the signal";
  return {};
}

// SIGTERM in the middle of removing a private folder forty deep: the run ends by it, and
// the folder is gone.
TEST(RemovalSignalTest, AnEndingSignalEndsARemovalAndTheFolderGoes) {
  qvtest::TempDir runtime;
  const pid_t pid =
      qvtest::StartProcess({"/usr/bin/env", "XDG_RUNTIME_DIR=" + runtime.path().string(),
                            kFileLayerHelper, "signal-in-removal", std::to_string(SIGTERM), "40"});
  EXPECT_EQ(WaitAtMostAMinute(pid).signal, SIGTERM);
  EXPECT_EQ(Listing(runtime.path().string() + "/quorvane-controlfile"), "");
}

// SIGTERM while the exit removes a temporary folder the run left registered: the run still
// ends (by the signal, or with its own status), and the folder is gone.
TEST(RemovalSignalTest, AnEndingSignalDuringTheExitsRemovalEndsTheRun) {
  qvtest::TempDir folder;
  const pid_t pid = qvtest::StartProcess(
      {kFileLayerHelper, "signal-in-exit", std::to_string(SIGTERM), folder.path().string()});
  const qvtest::ProcessEnd end = WaitAtMostAMinute(pid);
  EXPECT_TRUE(end.signal == SIGTERM || end.exitStatus == 0)
      << "signal " << end.signal << ", status " << end.exitStatus;
  EXPECT_EQ(Listing(folder.path().string()), "");
}

// The signal comes while half the new text is over the old, in a process with idle threads
// that a toolkit would have, and in one whose main() never took the signals.
struct WriteSignalCase {
  const char* name;
  int signal;
  int threads;
  bool taken;
};

class WriteSignalTest : public testing::TestWithParam<WriteSignalCase> {
 protected:
  qvtest::TempDir top_;
  qvtest::TempDir sources_;
};

TEST_P(WriteSignalTest, WaitsForTheOverwriteAndLeavesTheNewFileOnly) {
  const auto& c = GetParam();
  const std::string oldText(200000, 'o'), newText(300000, 'n');
  for (const char* sub : {"out", "state", "runtime"}) fs::create_directory(top_.file(sub));
  const std::string target = top_.file("out/out.txt");
  WriteBytes(target, oldText);
  fs::create_hard_link(target, top_.file("out/second.txt"));  // rewritten in place
  const std::string source = sources_.file("new.txt");
  WriteBytes(source, newText);
  const pid_t pid = qvtest::StartProcess(
      {"/usr/bin/env", "XDG_STATE_HOME=" + top_.file("state"),
       "XDG_RUNTIME_DIR=" + top_.file("runtime"), kFileLayerHelper, "signal-in-write",
       std::to_string(c.signal), std::to_string(c.threads), c.taken ? "1" : "0", target, source});
  EXPECT_EQ(WaitAtMostAMinute(pid).signal, c.signal);
  EXPECT_EQ(ReadBytes(target), newText) << "the file was cut in the middle of its overwrite";
  EXPECT_EQ(ReadBytes(top_.file("out/second.txt")), newText);
  EXPECT_EQ(top_.listing(), "out runtime state ");
  EXPECT_EQ(Listing(top_.file("out")), "out.txt second.txt ");
  // No journal and no temporary file; the private folders themselves may stay.
  for (const char* sub : {"state", "runtime"}) {
    for (const auto& entry : fs::recursive_directory_iterator(top_.file(sub))) {
      EXPECT_TRUE(entry.is_directory()) << entry.path() << " was left";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, WriteSignalTest,
    testing::Values(WriteSignalCase{"TerminateWithThreads", SIGTERM, 3, true},
                    WriteSignalCase{"HangUpWithThreads", SIGHUP, 3, true},
                    WriteSignalCase{"InterruptWithThreads", SIGINT, 3, true},
                    WriteSignalCase{"QuitWithThreads", SIGQUIT, 3, true},
                    WriteSignalCase{"TerminateAlone", SIGTERM, 0, true},
                    WriteSignalCase{"TerminateWithThreadsNeverTaken", SIGTERM, 3, false},
                    WriteSignalCase{"HangUpWithThreadsNeverTaken", SIGHUP, 3, false},
                    WriteSignalCase{"TerminateAloneNeverTaken", SIGTERM, 0, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvane
