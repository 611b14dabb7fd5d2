// edit with scripted editors: whatever the editor does, the encrypted file is either the
// new text encrypted or byte for byte the old one, the status and the message say which,
// and no plain text is left behind in the private folder's parent.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>

#include "held_file.h"
#include "in_process.h"
#include "run_process.h"

namespace {

using qvtest::ReadBytes;
using qvtest::WriteBytes;

struct EditCase {
  const char* name;
  std::string editor;   // $VISUAL; "$D" in it stands for the test's folder
  bool terminal;        // a person answers on standard input
  std::string answers;  // what they answer
  int status;
  bool changed;          // the encrypted file was written
  std::string message;   // in the messages; empty: no message at all
  std::string decrypts;  // a line the new file decrypts to
};

class EditFixture : public qvtest::InProcessTest {
 protected:
  void SetUp() override {
    runtime_ = Path("runtime");
    std::filesystem::create_directory(runtime_);
    // The private folder is made here, so that what is left of it can be seen.
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    unsetenv("EDITOR");
  }
  void TearDown() override {
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("VISUAL");
  }

  // Writes an editor script into the folder and returns its path.
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = Path(name);
    WriteBytes(path, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }

  std::string Decrypted() {
    const auto result = Run({"decrypt", "--input", Encrypted(), "--output", "-"});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
  }

  std::string runtime_;
};

class EditTest : public EditFixture, public testing::WithParamInterface<EditCase> {};

TEST_P(EditTest, WritesTheNewTextOrKeepsTheFileAndLeavesNoPlainText) {
  const auto& c = GetParam();
  const std::string before = EncryptSample();
  std::string editor = c.editor;
  for (auto at = editor.find("$D"); at != std::string::npos; at = editor.find("$D")) {
    editor.replace(at, 2, dir_.path().string());
  }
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
  EXPECT_TRUE(std::filesystem::is_empty(runtime_)) << "plain text left behind";
}

const std::string kBreakComment = "sed -i '1s|^// |# |' \"$1\"";

INSTANTIATE_TEST_SUITE_P(
    Editors, EditTest,
    testing::Values(
        // The editor variable may carry arguments, as it does for git.
        EditCase{"ChangesAnEntry", "sed -i s/Pier-North/Pier-South/", false, "", 0, true, "",
                 "NetworkEntry 1 192.168.10.21 5020 Pier-South"},
        EditCase{"ChangesNothing", "true", false, "", 0, false,
                 "no changes; the file was not written", ""},
        EditCase{"ChangesTheFirstLine",
                 "script:sed -i '1s|.*|// Station Harbour-3, rev. 2|' \"$1\"", false, "", 0, true,
                 "", "// Station Harbour-3, rev. 2"},
        EditCase{"ExitsWithStatus1", "script:sed -i s/Pier/Dock/ \"$1\"; exit 1", false, "", 1,
                 false, "the editor exited with status 1; the file is unchanged", ""},
        EditCase{"BreaksTheCommentRule", "script:" + kBreakComment, false, "", 1, false,
                 "(edited): the first line must be a // comment", ""},
        EditCase{"AddsAClearNetworkLine", "script:printf 'Network\\r\\n' >> \"$1\"", false, "", 1,
                 false, "(edited):6: the line \"Network\" would start the encrypted block", ""},
        EditCase{"AddsAZeroByte", "script:printf 'A\\0B\\r\\n' >> \"$1\"", false, "", 1, false,
                 "(edited):6: holds a zero byte", ""},
        EditCase{"BreaksTheRuleAndIsAbandoned", "script:" + kBreakComment, true, "no\n", 1, false,
                 "edit abandoned; the file is unchanged", ""},
        // Reopened on the same text, the editor mends the first line and changes an entry.
        EditCase{"BreaksTheRuleAndMendsItWhenReopened",
                 "script:if [ -e \"$D/once\" ]; then sed -i -e '1s|^# |// |' -e s/Pier/Dock/ "
                 "\"$1\"; else touch \"$D/once\"; " +
                     kBreakComment + "; fi",
                 true, "\n", 0, true, "Press Enter to edit the text again",
                 "NetworkEntry 1 192.168.10.21 5020 Dock-North"}),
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

// A file in use is refused at once; a second edit of a file being edited is refused too,
// and the first one still writes.
TEST_F(EditFixture, AFileInUseIsRefused) {
  const std::string before = EncryptSample();
  {
    qvtest::HeldFile holder(Encrypted());
    ASSERT_TRUE(holder.held());
    const auto result = Run({"edit", Encrypted()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quorvane-controlfile: " + Encrypted() +
                              ": in use by another program; try again once it is closed\n");
  }
  const std::string second = Path("second");
  setenv("VISUAL",
         Script("editor.sh", "VISUAL=true \"" + std::string(QV_CLI_PATH) + "\" edit \"" +
                                 Encrypted() + "\" 2> \"" + second + "\"; echo $? >> \"" + second +
                                 "\"; sed -i s/Pier/Dock/ \"$1\"")
             .c_str(),
         1);
  const auto first = Run({"edit", Encrypted()});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(ReadBytes(second), "quorvane-controlfile: " + Encrypted() +
                                   ": in use by another program; try again once it is closed\n1\n");
  EXPECT_NE(ReadBytes(Encrypted()), before);
}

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

// The executable ended by a signal while the editor has the text: the plain text goes with
// it, and the encrypted file is as it was.
class EditSignalTest : public EditFixture, public testing::WithParamInterface<const char*> {};

TEST_P(EditSignalTest, RemovesThePlainText) {
  const std::string before = EncryptSample();
  // The editor finds the tool among its ancestors and sends it the signal; it lets go of
  // the output pipes first, so that the run ends with the tool.
  const std::string editor =
      Script("editor.sh", std::string("p=$PPID\n"
                                      "while [ \"$(cat /proc/$p/comm)\" != quorvane-contro ]; do\n"
                                      "  p=$(cut -d' ' -f4 /proc/$p/stat)\n"
                                      "done\n"
                                      "echo \"$1\" > \"") +
                              Path("edited") + "\"\nexec >/dev/null 2>&1 </dev/null\nkill -" +
                              GetParam() + " $p\nsleep 1\n");
  const auto result = qvtest::RunProcess({"/bin/sh", "-c",
                                          "XDG_RUNTIME_DIR='" + runtime_ + "' VISUAL='" + editor +
                                              "' '" QV_CLI_PATH "' edit '" + Encrypted() + "'"});
  EXPECT_NE(result.exitStatus, 0);
  EXPECT_NE(ReadBytes(Path("edited")), "") << "the editor did not run";
  EXPECT_TRUE(std::filesystem::is_empty(runtime_)) << "plain text left behind";
  EXPECT_EQ(ReadBytes(Encrypted()), before);
}

INSTANTIATE_TEST_SUITE_P(Endings, EditSignalTest, testing::Values("TERM", "HUP"));

}  // namespace
