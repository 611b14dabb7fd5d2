// Which side of a plain/encrypted pair holds a change, decided one way for encrypt, decrypt
// --output, status and the pre-commit hook: the table of cases (plain changed, encrypted
// changed by edit, rekey or a pull, both, neither, no record), each run end to end through
// /bin/sh with the real tools (the editor of edit, git for a pull and for the hook). A
// refused command writes nothing; the allowed one brings the other side up to date, and
// status and the hook say what encrypt and decrypt do.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "build_path.h"
#include "run_process.h"
#include "sample_control_file.h"
#include "temp_dir.h"

// Where the build put what this test runs and reads.
const std::string kCliPath = qvtest::BuildPath(QV_CLI_PATH);
const std::string kPreCommit = qvtest::BuildPath(QV_PRE_COMMIT);

namespace {

using qvtest::ReadBytes;

class PairTest : public testing::Test {
 protected:
  // Runs `script` with sh in the test's folder, the tool on the PATH, a state folder of the
  // test's own.
  qvtest::ProcessResult Shell(const std::string& script) {
    const std::string tools = std::filesystem::path(kCliPath).parent_path().string();
    qvtest::ProcessOptions options;
    options.folder = dir_.path().string();
    return qvtest::RunProcess(
        {"/bin/sh", "-c",
         "set -e; PATH='" + tools + "':$PATH; export GIT_CONFIG_NOSYSTEM=1 HOME='" +
             dir_.path().string() + "' XDG_STATE_HOME='" + dir_.file("state") + "' SAMPLE='" +
             qvtest::kSamplePlain + "'; " + script},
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
std::string AfterPull(const std::string& change, const std::string& before = "true") {
  return "git init -q origin && cd origin && git config user.name A && "
         "git config user.email a@example.org && printf '%s' \"$SAMPLE\" > plain.txt && "
         "quorvane-controlfile encrypt plain.txt && rm plain.txt && git add . && "
         "git commit -qm start && cd .. && git clone -q origin work && git clone -q origin other "
         "&& cd work && quorvane-controlfile decrypt -o QuorvaneControlFile_In.txt && "
         "touch -d '1 minute ago' QuorvaneControlFile_In.txt && " +
         before +
         " && cd ../other && git config user.name B && "
         "git config user.email b@example.org && " +
         change +
         " && git commit -qam change && cd ../work && git pull -q --no-rebase ../other HEAD; ";
}

const std::string kEdit =
    "VISUAL= EDITOR='sed -i s/Pier-North/Pier-South/' quorvane-controlfile edit";
const std::string kEditPlain = "sed -i s/Crane-Control/Crane-Main/ QuorvaneControlFile_In.txt";

// One state of the pair, and what each command must do with it.
struct PairCase {
  const char* name;
  std::string arrange;  // shell steps; they end in "work"
  const char* state;    // status's "state"
  bool certain;         // status's "certain"
  const char* encrypt;  // error.status of encrypt, or "" when it writes
  const char* decrypt;  // error.status of decrypt --output the plain copy, or ""
  std::string kept;     // a line both sides say once the allowed command ran
};

class PairStateTest : public PairTest, public testing::WithParamInterface<PairCase> {};

const std::string kEncrypt = "quorvane-controlfile --json encrypt";
const std::string kDecrypt = "quorvane-controlfile --json decrypt -o QuorvaneControlFile_In.txt";

TEST_P(PairStateTest, EveryCommandDecidesAsStatusSays) {
  const auto& c = GetParam();
  const auto arranged = Shell(c.arrange);
  ASSERT_EQ(arranged.exitStatus, 0) << arranged.err;
  const bool same = std::string(c.state) == "same";

  // status, and the hook on the same files staged.
  const auto status = Shell("cd work && quorvane-controlfile status --json");
  EXPECT_EQ(status.exitStatus, same ? 0 : 1) << status.out << status.err;
  EXPECT_NE(status.out.find("\"state\":\"" + std::string(c.state) + "\""), std::string::npos)
      << status.out;
  EXPECT_NE(status.out.find(c.certain ? "\"certain\":true" : "\"certain\":false"),
            std::string::npos)
      << status.out;
  const auto hook = Shell(
      "cd work && { [ -d .git ] || git init -q; } && git add QuorvaneControlFile.txt && sh '" +
      kPreCommit + "'");
  EXPECT_EQ(hook.exitStatus, same ? 0 : 1) << hook.err;
  if (!same) {
    // The command the hook gives is the first that status gives.
    const auto start = status.out.find("\"commands\":[\"") + 13;
    const std::string first = status.out.substr(start, status.out.find("\"", start) - start);
    EXPECT_NE(hook.err.find("pre-commit:   " + first), std::string::npos) << first << "\nin:\n"
                                                                          << hook.err;
  }

  // The refused commands first, each writing nothing; then the allowed one.
  std::vector<std::pair<std::string, std::string>> commands = {{kEncrypt, c.encrypt},
                                                               {kDecrypt, c.decrypt}};
  std::stable_partition(commands.begin(), commands.end(),
                        [](const auto& command) { return !command.second.empty(); });
  for (const auto& [command, refusal] : commands) {
    const auto before = Files();
    const auto run = Shell("cd work && " + command);
    if (!refusal.empty()) {
      EXPECT_EQ(run.exitStatus, 1) << command << "\n" << run.err;
      EXPECT_NE(run.out.find("\"status\":\"" + refusal + "\""), std::string::npos)
          << command << "\n"
          << run.out;
      EXPECT_EQ(Files(), before) << command << ": nothing may be written";
    } else {
      EXPECT_EQ(run.exitStatus, 0) << command << "\n" << run.err;
      const auto after = Shell("cd work && quorvane-controlfile status");
      EXPECT_EQ(after.exitStatus, 0) << command << "\n" << after.out;
      const auto plain =
          Shell("cd work && quorvane-controlfile decrypt -o - QuorvaneControlFile.txt");
      EXPECT_NE(plain.out.find(c.kept), std::string::npos) << command << "\n" << plain.out;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PairStateTest,
    testing::Values(
        PairCase{"Neither", kStart, "same", true, "", "", "Pier-North"},
        // The same text in other bytes: LF line ends, entries in another order.
        PairCase{
            "NeitherInOtherBytes",
            kStart + "quorvane-controlfile decrypt -o - | tr -d '\\r' > QuorvaneControlFile_In.txt",
            "same", true, "", "", "Pier-North"},
        PairCase{"PlainChanged", kStart + kEditPlain, "plain_changed", true, "", "output_newer",
                 "Crane-Main"},
        // A plain change that is older by the clock than the encrypted file is still one.
        PairCase{"PlainChangedAndOlder",
                 kStart + kEditPlain + " && touch -d '2 minutes ago' QuorvaneControlFile_In.txt",
                 "plain_changed", true, "", "output_newer", "Crane-Main"},
        PairCase{"EncryptedChangedByEdit", kStart + kEdit, "encrypted_changed", true,
                 "output_newer", "", "Pier-South"},
        PairCase{"EncryptedChangedByRekey",
                 kStart + "quorvane-controlfile rekey --comment '// Harbour-3, rev. 2'",
                 "encrypted_changed", true, "output_newer", "", "rev. 2"},
        PairCase{"EncryptedChangedByPull", AfterPull(kEdit), "encrypted_changed", true,
                 "output_newer", "", "Pier-South"},
        // A checkout leaves the pulled file newer; an edit of the plain copy made before the
        // pull is older by the clock, and still a change of its own.
        PairCase{"BothChangedByPull", AfterPull(kEdit, kEditPlain), "both_changed", true,
                 "both_changed", "both_changed", ""},
        PairCase{"BothChanged", kStart + kEdit + " && " + kEditPlain, "both_changed", true,
                 "both_changed", "both_changed", ""},
        // No record (another machine's checkout, a copy by hand): the file written later.
        // Equal times tell nothing: status says so, and a write goes on as it always did.
        PairCase{"NoRecordPlainNewer", kStart + "rm -r ../state && " + kEditPlain, "plain_changed",
                 false, "", "output_newer", "Crane-Main"},
        PairCase{"NoRecordEncryptedNewer", kStart + kEdit + " && rm -r ../state",
                 "encrypted_changed", false, "output_newer", "", "Pier-South"},
        PairCase{"NoRecordSameTimes",
                 kStart + kEditPlain +
                     " && rm -r ../state && touch -r QuorvaneControlFile.txt "
                     "QuorvaneControlFile_In.txt",
                 "both_changed", false, "", "", "Crane-Main"}),
    [](const auto& info) { return info.param.name; });

// Where both changed, the message names the two ways out; each keeps one side whole and
// drops the other's change, so neither is run for the operator.
TEST_F(PairTest, BothChangedNamesTheTwoWaysOut) {
  ASSERT_EQ(Shell(kStart + kEdit + " && " + kEditPlain).exitStatus, 0);
  for (const std::string command : {"quorvane-controlfile encrypt",
                                    "quorvane-controlfile decrypt -o QuorvaneControlFile_In.txt"}) {
    const auto refused = Shell("cd work && " + command);
    EXPECT_EQ(refused.exitStatus, 1);
    std::vector<std::string> ways;
    std::istringstream lines(refused.err);
    for (std::string line; std::getline(lines, line);) {
      const auto at = line.find(": quorvane-controlfile ");
      if (at != std::string::npos) ways.push_back(line.substr(at + 2));
    }
    ASSERT_EQ(ways.size(), 3u) << refused.err;
    EXPECT_EQ(ways[0].find("--force"), std::string::npos) << ways[0];
    EXPECT_NE(ways[1].find("encrypt --force"), std::string::npos) << ways[1];
    EXPECT_NE(ways[2].find("decrypt --force"), std::string::npos) << ways[2];
    // The first only shows the encrypted side's text; each other keeps its side whole.
    const auto shown = Shell("cd work && " + ways[0]);
    EXPECT_NE(shown.out.find("Pier-South"), std::string::npos) << shown.out;
  }
  const auto plainWins = Shell(
      "cd work && cp QuorvaneControlFile_In.txt keep.txt && "
      "quorvane-controlfile encrypt --force && "
      "quorvane-controlfile decrypt -o -");
  EXPECT_EQ(plainWins.exitStatus, 0) << plainWins.err;
  EXPECT_NE(plainWins.out.find("Crane-Main"), std::string::npos);
  EXPECT_EQ(plainWins.out.find("Pier-South"), std::string::npos);
}

// A writer that waits for the file decides once it holds it: encrypt --wait started while an
// edit session holds a hard-linked control file (rewritten in place), with the plain copy the
// newer one, waits, and once the edit is saved it finds the encrypted file changed and keeps
// it.
TEST_F(PairTest, AWaitingWriterDecidesOnceItHoldsTheFile) {
  ASSERT_EQ(Shell(kStart + "touch -d '2 minutes ago' QuorvaneControlFile.txt && "
                           "ln QuorvaneControlFile.txt ../linked.txt")
                .exitStatus,
            0);
  const auto raced = Shell(
      "cd work; VISUAL= EDITOR='sh -c \"sleep 1; sed -i s/Pier-North/Pier-South/ \\\"\\$1\\\"\" "
      "editor' quorvane-controlfile edit & sleep 0.3; "
      "status=0; quorvane-controlfile --json encrypt --wait 30 || status=$?; wait; exit $status");
  EXPECT_EQ(raced.exitStatus, 1) << raced.err;
  EXPECT_NE(raced.out.find("\"status\":\"output_newer\""), std::string::npos) << raced.out;
  const auto plain = Shell("cd work && quorvane-controlfile decrypt -o - ../linked.txt");
  EXPECT_NE(plain.out.find("Pier-South"), std::string::npos) << plain.out;
}

// status with one side missing: without a plain copy there is nothing to bring up to date;
// a plain copy alone has all the text, and the command status names makes the encrypted file.
TEST_F(PairTest, StatusWithOneSideMissing) {
  ASSERT_EQ(Shell(kStart + "mv QuorvaneControlFile_In.txt ../plain.txt").exitStatus, 0);
  const auto alone = Shell("cd work && quorvane-controlfile status --json");
  EXPECT_EQ(alone.exitStatus, 0) << alone.err;
  EXPECT_NE(alone.out.find("\"state\":\"no_plain_copy\",\"commands\":[]"), std::string::npos)
      << alone.out;

  const auto plainOnly = Shell(
      "cd work && mv ../plain.txt QuorvaneControlFile_In.txt && rm QuorvaneControlFile.txt && "
      "quorvane-controlfile status --json");
  EXPECT_EQ(plainOnly.exitStatus, 1);
  EXPECT_NE(plainOnly.out.find("\"state\":\"no_encrypted_file\""), std::string::npos)
      << plainOnly.out;
  const auto start = plainOnly.out.find("\"commands\":[\"") + 13;
  const std::string first = plainOnly.out.substr(start, plainOnly.out.find('"', start) - start);
  EXPECT_EQ(first.rfind("quorvane-controlfile encrypt ", 0), 0u) << first;
  const auto followed = Shell("cd work && " + first + " && quorvane-controlfile status");
  EXPECT_EQ(followed.exitStatus, 0) << followed.out << followed.err;
}

// What the guard lets through: the fixed QuorvaneControlFile_Out.txt, input from a stream,
// and --force.
TEST_F(PairTest, LetsThroughWhatUndoesNothingOrIsForced) {
  ASSERT_EQ(Shell(kStart + kEdit).exitStatus, 0);
  for (const std::string command :
       {// the decrypt's own output, newer and other
        "echo other > QuorvaneControlFile_Out.txt && quorvane-controlfile decrypt",
        // a stream in: no side of a pair
        "quorvane-controlfile encrypt -i - -o copy.txt < QuorvaneControlFile_In.txt && "
        "echo '// other' > copy.txt && quorvane-controlfile encrypt -i - -o copy.txt "
        "< QuorvaneControlFile_In.txt",
        // told to
        "quorvane-controlfile encrypt --force"}) {
    const auto result = Shell("cd work && " + command);
    EXPECT_EQ(result.exitStatus, 0) << command << "\n" << result.err;
  }
  const auto plain = Shell("cd work && quorvane-controlfile decrypt -o -");
  EXPECT_EQ(plain.out.find("Pier-South"), std::string::npos) << "--force replaced the edit";
}

// An output that does not read as a control file at all (a merge left conflict markers in
// it) is kept too: it is nobody's to throw away unasked.
TEST_F(PairTest, KeepsAnOutputThatIsNoControlFile) {
  ASSERT_EQ(Shell(kStart).exitStatus, 0);
  const auto result = Shell(
      "cd work && printf '<<<<<<< HEAD\\n' >> QuorvaneControlFile.txt && "
      "quorvane-controlfile encrypt");
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_NE(ReadBytes(dir_.file("work/QuorvaneControlFile.txt")).find("<<<<<<<"),
            std::string::npos);
}

}  // namespace
