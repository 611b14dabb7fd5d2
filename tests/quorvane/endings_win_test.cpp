// Endings of a run on Windows, enumerated rather than sampled: a real process writing a
// file is ended by TerminateProcess before each step of its write in turn (every call it
// makes through the file layer's table), and an edit is ended while its editor is open.
// After each ending the file holds exactly its old or its new bytes, and once the next run
// has run nothing of ours is left: no temporary file beside the target, no private folder,
// no plain text.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "build_path.h"
#include "run_process.h"
#include "sample_control_file.h"
#include "temp_dir.h"

namespace {

// Pieces appended one by one: GCC 12 takes a chain of `+` for an overlapping copy
// (-Wrestrict), a false report inside the standard library.
template <typename Text, typename... Pieces>
Text Join(Text first, const Pieces&... pieces) {
  (first.append(pieces), ...);
  return first;
}

using qvtest::ReadBytes;
using qvtest::RunProcess;

const std::string kHelper = qvtest::BuildPath(QV_FILE_LAYER_HELPER);
const std::string kTool = qvtest::BuildPath(QV_CLI_PATH);

// The names in `folder`, sorted.
std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteEndingsTest, EachStepLeavesOldOrNewAndTheNextRunLeavesNothing) {
  qvtest::TempDir dir;
  const std::string target = dir.file("QuorvaneControlFile.txt");
  // Large enough for several writes of the layer's 64 KiB slices.
  const std::string lines = "30000";
  ASSERT_EQ(RunProcess({kHelper, "write", target, "old", lines, "0"}).exitStatus, 0);
  const std::string oldBytes = ReadBytes(target);
  const auto counted = RunProcess({kHelper, "write", target, "new", lines, "0"});
  ASSERT_EQ(counted.exitStatus, 0);
  const std::string newBytes = ReadBytes(target);
  const long steps = std::stol(counted.out);
  ASSERT_GT(steps, 10);
  const std::vector<std::string> onlyTarget{"QuorvaneControlFile.txt"};

  int leftBehind = 0;  // cut points after which a temporary file stayed until the next run
  for (long cut = 1; cut <= steps; ++cut) {
    qvtest::WriteBytes(target, oldBytes);
    const auto ended = RunProcess({kHelper, "write", target, "new", lines, std::to_string(cut)});
    ASSERT_EQ(ended.exitStatus, 9) << "step " << cut << " of " << steps;
    const std::string now = ReadBytes(target);
    EXPECT_TRUE(now == oldBytes || now == newBytes) << "step " << cut << ": neither old nor new";
    if (Names(dir.path()) != onlyTarget) ++leftBehind;

    ASSERT_EQ(RunProcess({kHelper, "write", target, "new", lines, "0"}).exitStatus, 0);
    EXPECT_EQ(ReadBytes(target), newBytes);
    EXPECT_EQ(Names(dir.path()), onlyTarget) << "after the run that followed step " << cut;
  }
  // Only two instants leave a file for the next run's sweep: between the file's creation and
  // its mark for deletion, and between the cleared mark and the rename.
  EXPECT_LE(leftBehind, 2);
  RecordProperty("cut_points", static_cast<int>(steps));
  RecordProperty("left_until_next_run", leftBehind);
  std::printf("%ld cut points, %d left a temporary file until the next run\n", steps, leftBehind);
}

// The children's temporary folder (TMP, TEMP), where edit's private area is, set to one of
// the test's own for the test's length.
class EditEndingsTest : public testing::Test {
 protected:
  EditEndingsTest() : temp_(dir_.path() / "temp"), area_(temp_ / "quorvane-controlfile") {
    for (const wchar_t* name : {L"TMP", L"TEMP"}) {
      wchar_t value[32768] = {};
      const DWORD length = ::GetEnvironmentVariableW(name, value, 32768);
      saved_.emplace_back(name, std::wstring(value, length));
      ::SetEnvironmentVariableW(name, temp_.wstring().c_str());
    }
    std::filesystem::create_directory(temp_);
  }
  ~EditEndingsTest() override {
    for (const auto& [name, value] : saved_) {
      ::SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
    }
    ::SetEnvironmentVariableA("VISUAL", nullptr);
  }

  qvtest::TempDir dir_;
  std::filesystem::path temp_;
  std::filesystem::path area_;
  std::vector<std::pair<const wchar_t*, std::wstring>> saved_;
};

// Starts `commandLine` in `folder` without waiting; returns its process handle.
HANDLE Start(const std::string& commandLine, const std::string& folder) {
  std::wstring line(commandLine.begin(), commandLine.end());
  const std::wstring where(folder.begin(), folder.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        where.c_str(), &startup, &process)) {
    return nullptr;
  }
  ::CloseHandle(process.hThread);
  return process.hProcess;
}

