// The completion scripts: bash's and fish's, sourced in their shells, complete every command
// the tool has and every option of each, as the tool's own help lists them; zsh's is found
// and bound to the tool by zsh's completion system.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "build_path.h"
#include "in_process.h"
#include "run_process.h"

// Where the build put what this test runs and reads.
const std::string kBashCompletion = qvtest::BuildPath(QV_BASH_COMPLETION);
const std::string kFishCompletion = qvtest::BuildPath(QV_FISH_COMPLETION);
const std::string kZshCompletionDir = qvtest::BuildPath(QV_ZSH_COMPLETION_DIR);

namespace {

// The words bash completes for the command line `words`, the last one being completed, in
// `folder` (default: the test's own).
std::set<std::string> Complete(const std::string& words, const std::string& folder = {}) {
  const std::string script = "source '" + kBashCompletion + "'; COMP_WORDS=(" + words +
                             "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _quorvane_controlfile; "
                             "printf '%s\\n' \"${COMPREPLY[@]}\"";
  qvtest::ProcessOptions options;
  options.folder = folder;
  const auto result = qvtest::RunProcess({"/bin/bash", "-c", script}, options);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  std::set<std::string> words_;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) words_.insert(line);
  }
  return words_;
}

// The first words of the lines of a help section ("Commands:", "Options:"), split at commas.
std::set<std::string> HelpSection(const std::string& help, const std::string& title) {
  std::set<std::string> names;
  std::istringstream lines(help.substr(help.find(title + ":\n") + title.size() + 2));
  for (std::string line; std::getline(lines, line) && line.starts_with("  ");) {
    if (line.starts_with("   ")) continue;  // a description below a long name
    std::istringstream words(line);
    std::string first;
    words >> first;
    for (std::size_t start = 0; start <= first.size();) {
      const auto comma = std::min(first.find(',', start), first.size());
      names.insert(first.substr(start, comma - start));
      start = comma + 1;
    }
  }
  return names;
}

class CompletionTest : public qvtest::InProcessTest {
 protected:
  // The options of `command` as its help lists them, with the tool's own that every command
  // takes as well (-q, --json).
  std::set<std::string> CommandOptions(const std::string& command, const std::string& toolHelp) {
    auto options = HelpSection(Run({"help", command}).out, "Options");
    for (const auto& name : HelpSection(toolHelp, "Options")) {
      if (name != "-V" && name != "--version") options.insert(name);
    }
    return options;
  }
};

TEST_F(CompletionTest, BashCompletesEveryCommandAndOption) {
  const auto help = Run({"--help"});
  auto commands = HelpSection(help.out, "Commands");
  ASSERT_TRUE(commands.contains("edit")) << help.out;
  std::set<std::string> expected = commands;
  expected.merge(HelpSection(help.out, "Options"));
  ASSERT_TRUE(expected.contains("--json")) << help.out;
  EXPECT_EQ(Complete("quorvane-controlfile ''"), expected);
  EXPECT_EQ(Complete("quorvane-controlfile ver"), std::set<std::string>{"verify"});

  commands.erase("help");
  for (const auto& command : commands) {
    EXPECT_EQ(Complete("quorvane-controlfile --dir x " + command + " -"),
              CommandOptions(command, help.out))
        << command;
  }
  EXPECT_EQ(Complete("quorvane-controlfile help re"), std::set<std::string>{"rekey"});
}

// A name with blanks is one candidate, after an option that takes a file and as FILE alike.
TEST_F(CompletionTest, BashKeepsANameWithBlanksWhole) {
  qvtest::WriteBytes(Path("site north.txt"), "");
  std::filesystem::create_directory(Path("old sites"));
  const std::set<std::string> both{"site north.txt", "old sites"};
  for (const std::string words :
       {"quorvane-controlfile verify ''", "quorvane-controlfile encrypt -o ''",
        "quorvane-controlfile decrypt --input ''"}) {
    EXPECT_EQ(Complete(words, dir_.path().string()), both) << words;
  }
  EXPECT_EQ(Complete("quorvane-controlfile edit --dir ''", dir_.path().string()),
            std::set<std::string>{"old sites"});
}

// The words fish completes for the command line `words` (its first column).
std::set<std::string> CompleteInFish(const std::string& words) {
  const auto result =
      qvtest::RunProcess({"/usr/bin/fish", "--no-config", "-c",
                          "source '" + kFishCompletion + "'; complete -C '" + words + "'"});
  EXPECT_EQ(result.exitStatus, 0) << "fish (Debian package fish) is needed: " << result.err;
  std::set<std::string> found;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    found.insert(line.substr(0, line.find('\t')));
  }
  return found;
}

TEST_F(CompletionTest, FishCompletesEveryCommandAndOption) {
  const auto help = Run({"--help"});
  auto commands = HelpSection(help.out, "Commands");
  ASSERT_TRUE(commands.contains("edit")) << help.out;
  EXPECT_EQ(CompleteInFish("quorvane-controlfile "), commands);
  commands.erase("help");
  for (const auto& command : commands) {
    EXPECT_EQ(CompleteInFish("quorvane-controlfile " + command + " -"),
              CommandOptions(command, help.out))
        << command;
  }
}

// zsh's completion system, started as an interactive shell starts it, binds the tool to
// the function of the completion file in the folder where it is installed.
TEST_F(CompletionTest, ZshBindsTheCompletionToTheTool) {
  const std::string script = "fpath=('" + kZshCompletionDir +
                             "' $fpath); autoload -Uz compinit; compinit -u -d '" +
                             Path("zcompdump") + "'; print -r -- ${_comps[quorvane-controlfile]}";
  const auto result = qvtest::RunProcess({"/usr/bin/zsh", "-f", "-c", script});
  EXPECT_EQ(result.exitStatus, 0) << "zsh (Debian package zsh) is needed: " << result.err;
  EXPECT_EQ(result.out, "_quorvane-controlfile\n");
}

}  // namespace
