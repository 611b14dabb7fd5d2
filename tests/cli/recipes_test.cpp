// The recipes of docs/recipes.md, taken from that file and run as written with the real
// tools: the ignore list, the git diff driver, the pre-commit hook, the CI step, and the
// Ansible tasks through ansible-playbook.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "build_path.h"
#include "in_process.h"
#include "playbook.h"
#include "run_process.h"

// Where the build put what this test runs and reads.
const std::string kRecipes = qvtest::BuildPath(QV_RECIPES);
const std::string kPreCommit = qvtest::BuildPath(QV_PRE_COMMIT);

namespace {

using qvtest::ReadBytes;
using qvtest::WriteBytes;

// The code block that follows the marker "<!-- recipe: name -->" in docs/recipes.md.
std::string Recipe(const std::string& name) {
  const std::string doc = ReadBytes(kRecipes);
  const auto marker = doc.find("<!-- recipe: " + name + " -->");
  if (marker == std::string::npos) return {};
  const auto start = doc.find('\n', doc.find("```", marker)) + 1;
  return doc.substr(start, doc.find("```", start) - start);
}

// `text` with every `from` replaced by `to`.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string WithEntry(const std::string& name) {
  return Replace(qvtest::kSamplePlain, "Pier-North", name);
}

class RecipeTest : public qvtest::InProcessTest {
 protected:
  // Runs `script` with sh in the test's folder, the tool on the PATH.
  qvtest::ProcessResult Shell(const std::string& script, const std::string& input = {}) {
    const std::string tools = std::filesystem::path(kCliPath).parent_path().string();
    qvtest::ProcessOptions options;
    options.folder = dir_.path().string();
    options.input = input;
    return qvtest::RunProcess({"/bin/sh", "-c",
                               "PATH='" + tools + "':$PATH; export GIT_CONFIG_NOSYSTEM=1 HOME='" +
                                   dir_.path().string() + "'; " + script},
                              options);
  }

  // A repository with the ignore list, the sample's encrypted file committed and its plain
  // working copy beside it.
  void InitRepository() {
    const auto init = Shell(
        "git init -q && git config user.name Operator && "
        "git config user.email operator@example.org");
    ASSERT_EQ(init.exitStatus, 0) << "git (Debian package git) is needed: " << init.err;
    WriteBytes(Path(".gitignore"), Recipe("gitignore"));
    EncryptSample();
  }

  // The decrypted text of the encrypted file in the last commit.
  std::string Committed() {
    return Shell(
               "git show HEAD:QuorvaneControlFile.txt | quorvane-controlfile decrypt --input - "
               "--output -")
        .out;
  }
};

TEST_F(RecipeTest, IgnoreListKeepsThePlainFilesOutOfTheCommit) {
  InitRepository();
  ASSERT_EQ(Run({"decrypt", "--dir", dir_.path().string()}).status, 0);
  const auto commit = Shell("git add . && git commit -qm first && git ls-files");
  EXPECT_EQ(commit.exitStatus, 0) << commit.err;
  EXPECT_EQ(commit.out, ".gitignore\nQuorvaneControlFile.txt\n");
}

TEST_F(RecipeTest, DiffDriverShowsTheChangedEntries) {
  InitRepository();
  WriteBytes(Path(".gitattributes"), Recipe("gitattributes"));
  ASSERT_EQ(Shell(Recipe("diff-driver")).exitStatus, 0);
  ASSERT_EQ(Shell("git add . && git commit -qm first").exitStatus, 0);
  EncryptSample(WithEntry("Pier-South"));

  const auto diff = Shell("git diff QuorvaneControlFile.txt");
  EXPECT_EQ(diff.exitStatus, 0) << diff.err;
  EXPECT_NE(diff.out.find("\n-NetworkEntry 1 192.168.10.21 5020 Pier-North"), std::string::npos)
      << diff.out;
  EXPECT_NE(diff.out.find("\n+NetworkEntry 1 192.168.10.21 5020 Pier-South"), std::string::npos)
      << diff.out;
}

// What an operator does after the first commit, and what the hook must say about it.
struct HookCase {
  const char* name;
  std::string script;             // run in the repository, then `git commit`
  bool refused;                   // the hook refuses the commit
  std::vector<std::string> says;  // lines or parts of lines of its message
  std::string committed;          // an entry the commit holds at the end
  bool followAdvice;              // run the hook's last line and commit again
};

class PreCommitHookTest : public RecipeTest, public testing::WithParamInterface<HookCase> {};

const char kEdit[] =
    "VISUAL='sed -i s/Pier-North/Pier-South/' quorvane-controlfile edit && "
    "git add QuorvaneControlFile.txt";