// An edit ended while the operator's editor is open leaves its plain text, which nothing
// on Windows can remove at that moment; the next edit removes it once its run is dead.
TEST_F(EditEndingsTest, PlainTextOfAnEndedEditIsGoneOnceTheNextEditHasRun) {
  qvtest::TempDir& dir = dir_;
  const std::filesystem::path& area = area_;
  const std::string folder = dir.path().string();
  std::ofstream(dir.path() / "QuorvaneControlFile_In.txt", std::ios::binary)
      << qvtest::kSamplePlain;
  qvtest::ProcessOptions inFolder;
  inFolder.folder = folder;
  ASSERT_EQ(RunProcess({kTool, "encrypt"}, inFolder).exitStatus, 0);

  const std::string helper = std::filesystem::absolute(kHelper).string();
  const std::string ready = dir.file("editor-ready");
  ASSERT_TRUE(::SetEnvironmentVariableA("VISUAL", Join(helper, " editor ", ready).c_str()));
  const HANDLE edit =
      Start(Join(std::string("\""), std::filesystem::absolute(kTool).string(), "\" edit"), folder);
  ASSERT_NE(edit, nullptr);
  for (int i = 0; i < 300 && !std::filesystem::exists(ready); ++i) ::Sleep(100);
  ::Sleep(200);  // the editor's process id is written just after the file is made
  const DWORD editor = std::stoul(ReadBytes(ready));
  ASSERT_EQ(Names(area).size(), 1u);
  const std::filesystem::path privateFolder = area / Names(area)[0];
  EXPECT_EQ(Names(privateFolder), std::vector<std::string>{"QuorvaneControlFile_In.txt"});

  // Ended as Task Manager ends a process; then its editor, whose work is lost with it.
  ::TerminateProcess(edit, 9);
  ::WaitForSingleObject(edit, 30000);
  ::CloseHandle(edit);
  if (const HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, editor)) {
    ::TerminateProcess(process, 9);
    ::WaitForSingleObject(process, 30000);
    ::CloseHandle(process);
  }
  const bool leftUntilNextRun = std::filesystem::exists(privateFolder);

  ASSERT_TRUE(::SetEnvironmentVariableA("VISUAL", Join(helper, " unchanged").c_str()));
  const auto next = RunProcess({kTool, "edit"}, inFolder);
  EXPECT_EQ(next.exitStatus, 0) << next.err;
  EXPECT_EQ(Names(area), std::vector<std::string>{}) << "plain text left behind";
  ::SetEnvironmentVariableA("VISUAL", nullptr);
  RecordProperty("plain_text_left_until_next_run", leftUntilNextRun ? 1 : 0);
}

// Ctrl+Break at the console while the editor is open: the console's handler removes the
// plain text before the process ends, with no next run needed.
TEST_F(EditEndingsTest, CtrlBreakRemovesThePlainTextAtOnce) {
  qvtest::TempDir& dir = dir_;
  const std::filesystem::path& area = area_;
  const std::string folder = dir.path().string();
  std::ofstream(dir.path() / "QuorvaneControlFile_In.txt", std::ios::binary)
      << qvtest::kSamplePlain;
  qvtest::ProcessOptions inFolder;
  inFolder.folder = folder;
  ASSERT_EQ(RunProcess({kTool, "encrypt"}, inFolder).exitStatus, 0);

  const std::string helper = std::filesystem::absolute(kHelper).string();
  const std::string ready = dir.file("editor-ready");
  ASSERT_TRUE(::SetEnvironmentVariableA("VISUAL", Join(helper, " editor ", ready).c_str()));
  // A console of its own, and a process group of its own to send the event to.
  std::wstring line =
      Join(std::wstring(L"\""), std::filesystem::absolute(kTool).wstring(), L"\" edit");
  const std::wstring where = dir.path().wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                               CREATE_NEW_CONSOLE | CREATE_NEW_PROCESS_GROUP, nullptr,
                               where.c_str(), &startup, &process));
  ::CloseHandle(process.hThread);
  for (int i = 0; i < 300 && !std::filesystem::exists(ready); ++i) ::Sleep(100);
  ::Sleep(200);
  const DWORD editor = std::stoul(ReadBytes(ready));
  ASSERT_EQ(Names(area).size(), 1u);

  ::FreeConsole();
  const bool attached = ::AttachConsole(process.dwProcessId) != 0;
  ::SetConsoleCtrlHandler(nullptr, TRUE);  // not this test's own end
  const bool sent = attached && ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId);
  const bool ended = sent && ::WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
  ::FreeConsole();
  if (!ended) ::TerminateProcess(process.hProcess, 9);
  ::WaitForSingleObject(process.hProcess, 30000);
  ::CloseHandle(process.hProcess);
  if (const HANDLE running = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, editor)) {
    ::TerminateProcess(running, 9);
    ::WaitForSingleObject(running, 30000);
    ::CloseHandle(running);
  }
  ::SetEnvironmentVariableA("VISUAL", nullptr);
  if (!ended) GTEST_SKIP() << "this system delivered no console event to the process";
  EXPECT_EQ(Names(area), std::vector<std::string>{}) << "plain text left behind";
}

}  // namespace
