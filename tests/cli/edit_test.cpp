// edit with scripted editors: whatever the editor or another program does meanwhile, the
// encrypted file is either the new text encrypted or the version that another program
// left there, the status and the message say which, an edit that could not be written is
// kept where only its owner reads it, and no plain text is left behind in the private
// folder's parent.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "build_path.h"
#include "core/plain_text.h"
#include "edit_fixture.h"
#include "held_file.h"
#include "in_process.h"
#include "json_reader.h"
#include "process_posix.h"
#include "run_process.h"

namespace {

using qvtest::EditFixture;
using qvtest::ReadBytes;
using qvtest::WriteBytes;

struct EditCase {
  const char* name;
  std::string editor;   // $VISUAL; "$D" in it stands for the test's folder
  bool terminal;        // a person answers on standard input
  std::string answers;  // what they answer
  int status;
  bool changed;            // the encrypted file was written
  std::string message;     // in the messages; empty: no message at all
  std::string decrypts;    // a line the new file decrypts to
  std::string jsonStatus;  // error.status in the --json object; empty: none
};

class EditTest : public EditFixture, public testing::WithParamInterface<EditCase> {};

TEST_P(EditTest, WritesTheNewTextOrKeepsTheFileAndLeavesNoPlainText) {
  const auto& c = GetParam();
  const std::string before = EncryptSample();
  std::string editor = Expand(c.editor);
  if (editor.starts_with("script:")) editor = Script("editor.sh", editor.substr(7));
  setenv("VISUAL", editor.c_str(), 1);

  const auto result = Run({"edit", Encrypted()}, c.answers, c.terminal);
  EXPECT_EQ(result.status, c.status) << result.err;
  EXPECT_EQ(result.out, "");
  if (c.message.empty()) {
    EXPECT_EQ(result.err, "");
  } else {
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  if (c.changed) {
    EXPECT_NE(ReadBytes(Encrypted()), before);
    EXPECT_NE(Decrypted().find(c.decrypts + "\r\n"), std::string::npos) << Decrypted();
    EXPECT_EQ(Run({"verify", "-q", Encrypted()}).status, 0);
  } else {
    EXPECT_EQ(ReadBytes(Encrypted()), before);
  }
  EXPECT_EQ(LeftBehind(), "") << "plain text left behind";
  // A fault of the text is the operator's to mend, in the editor or not at all.
  EXPECT_TRUE(RecoveryFiles().empty());

  // The same session with --json prints one object, however often the text went back to
  // the editor (a second would fail the parse).
  WriteBytes(Encrypted(), before);
  std::filesystem::remove(Path("once"));
  const auto json = Run({"--json", "edit", Encrypted()}, c.answers, c.terminal);
  EXPECT_EQ(json.status, c.status) << json.err;
  const qvtest::Json report = qvtest::ParseJson(json.out);
  EXPECT_EQ(report["changed"].boolean, c.changed);
  EXPECT_EQ(report.has("error") ? report["error"]["status"].string : "", c.jsonStatus);
}

const std::string kBreakComment = "sed -i '1s|^// |# |' \"$1\"";

INSTANTIATE_TEST_SUITE_P(
    Editors, EditTest,
    testing::Values(
        // The editor variable may carry arguments, as it does for git.
        EditCase{"ChangesAnEntry", "sed -i s/Pier-North/Pier-South/", false, "", 0, true, "",
                 "NetworkEntry 1 192.168.10.21 5020 Pier-South", ""},
        EditCase{"ChangesNothing", "true", false, "", 0, false,
                 "no changes; the file was not written", "", ""},
        EditCase{"ChangesTheFirstLine",
                 "script:sed -i '1s|.*|// Station Harbour-3, rev. 2|' \"$1\"", false, "", 0, true,
                 "", "// Station Harbour-3, rev. 2", ""},
        EditCase{"ExitsWithStatus1", "script:sed -i s/Pier/Dock/ \"$1\"; exit 1", false, "", 1,
                 false, "the editor exited with status 1; the file is unchanged", "",
                 "editor_failed"},
        EditCase{"BreaksTheCommentRule", "script:" + kBreakComment, false, "", 1, false,
                 "(edited): the first line must be a // comment", "", "not_a_comment"},
        EditCase{"AddsAClearNetworkLine", "script:printf 'Network\\r\\n' >> \"$1\"", false, "", 1,
                 false, "(edited):6: the line \"Network\" would start the encrypted block", "",
                 "marker_line"},
        EditCase{"AddsAZeroByte", "script:printf 'A\\0B\\r\\n' >> \"$1\"", false, "", 1, false,
                 "(edited):6: holds a zero byte", "", "file_error"},
        EditCase{"BreaksTheRuleAndIsAbandoned", "script:" + kBreakComment, true, "no\n", 1, false,
                 "edit abandoned; the file is unchanged", "", "not_a_comment"},
        // Reopened on the same text, the editor mends the first line and changes an entry.
        EditCase{"BreaksTheRuleAndMendsItWhenReopened",
                 "script:if [ -e \"$D/once\" ]; then sed -i -e '1s|^# |// |' -e s/Pier/Dock/ "
                 "\"$1\"; else touch \"$D/once\"; " +
                     kBreakComment + "; fi",
                 true, "\n", 0, true, "Press Enter to edit the text again",
                 "NetworkEntry 1 192.168.10.21 5020 Dock-North", ""}),
    [](const auto& info) { return info.param.name; });

// The plain text lies in a folder of its own, readable by its owner only.
TEST_F(EditFixture, ThePlainTextIsPrivate) {
  EncryptSample();
  setenv(
      "VISUAL",
      Script("editor.sh", "stat -c '%a' \"$(dirname \"$1\")\" \"$1\" > \"" + Path("modes") + "\"")
          .c_str(),
      1);
  ASSERT_EQ(Run({"edit", Encrypted()}).status, 0);
  EXPECT_EQ(ReadBytes(Path("modes")), "700\n600\n");
}

// A file that a writer holds is refused at once, before any editor runs.
TEST_F(EditFixture, AFileThatAWriterHoldsIsRefused) {
  const std::string before = EncryptSample();
  setenv("VISUAL", Script("editor.sh", "touch \"" + Path("editor-ran") + "\"").c_str(), 1);
  qvtest::HeldFile writer(Encrypted());
  ASSERT_TRUE(writer.held());
  const auto result = Run({"edit", Encrypted()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "quorvane-controlfile: " + Encrypted() +
                            ": in use by another program; try again once it is closed, or wait "
                            "for it with --wait SECONDS\n");
  EXPECT_FALSE(std::filesystem::exists(Path("editor-ran")));
  EXPECT_EQ(ReadBytes(Encrypted()), before);
}

// Where an edit that the file will not take would be kept is made sure of before any
// editor runs: without such a place (a state folder that is a file, or that cannot be
// made) nothing is edited, so nothing typed can be lost.
TEST_F(EditFixture, NoPlaceForARecoveryFileIsRefusedBeforeTheEditorRuns) {
  const std::string before = EncryptSample();
  setenv("VISUAL", Script("editor.sh", "touch \"" + Path("editor-ran") + "\"").c_str(), 1);
  WriteBytes(Path("a-file"), "");
  std::vector<std::string> states = {Path("a-file"), "/proc/quorvane-state"};
  if (::geteuid() != 0) states.push_back("");  // with HOME below; root's is /var/lib
  for (const std::string& state : states) {
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    if (state.empty()) setenv("HOME", "/nonexistent", 1);
    const auto result = Run({"edit", Encrypted()});
    EXPECT_EQ(result.status, 1) << state;
    EXPECT_NE(result.err.find(Encrypted() +
                              ": nowhere to keep your edited text should the file not take it: " +
                              (state.empty() ? "/nonexistent" : state)),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("; the file is unchanged\n"), std::string::npos) << result.err;
  }
  EXPECT_FALSE(std::filesystem::exists(Path("editor-ran")));
  EXPECT_EQ(ReadBytes(Encrypted()), before);
  EXPECT_EQ(LeftBehind(), "") << "plain text left behind";
}

// Should the state folder fail after all while the editor runs, and the file not take the
// edit, the session's own copy of the text is kept where it was, in the private area in
// memory: readable by its owner only, and named.
TEST_F(EditFixture, ARecoveryPlaceLostMeanwhileKeepsTheSessionsCopy) {
  EncryptSample();
  const std::string theirs = ReadBytes(Encrypted()) + "\r\n";
  WriteBytes(Path("theirs.txt"), theirs);
  setenv("VISUAL",
         Script("editor.sh", Expand("rm -rf \"$D/state\"; touch \"$D/state\"; "
                                    "cp \"$D/theirs.txt\" \"$F\"; "
                                    "sed -i s/Pier-North/Pier-South/ \"$1\""))
             .c_str(),
         1);
  const auto result = Run({"edit", Encrypted()});
  EXPECT_EQ(result.status, 1);
  std::vector<std::filesystem::path> kept;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(runtime_) /
                                                               "quorvane-controlfile")) {
    if (entry.is_regular_file()) kept.push_back(entry.path());
  }
  ASSERT_EQ(kept.size(), 1u) << result.err << LeftBehind();
  EXPECT_TRUE(kept[0].filename().string().starts_with("QuorvaneControlFile.txt.edit-"));
  EXPECT_NE(result.err.find("your edited text is kept in " + kept[0].string() + " ("),
            std::string::npos)
      << result.err;
  EXPECT_EQ(std::filesystem::status(kept[0]).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_NE(ReadBytes(kept[0].string()).find("NetworkEntry 1 192.168.10.21 5020 Pier-South"),
            std::string::npos);
  EXPECT_EQ(ReadBytes(Encrypted()), theirs) << "their version is kept";
}

// Without XDG_RUNTIME_DIR the plain text lives in memory all the same: in the user's own
// folder of /dev/shm when that is a memory file system.
TEST_F(EditFixture, WithoutARuntimeFolderThePlainTextIsInSharedMemory) {
  struct statfs shared {};
  if (::statfs("/dev/shm", &shared) != 0 || shared.f_type != 0x01021994) {
    GTEST_SKIP() << "/dev/shm is no memory file system here";
  }
  EncryptSample();
  unsetenv("XDG_RUNTIME_DIR");
  setenv("VISUAL", Script("editor.sh", "echo \"$1\" > \"" + Path("where") + "\"").c_str(), 1);
  const auto result = Run({"edit", Encrypted()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err,
            "quorvane-controlfile: " + Encrypted() + ": no changes; the file was not written\n");
  const std::string where = ReadBytes(Path("where"));
  const std::string area = "/dev/shm/quorvane-controlfile-" + std::to_string(::geteuid()) + "/";
  EXPECT_TRUE(where.starts_with(area)) << where;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(where).parent_path()))
      << "the private folder stays behind";
}

// Anyone may make the name of a user's folder in /dev/shm first. Whatever stands there (made
// here by root for a user that no other test runs as), that user's edit, run for real as
// that user without XDG_RUNTIME_DIR, still keeps the text in memory in a folder of the
// user's own beside it, 0700, and says which.
struct StandInCase {
  const char* name;
  int user;         // who edits: a user of the case's own, as the cases run side by side
  std::string why;  // what the note says of the usual name
  // Makes what stands at `usual`, with `user` the user who edits and `other` a folder.
  std::function<void(const std::string& usual, int user, const std::string& other)> arrange;
};

constexpr int kNobody = 65534;

class EditStandInTest : public EditFixture, public testing::WithParamInterface<StandInCase> {
 protected:
  void TearDown() override {
    EditFixture::TearDown();
    const std::string prefix = "quorvane-controlfile-" + std::to_string(GetParam().user);
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
      const std::string name = entry.path().filename().string();
      if (name == prefix || name.starts_with(prefix + "-")) std::filesystem::remove_all(entry);
    }
  }
};