const char kEditPlain[] =
    "sed -i s/Pier-North/Pier-South/ QuorvaneControlFile_In.txt && echo note > notes.txt && "
    "git add notes.txt";
const std::string kNorth = "NetworkEntry 1 192.168.10.21 5020 Pier-North";
const std::string kSouth = "NetworkEntry 1 192.168.10.21 5020 Pier-South";

TEST_P(PreCommitHookTest, ChecksWhatIsStagedAndNeverLosesTheNewerSide) {
  const auto& c = GetParam();
  InitRepository();
  // The recipe's source, the packaged hook, is the one in the source tree.
  const std::string install = Replace(
      Recipe("pre-commit"), "/usr/share/doc/quorvane-controlfile/examples/pre-commit", kPreCommit);
  ASSERT_EQ(Shell(install).exitStatus, 0) << install;
  const auto first = Shell("git add . && git commit -qm first");
  ASSERT_EQ(first.exitStatus, 0) << first.err;

  ASSERT_EQ(Shell(c.script).exitStatus, 0) << c.script;
  auto commit = Shell("git commit -qm second");
  EXPECT_EQ(commit.exitStatus != 0, c.refused) << commit.err;
  for (const auto& part : c.says) {
    EXPECT_NE(commit.err.find(part), std::string::npos) << part << "\nin:\n" << commit.err;
  }
  if (c.followAdvice) {
    const auto last = commit.err.rfind("pre-commit:   ");
    ASSERT_NE(last, std::string::npos) << commit.err;
    const std::string advice =
        commit.err.substr(last + 14, commit.err.find('\n', last) - last - 14);
    const auto followed = Shell(advice);
    ASSERT_EQ(followed.exitStatus, 0) << advice << followed.err;
    commit = Shell("git commit -qm second");
    EXPECT_EQ(commit.exitStatus, 0) << commit.err;
    if (std::filesystem::exists(Plain())) {
      EXPECT_NE(ReadBytes(Plain()).find(c.committed), std::string::npos) << "plain copy";
    }
  }
  EXPECT_NE(Committed().find(c.committed + "\r\n"), std::string::npos) << Committed();
}

