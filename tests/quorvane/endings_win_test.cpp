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
#include <vector>

#include "run_process.h"
#include "sample_control_file.h"
#include "temp_dir.h"

namespace {

using qvtest::ReadBytes;
using qvtest::RunProcess;

const std::string kHelper = QV_FILE_LAYER_HELPER;
const std::string kTool = QV_CLI_PATH;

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
  // Only the instant between the cleared mark and the rename leaves a file for the sweep.
  EXPECT_LE(leftBehind, 1);
  RecordProperty("cut_points", static_cast<int>(steps));
  RecordProperty("left_until_next_run", leftBehind);
  std::printf("%ld cut points, %d left a temporary file until the next run\n", steps, leftBehind);
}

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
TEST(EditEndingsTest, PlainTextOfAnEndedEditIsGoneOnceTheNextEditHasRun) {
  qvtest::TempDir dir;
  const std::filesystem::path temp = dir.path() / "temp";
  std::filesystem::create_directory(temp);
  // The children's temporary folder, where edit's private area is.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"TMP", temp.wstring().c_str()));
  ASSERT_TRUE(::SetEnvironmentVariableW(L"TEMP", temp.wstring().c_str()));
  const std::filesystem::path area = temp / "quorvane-controlfile";
  const std::string folder = dir.path().string();
  std::ofstream(dir.path() / "QuorvaneControlFile_In.txt", std::ios::binary)
      << qvtest::kSamplePlain;
  qvtest::ProcessOptions inFolder;
  inFolder.folder = folder;
  ASSERT_EQ(RunProcess({kTool, "encrypt"}, inFolder).exitStatus, 0);

  const std::string helper = std::filesystem::absolute(kHelper).string();
  const std::string ready = dir.file("editor-ready");
  ASSERT_TRUE(::SetEnvironmentVariableA("VISUAL", (helper + " editor " + ready).c_str()));
  const HANDLE edit = Start("\"" + std::filesystem::absolute(kTool).string() + "\" edit", folder);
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

  ASSERT_TRUE(::SetEnvironmentVariableA("VISUAL", (helper + " unchanged").c_str()));
  const auto next = RunProcess({kTool, "edit"}, inFolder);
  EXPECT_EQ(next.exitStatus, 0) << next.err;
  EXPECT_EQ(Names(area), std::vector<std::string>{}) << "plain text left behind";
  ::SetEnvironmentVariableA("VISUAL", nullptr);
  RecordProperty("plain_text_left_until_next_run", leftUntilNextRun ? 1 : 0);
}

}  // namespace