TEST_P(EditStandInTest, WhateverStandsAtTheSharedNameTheTextStaysInMemory) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "making another user's folder and editing as one needs root";
  struct statfs shared {};
  if (::statfs("/dev/shm", &shared) != 0 || shared.f_type != 0x01021994) {
    GTEST_SKIP() << "/dev/shm is no memory file system here";
  }
  const auto& c = GetParam();
  const int editingUser = c.user;
  const std::string usual = "/dev/shm/quorvane-controlfile-" + std::to_string(editingUser);
  ASSERT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(usual))) << usual;
  // The editing user's own folder, in a folder that user can reach.
  namespace fsys = std::filesystem;
  fsys::permissions(dir_.path(), fsys::perms::owner_all | fsys::perms::others_exec);
  const std::string home = Path("home");
  fsys::create_directories(home + "/state");
  EncryptSample();
  const std::string file = home + "/QuorvaneControlFile.txt";
  fsys::copy_file(Encrypted(), file);
  for (const auto& path : {home, home + "/state", file}) {
    ASSERT_EQ(::chown(path.c_str(), editingUser, editingUser), 0);
  }
  const std::string other = Path("other");
  fsys::create_directory(other);
  c.arrange(usual, editingUser, other);
  const auto before = fsys::symlink_status(usual);
  // The editor says where the text is, and what the folder that holds its folder is.
  const std::string editor =
      Script("editor.sh",
             "echo \"$1\" > \"$HOME/where\"\n"
             "stat -c '%a %u %F' \"$(dirname \"$(dirname \"$1\")\")\" >> \"$HOME/where\"\n"
             "stat -f -c %T \"$1\" >> \"$HOME/where\"");
  fsys::permissions(editor,
                    fsys::perms::owner_all | fsys::perms::others_read | fsys::perms::others_exec);
  unsetenv("XDG_RUNTIME_DIR");
  const char* ownHome = std::getenv("HOME");
  const std::optional<std::string> keptHome =
      ownHome != nullptr ? std::optional<std::string>(ownHome) : std::nullopt;
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
  setenv("VISUAL", editor.c_str(), 1);
  qvtest::ProcessOptions options;
  options.user = options.group = editingUser;
  const auto result = qvtest::RunProcess({kCliPath, "edit", file}, options);
  if (keptHome) {
    setenv("HOME", keptHome->c_str(), 1);
  } else {
    unsetenv("HOME");
  }
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  std::istringstream where(ReadBytes(home + "/where"));
  std::string plain, area, kind;
  std::getline(where, plain);
  std::getline(where, area);
  std::getline(where, kind);
  const std::string session = fsys::path(plain).parent_path().string();
  const std::string standIn = fsys::path(session).parent_path().string();
  EXPECT_TRUE(standIn.starts_with(usual + "-")) << plain;
  EXPECT_EQ(area, "700 " + std::to_string(editingUser) + " directory") << standIn;
  EXPECT_EQ(kind, "tmpfs");
  EXPECT_EQ(result.err, "quorvane-controlfile: " + file + ": note: " + usual + " " + c.why +
                            ", so a folder of yours beside it is used: the plain text is in "
                            "memory in " +
                            session +
                            " while you edit, and removed afterwards\n"
                            "quorvane-controlfile: " +
                            file + ": no changes; the file was not written\n");
  EXPECT_FALSE(fsys::exists(session)) << "the private folder stays behind";
  EXPECT_EQ(fsys::symlink_status(usual).type(), before.type()) << "what stood there was changed";
  EXPECT_TRUE(fsys::is_empty(other)) << "something went where the link leads";
}