INSTANTIATE_TEST_SUITE_P(
    Workflows, PreCommitHookTest,
    testing::Values(
        // The entry was changed with edit: the encrypted file is newer, the copy follows it.
        HookCase{
            "EditOfTheEncryptedFile",
            kEdit,
            true,
            {"QuorvaneControlFile_In.txt:3: \"" + kNorth +
                 "\" differs from the staged QuorvaneControlFile.txt, which has \"" + kSouth + "\"",
             "QuorvaneControlFile.txt has a change that QuorvaneControlFile_In.txt lacks",
             "quorvane-controlfile decrypt --input 'QuorvaneControlFile.txt' --output "
             "'QuorvaneControlFile_In.txt'"},
            kSouth,
            true},
        // The plain copy was changed and not encrypted, while something else is committed.
        HookCase{"ChangeOfThePlainCopy",
                 kEditPlain,
                 true,
                 {"QuorvaneControlFile_In.txt:3: \"" + kSouth + "\" differs",
                  "QuorvaneControlFile_In.txt has a change that QuorvaneControlFile.txt lacks",
                  "quorvane-controlfile encrypt --input 'QuorvaneControlFile_In.txt' --output "
                  "'QuorvaneControlFile.txt' && git add 'QuorvaneControlFile.txt'"},
                 kSouth,
                 true},
        // Both changed: the hook names the two ways out, each of which keeps one side whole,
        // and follows none.
        HookCase{"BothChanged",
                 "sed -i 's/PollInterval 500/PollInterval 750/' QuorvaneControlFile_In.txt && "
                 "VISUAL='sed -i s/Pier-North/Pier-South/' quorvane-controlfile edit && "
                 "git add QuorvaneControlFile.txt",
                 true,
                 {"QuorvaneControlFile_In.txt:4: \"PollInterval 750\" differs from the staged "
                  "QuorvaneControlFile.txt, which has \"PollInterval 500\"",
                  "each has a change that the other lacks",
                  "pre-commit:   quorvane-controlfile encrypt --force",
                  "pre-commit:   quorvane-controlfile decrypt --force"},
                 kNorth,
                 false},
        // A plain copy that does not encrypt: the hook names the way to replace it, which
        // the tool takes even though the copy counts as changed.
        HookCase{"PlainCopyThatDoesNotEncrypt",
                 "printf 'no comment\\n' > QuorvaneControlFile_In.txt && echo note > notes.txt "
                 "&& git add notes.txt",
                 true,
                 {"QuorvaneControlFile_In.txt, the plain copy of QuorvaneControlFile.txt, cannot "
                  "be encrypted",
                  "quorvane-controlfile decrypt --force --input 'QuorvaneControlFile.txt' "
                  "--output 'QuorvaneControlFile_In.txt'"},
                 kNorth,
                 false},
        HookCase{"EncryptedAfterTheChange",
                 "sed -i s/Pier-North/Pier-South/ QuorvaneControlFile_In.txt && "
                 "quorvane-controlfile encrypt && git add QuorvaneControlFile.txt",
                 false,
                 {},
                 kSouth,
                 false},
        HookCase{"EditWithoutAPlainCopy",
                 "rm QuorvaneControlFile_In.txt && " + std::string(kEdit),
                 false,
                 {},
                 kSouth,
                 false},
        HookCase{"DamagedFileStaged",
                 "sed -i '$s/^\\(.*\\)[0-9A-F]\\(.\\)$/\\1Z\\2/' QuorvaneControlFile.txt && "
                 "git add QuorvaneControlFile.txt",
                 true,
                 {"the staged QuorvaneControlFile.txt is not a whole encrypted control file",
                  "QuorvaneControlFile.txt (staged):"},
                 kNorth,
                 false},
        // A GUI git client runs hooks with a short PATH: the hook says the tool is missing
        // and how to point at it, rather than blame the file.
        HookCase{"ToolNotFound",
                 "sed -i '2i export QUORVANE_CONTROLFILE=/nonexistent/quorvane-controlfile' "
                 ".git/hooks/pre-commit && echo note > notes.txt && git add notes.txt",
                 true,
                 {"the tool '/nonexistent/quorvane-controlfile' is not found",
                  "set QUORVANE_CONTROLFILE to its full path"},
                 kNorth,
                 false},
        HookCase{"PlainFileStaged",
                 "git add -f QuorvaneControlFile_In.txt",
                 true,
                 {"QuorvaneControlFile_In.txt is plain text and must not be committed"},
                 kNorth,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecipeTest, CiStepFailsOnADamagedFile) {
  const std::string encrypted = EncryptSample();
  const auto good = Shell(Recipe("ci-step"));
  EXPECT_EQ(good.exitStatus, 0) << good.err;
  EXPECT_NE(ReadBytes(Path("quorvane-report.json")).find("\"ok\":true"), std::string::npos);

  WriteBytes(Encrypted(), Replace(encrypted, "Checksum", "Checksun"));
  EXPECT_EQ(Shell(Recipe("ci-step")).exitStatus, 1);
  EXPECT_NE(ReadBytes(Path("quorvane-report.json")).find("\"ok\":false"), std::string::npos);
}

// Both Ansible tasks, run by ansible-playbook on this machine: the file on the host is
// exactly what the plain file encrypts to (no line end added or lost).
struct AnsibleCase {
  const char* name;
  const char* recipe;
  int secondRunChanges;  // what the second run of the same task reports
};

class AnsibleRecipeTest : public RecipeTest, public testing::WithParamInterface<AnsibleCase> {};

TEST_P(AnsibleRecipeTest, PutsExactlyThePlainFileEncryptedOnTheHost) {
  const auto& c = GetParam();
  const std::string task = Recipe(c.recipe);
  ASSERT_NE(task.find("/srv/quorvane/"), std::string::npos) << task;
  const std::string folder = dir_.path().string();
  const std::string tasks = Replace(task, "/srv/quorvane/", folder + "/");
  WriteBytes(Plain(), qvtest::kSamplePlain);
  std::filesystem::create_directory(Path("templates"));
  WriteBytes(Path("templates/QuorvaneControlFile_In.txt.j2"), qvtest::kSamplePlain);

  const auto first = qvtest::RunPlay(folder, tasks, "", "ANSIBLE_PIPELINING=1");
  EXPECT_EQ(first.failed, 0) << first.process.out << first.process.err;
  EXPECT_EQ(first.changed, 1);
  EXPECT_EQ(Run({"verify", "-q", "--against", Plain(), Encrypted()}).status, 0)
      << Run({"decrypt", "--input", Encrypted(), "--output", "-"}).out;
  const auto second = qvtest::RunPlay(folder, tasks, "", "ANSIBLE_PIPELINING=1");
  EXPECT_EQ(second.changed, c.secondRunChanges) << second.process.out;
}

INSTANTIATE_TEST_SUITE_P(Tasks, AnsibleRecipeTest,
                         testing::Values(AnsibleCase{"Module", "ansible-module", 0},
                                         AnsibleCase{"Command", "ansible-command", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
