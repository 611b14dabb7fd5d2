// quorvane-controlfile ended from outside in the middle of a large write: by a signal, by
// kill -9, by a file-size limit, by a memory limit with standard error closed. Whatever
// ends it, the output is the previous one or the complete new one, and no temporary file
// stays in the folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "build_path.h"
#include "process_posix.h"
#include "run_process.h"
#include "temp_dir.h"

// Where the build put what this test runs and reads.
const std::string kTestBinaryDir = qvtest::BuildPath(QV_TEST_BINARY_DIR);

namespace {

namespace fs = std::filesystem;
using qvtest::ReadBytes;
using qvtest::WriteBytes;

const std::string kTool = qvtest::BuildPath(QV_CLI_PATH);
const std::string kPrevious = "previous output\r\n";

// Tens of megabytes of control file, so that a run takes long enough to be caught in it.
std::string LargePlainFile() {
  std::string text = "// Station Harbour-3, operator J. Lindqvist\r\n";
  for (int i = 0; i < 400000; ++i) {
    const auto n = std::to_string(i);
    text += "NetworkEntry " + n + " 10.1." + n + " 5020 Crane-" + n + "\r\n";
    if (i % 4 == 0) text += "Comment for entry " + n + "\r\n";
  }
  return text;
}

// True when this folder's file system has unnamed temporary files (O_TMPFILE).
bool HasUnnamedFiles(const std::string& folder) {
#ifdef O_TMPFILE
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
#else
  (void)folder;
  return false;
#endif
}

// The inputs and each operation's complete output. They take seconds to make (minutes
// under the sanitizers), so they are made once for every test process of this build, in
// the test's build folder, and made again when the tool changes. A lock keeps two test
// processes from making them at once.
class Inputs {
 public:
  Inputs() : folder_(std::string(kTestBinaryDir) + "/run_endings_inputs") {
    fs::create_directories(folder_);
    const int lock = ::open((folder_ + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock inputs");
    const auto made = File("made-by");
    const auto tool = std::to_string(fs::last_write_time(kTool).time_since_epoch().count());
    if (!fs::exists(made) || ReadBytes(made) != tool) {
      WriteBytes(File("QuorvaneControlFile_In.txt"), LargePlainFile());
      qvtest::ProcessOptions inFolder;
      inFolder.folder = folder_;
      for (const char* operation : {"encrypt", "decrypt"}) {
        const auto result = qvtest::RunProcess({kTool, operation}, inFolder);
        if (result.exitStatus != 0) throw std::runtime_error(result.err);
      }
      WriteBytes(made, tool);
    }
    ::close(lock);
  }
  // A copy of the input in `folder`: a run takes its input for exclusive use, and test
  // processes run side by side.
  std::string Input(bool decrypt, const qvtest::TempDir& folder) const {
    const char* name = decrypt ? "QuorvaneControlFile.txt" : "QuorvaneControlFile_In.txt";
    const auto copy = folder.file(name);
    fs::copy_file(File(name), copy, fs::copy_options::overwrite_existing);
    return copy;
  }
  std::string Output(bool decrypt) const {
    return ReadBytes(File(decrypt ? "QuorvaneControlFile_Out.txt" : "QuorvaneControlFile.txt"));
  }

 private:
  std::string File(const char* name) const { return folder_ + "/" + name; }

  std::string folder_;
};

// Made once: the inputs take seconds to write.
const Inputs& SharedInputs() {
  static const Inputs inputs;
  return inputs;
}

struct Ending {
  const char* name;
  int signal;  // sent once the temporary file exists; 0 for a file-size limit
};

class RunEndingTest : public testing::TestWithParam<std::tuple<bool, Ending>> {
 protected:
  std::vector<std::string> Command(bool decrypt) const {
    return {kTool,      decrypt ? "decrypt" : "encrypt",
            "--input",  inputs_->Input(decrypt, inputDir_),
            "--output", output_};
  }

  // The run left the previous output or the whole new one, and nothing beside it.
  void ExpectOldOrNewAndNothingElse(bool decrypt) {
    const auto now = ReadBytes(output_);
    EXPECT_TRUE(now == kPrevious || now == inputs_->Output(decrypt))
        << "the output is damaged: " << now.size() << " bytes";
    EXPECT_EQ(dir_.listing(), "out.txt ") << "a temporary file was left behind";
  }

  const Inputs* inputs_ = &SharedInputs();
  qvtest::TempDir inputDir_;  // apart from the output's folder, whose files are watched
  qvtest::TempDir dir_;
  std::string output_ = dir_.file("out.txt");
};

TEST_P(RunEndingTest, LeavesTheOldOrTheNewOutputAndNoTemporaryFile) {
  const auto& [decrypt, ending] = GetParam();
  WriteBytes(output_, kPrevious);

  if (ending.signal == 0) {
    qvtest::ProcessOptions options;
    options.fileSizeLimit = 1 << 20;
    options.fileSizeSignalDefault = true;
    const auto result = qvtest::RunProcess(Command(decrypt), options);
    EXPECT_EQ(result.exitStatus, 1) << "SIGXFSZ ended the run";
    EXPECT_NE(result.err.find("File too large"), std::string::npos) << result.err;
    EXPECT_EQ(ReadBytes(output_), kPrevious);
    ExpectOldOrNewAndNothingElse(decrypt);
    return;
  }

  const pid_t pid = qvtest::StartProcess(Command(decrypt));
  // Signal only once the new text is on its way: the run holds a file in the folder other
  // than the output it locks (its temporary file, named or not).
  bool ended = false;
  while (!qvtest::HoldsFileIn(pid, dir_.path().string(), output_)) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (ended) {
    ADD_FAILURE() << "the run ended before it made its temporary file";
    return;
  }
  ASSERT_EQ(::kill(pid, ending.signal), 0);
  const auto end = qvtest::WaitForEnd(pid);
  if (end.signal != 0) {
    EXPECT_EQ(end.signal, ending.signal) << "ends with the signal's status";
  }

  if (ending.signal == SIGKILL && !HasUnnamedFiles(dir_.path().string())) {
    // Named temporary files here: kill -9 can leave one, and the next run removes it.
    EXPECT_EQ(qvtest::RunProcess(Command(decrypt)).exitStatus, 0);
  }
  ExpectOldOrNewAndNothingElse(decrypt);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, RunEndingTest,
    testing::Combine(testing::Bool(),
                     testing::Values(Ending{"Interrupt", SIGINT}, Ending{"Terminate", SIGTERM},
                                     Ending{"HangUp", SIGHUP}, Ending{"Quit", SIGQUIT},
                                     Ending{"Kill", SIGKILL}, Ending{"FileSizeLimit", 0})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) ? "Decrypt" : "Encrypt") +
             std::get<1>(info.param).name;
    });

// An error message must never land in a file: with standard error closed, the output file
// could otherwise take its number. A memory limit makes the run fail after it opened its
// output: a decrypt holds the whole encrypted file (its size and the process's own few MB
// fit under the limit) and then needs half as much again for the block, which does not.
TEST(ClosedStandardError, FailedRunLeavesThePreviousOutputByteForByte) {
  const Inputs& inputs = SharedInputs();
  qvtest::TempDir inputDir;
  qvtest::TempDir dir;
  const auto output = dir.file("out.txt");
  const std::string previous = "// Station key line\r\nprevious output\r\n";
  WriteBytes(output, previous);
  const auto input = inputs.Input(true, inputDir);
  qvtest::ProcessOptions options;
  options.closeError = true;
  options.memoryLimit = static_cast<long long>(fs::file_size(input)) + (16ll << 20);
  const auto result =
      qvtest::RunProcess({kTool, "decrypt", "--input", input, "--output", output}, options);
  EXPECT_NE(result.exitStatus, 0) << "the memory limit was meant to make the run fail";
  EXPECT_EQ(ReadBytes(output), previous);
  EXPECT_EQ(dir.listing(), "out.txt ");
}

}  // namespace