INSTANTIATE_TEST_SUITE_P(
    SharedNames, EditStandInTest,
    testing::Values(StandInCase{"AnotherUsersFolder", 54321, "belongs to another user",
                                [](const std::string& usual, int, const std::string&) {
                                  std::filesystem::create_directory(usual);
                                  ASSERT_EQ(::chown(usual.c_str(), kNobody, kNobody), 0);
                                  ::chmod(usual.c_str(), 0700);
                                }},
                    StandInCase{"ALink", 54322, "is a link",
                                [](const std::string& usual, int user, const std::string& other) {
                                  ASSERT_EQ(::chown(other.c_str(), user, user), 0);
                                  ::chmod(other.c_str(), 0700);
                                  std::filesystem::create_directory_symlink(other, usual);
                                }},
                    StandInCase{"OwnFolderOpenToAll", 54323, "is open to other users",
                                [](const std::string& usual, int user, const std::string&) {
                                  std::filesystem::create_directory(usual);
                                  ASSERT_EQ(::chown(usual.c_str(), user, user), 0);
                                  ::chmod(usual.c_str(), 0777);
                                }},
                    StandInCase{"AFile", 54324, "is not a folder",
                                [](const std::string& usual, int, const std::string&) {
                                  WriteBytes(usual, "");
                                  ASSERT_EQ(::chown(usual.c_str(), kNobody, kNobody), 0);
                                }}),
    [](const auto& info) { return info.param.name; });

