// edit: the operator's workflow in one command. The encrypted file is decrypted into a
// private folder, opened in the operator's editor, and encrypted again when the text
// changed, under its possibly new first line. The file is held for the whole session, so a
// second edit or a write command is refused at once; the plain text is removed on every
// ending, signals included.
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <istream>
#include <ostream>
#include <sstream>

#include "cli/commands.h"
#include "cli/control_files.h"
#include "cli/edit_platform.h"
#include "cli/messages.h"
#include "cli/plain_text.h"
#include "core/file_names.h"
#include "quorvane/private_folder.h"

namespace qvcli {

namespace {

// The editor command: $VISUAL, else $EDITOR, else the platform's own. It may carry
// arguments, since it is run through the shell.
std::string EditorCommand() {
  for (const char* name : {"VISUAL", "EDITOR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return DefaultEditor();
}

// Writes the plain text where only its owner may read it.
bool WritePlain(const std::string& path, const std::string& text, quorvane::FileError& fileExc) {
  quorvane::TextFileWriter writer;
  if (!writer.Open(path, fileExc, quorvane::NewFileAccess::privateToOwner)) return false;
  writer.WriteString(text);
  return writer.Commit(fileExc);
}

class EditCommand final : public Command {
 public:
  void Define(CLI::App& command) override {
    AddDirOption(command, folder_);
    command.add_option("FILE", file_, "The encrypted control file")->type_name("FILE");
  }

  int Run(const RunContext& context) override {
    auto& err = context.streams.err;
    const std::string path = EncryptedPath(folder_, file_);
    FileHold hold;
    std::string held;
    quorvane::FileError fileExc;
    if (!hold.Take(path, held, fileExc)) {
      err << FileErrorMessage(fileExc) << '\n';
      return kFailure;
    }
    const std::string& text = held;
    std::string original;
    if (!DecryptToText(path, text, original, err)) return kFailure;

    quorvane::PrivateFolder folder;
    const std::string plainPath =
        folder.Create(fileExc) ? qvcore::JoinPath(folder.path(), "QuorvaneControlFile_In.txt")
                               : std::string();
    if (plainPath.empty() || !WritePlain(plainPath, original, fileExc)) {
      err << FileErrorMessage(fileExc) << '\n';
      return kFailure;
    }

    const std::string editor = EditorCommand();
    const std::string editedName = path + " (edited)";
    for (;;) {
      std::string problem;
      std::string edited;
      const int status = RunEditor(editor, plainPath, problem);
      if (status != 0) {
        if (problem.empty()) problem = "the editor exited with status " + std::to_string(status);
        problem = Message(path, 0, problem + "; the file is unchanged");
      } else if (!quorvane::ReadTextFile(plainPath, fileExc, edited)) {
        fileExc.fileName = editedName;
        problem = FileErrorMessage(fileExc);
      } else if (edited == original) {
        if (!context.quiet) err << Message(path, 0, "no changes; the file was not written") << '\n';
        return kSuccess;
      } else {
        // The write command takes the file for itself; the hold gives way for that moment.
        hold.Release();
        std::ostringstream failure;
        if (EncryptInto(path, editedName, edited, failure)) return kSuccess;
        problem = failure.str();
        if (!problem.empty() && problem.back() == '\n') problem.pop_back();
        std::string again;
        if (!hold.Take(path, again, fileExc) || again != held) {
          err << problem << '\n'
              << Message(path, 0, "changed by another program meanwhile; the edit is abandoned")
              << '\n';
          return kFailure;
        }
      }
      err << problem << '\n';
      if (!context.streams.terminal) return kFailure;
      err << "Press Enter to edit the text again, or type anything else and Enter to abandon: "
          << std::flush;
      std::string answer;
      if (!std::getline(context.streams.in, answer) || !answer.empty()) {
        err << Message(path, 0, "edit abandoned; the file is unchanged") << '\n';
        return kFailure;
      }
    }
  }

 private:
  std::string folder_;
  std::string file_;
};

}  // namespace

std::unique_ptr<Command> MakeEditCommand() { return std::make_unique<EditCommand>(); }

}  // namespace qvcli
