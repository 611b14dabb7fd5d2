// Which editor edit starts and how: the one Debian would choose where none is set, no
// question when none can be started, and the editors known to keep files of their own (vim,
// neovim) started so that they keep none of the plain text; real vim shows it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "edit_fixture.h"
#include "run_process.h"

namespace {

using qvtest::EditFixture;
using qvtest::ReadBytes;
using qvtest::WriteBytes;

// Which editor runs without a terminal: a configured one as ever; the default one never,
// since it would wait for keys that cannot come.
struct NoEditorCase {
  const char* name;
  std::string editorVariable;  // "EDITOR=..." or empty for none
  bool terminal;               // standard input and output are a terminal
  int status;
  bool defaultEditorRan;
};

class EditNoEditorTest : public EditFixture, public testing::WithParamInterface<NoEditorCase> {};

TEST_P(EditNoEditorTest, TheDefaultEditorRunsOnlyOnATerminal) {
  const auto& c = GetParam();
  const std::string before = EncryptSample();
  std::filesystem::create_directory(Path("bin"));
  // Ahead of the system's own on PATH, so that no real editor waits for keys here.
  Script("bin/editor", "touch \"" + Path("vi-ran") + "\"");
  std::string command = "unset VISUAL EDITOR; " + c.editorVariable + " PATH='" + Path("bin") +
                        "':\"$PATH\" XDG_RUNTIME_DIR='" + runtime_ + "' '" + kCliPath + "' edit '" +
                        Encrypted() + "'";
  // script(1) gives the command a terminal of its own.
  std::vector<std::string> argv = {"/bin/sh", "-c", command};
  if (c.terminal) argv = {"/usr/bin/script", "-qec", command, "/dev/null"};
  const auto result = qvtest::RunProcess(argv);
  EXPECT_EQ(result.exitStatus, c.status) << result.out << result.err;
  EXPECT_EQ(std::filesystem::exists(Path("vi-ran")), c.defaultEditorRan);
  if (!c.terminal && c.status == 1) {
    EXPECT_EQ(result.err, "quorvane-controlfile: " + Encrypted() +
                              ": no editor to run: set VISUAL or EDITOR, or run edit in a "
                              "terminal; the file is unchanged\n");
  }
  EXPECT_EQ(ReadBytes(Encrypted()), before);
  EXPECT_EQ(LeftBehind(), "") << "plain text left behind";
}

INSTANTIATE_TEST_SUITE_P(Streams, EditNoEditorTest,
                         testing::Values(NoEditorCase{"NoneWithoutTerminal", "", false, 1, false},
                                         NoEditorCase{"NoneOnATerminal", "", true, 0, true},
                                         NoEditorCase{"ConfiguredWithoutTerminal", "EDITOR=true",
                                                      false, 0, false}),
                         [](const auto& info) { return info.param.name; });

// Which editor runs, as Debian chooses one: $VISUAL, else $EDITOR, else the first of
// `editor`, nano, nano-tiny and vi on PATH. Fake editors on a PATH of the test's own say
// which ran and with what; with none, or one that cannot be started, edit says so once and
// asks nothing.
struct ChoiceCase {
  const char* name;
  std::string variables;              // assignments before the command, e.g. "VISUAL=visual"
  std::vector<std::string> programs;  // fake editors in the PATH folder; "a>b": a links to b
  int status;
  std::string ran;      // what the fake editor that ran recorded: its name and arguments
  std::string message;  // in the messages; empty: none besides "no changes"
};

// The arguments that make vim, and neovim, keep nothing for the file they edit.
const std::string kVimKeepsNothing =
    "-i NONE -n -c silent! set viminfo= -c silent! set noswapfile -c silent! set nobackup "
    "nowritebackup -c silent! set noundofile";
const std::string kNeovimKeepsNothing =
    "-i NONE -n -c set shada= noswapfile nobackup nowritebackup noundofile";

class EditorChoiceTest : public EditFixture, public testing::WithParamInterface<ChoiceCase> {};

TEST_P(EditorChoiceTest, RunsTheEditorDebianWouldAndKeepsItsFilesAway) {
  const auto& c = GetParam();
  const std::string before = EncryptSample();
  const std::string bin = Path("bin");
  std::filesystem::create_directory(bin);
  for (const std::string& program : c.programs) {
    const auto link = program.find('>');
    if (link != std::string::npos) {
      std::filesystem::create_symlink(program.substr(link + 1),
                                      bin + "/" + program.substr(0, link));
      continue;
    }
    // Each records its own name and its arguments but the last (the file), one line.
    Script("bin/" + program, "n=$#; line=" + program +
                                 "; for a; do [ $n -gt 1 ] && line=\"$line $a\"; n=$((n-1)); "
                                 "done; echo \"$line\" >> \"" +
                                 Path("ran") + "\"");
  }
  // script(1) gives the command a terminal; only the fake editors are on PATH.
  const std::string command = "unset VISUAL EDITOR; " + c.variables + " PATH='" + bin +
                              "' XDG_RUNTIME_DIR='" + runtime_ + "' '" + kCliPath + "' edit '" +
                              Encrypted() + "'";
  const auto result = qvtest::RunProcess({"/usr/bin/script", "-qec", command, "/dev/null"});
  EXPECT_EQ(result.exitStatus, c.status) << result.out;
  const std::string ran = std::filesystem::exists(Path("ran")) ? ReadBytes(Path("ran")) : "";
  EXPECT_EQ(ran, c.ran.empty() ? "" : c.ran + "\n");
  const std::string expected =
      c.message.empty() ? "no changes; the file was not written" : c.message;
  EXPECT_NE(result.out.find(Encrypted() + ": " + expected), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("Press Enter"), std::string::npos) << "asked to edit again";
  EXPECT_EQ(ReadBytes(Encrypted()), before);
  EXPECT_EQ(LeftBehind(), "") << "plain text left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Editors, EditorChoiceTest,
    testing::Values(
        ChoiceCase{"VisualFirst",
                   "VISUAL=visual EDITOR=other",
                   {"visual", "other", "editor"},
                   0,
                   "visual",
                   ""},
        ChoiceCase{
            "EditorWhenVisualIsEmpty", "VISUAL= EDITOR=other", {"other", "editor"}, 0, "other", ""},
        ChoiceCase{"TheSystemsChoice", "", {"editor", "nano", "vi"}, 0, "editor", ""},
        ChoiceCase{"NanoWithoutEditor", "", {"nano", "nano-tiny", "vi"}, 0, "nano", ""},
        ChoiceCase{"NanoTiny", "", {"nano-tiny", "vi"}, 0, "nano-tiny", ""},
        ChoiceCase{"ViLast", "", {"vi"}, 0, "vi", ""},
        ChoiceCase{"TheSystemsChoiceIsVim",
                   "",
                   {"vim.basic", "editor>vim.basic", "nano"},
                   0,
                   "vim.basic " + kVimKeepsNothing,
                   ""},
        ChoiceCase{"ViIsVimTiny",
                   "VISUAL='vi -p'",
                   {"vim.tiny", "vi>vim.tiny"},
                   0,
                   "vim.tiny " + kVimKeepsNothing + " -p",
                   ""},
        ChoiceCase{"Neovim", "EDITOR=nvim", {"nvim"}, 0, "nvim " + kNeovimKeepsNothing, ""},
        ChoiceCase{"ViIsNvi", "VISUAL=vi", {"nvi", "vi>nvi"}, 0, "nvi", ""},
        ChoiceCase{"VimInAShellCommandStaysAsWritten", "VISUAL='exec vim'", {"vim"}, 0, "vim", ""},
        ChoiceCase{"NoneAtAll",
                   "",
                   {},
                   1,
                   "",
                   "no editor to run: none of editor, nano, nano-tiny and vi is on PATH; set "
                   "VISUAL or EDITOR to the editor you use, or install one; the file is "
                   "unchanged"},
        ChoiceCase{"VisualNotInstalled",
                   "VISUAL=missing",
                   {"editor"},
                   1,
                   "",
                   "the editor missing could not be started (exit status 127); set VISUAL or "
                   "EDITOR to an editor that is installed; the file is unchanged"}),
    [](const auto& info) { return info.param.name; });

// vim itself, with a user's settings that would keep the text in the home (viminfo, undo,
// backup and swap files there), edits, yanks and saves: afterwards nothing of it is left in
// the home, the working folder or the private area. The same editor named in a shell
// command, which edit leaves as the operator wrote it, shows that those settings do keep it.
struct RealVimCase {
  const char* name;
  std::string visual;  // with the program in it
  bool keeps;          // the user's settings keep files in the home
};

class RealVimTest : public EditFixture, public testing::WithParamInterface<RealVimCase> {};

TEST_P(RealVimTest, KeepsNothingOfTheText) {
  if (!std::filesystem::exists("/usr/bin/vim")) GTEST_SKIP() << "vim is not installed";
  const auto& c = GetParam();
  const std::string before = EncryptSample();
  const std::string home = Path("home");
  const std::string work = Path("work");
  for (const std::string& folder : {home, home + "/undo", home + "/backup", home + "/swap", work}) {
    std::filesystem::create_directories(folder);
  }
  WriteBytes(home + "/.vimrc",
             "set undofile undodir=~/undo backup backupdir=~/backup backupskip= writebackup\n"
             "set swapfile directory=~/swap viminfo='100,<500 viminfofile=~/.viminfo\n");
  const std::string command = "unset EDITOR; TERM=xterm HOME='" + home + "' XDG_RUNTIME_DIR='" +
                              runtime_ + "' VISUAL=\"" + c.visual +
                              " -c 'normal Gddp' -c 'normal ggjyy' -c wq\" '" + kCliPath +
                              "' edit '" + Encrypted() + "'";
  qvtest::ProcessOptions options;
  options.folder = work;
  const auto result =
      qvtest::RunProcess({"/usr/bin/script", "-qec", command, "/dev/null"}, options);
  EXPECT_EQ(result.exitStatus, 0) << result.out;
  EXPECT_NE(result.out.find("no changes; the file was not written"), std::string::npos)
      << result.out;
  std::string kept;
  for (const std::string& folder : {home, work, runtime_}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file() && entry.path().filename() != ".vimrc") {
        kept += entry.path().string() + " ";
      }
    }
  }
  if (c.keeps) {
    EXPECT_NE(kept.find(home + "/.viminfo"), std::string::npos) << kept;
  } else {
    EXPECT_EQ(kept, "") << "vim kept files of the text";
  }
  EXPECT_EQ(ReadBytes(Encrypted()), before);
}

INSTANTIATE_TEST_SUITE_P(Vim, RealVimTest,
                         testing::Values(RealVimCase{"AsACommand", "vim", false},
                                         RealVimCase{"InAShellCommandAsWritten", "exec vim", true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
