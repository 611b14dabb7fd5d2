// The real QuorvaneControlFile_Setup on a virtual X display: started in a folder that
// holds a plain control file, with arguments that it must ignore, Enter writes the
// encrypted file and Escape ends the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "build_path.h"
#include "core/write_command.h"
#include "process_posix.h"
#include "run_process.h"
#include "temp_dir.h"

// Where the build put what this test runs and reads.
const std::string kSetupPath = qvtest::BuildPath(QV_SETUP_PATH);
const std::string kKeyDriverPath = qvtest::BuildPath(QV_KEY_DRIVER_PATH);

namespace {

using qvtest::ReadBytes;
using qvtest::WriteBytes;

const char kXvfbRun[] = "/usr/bin/xvfb-run";

TEST(DialogAppTest, EnterWritesTheEncryptedFileAndEscapeEnds) {
  ASSERT_EQ(access(kXvfbRun, X_OK), 0) << kXvfbRun << " is not installed (package xvfb)";
  qvtest::TempDir tmp;
  WriteBytes(tmp.file("QuorvaneControlFile_In.txt"),
             "// Station Harbour-3, operator J. Lindqvist\r\n"
             "StationName Harbour-3\r\n"
             "NetworkEntry 1 192.168.10.21 5020 Pier-North\r\n"
             "PollInterval 500\r\n");
  qvtest::ProcessOptions options;
  options.folder = tmp.path().string();
  // The program must open on the virtual display, not on the test's offscreen platform.
  unsetenv("QT_QPA_PLATFORM");
  const auto run = qvtest::RunProcess(
      {kXvfbRun, "--auto-servernum", "--server-args=-screen 0 1024x768x24", kKeyDriverPath,
       "Quorvane control file setup", "Return,Escape", kSetupPath,
       // Arguments change nothing: not even Qt's own options are taken.
       "-platform", "offscreen", "QuorvaneControlFile.txt"},
      options);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(tmp.listing(), "QuorvaneControlFile.txt QuorvaneControlFile_In.txt ");

  // The same bytes as the write command gives in-process.
  qvcore::ControlInput input;
  ASSERT_TRUE(qvcore::ReadControlFile(tmp.file("QuorvaneControlFile_In.txt"), input).written());
  const qvcore::WriteRequest same{qvcore::Operation::encrypt, tmp.file("expected.txt")};
  ASSERT_TRUE(qvcore::RunWriteCommand(input, same).written());
  EXPECT_EQ(ReadBytes(tmp.file("QuorvaneControlFile.txt")), ReadBytes(same.outputPath));
}

// Without a display the dialog says so in one line, names the command-line tool and exits
// with status 1, where the toolkit alone would abort with a core dump and advice to
// reinstall; a platform named in QT_QPA_PLATFORM still opens it (it then waits, unseen,
// until `timeout` ends it).
struct DisplayCase {
  const char* name;
  std::vector<std::string> environment;  // for env(1), after -u of the three variables
  int exitStatus;
  const char* says;  // in the last line on standard error; none for a dialog that opened
  bool alone;        // that line is all there is on standard error
};

class DialogDisplayTest : public testing::TestWithParam<DisplayCase> {};

TEST_P(DialogDisplayTest, WithoutADisplaySaysSoInOneLine) {
  const DisplayCase& c = GetParam();
  qvtest::TempDir tmp;
  WriteBytes(tmp.file("QuorvaneControlFile_In.txt"), "// Station\r\nNetworkEntry 1\r\n");
  std::vector<std::string> argv = {"/usr/bin/timeout", "5",  "/usr/bin/env",    "-u",
                                   "DISPLAY",          "-u", "WAYLAND_DISPLAY", "-u",
                                   "QT_QPA_PLATFORM"};
  argv.insert(argv.end(), c.environment.begin(), c.environment.end());
  argv.push_back(kSetupPath);
  qvtest::ProcessOptions options;
  options.folder = tmp.path().string();
  const auto run = qvtest::RunProcess(argv, options);
  EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
  EXPECT_EQ(run.err.find("Reinstalling"), std::string::npos) << run.err;
  if (c.says != nullptr) {
    ASSERT_TRUE(run.err.ends_with("\n")) << run.err;
    const std::string last =
        run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1);  // npos + 1 is 0
    EXPECT_TRUE(last.starts_with("QuorvaneControlFile_Setup: ")) << last;
    EXPECT_NE(last.find(c.says), std::string::npos) << last;
    EXPECT_NE(last.find("quorvane-controlfile does the same work"), std::string::npos) << last;
    if (c.alone) {
      EXPECT_EQ(last, run.err);
    }
  }
  EXPECT_EQ(tmp.listing(), "QuorvaneControlFile_In.txt ");
}