// Where no memory file system is at hand (here /dev/shm is a disk folder in a mount
// namespace of the run's own), edit says before the editor starts that the plain text is on
// disk, and where.
TEST_F(EditFixture, WithoutAMemoryFileSystemTheOperatorIsTold) {
  EncryptSample();
  std::filesystem::create_directory(Path("disk"));
  setenv("VISUAL", Script("editor.sh", "echo \"$1\" > \"" + Path("where") + "\"").c_str(), 1);
  qvtest::ProcessOptions options;
  options.folder = dir_.path().string();
  const auto result = qvtest::RunProcess(
      {"/bin/sh", "-c",
       "unshare --mount sh -c 'mount --bind \"$0\" /dev/shm && exec env -u XDG_RUNTIME_DIR "
       "\"$1\" edit \"$2\"' \"$0\" \"$1\" \"$2\" || echo cannot-unshare >&2",
       Path("disk"), kCliPath, Encrypted()},
      options);
  if (result.err.find("cannot-unshare") != std::string::npos) {
    GTEST_SKIP() << "no mount namespace here: " << result.err;
  }
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  const std::string where = ReadBytes(Path("where"));
  const std::string folder = std::filesystem::path(where).parent_path().string();
  EXPECT_EQ(result.err, "quorvane-controlfile: " + Encrypted() +
                            ": note: no folder in memory here (XDG_RUNTIME_DIR is not set and "
                            "/dev/shm is no memory file system): the plain text is on disk in " +
                            folder +
                            " while you edit, and removed afterwards\n"
                            "quorvane-controlfile: " +
                            Encrypted() + ": no changes; the file was not written\n");
  EXPECT_TRUE(std::filesystem::is_empty(Path("disk"))) << "nothing went to the bound folder";
}

