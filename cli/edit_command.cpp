// edit: the operator's workflow in one command. The encrypted file is read under a reader's
// hold that lasts the whole session, so that a write command is refused at once while
// readers such as verify go on. Its plain text goes into a private folder and is opened in
// the operator's editor; when the text changed it is encrypted again under its possibly new
// first line, into the very file that was read: if another program changed or replaced that
// file meanwhile, their version stays and the operator's text is kept in a private recovery
// file that the message names. The plain text is removed on every ending, signals included,
// and a request to end reaches the editor first.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <istream>
#include <ostream>
#include <random>

#include "cli/commands.h"
#include "cli/control_files.h"
#include "cli/edit_platform.h"
#include "cli/messages.h"
#include "cli/write_report.h"
#include "core/file_names.h"
#include "core/plain_text.h"
#include "core/write_command.h"
#include "quorvane/file_hold.h"
#include "quorvane/private_folder.h"
#include "quorvane/tempfile.h"

namespace qvcli {

namespace {

using qvcore::WriteStatus;

// The editor that the operator named: $VISUAL, else $EDITOR, else none. It may carry
// arguments, since it is run through the shell.
std::string ConfiguredEditor() {
  for (const char* name : {"VISUAL", "EDITOR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// Writes the plain text where only its owner may read it.
bool WritePlain(const std::string& path, const std::string& text, quorvane::FileError& fileExc) {
  quorvane::TextFileWriter writer;
  if (!writer.Open(path, fileExc, quorvane::NewFileAccess::privateToOwner)) return false;
  writer.WriteString(text);
  return writer.Commit(fileExc);
}

// A name for the recovery file of `path` that no earlier one has: the file's own name, the
// moment (UTC) and a random part for two edits in the same second.
std::string RecoveryName(const std::string& path) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  char moment[32];
  std::strftime(moment, sizeof moment, "%Y%m%dT%H%M%SZ", std::gmtime(&now));
  char random[16];
  std::snprintf(random, sizeof random, "%08x", static_cast<unsigned>(std::random_device{}()));
  return std::filesystem::path(path).filename().string() + ".edit-" + moment + "-" + random +
         ".txt";
}

// Keeps `text` in a new file of the user's private state folder, readable by its owner only.
// Returns the message that names it, or one that says why it could not be kept.
std::string KeepForRecovery(const std::string& path, const std::string& text,
                            std::string_view what) {
  quorvane::FileError fileExc;
  std::string folder;
  if (const int error = quorvane::PrivateStateFolder(folder, true); error != 0) {
    fileExc.cause = quorvane::FileErrorCause::folder;
    fileExc.osError = error;
    fileExc.fileName = folder;
    folder.clear();
  }
  std::string kept;
  if (!folder.empty()) {
    std::string candidate;
    std::error_code unknown;  // a folder that cannot be looked at fails the write below
    do {
      candidate = qvcore::JoinPath(folder, RecoveryName(path));
    } while (std::filesystem::exists(candidate, unknown));
    if (WritePlain(candidate, text, fileExc)) kept = candidate;
  }
  if (kept.empty()) {
    return Message(path, 0,
                   std::string(what) + "; your edited text could not be kept: " + fileExc.fileName +
                       ": " + FileErrorReason(fileExc));
  }
  return Message(path, 0,
                 std::string(what) + "; your edited text is kept in " + kept +
                     ": carry your change over with edit, then delete that file");
}

// A failed write whose cause lies in the text itself, which the operator can mend in the
// editor, rather than in the file that was to take it.
bool IsTextFault(WriteStatus status) {
  return status == WriteStatus::notAComment || status == WriteStatus::markerLine ||
         status == WriteStatus::blockTooLarge;
}

class EditCommand final : public Command {
 public:
  void Define(CLI::App& command) override {
    AddDirOption(command, folder_,
                 command.add_option("FILE", file_, "The encrypted control file")->type_name(""));
  }

  int Run(const RunContext& context) override {
    int endingSignal = 0;
    quorvane::PrivateFolder folder;
    int status = Session(context, folder, endingSignal);
    // The plain text goes as soon as the session is over; what could not go is said.
    if (quorvane::FileError fileExc; !folder.Remove(fileExc)) {
      context.streams.err << FileErrorMessage(fileExc) << '\n';
      status = kFailure;
    }
    // The session's folder and hold are gone by now; the process ends as it was asked to.
    if (endingSignal != 0) EndBySignal(endingSignal);
    return status;
  }

 private:
  int Session(const RunContext& context, quorvane::PrivateFolder& folder, int& endingSignal) {
    auto& err = context.streams.err;
    const std::string path = EncryptedPath(folder_, file_);
    std::string editor = ConfiguredEditor();
    if (editor.empty()) {
      // The default editor on a stream that is no terminal would wait for keys that never
      // come, or read the end of input and leave the file as it was without a word.
      if (!StandardStreamsAreTerminals()) {
        err << Message(path, 0,
                       "no editor to run: set VISUAL or EDITOR, or run edit in a terminal; the "
                       "file is unchanged")
            << '\n';
        return kFailure;
      }
      editor = DefaultEditor();
    }

    quorvane::FileHold hold;
    quorvane::FileError fileExc;
    std::string original;
    {
      std::string text;
      if (!hold.Take(path, text, fileExc)) {
        err << FileErrorMessage(fileExc) << '\n';
        return kFailure;
      }
      const auto decrypted = qvcore::DecryptToText(path, text, original);
      if (!decrypted.written()) return ReportOutcome(context, path, decrypted);
    }
    const quorvane::FileStamp read = hold.stamp();

    const std::string plainPath =
        folder.Create(fileExc) ? qvcore::JoinPath(folder.path(), "QuorvaneControlFile_In.txt")
                               : std::string();
    if (plainPath.empty() || !WritePlain(plainPath, original, fileExc)) {
      err << FileErrorMessage(fileExc) << '\n';
      return kFailure;
    }

    const std::string editedName = path + " (edited)";
    for (;;) {
      std::string problem;
      std::string edited;
      bool keep = false;  // the text is good, only the file would not take it
      const EditorRun run = RunEditor(editor, plainPath);
      if (run.endingSignal != 0) {
        endingSignal = run.endingSignal;
        return kFailure;
      }
      if (run.status != 0) {
        problem = run.error.empty() ? "the editor exited with status " + std::to_string(run.status)
                                    : run.error;
        problem = Message(path, 0, problem + "; the file is unchanged");
      } else if (!quorvane::ReadTextFile(plainPath, fileExc, edited)) {
        fileExc.fileName = editedName;
        problem = FileErrorMessage(fileExc);
      } else if (edited == original) {
        if (context.json) {
          qvcore::WriteOutcome unchanged;
          unchanged.changed = false;
          return ReportOutcome(context, path, unchanged);
        }
        if (!context.quiet) err << Message(path, 0, "no changes; the file was not written") << '\n';
        return kSuccess;
      } else {
        // The writer takes the file for itself; the hold gives way for that moment, and
        // the writer makes sure under its own hold that the file is still the one read.
        hold.Release();
        const auto outcome = Write(path, editedName, edited, read);
        if (outcome.status == WriteStatus::outputChanged) {
          return ReportOutcome(context, path, outcome,
                               KeepForRecovery(path, edited,
                                               "changed by another program during the edit; "
                                               "that version is kept"));
        }
        if (ReportOutcome(context, path, outcome) == kSuccess) return kSuccess;
        std::string again;
        if (!hold.Take(path, again, fileExc) ||
            quorvane::CompareWithStamp(path, read, fileExc) != quorvane::StampMatch::same) {
          err << KeepForRecovery(path, edited, "changed by another program meanwhile") << '\n';
          return kFailure;
        }
        keep = !IsTextFault(outcome.status);
      }
      if (!problem.empty()) err << problem << '\n';
      if (context.streams.terminal) {
        err << "Press Enter to edit the text again, or type anything else and Enter to abandon: "
            << std::flush;
        std::string answer;
        if (std::getline(context.streams.in, answer) && answer.empty()) continue;
        if (!keep) err << Message(path, 0, "edit abandoned; the file is unchanged") << '\n';
      }
      if (keep) err << KeepForRecovery(path, edited, "not written") << '\n';
      return kFailure;
    }
  }

  // Encrypts `plain` into `path`, provided that it is still the file of `read`.
  static qvcore::WriteOutcome Write(const std::string& path, const std::string& name,
                                    const std::string& plain, const quorvane::FileStamp& read) {
    qvcore::WriteRequest request;
    request.operation = qvcore::Operation::encrypt;
    request.inputPath = name;
    request.inputText = &plain;
    request.outputPath = path;
    request.outputStamp = &read;
    return qvcore::RunWriteCommand(request);
  }

  std::string folder_;
  std::string file_;
};

}  // namespace

std::unique_ptr<Command> MakeEditCommand() { return std::make_unique<EditCommand>(); }

}  // namespace qvcli