INSTANTIATE_TEST_SUITE_P(
    Environments, DialogDisplayTest,
    testing::Values(
        DisplayCase{"NoneSet", {}, 1, "no display", true},
        DisplayCase{"AllEmpty",
                    {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="},
                    1,
                    "no display",
                    true},
        // Named, but no server answers there: the toolkit's own reason comes first.
        DisplayCase{
            "Unreachable", {"DISPLAY=:987"}, 1, "window system could not be started", false},
        DisplayCase{"Offscreen", {"QT_QPA_PLATFORM=offscreen"}, 124, nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The dialog's process on the virtual display that `run` started: the one whose program is
// the dialog's and whose parent chain leads to `run`; -1 until there is one.
pid_t DialogProcess(pid_t run) {
  const std::string program = std::filesystem::canonical(kSetupPath).string();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path() / "exe", error).string() != program) continue;
    for (pid_t pid = std::stoi(name); pid > 1;) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      const auto close = line.rfind(')');
      if (close == std::string::npos) break;
      std::istringstream fields(line.substr(close + 2));
      char state = 0;
      fields >> state >> pid;
      if (pid == run) return std::stoi(name);
    }
  }
  return -1;
}

// A set of signals that /proc shows for a process or thread: "SigBlk" (blocked), "SigIgn"
// (ignored).
unsigned long long Signals(const std::filesystem::path& status, const std::string& which) {
  std::ifstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(which + ":"))
      return std::stoull(line.substr(which.size() + 1), nullptr, 16);
  }
  return 0;
}

// The toolkit's threads (the display connection's among them) start after main() blocked
// the ending signals, so that none of them takes one and ends the dialog in the middle of
// an overwrite: every thread has them blocked but the dialog's own signal thread, which
// waits for them (sigwait shows them unblocked while it waits) and blocks all else. Those
// the dialog was started to ignore (xvfb-run starts it in the background, which ignores
// interrupt and quit) stay ignored. SIGTERM still ends the dialog.
TEST(DialogAppTest, NoThreadButTheSignalThreadTakesAnEndingSignal) {
  ASSERT_EQ(access(kXvfbRun, X_OK), 0) << kXvfbRun << " is not installed (package xvfb)";
  qvtest::TempDir tmp;
  WriteBytes(tmp.file("QuorvaneControlFile_In.txt"),
             "// Station\r\nNetworkEntry 1 10.0.0.1 5020 A\r\n");
  qvtest::ProcessOptions options;
  options.folder = tmp.path().string();
  unsetenv("QT_QPA_PLATFORM");
  const pid_t run = qvtest::StartProcess(
      {kXvfbRun, "--auto-servernum", "--server-args=-screen 0 1024x768x24", kSetupPath}, options);
  pid_t dialog = -1;
  std::size_t threads = 0;
  for (int i = 0; i < 3000 && threads < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (dialog < 0) dialog = DialogProcess(run);
    if (dialog < 0) continue;
    std::error_code error;
    threads = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(dialog) + "/task",
                                                       error);
         it != std::filesystem::directory_iterator(); ++it) {
      ++threads;
    }
  }
  ASSERT_GT(dialog, 0) << "the dialog did not start";
  EXPECT_GE(threads, 3u) << "the dialog, its signal thread and the toolkit's";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the window is up by now
  const auto bit = [](int signal) { return 1ull << (signal - 1); };
  unsigned long long ending = 0;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ending |= bit(signal);
  const std::string process = "/proc/" + std::to_string(dialog);
  ending &= ~Signals(process + "/status", "SigIgn");
  EXPECT_NE(ending & bit(SIGTERM), 0u);
  int takers = 0;
  for (const auto& task : std::filesystem::directory_iterator(process + "/task")) {
    const auto blocked = Signals(task.path() / "status", "SigBlk");
    if ((blocked & ending) == ending) continue;
    ++takers;
    EXPECT_EQ(blocked & ending, 0u) << "thread " << task.path().filename();
    // The signal thread: all but what it waits for blocked (KILL and STOP cannot be).
    const unsigned long long standard = 0x7FFFFFFFull;  // signals 1 to 31
    EXPECT_EQ((blocked | ending | bit(SIGKILL) | bit(SIGSTOP)) & standard, standard)
        << "thread " << task.path().filename() << " may take an ending signal";
  }
  EXPECT_EQ(takers, 1) << "threads that may take an ending signal";
  ASSERT_EQ(::kill(dialog, SIGTERM), 0);
  qvtest::WaitForEnd(run);
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(dialog) + "/exe"));
}

}  // namespace
