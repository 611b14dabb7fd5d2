// The recipes of docs/recipes.md, taken from that file and run as written: the git diff
// driver, the pre-commit hook, the CI step, and the command of the Ansible task.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "in_process.h"
#include "run_process.h"

namespace {

using qvtest::ReadBytes;
using qvtest::WriteBytes;

// The code block that follows the marker "<!-- recipe: name -->" in docs/recipes.md.
std::string Recipe(const std::string& name) {
  const std::string doc = ReadBytes(QV_RECIPES);
  const auto marker = doc.find("<!-- recipe: " + name + " -->");
  if (marker == std::string::npos) return {};
  const auto start = doc.find('\n', doc.find("```", marker)) + 1;
  return doc.substr(start, doc.find("```", start) - start);
}

class RecipeTest : public qvtest::InProcessTest {
 protected:
  // Runs `script` with sh in the test's folder, the tool on the PATH.
  qvtest::ProcessResult Shell(const std::string& script, const std::string& input = {}) {
    const std::string tools = std::filesystem::path(QV_CLI_PATH).parent_path().string();
    qvtest::ProcessOptions options;
    options.folder = dir_.path().string();
    options.input = input;
    return qvtest::RunProcess({"/bin/sh", "-c",
                               "PATH='" + tools + "':$PATH; export GIT_CONFIG_NOSYSTEM=1 HOME='" +
                                   dir_.path().string() + "'; " + script},
                              options);
  }

  void InitRepository() {
    if (Shell("git --version").exitStatus != 0) GTEST_SKIP() << "git is not installed";
    ASSERT_EQ(Shell("git init -q && git config user.name Operator && "
                    "git config user.email operator@example.org")
                  .exitStatus,
              0);
  }

  void ChangeEntry() {
    std::string plain = qvtest::kSamplePlain;
    plain.replace(plain.find("Pier-North"), 10, "Pier-South");
    WriteBytes(Plain(), plain);
  }
};

TEST_F(RecipeTest, DiffDriverShowsTheChangedEntries) {
  InitRepository();
  WriteBytes(Path(".gitattributes"), Recipe("gitattributes"));
  ASSERT_EQ(Shell(Recipe("diff-driver")).exitStatus, 0);
  EncryptSample();
  ASSERT_EQ(Shell("git add . && git commit -qm first").exitStatus, 0);
  ChangeEntry();
  ASSERT_EQ(Run({"encrypt", "--dir", dir_.path().string()}).status, 0);

  const auto diff = Shell("git diff QuorvaneControlFile.txt");
  EXPECT_EQ(diff.exitStatus, 0) << diff.err;
  EXPECT_NE(diff.out.find("\n-NetworkEntry 1 192.168.10.21 5020 Pier-North"), std::string::npos)
      << diff.out;
  EXPECT_NE(diff.out.find("\n+NetworkEntry 1 192.168.10.21 5020 Pier-South"), std::string::npos)
      << diff.out;
}

TEST_F(RecipeTest, PreCommitHookRefusesAStaleEncryptedFile) {
  InitRepository();
  const std::string hook = Path(".git/hooks/pre-commit");
  WriteBytes(hook, Recipe("pre-commit"));
  std::filesystem::permissions(hook, std::filesystem::perms::owner_all);
  EncryptSample();
  ASSERT_EQ(Shell("git add . && git commit -qm first").exitStatus, 0);

  ChangeEntry();
  const auto stale = Shell("git add . && git commit -qm second");
  EXPECT_NE(stale.exitStatus, 0);
  EXPECT_NE(stale.err.find("QuorvaneControlFile.txt:6: not what QuorvaneControlFile_In.txt "
                           "encrypts to"),
            std::string::npos)
      << stale.err;

  ASSERT_EQ(Run({"encrypt", "--dir", dir_.path().string()}).status, 0);
  const auto current = Shell("git add . && git commit -qm second");
  EXPECT_EQ(current.exitStatus, 0) << current.err;
}

TEST_F(RecipeTest, CiStepPassesOnlyWhileTheFileIsUpToDate) {
  EncryptSample();
  const auto good = Shell(Recipe("ci-step"));
  EXPECT_EQ(good.exitStatus, 0) << good.err;
  EXPECT_NE(ReadBytes(Path("quorvane-report.json")).find("\"ok\":true"), std::string::npos);

  ChangeEntry();
  EXPECT_EQ(Shell(Recipe("ci-step")).exitStatus, 1);
}

// Ansible itself is not run: the task's command is, with the template's text on its input.
TEST_F(RecipeTest, AnsibleTaskCommandEncryptsFromStandardInput) {
  const std::string task = Recipe("ansible");
  const auto at = task.find("cmd: ") + 5;
  std::string command = task.substr(at, task.find('\n', at) - at);
  const std::string folder = "/srv/quorvane/";
  ASSERT_NE(command.find(folder), std::string::npos) << task;
  command.replace(command.find(folder), folder.size(), dir_.path().string() + "/");

  const auto result = Shell(command, qvtest::kSamplePlain);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out + result.err, "");
  WriteBytes(Plain(), qvtest::kSamplePlain);
  EXPECT_EQ(Run({"verify", "-q", "--against", Plain(), Encrypted()}).status, 0);
}

}  // namespace
