// A rewrite in place ended at a random moment, by kill -9 and by each ending signal, for
// each reason a file is rewritten in place: it has a second hard link; it is writable in a
// folder that takes no new file; it belongs to another user. After a signal the file holds
// its old bytes or the new ones at once; after kill -9, once the next run has opened it.
// The causes that need another user run as `nobody` and are skipped without root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <thread>

#include "build_path.h"
#include "process_posix.h"
#include "quorvane/rewrite_journal.h"
#include "run_process.h"
#include "temp_dir.h"

// Where the build put what this test runs and reads.
const std::string kFileLayerHelper = qvtest::BuildPath(QV_FILE_LAYER_HELPER);

namespace {

namespace fs = std::filesystem;
using qvtest::ReadBytes;
using qvtest::WriteBytes;

constexpr int kNobody = 65534;

bool IsRoot() { return ::geteuid() == 0; }

// Rounds per case; QV_ENDING_ROUNDS asks for more when measuring by hand.
int Rounds() {
  const char* rounds = std::getenv("QV_ENDING_ROUNDS");
  return rounds != nullptr && std::atoi(rounds) > 0 ? std::atoi(rounds) : 10;
}

// A few megabytes of text, so that the overwrite takes long enough to be caught in it.
std::string Text(const std::string& word, bool crlf) {
  std::string text;
  for (int i = 0; i < 60000; ++i) {
    text += "NetworkEntry " + std::to_string(i) + " 10.1.0." + std::to_string(i % 250) + " " +
            word + (crlf ? "\r\n" : "\n");
  }
  return text;
}

const std::string kOld = Text("old-entry-with-a-longer-name", true);
const std::string kNewSource = Text("new", false);
const std::string kNew = Text("new", true);

// The helper as another user can run it: a copy in a folder that everyone may enter.
const std::string& HelperForAll() {
  static const qvtest::TempDir folder;
  static const std::string helper = [] {
    fs::permissions(folder.path(), fs::perms(0755));
    const std::string copy = folder.file("file_layer_helper");
    fs::copy_file(kFileLayerHelper, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms(0755));
    return copy;
  }();
  return helper;
}

// One reason for a rewrite in place: how to arrange the file, and who writes it.
struct Cause {
  const char* name;
  bool needsRoot;  // the file or folder must belong to another user than the writer
  std::function<void(const std::string& folder, const std::string& file)> arrange;
};

struct Ending {
  const char* name;
  int signal;
};

class RewriteEndingTest : public testing::TestWithParam<std::tuple<Cause, Ending>> {
 protected:
  void SetUp() override {
    const auto& cause = std::get<0>(GetParam());
    if (cause.needsRoot && !IsRoot()) GTEST_SKIP() << "another user's files need root";
    asOther_ = cause.needsRoot;
    fs::permissions(top_.path(), fs::perms(0755));
    for (const auto* sub : {"out", "state", "runtime"}) fs::create_directory(top_.file(sub));
    if (asOther_) {
      // The writer's own private folders.
      for (const auto* sub : {"state", "runtime"}) {
        ASSERT_EQ(::chown(top_.file(sub).c_str(), kNobody, kNobody), 0);
        fs::permissions(top_.file(sub), fs::perms(0700));
      }
    }
    WriteBytes(source_, kNewSource);
    fs::permissions(source_, fs::perms(0644));
  }

  // Puts the old file in place, as the cause has it.
  void Arrange() {
    for (const auto& entry : fs::directory_iterator(folder_)) fs::remove_all(entry.path());
    if (asOther_) fs::permissions(folder_, fs::perms(0755));
    WriteBytes(file_, kOld);
    std::get<0>(GetParam()).arrange(folder_, file_);
  }

  std::vector<std::string> Command(const char* what) const {
    std::vector<std::string> argv = {"/usr/bin/env",
                                     "XDG_STATE_HOME=" + top_.file("state"),
                                     "XDG_RUNTIME_DIR=" + top_.file("runtime"),
                                     asOther_ ? HelperForAll() : kFileLayerHelper,
                                     what,
                                     file_};
    if (std::string_view(what) == "write") argv.push_back(source_);
    return argv;
  }

  qvtest::ProcessOptions Options() const {
    qvtest::ProcessOptions options;
    if (asOther_) options.user = options.group = kNobody;
    return options;
  }

  // Where the writer's journal is made: in the writer's state folder.
  std::string Journal() const {
    quorvane::detail::FileIdentity identity;
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    quorvane::detail::IdentityOf(fd, identity);
    ::close(fd);
    return top_.file("state/quorvane-controlfile/" + quorvane::detail::JournalName(identity));
  }