// Two edits of one file at once both run, as each only reads the file until it writes. The
// one that saves while the other still has the file open cannot write and keeps its text;
// the other writes its own.
TEST_F(EditFixture, TwoEditsAtOnceLoseNeitherText) {
  EncryptSample();
  setenv("VISUAL",
         Script("editor.sh", Expand("VISUAL='sed -i s/Pier-North/Dock-North/' \"$T\" edit \"$F\" "
                                    "2> \"$D/second.err\"; echo $? >> \"$D/second.err\"; "
                                    "sed -i s/Crane/Gantry/ \"$1\""))
             .c_str(),
         1);
  const auto first = Run({"edit", Encrypted()});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_NE(Decrypted().find("Gantry-Control"), std::string::npos);
  EXPECT_EQ(Decrypted().find("Dock-North"), std::string::npos);

  const auto kept = RecoveryFiles();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(ReadBytes(kept[0]).find("NetworkEntry 1 192.168.10.21 5020 Dock-North\r\n"),
            std::string::npos);
  const std::string second = ReadBytes(Path("second.err"));
  EXPECT_NE(second.find(": in use by process " + std::to_string(::getpid()) + " ("),
            std::string::npos)
      << second;
  EXPECT_NE(second.find("your edited text is kept in " + kept[0] + ":"), std::string::npos)
      << second;
  EXPECT_TRUE(second.ends_with("\n1\n")) << second;
  EXPECT_EQ(LeftBehind(), "") << "plain text left behind";
}

// What another program does to the file while the operator edits it.
struct MeanwhileCase {
  const char* name;
  std::string meanwhile;  // shell commands run before the edit is saved ($D, $F, $T)
  enum Kept { edited, theirs, before, none } kept;
  bool recovered;            // the operator's text went to a recovery file
  std::string neighbourErr;  // what the other program said on standard error
};

class EditMeanwhileTest : public EditFixture, public testing::WithParamInterface<MeanwhileCase> {};

