// The Ansible module quorvane.controlfile.controlfile, run by ansible-playbook against this
// machine: what it writes, when it reports a change, check and diff mode, file attributes,
// removal, its failures, and its use from a plain library/ folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "held_file.h"
#include "in_process.h"
#include "playbook.h"

namespace {

using qvtest::ReadBytes;
using qvtest::WriteBytes;

std::string WithEntry(const std::string& name) {
  std::string plain = qvtest::kSamplePlain;
  plain.replace(plain.find("Pier-North"), 10, name);
  return plain;
}

class ControlFileModuleTest : public qvtest::InProcessTest {
 protected:
  // A task of the module for the encrypted file of the test's folder; `more` adds options,
  // each line indented by four spaces.
  std::string Task(const std::string& more = {}) const {
    return "- quorvane.controlfile.controlfile:\n"
           "    dest: " +
           Encrypted() +
           "\n"
           "    content: \"{{ lookup('ansible.builtin.file', '" +
           Plain() + "', rstrip=false) }}\"\n" + more;
  }

  qvtest::PlayResult Play(const std::string& tasks, const std::string& options = {},
                          const std::string& environment = {}) {
    auto result = qvtest::RunPlay(dir_.path().string(), tasks, options, environment);
    EXPECT_NE(result.ok, -1) << result.process.out << result.process.err;
    return result;
  }

  // Whether the encrypted file is exactly what the plain file encrypts to.
  bool UpToDate() { return Run({"verify", "-q", "--against", Plain(), Encrypted()}).status == 0; }

