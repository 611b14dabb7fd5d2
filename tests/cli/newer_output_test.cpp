// A stale input never replaces a newer output: encrypt after an edit, a rekey or a pull of
// the encrypted file, and decrypt --output onto a plain copy changed since, are refused with
// nothing written, and the two commands the message names do what they say. Run end to end
// through /bin/sh with the real tools: the editor of edit, git for a pull.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "build_path.h"
#include "run_process.h"
#include "sample_control_file.h"
#include "temp_dir.h"

// Where the build put what this test runs and reads.
const std::string kCliPath = qvtest::BuildPath(QV_CLI_PATH);

namespace {

using qvtest::ReadBytes;

// One way to make the output newer than the input with other text, and the command that
// must refuse to write over it.
struct NewerCase {
  const char* name;
  std::string arrange;  // shell steps in the working copy "work" (the tool is on the PATH)
  std::string command;  // the command that must be refused
  std::string kept;     // what the kept output says that the input does not
};

class NewerOutputTest : public testing::TestWithParam<NewerCase> {
 protected:
  // Runs `script` with sh in the test's folder, the tool on the PATH.
  qvtest::ProcessResult Shell(const std::string& script) {
    const std::string tools = std::filesystem::path(kCliPath).parent_path().string();
    qvtest::ProcessOptions options;
    options.folder = dir_.path().string();
    return qvtest::RunProcess(
        {"/bin/sh", "-c",
         "set -e; PATH='" + tools + "':$PATH; export GIT_CONFIG_NOSYSTEM=1 HOME='" +
             dir_.path().string() + "'; " + script},
        options);
  }

  // Every file of the working copy with its bytes, git's own files aside.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.file("work"))) {
      if (entry.is_regular_file())
        files[entry.path().filename().string()] = ReadBytes(entry.path().string());
    }
    return files;
  }

  qvtest::TempDir dir_;
};

// The sample's plain file and its encryption in "work", the plain file a minute older.
const std::string kStart =
    "mkdir work && cd work && printf '%s' \"$SAMPLE\" > QuorvaneControlFile_In.txt && "
    "quorvane-controlfile encrypt && touch -d '1 minute ago' QuorvaneControlFile_In.txt; ";

// A repository "origin" whose commit holds the sample's encrypted file, cloned as "work" with
// a plain working copy (a minute old); a colleague's clone "other" commits `change`, and
// "work" pulls it.
std::string AfterPull(const std::string& change) {
  return "git init -q origin && cd origin && git config user.name A && "
         "git config user.email a@example.org && printf '%s' \"$SAMPLE\" > plain.txt && "
         "quorvane-controlfile encrypt plain.txt && rm plain.txt && git add . && "
         "git commit -qm start && cd .. && git clone -q origin work && git clone -q origin other "
         "&& cd work && quorvane-controlfile decrypt -o QuorvaneControlFile_In.txt && "
         "touch -d '1 minute ago' QuorvaneControlFile_In.txt && cd ../other && "
         "git config user.name B && git config user.email b@example.org && " +
         change +
         " && git commit -qam change && cd ../work && git pull -q --no-rebase ../other HEAD; ";
}

const std::string kEdit =
    "VISUAL= EDITOR='sed -i s/Pier-North/Pier-South/' quorvane-controlfile edit";

TEST_P(NewerOutputTest, IsKeptAndTheNamedCommandsBringEitherSideUpToDate) {
  const auto& c = GetParam();
  const std::string sample = "SAMPLE='" + qvtest::kSamplePlain + "'; export SAMPLE; ";
  const auto arranged = Shell(sample + c.arrange);
  ASSERT_EQ(arranged.exitStatus, 0) << arranged.err;
  const auto before = Files();

  const auto refused = Shell("cd work && " + c.command);
  EXPECT_EQ(refused.exitStatus, 1) << refused.err;
  EXPECT_EQ(Files(), before) << "nothing may be written";
  // Three lines: what was kept, then the command that keeps the change, then the one that
  // undoes it; each command starts the line's text after its colon.
  std::vector<std::string> commands;
  std::istringstream lines(refused.err);
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(": quorvane-controlfile ");
    if (at != std::string::npos) commands.push_back(line.substr(at + 2));
  }
  ASSERT_EQ(commands.size(), 2u) << refused.err;
  EXPECT_NE(refused.err.find("newer than"), std::string::npos) << refused.err;
  EXPECT_NE(commands[1].find("--force"), std::string::npos) << commands[1];

  // The first brings the older side up to date: the change is kept, and the refused command
  // then goes through without changing a byte.
  const auto keep = Shell("cd work && " + commands[0] + " && " + c.command);
  EXPECT_EQ(keep.exitStatus, 0) << keep.err;
  const auto plain = Shell("cd work && quorvane-controlfile decrypt -o - QuorvaneControlFile.txt");
  EXPECT_NE(plain.out.find(c.kept), std::string::npos) << plain.out;
  EXPECT_NE(ReadBytes(dir_.file("work/QuorvaneControlFile_In.txt")).find(c.kept),
            std::string::npos);
}