TEST_P(EditMeanwhileTest, KeepsTheirVersionAndTheOperatorsText) {
  const auto& c = GetParam();
  const std::string before = EncryptSample();
  WriteBytes(Path("theirs-plain.txt"),
             std::string(qvtest::kSamplePlain) + "NetworkEntry 3 10.0.4.8 5022 Silo\r\n");
  ASSERT_EQ(
      Run({"encrypt", "--input", Path("theirs-plain.txt"), "--output", Path("theirs.txt")}).status,
      0);
  const std::string theirs = ReadBytes(Path("theirs.txt"));
  std::string operatorsText = Decrypted();
  operatorsText.replace(operatorsText.find("Pier-North"), 10, "Pier-South");
  setenv(
      "VISUAL",
      Script("editor.sh", Expand(c.meanwhile) + "\nsed -i s/Pier-North/Pier-South/ \"$1\"").c_str(),
      1);

  const auto result = Run({"edit", Encrypted()});
  const auto kept = RecoveryFiles();
  if (c.recovered) {
    EXPECT_EQ(result.status, 1);
    ASSERT_EQ(kept.size(), 1u) << result.err;
    EXPECT_EQ(result.err, "quorvane-controlfile: " + Encrypted() +
                              ": changed by another program during the edit; that version is "
                              "kept; your edited text is kept in " +
                              kept[0] +
                              ": carry your change over with edit, then delete that file\n");
    EXPECT_EQ(std::filesystem::status(kept[0]).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(ReadBytes(kept[0]), operatorsText);
  } else {
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(kept.empty());
  }
  switch (c.kept) {
    case MeanwhileCase::edited:
      EXPECT_NE(Decrypted().find("Pier-South"), std::string::npos);
      break;
    case MeanwhileCase::theirs:
      EXPECT_EQ(ReadBytes(Encrypted()), theirs);
      break;
    case MeanwhileCase::before:
      EXPECT_EQ(ReadBytes(Encrypted()), before);
      break;
    case MeanwhileCase::none:
      EXPECT_FALSE(std::filesystem::exists(Encrypted()));
      break;
  }
  if (!c.neighbourErr.empty()) {
    EXPECT_NE(ReadBytes(Path("neighbour.err")).find(c.neighbourErr), std::string::npos);
  } else if (std::filesystem::exists(Path("neighbour.err"))) {
    EXPECT_EQ(ReadBytes(Path("neighbour.err")), "");
  }
  EXPECT_EQ(LeftBehind(), "") << "plain text left behind";
}

INSTANTIATE_TEST_SUITE_P(
    OtherPrograms, EditMeanwhileTest,
    testing::Values(
        MeanwhileCase{"ReplacedByCopy", "cp \"$D/theirs.txt\" \"$F\"", MeanwhileCase::theirs, true,
                      ""},
        MeanwhileCase{"ReplacedByRename", "cp \"$D/theirs.txt\" \"$D/new\"; mv \"$D/new\" \"$F\"",
                      MeanwhileCase::theirs, true, ""},
        // Another file with the same bytes is another file all the same.
        MeanwhileCase{"ReplacedBySameBytes", "cp \"$F\" \"$D/new\"; mv \"$D/new\" \"$F\"",
                      MeanwhileCase::before, true, ""},
        MeanwhileCase{"Removed", "rm \"$F\"", MeanwhileCase::none, true, ""},
        MeanwhileCase{"OnlyTouched", "touch -d 2001-01-01 \"$F\"", MeanwhileCase::edited, false,
                      ""},
        // A write command is refused while the edit has the file open; the edit then writes.
        MeanwhileCase{"WriteCommandRefused",
                      "\"$T\" encrypt --input \"$D/theirs-plain.txt\" --output \"$F\" "
                      "2> \"$D/neighbour.err\"",
                      MeanwhileCase::edited, false,
                      ": in use by process " + std::to_string(::getpid()) + " ("},
        // Readers go on beside an open edit, and beside each other, without a word.
        MeanwhileCase{"ReadersGoOn",
                      "\"$T\" verify \"$F\" > \"$D/report\" 2> \"$D/neighbour.err\"; "
                      "\"$T\" decrypt --input \"$F\" --output \"$D/out.txt\" 2>> "
                      "\"$D/neighbour.err\"; test -s \"$D/out.txt\" && test -s \"$D/report\" || "
                      "echo readers-failed >> \"$D/neighbour.err\"",
                      MeanwhileCase::edited, false, ""}),
    [](const auto& info) { return info.param.name; });

// What is not a control file is refused before any editor runs, and never read without end.
TEST_F(EditFixture, AFileThatIsNoTextIsRefusedBeforeTheEditorRuns) {
  setenv("VISUAL", Script("editor.sh", "touch \"" + Path("editor-ran") + "\"").c_str(), 1);
  WriteBytes(Path("zero.txt"), std::string("// Station\r\nNet\0work\r\n", 22));
  for (const std::string& file : {Path("zero.txt"), std::string("/dev/zero")}) {
    const auto result = Run({"edit", file});
    EXPECT_EQ(result.status, 1) << file;
    EXPECT_NE(result.err.find(file + ":"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("zero byte"), std::string::npos) << result.err;
  }
  EXPECT_FALSE(std::filesystem::exists(Path("editor-ran")));
}

// Entries that another program encrypted with a zero byte or a byte 0x1A in them cannot go
// through an editor's text and come back: the reading rules refuse the one and stop at the
// other, which would cut off every entry after it. edit refuses them before the editor runs,
// naming the line, and leaves the file as it was.
TEST_F(EditFixture, EntriesThatTextCannotHoldAreRefusedBeforeTheEditorRuns) {
  setenv("VISUAL", Script("editor.sh", "touch \"" + Path("editor-ran") + "\"").c_str(), 1);
  for (const char byte : {'\0', '\x1A'}) {
    const std::string plain = "// Station\nMode 1\nNetworkEntry 1 a\nNetworkEntry 2 a" +
                              std::string(1, byte) + "b\n" + "NetworkEntry 3 c\n";
    ASSERT_TRUE(qvcore::EncryptInto(Encrypted(), "made in memory", plain).written());
    const std::string before = ReadBytes(Encrypted());
    const auto result = Run({"--json", "edit", Encrypted()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quorvane-controlfile: " + Encrypted() +
                              ": line 4 of its text holds a zero byte or a byte 0x1A, which an "
                              "editor's text cannot give back; the file is unchanged\n");
    const qvtest::Json report = qvtest::ParseJson(result.out);
    EXPECT_EQ(report["error"]["status"].string, "unreadable_text");
    EXPECT_EQ(ReadBytes(Encrypted()), before);
    EXPECT_FALSE(std::filesystem::exists(Path("editor-ran")));
  }
}

// An editor that saves the same text in its own way (a new file renamed into place, LF line
// ends and a byte-order mark) changes nothing: the encrypted file keeps its inode, time and
// bytes.
class EditSameTextTest : public EditFixture, public testing::WithParamInterface<const char*> {};

TEST_P(EditSameTextTest, LeavesTheFileUntouched) {
  const std::string before = EncryptSample();
  std::filesystem::last_write_time(
      Encrypted(), std::filesystem::last_write_time(Encrypted()) - std::chrono::hours(1));
  struct stat was {};
  ASSERT_EQ(::stat(Encrypted().c_str(), &was), 0);
  setenv("VISUAL", Script("editor.sh", GetParam()).c_str(), 1);
  const auto result = Run({"edit", Encrypted()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err,
            "quorvane-controlfile: " + Encrypted() + ": no changes; the file was not written\n");
  struct stat is {};
  ASSERT_EQ(::stat(Encrypted().c_str(), &is), 0);
  EXPECT_EQ(is.st_ino, was.st_ino);
  EXPECT_EQ(is.st_mtim.tv_sec, was.st_mtim.tv_sec);
  EXPECT_EQ(is.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
  EXPECT_EQ(ReadBytes(Encrypted()), before);
}

// With --json, edit says what it did as the other write commands do: one object naming the
// file and whether its bytes changed.
TEST_F(EditFixture, JsonSaysWhetherTheFileChanged) {
  EncryptSample();
  setenv("VISUAL", Script("editor.sh", "true").c_str(), 1);
  const auto same = Run({"edit", "--json", Encrypted()});
  EXPECT_EQ(same.status, 0) << same.err;
  const qvtest::Json unchanged = qvtest::ParseJson(same.out);
  EXPECT_EQ(unchanged["output"].string, Encrypted());
  EXPECT_EQ(unchanged["changed"].type, qvtest::Json::Type::boolean);
  EXPECT_FALSE(unchanged["changed"].boolean);
  EXPECT_EQ(same.err, "");

  setenv("VISUAL", Script("editor.sh", "sed -i 's/Pier-North/Dock-North/' \"$1\"").c_str(), 1);
  const auto edited = Run({"edit", "--json", Encrypted()});
  EXPECT_EQ(edited.status, 0) << edited.err;
  EXPECT_TRUE(qvtest::ParseJson(edited.out)["changed"].boolean) << edited.out;
  EXPECT_NE(Run({"decrypt", "--input", Encrypted(), "--output", "-"}).out.find("Dock-North"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Editors, EditSameTextTest,
    testing::Values("cp \"$1\" \"$1.new\"; mv \"$1.new\" \"$1\"",
                    "printf '\\357\\273\\277' > \"$1.new\"; "
                    "sed 's/\\r$//' \"$1\" >> \"$1.new\"; mv \"$1.new\" \"$1\""));

// An editor that keeps a backup in a folder of its own beside the text: the whole private
// folder goes once edit ends.
TEST_F(EditFixture, AnEditorsBackupFolderGoesWithThePlainText) {
  EncryptSample();
  setenv("VISUAL",
         Script("editor.sh",
                "d=$(dirname \"$1\")/.backup/deeper; mkdir -p \"$d\"; cp \"$1\" \"$d/\"; "
                "ln -s \"" +
                    Encrypted() + "\" \"$d/link\"; sed -i s/Pier/Dock/ \"$1\"")
             .c_str(),
         1);
  const auto result = Run({"edit", Encrypted()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(LeftBehind(), "") << "plain text left behind";
  // The link in the backup folder was removed, not followed.
  EXPECT_NE(Decrypted().find("Dock-North"), std::string::npos);
}

// kill -9 ends the executable while the editor has the text, and the editor is closed
// later: nothing could remove the plain text then, so the next edit of that user does.
TEST_F(EditFixture, ARunKilledWhileEditingIsSweptByTheNextEdit) {
  const std::string before = EncryptSample();
  const std::string editor =
      Script("editor.sh", Expand("echo $$ > \"$D/editor.pid\"; echo \"$1\" > \"$D/edited\"; "
                                 "exec sleep 30"));
  const pid_t tool =
      qvtest::StartProcess({"/bin/sh", "-c",
                            "XDG_RUNTIME_DIR='" + runtime_ + "' VISUAL='" + editor + "' exec '" +
                                kCliPath + "' edit '" + Encrypted() + "'"});
  while (!std::filesystem::exists(Path("edited")) || ReadBytes(Path("edited")).empty()) {
    ASSERT_EQ(::waitpid(tool, nullptr, WNOHANG), 0) << "edit ended before its editor ran";
    ::usleep(10000);
  }
  ASSERT_EQ(::kill(tool, SIGKILL), 0);
  EXPECT_EQ(qvtest::WaitForEnd(tool).signal, SIGKILL);
  const pid_t editorPid = std::stoi(ReadBytes(Path("editor.pid")));
  ::kill(editorPid, SIGKILL);
  std::string plain = ReadBytes(Path("edited"));
  plain.pop_back();
  ASSERT_TRUE(std::filesystem::exists(plain)) << "kill -9 should have left the text";

  setenv("VISUAL", "true", 1);
  const auto later = Run({"edit", Encrypted()});
  EXPECT_EQ(later.status, 0) << later.err;
  EXPECT_EQ(LeftBehind(), "") << "plain text left behind";
  EXPECT_EQ(ReadBytes(Encrypted()), before);
}

// The executable asked to end while the editor has the text: the editor is asked first,
// and once it has ended the plain text goes and the executable ends by the same signal,
// the encrypted file as it was.
struct SignalCase {
  const char* name;
  int signal;
};

class EditSignalTest : public EditFixture, public testing::WithParamInterface<SignalCase> {};

TEST_P(EditSignalTest, ReachesTheEditorAndRemovesThePlainText) {
  const auto& c = GetParam();
  const std::string before = EncryptSample();
  const std::string name = c.name;
  // The editor finds the tool among its ancestors, lets go of the output pipes, and sends
  // the tool the signal; it records which signal it got itself.
  const std::string editor =
      Script("editor.sh", Expand("p=$PPID\n"
                                 "while [ \"$(cat /proc/$p/comm)\" != quorvane-contro ]; do\n"
                                 "  p=$(cut -d' ' -f4 /proc/$p/stat)\n"
                                 "done\n"
                                 "echo \"$1\" > \"$D/edited\"\n"
                                 "exec >/dev/null 2>&1 </dev/null\n"
                                 "sleep 20 & s=$!\n"
                                 "trap 'echo TERM > \"$D/got\"; kill $s; exit 0' TERM\n"
                                 "trap 'echo HUP > \"$D/got\"; kill $s; exit 0' HUP\n"
                                 "kill -" +
                                 name + " $p\nwait $s\n"));
  const pid_t tool =
      qvtest::StartProcess({"/bin/sh", "-c",
                            "XDG_RUNTIME_DIR='" + runtime_ + "' VISUAL='" + editor + "' exec '" +
                                kCliPath + "' edit '" + Encrypted() + "'"});
  const auto end = qvtest::WaitForEnd(tool);
  EXPECT_EQ(end.signal, c.signal);
  EXPECT_NE(ReadBytes(Path("edited")), "") << "the editor did not run";
  EXPECT_EQ(ReadBytes(Path("got")), name + "\n") << "the editor was not asked to end";
  EXPECT_EQ(LeftBehind(), "") << "plain text left behind";
  EXPECT_EQ(ReadBytes(Encrypted()), before);
}

INSTANTIATE_TEST_SUITE_P(Endings, EditSignalTest,
                         testing::Values(SignalCase{"TERM", SIGTERM}, SignalCase{"HUP", SIGHUP}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