  // The names in the file's folder and in the writer's private folders.
  std::string Leftovers() const {
    std::string names;
    for (const auto* sub : {"out", "state", "runtime"}) {
      for (const auto& entry : fs::recursive_directory_iterator(top_.file(sub))) {
        const auto name = entry.path().filename().string();
        if (name != "out.txt" && name != "second.txt" && !fs::is_directory(entry.path())) {
          names += entry.path().string() + " ";
        }
      }
    }
    return names;
  }

  bool asOther_ = false;
  qvtest::TempDir top_;
  qvtest::TempDir sourceDir_;
  std::string folder_ = top_.file("out");
  std::string file_ = top_.file("out/out.txt");
  std::string source_ = sourceDir_.file("new.txt");
};

TEST_P(RewriteEndingTest, LeavesTheOldOrTheNewBytes) {
  const auto& [cause, ending] = GetParam();
  fs::permissions(sourceDir_.path(), fs::perms(0755));

  // How long an uninterrupted run takes; the endings fall anywhere within it.
  Arrange();
  const auto start = std::chrono::steady_clock::now();
  const auto whole = qvtest::RunProcess(Command("write"), Options());
  const auto span = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(whole.exitStatus, 0) << whole.err;
  ASSERT_EQ(ReadBytes(file_), kNew);
  ASSERT_EQ(Leftovers(), "");

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long long> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(span).count());
  int held = 0, settled = 0, undone = 0;
  const int rounds = Rounds();
  for (int round = 0; round < rounds; ++round) {
    Arrange();
    const std::string journal = Journal();
    const pid_t pid = qvtest::StartProcess(Command("write"), Options());
    if (round % 2 == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    } else {
      // Every other round ends in the overwrite itself: once the journal is whole, the
      // file is being overwritten, and that lasts some milliseconds.
      std::error_code error;
      for (int i = 0; i < 200000 && fs::file_size(journal, error) < kOld.size() + kNew.size();
           ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(20));
      }
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random) / 8));
    }
    ::kill(pid, ending.signal);
    const auto end = qvtest::WaitForEnd(pid);
    if (end.signal != 0) {
      EXPECT_EQ(end.signal, ending.signal) << "ends with the signal's status";
    }
    if (ending.signal != SIGKILL) {
      // A signal leaves a whole file, and nothing else, at once.
      const auto now = ReadBytes(file_);
      const bool whole = now == kOld || now == kNew;
      EXPECT_TRUE(whole) << "round " << round << ": the file is damaged (" << now.size()
                         << " bytes)";
      EXPECT_EQ(Leftovers(), "") << "round " << round;
      held += whole ? 1 : 0;
      continue;
    }
    // kill -9: the next run that opens the file puts the old bytes back where needed.
    settled += fs::exists(journal) ? 1 : 0;
    const auto next = qvtest::RunProcess(Command("read"), Options());
    EXPECT_EQ(next.exitStatus, 0) << next.err;
    undone += next.err.find("rolledBack") != std::string::npos ? 1 : 0;
    const auto now = ReadBytes(file_);
    const bool whole = now == kOld || now == kNew;
    EXPECT_TRUE(whole) << "round " << round << ": the file is damaged (" << now.size() << " bytes)";
    EXPECT_EQ(Leftovers(), "") << "round " << round;
    held += whole ? 1 : 0;
  }
  std::cout << cause.name << " " << ending.name << ": " << held << " of " << rounds
            << " rounds held; " << settled << " left a journal for the next run, which put the"
            << " old bytes back in " << undone << "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Causes, RewriteEndingTest,
    testing::Combine(testing::Values(Cause{"HardLinks", false,
                                           [](const std::string& folder, const std::string& file) {
                                             fs::create_hard_link(file, folder + "/second.txt");
                                           }},
                                     Cause{"FolderTakesNoNewFile", true,
                                           [](const std::string& folder, const std::string& file) {
                                             fs::permissions(file, fs::perms(0666));
                                             fs::permissions(
                                                 folder,
                                                 fs::perms(0755));  // root's: nobody makes no file
                                           }},
                                     Cause{"FileOfAnotherUser", true,
                                           [](const std::string& folder, const std::string& file) {
                                             fs::permissions(
                                                 file, fs::perms(0666));  // root's, writable by all
                                             EXPECT_EQ(::chown(folder.c_str(), kNobody, kNobody),
                                                       0);
                                           }}),
                     testing::Values(Ending{"Kill", SIGKILL}, Ending{"Interrupt", SIGINT},
                                     Ending{"Terminate", SIGTERM}, Ending{"HangUp", SIGHUP},
                                     Ending{"Quit", SIGQUIT})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

}  // namespace