TEST_P(NewerOutputTest, ForceWritesTheOlderSideOverIt) {
  const auto& c = GetParam();
  const std::string sample = "SAMPLE='" + qvtest::kSamplePlain + "'; export SAMPLE; ";
  ASSERT_EQ(Shell(sample + c.arrange).exitStatus, 0);
  const auto forced = Shell("cd work && " + c.command + " --force");
  EXPECT_EQ(forced.exitStatus, 0) << forced.err;
  // Both sides now say what the side that was older said.
  const auto plain = Shell("cd work && quorvane-controlfile decrypt -o - QuorvaneControlFile.txt");
  EXPECT_EQ(plain.out.find(c.kept), std::string::npos) << plain.out;
  EXPECT_EQ(ReadBytes(dir_.file("work/QuorvaneControlFile_In.txt")).find(c.kept),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Sides, NewerOutputTest,
    testing::Values(
        NewerCase{"EncryptAfterEdit", kStart + kEdit, "quorvane-controlfile encrypt", "Pier-South"},
        NewerCase{"EncryptAfterRekey",
                  kStart + "quorvane-controlfile rekey --comment '// Harbour-3, rev. 2'",
                  "quorvane-controlfile encrypt", "rev. 2"},
        NewerCase{"EncryptAfterPull", AfterPull(kEdit), "quorvane-controlfile encrypt",
                  "Pier-South"},
        NewerCase{"DecryptOverAPlainCopyChangedAfterEdit",
                  kStart + kEdit +
                      " && quorvane-controlfile decrypt -o QuorvaneControlFile_In.txt && "
                      "touch -d '2 minutes ago' QuorvaneControlFile.txt && "
                      "sed -i s/Crane-Control/Crane-Main/ QuorvaneControlFile_In.txt",
                  "quorvane-controlfile decrypt -o QuorvaneControlFile_In.txt", "Crane-Main"},
        NewerCase{"DecryptOverAPlainCopyChangedAfterPull",
                  AfterPull(kEdit) +
                      "touch -d '2 minutes ago' QuorvaneControlFile.txt && "
                      "sed -i s/Crane-Control/Crane-Main/ QuorvaneControlFile_In.txt",
                  "quorvane-controlfile decrypt -o QuorvaneControlFile_In.txt", "Crane-Main"}),
    [](const auto& info) { return info.param.name; });

// What the guard lets through: an output that says what the input says, an output older than
// its input, the fixed QuorvaneControlFile_Out.txt, and input from a stream.
TEST_F(NewerOutputTest, LetsThroughWhatUndoesNothing) {
  const std::string sample = "SAMPLE='" + qvtest::kSamplePlain + "'; export SAMPLE; ";
  ASSERT_EQ(Shell(sample + kStart).exitStatus, 0);
  for (const std::string command :
       {// newer, but the same text in other bytes: LF line ends, entries in another order
        "quorvane-controlfile decrypt -o - | tr -d '\\r' > QuorvaneControlFile_In.txt && "
        "touch -d '2 minutes ago' QuorvaneControlFile_In.txt && quorvane-controlfile encrypt",
        // older than its input
        "touch -d '3 minutes ago' QuorvaneControlFile.txt && quorvane-controlfile encrypt",
        // the decrypt's own output, newer and other
        "echo other > QuorvaneControlFile_Out.txt && quorvane-controlfile decrypt",
        // a stream in: no time to compare
        "echo '// other' > QuorvaneControlFile.txt && "
        "quorvane-controlfile encrypt -i - < QuorvaneControlFile_In.txt"}) {
    const auto result = Shell("cd work && " + command);
    EXPECT_EQ(result.exitStatus, 0) << command << "\n" << result.err;
  }
}

// An output newer than its input that does not read as a control file at all (a merge left
// conflict markers in it) is kept too: it is nobody's to throw away unasked.
TEST_F(NewerOutputTest, KeepsANewerOutputThatIsNoControlFile) {
  const std::string sample = "SAMPLE='" + qvtest::kSamplePlain + "'; export SAMPLE; ";
  ASSERT_EQ(Shell(sample + kStart).exitStatus, 0);
  const auto result = Shell(
      "cd work && printf '<<<<<<< HEAD\\n' >> QuorvaneControlFile.txt && "
      "quorvane-controlfile encrypt");
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_NE(ReadBytes(dir_.file("work/QuorvaneControlFile.txt")).find("<<<<<<<"),
            std::string::npos);
}

}  // namespace