  struct stat Stat(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info;
  }
};

TEST_F(ControlFileModuleTest, WritesTheFileOnceAndThenLeavesItAlone) {
  WriteBytes(Plain(), qvtest::kSamplePlain);
  const auto first = Play(Task());
  EXPECT_EQ(first.failed, 0) << first.process.out;
  EXPECT_EQ(first.changed, 1);
  EXPECT_TRUE(UpToDate());
  const auto before = Stat(Encrypted());

  const auto second = Play(Task());
  EXPECT_EQ(second.failed, 0) << second.process.out;
  EXPECT_EQ(second.changed, 0);
  const auto after = Stat(Encrypted());
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  WriteBytes(Plain(), WithEntry("Pier-South"));
  const auto third = Play(Task());
  EXPECT_EQ(third.changed, 1) << third.process.out;
  EXPECT_TRUE(UpToDate());
}

// Check mode reports what a run would do and writes nothing: no new file, no new bytes.
TEST_F(ControlFileModuleTest, CheckModeChangesNothing) {
  WriteBytes(Plain(), qvtest::kSamplePlain);
  const auto absent = Play(Task(), "--check");
  EXPECT_EQ(absent.failed, 0) << absent.process.out;
  EXPECT_EQ(absent.changed, 1);
  EXPECT_FALSE(std::filesystem::exists(Encrypted()));

  const std::string previous = EncryptSample(WithEntry("Pier-South"));
  WriteBytes(Plain(), qvtest::kSamplePlain);
  const auto present = Play(Task("    mode: \"0600\"\n"), "--check");
  EXPECT_EQ(present.failed, 0) << present.process.out;
  EXPECT_EQ(present.changed, 1);
  EXPECT_EQ(ReadBytes(Encrypted()), previous);
  EXPECT_NE(Stat(Encrypted()).st_mode & 07777, 0600u);
}

struct DiffCase {
  const char* name;
  std::string options;  // of ansible-playbook
  std::string more;     // further options of the task
  bool entriesShown;
};

class ControlFileDiffTest : public ControlFileModuleTest,
                            public testing::WithParamInterface<DiffCase> {};

// --check --diff is what CI and AWX keep in their logs: it shows the clear lines and how
// many entries change, and no entry unless the task asks for them; no line of the
// hexadecimal block ever shows.
TEST_P(ControlFileDiffTest, ShowsEntriesOnlyWhenAsked) {
  const auto& c = GetParam();
  const std::string encrypted = EncryptSample();
  WriteBytes(Plain(), WithEntry("Pier-South"));
  const auto result = Play(Task(c.more), c.options);
  const std::string& out = result.process.out;
  EXPECT_EQ(result.failed, 0) << out;
  EXPECT_EQ(result.changed, 1) << out;
  EXPECT_NE(out.find("StationName Harbour-3"), std::string::npos) << out;
  if (c.entriesShown) {
    EXPECT_NE(out.find("\n-NetworkEntry 1 192.168.10.21 5020 Pier-North\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("\n+NetworkEntry 1 192.168.10.21 5020 Pier-South\n"), std::string::npos)
        << out;
  } else {
    for (const char* entry : {"NetworkEntry", "Pier-North", "Pier-South", "Crane-Control",
                              "192.168.10.21", "10.0.4.7"}) {
      EXPECT_EQ(out.find(entry), std::string::npos) << entry << " shows in\n" << out;
    }
    EXPECT_NE(out.find("(2 network entries, 1 changed; not shown"), std::string::npos) << out;
  }
  // Every line of the block is 16 or more hexadecimal digits; none may be in the output.
  std::istringstream lines(encrypted);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() >= 16 && line.find_first_not_of("0123456789ABCDEF") == std::string::npos) {
      EXPECT_EQ(out.find(line.substr(0, 16)), std::string::npos) << line;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Diffs, ControlFileDiffTest,
                         testing::Values(DiffCase{"CheckDiff", "--check --diff", "", false},
                                         DiffCase{"DiffVerbose", "--diff -vvv", "", false},
                                         DiffCase{"ShowEntries", "--check --diff",
                                                  "    show_entries: true\n", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Removing the file shows what goes as an update would: clear lines and a count.
TEST_F(ControlFileModuleTest, AbsentDiffShowsNoEntry) {
  EncryptSample();
  const auto result = Play(
      "- quorvane.controlfile.controlfile:\n    dest: " + Encrypted() + "\n    state: absent\n",
      "--check --diff");
  const std::string& out = result.process.out;
  EXPECT_EQ(result.changed, 1) << out;
  EXPECT_NE(out.find("-StationName Harbour-3"), std::string::npos) << out;
  EXPECT_NE(out.find("(2 network entries; not shown"), std::string::npos) << out;
  EXPECT_EQ(out.find("Pier-North"), std::string::npos) << out;
}

// The plain text given as content never shows in Ansible's output, however verbose.
TEST_F(ControlFileModuleTest, ContentStaysOutOfTheOutput) {
  WriteBytes(Plain(), qvtest::kSamplePlain);
  const auto result = Play(Task(), "-vvv");
  EXPECT_EQ(result.changed, 1) << result.process.out;
  EXPECT_EQ(result.process.out.find("Pier-North"), std::string::npos) << result.process.out;
  EXPECT_EQ(result.process.out.find("StationName"), std::string::npos) << result.process.out;
}

TEST_F(ControlFileModuleTest, SetsTheModeWithoutRewritingTheFile) {
  WriteBytes(Plain(), qvtest::kSamplePlain);
  EXPECT_EQ(Play(Task("    mode: \"0640\"\n")).changed, 1);
  const auto written = Stat(Encrypted());
  EXPECT_EQ(written.st_mode & 07777, 0640u);
  EXPECT_EQ(Play(Task("    mode: \"0640\"\n")).changed, 0);

  EXPECT_EQ(Play(Task("    mode: \"0600\"\n")).changed, 1);
  const auto changed = Stat(Encrypted());
  EXPECT_EQ(changed.st_mode & 07777, 0600u);
  EXPECT_EQ(changed.st_ino, written.st_ino);
}

TEST_F(ControlFileModuleTest, AbsentRemovesTheFileOnce) {
  EncryptSample();
  const std::string task =
      "- quorvane.controlfile.controlfile:\n    dest: " + Encrypted() + "\n    state: absent\n";
  EXPECT_EQ(Play(task, "--check").changed, 1);
  EXPECT_TRUE(std::filesystem::exists(Encrypted()));
  EXPECT_EQ(Play(task).changed, 1);
  EXPECT_FALSE(std::filesystem::exists(Encrypted()));
  EXPECT_EQ(Play(task).changed, 0);
}

// src is read on the controller; the text arrives unchanged, its last line end included.
TEST_F(ControlFileModuleTest, SrcIsReadOnTheController) {
  WriteBytes(Plain(), qvtest::kSamplePlain);
  const std::string task = "- quorvane.controlfile.controlfile:\n    src: " + Plain() +
                           "\n    dest: " + Encrypted() + "\n";
  const auto result = Play(task);
  EXPECT_EQ(result.failed, 0) << result.process.out;
  EXPECT_EQ(result.changed, 1);
  EXPECT_TRUE(UpToDate());
}

struct FailureCase {
  const char* name;
  std::string plain;
  std::string more;         // further options of the task
  std::string environment;  // for ansible-playbook
  const char* message;      // part of the task's message
  bool held = false;        // another program holds the file meanwhile
};

class ControlFileModuleFailureTest : public ControlFileModuleTest,
                                     public testing::WithParamInterface<FailureCase> {};

// A failed task says why, reports no change (whatever it had found to change) and leaves
// the file on the host as it was; nothing of the plain text is left in Ansible's folders
// on the host.
TEST_P(ControlFileModuleFailureTest, SaysWhyAndLeavesTheFileAsItWas) {
  const auto& c = GetParam();
  const std::string previous = EncryptSample(WithEntry("Pier-South"));
  WriteBytes(Plain(), c.plain);
  std::optional<qvtest::HeldFile> holder;
  if (c.held) {
    ASSERT_TRUE(holder.emplace(Encrypted()).held());
  }
  const auto result = Play(Task(c.more), "", c.environment);
  holder.reset();
  EXPECT_EQ(result.failed, 1) << result.process.out;
  // The recap never counts a failed task as changed; the task's own result must not say so.
  EXPECT_EQ(result.process.out.find("\"changed\": true"), std::string::npos) << result.process.out;
  EXPECT_NE(result.process.out.find(c.message), std::string::npos) << result.process.out;
  EXPECT_EQ(ReadBytes(Encrypted()), previous);
  const auto ansible = dir_.path() / ".ansible";
  if (std::filesystem::exists(ansible)) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ansible)) {
      if (!entry.is_regular_file()) continue;
      EXPECT_EQ(ReadBytes(entry.path().string()).find("Crane-Control"), std::string::npos)
          << entry.path();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ControlFileModuleFailureTest,
    testing::Values(
        FailureCase{"ToolNotInstalled", qvtest::kSamplePlain,
                    "    executable: /nonexistent/quorvane-controlfile\n", "",
                    "Failed to find required executable"},
        FailureCase{"FirstLineIsNoComment", "StationName Harbour-3\r\n" + qvtest::kSamplePlain, "",
                    "", "the first line must be a // comment"},
        FailureCase{"SrcAndContent", qvtest::kSamplePlain, "    src: QuorvaneControlFile_In.txt\n",
                    "", "src and content are exclusive"},
        // Kept remote files would hold the module's arguments, the plain text among them.
        FailureCase{"RemoteFilesKept", qvtest::kSamplePlain, "", "ANSIBLE_KEEP_REMOTE_FILES=1",
                    "pipelining"},
        // The change is found, and then the file cannot be written: still no change.
        FailureCase{"FileInUse", qvtest::kSamplePlain, "", "", "in use by process", true}),
    [](const auto& info) { return std::string(info.param.name); });

// With wait, a task outlasts another program's use of the file (an operator's edit, a
// check that reads it) and writes once it is free.
TEST_F(ControlFileModuleTest, WaitsForAFileInUse) {
  EncryptSample(WithEntry("Pier-South"));
  WriteBytes(Plain(), qvtest::kSamplePlain);
  std::optional<qvtest::HeldFile> holder;
  ASSERT_TRUE(holder.emplace(Encrypted()).held());
  std::thread release([&holder] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    holder.reset();
  });
  const auto result = Play(Task("    wait: 120\n"));
  release.join();
  EXPECT_EQ(result.failed, 0) << result.process.out;
  EXPECT_EQ(result.changed, 1) << result.process.out;
  EXPECT_TRUE(UpToDate());
}

// Ansible's own argument check says what a present file needs.
TEST_F(ControlFileModuleTest, PresentNeedsTheText) {
  const auto result = Play("- quorvane.controlfile.controlfile:\n    dest: " + Encrypted() + "\n");
  EXPECT_EQ(result.failed, 1);
  EXPECT_EQ(result.changed, 0);
  EXPECT_NE(result.process.out.find("state is present but any of the following are missing: "
                                    "src, content"),
            std::string::npos)
      << result.process.out;
}

// The module file alone in a library/ folder: content works; src needs the collection.
TEST_F(ControlFileModuleTest, RunsFromAPlainLibraryFolder) {
  std::filesystem::create_directory(Path("library"));
  std::filesystem::copy_file(kAnsibleDir +
                                 "/ansible_collections/quorvane/controlfile/plugins/modules/"
                                 "controlfile.py",
                             Path("library/controlfile.py"));
  WriteBytes(Plain(), qvtest::kSamplePlain);
  const std::string content = "- controlfile:\n    dest: " + Encrypted() +
                              "\n    content: \"{{ lookup('ansible.builtin.file', '" + Plain() +
                              "', rstrip=false) }}\"\n";
  const auto first = Play(content, "", "ANSIBLE_PIPELINING=1");
  EXPECT_EQ(first.failed, 0) << first.process.out;
  EXPECT_EQ(first.changed, 1);
  EXPECT_TRUE(UpToDate());
  EXPECT_EQ(Play(content, "", "ANSIBLE_PIPELINING=1").changed, 0);

  const auto src =
      Play("- controlfile:\n    src: " + Plain() + "\n    dest: " + Encrypted() + "\n");
  EXPECT_EQ(src.failed, 1);
  EXPECT_NE(src.process.out.find("src is read on the controller"), std::string::npos)
      << src.process.out;
}

}  // namespace
