// edit: the operator's workflow in one command. The encrypted file is read under a reader's
// hold that lasts the whole session, so that a write command is refused at once while
// readers such as verify go on. Its plain text goes into a private folder in memory (or, on
// a system without one, on disk, which the operator is told first) and is opened in the
// operator's editor; when the text changed it is encrypted again under its possibly new
// first line, into the very file that was read: if another program changed or replaced that
// file meanwhile, their version stays and the operator's text is kept in a private recovery
// file that the message names. Where such a file would go is made sure of before the editor
// starts. The plain text is removed on every ending, signals included, and a request to end
// reaches the editor first.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <random>

#include "cli/commands.h"
#include "cli/control_files.h"
#include "cli/edit_platform.h"
#include "cli/limits.h"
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

// The editor that the operator named: $VISUAL, else $EDITOR, else none (the system's is
// then taken, see DefaultEditor). It may carry arguments, since it is run through the shell.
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

// A path in `folder` for the recovery file of `path` that names no file there yet.
std::string FreeRecoveryPath(const std::string& folder, const std::string& path) {
  std::string candidate;
  std::error_code unknown;  // a folder that cannot be looked at fails the write that follows
  do {
    candidate = qvcore::JoinPath(folder, RecoveryName(path));
  } while (std::filesystem::exists(candidate, unknown));
  return candidate;
}

// Makes sure, before anything is edited, that an edit which the file will not take has
// somewhere to go: the private state folder is there (or is made) and takes a new file.
// Returns 0, or the errno of the failure with `folder` naming what failed.
int CheckRecoveryFolder(std::string& folder) {
  if (const int error = quorvane::PrivateStateFolder(folder, true); error != 0) return error;
  quorvane::TempEntry probe;  // removed again as it goes
  return probe.CreateFolder(folder);
}

// Keeps `text` in a new file of the user's private state folder, readable by its owner only;
// should that fail after all (the folder was removed or filled meanwhile), moves the
// session's own copy `plainPath` out of the private folder into `area`, the private area it
// lies in, where it outlives the session. Returns what happened, naming the file kept or
// saying why nothing could be kept, as a message's text without the tool's name and `path`.
std::string KeepForRecovery(const std::string& path, const std::string& text, std::string_view what,
                            const std::string& plainPath, const std::string& area) {
  quorvane::FileError fileExc;
  std::string folder;
  std::string kept;
  if (const int error = quorvane::PrivateStateFolder(folder, true); error != 0) {
    fileExc.cause = quorvane::FileErrorCause::folder;
    fileExc.osError = error;
    fileExc.fileName = folder;
  } else if (const std::string candidate = FreeRecoveryPath(folder, path);
             WritePlain(candidate, text, fileExc)) {
    kept = candidate;
  }
  std::string where;
  if (kept.empty() && !area.empty()) {
    const std::string candidate = FreeRecoveryPath(area, path);
    std::error_code moved;
    std::filesystem::rename(plainPath, candidate, moved);
    if (!moved) {
      kept = candidate;
      where = " (" + fileExc.fileName + ": " + FileErrorReason(fileExc) + ")";
    }
  }
  if (kept.empty()) {
    return std::string(what) + "; your edited text could not be kept: " + fileExc.fileName + ": " +
           FileErrorReason(fileExc);
  }
  return std::string(what) + "; your edited text is kept in " + kept + where +
         ": carry your change over with edit, then delete that file";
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
    AddWaitOption(command);
  }

  int Run(const RunContext& context) override {
    int endingSignal = 0;
    quorvane::PrivateFolder folder;
    int status = Session(context, folder, endingSignal);
    // The plain text goes as soon as the session is over; what could not go is said.
    if (quorvane::FileError fileExc; !folder.Remove(fileExc)) status = FailFile(context, fileExc);
    // One object for the whole session, however many times the text went back to the editor.
    if (context.json && !context.quiet && endingSignal == 0) {
      WriteJsonObject(context.streams.out, path_, changed_, std::nullopt,
                      failure_ ? &*failure_ : nullptr);
    }
    // The session's folder and hold are gone by now; the process ends as it was asked to.
    if (endingSignal != 0) EndBySignal(endingSignal);
    return status;
  }

 private:
  int Session(const RunContext& context, quorvane::PrivateFolder& folder, int& endingSignal) {
    auto& err = context.streams.err;
    const std::string path = path_ = EncryptedPath(folder_, file_);
    std::string editor = ConfiguredEditor();
    const bool program = editor.empty();  // the system's editor, started without a shell
    if (program) {
      // The default editor on a stream that is no terminal would wait for keys that never
      // come, or read the end of input and leave the file as it was without a word.
      if (!StandardStreamsAreTerminals()) {
        return Fail(context, kNoEditorStatus,
                    "no editor to run: set VISUAL or EDITOR, or run edit in a terminal; the file "
                    "is unchanged");
      }
      editor = DefaultEditor();
      if (editor.empty()) {
        return Fail(context, kNoEditorStatus,
                    std::string("no editor to run: none of ") + DefaultEditorNames() +
                        " is on PATH; set VISUAL or EDITOR to the editor you use, or install "
                        "one; the file is unchanged");
      }
    }

    // Nothing the operator types may be lost: where an edit that the file will not take is
    // kept must work before the editor starts, not be found wanting at the end.
    if (std::string state; const int error = CheckRecoveryFolder(state)) {
      return Fail(context, StatusName(WriteStatus::fileError),
                  "nowhere to keep your edited text should the file not take it: " + state + ": " +
                      quorvane::SystemErrorText(error) +
                      "; set XDG_STATE_HOME to a folder of yours; the file is unchanged");
    }

    quorvane::FileHold hold;
    quorvane::FileError fileExc;
    std::string original;
    {
      std::string text;
      if (!hold.Take(path, text, fileExc)) return FailFile(context, fileExc);
      const auto decrypted = qvcore::DecryptToText(path, text, original);
      if (!decrypted.written()) return Report(context, decrypted);
      // The reading rules refuse a zero byte and stop at 0x1A, so such entries would not come
      // back from the editor as they went: a text the editor left alone would lose every
      // entry after the byte.
      if (const std::size_t line = decrypted.decode.unreadableByteLine; line != 0) {
        return Fail(context, kUnreadableTextStatus,
                    "line " + std::to_string(line) +
                        " of its text holds a zero byte or a byte 0x1A, which an editor's text "
                        "cannot give back; the file is unchanged");
      }
      // Nor would a text beyond the bound on plain text go back into the file.
      if (const auto bound = qvcore::CheckPlainTextBound(path, original); !bound.written()) {
        return Report(context, bound);
      }
    }
    const quorvane::FileStamp read = hold.stamp();

    const std::string plainPath =
        CreatePrivateFolder(folder, path, err, fileExc)
            ? qvcore::JoinPath(folder.path(), "QuorvaneControlFile_In.txt")
            : std::string();
    if (plainPath.empty() || !WritePlain(plainPath, original, fileExc)) {
      return FailFile(context, fileExc);
    }

    const std::string editedName = path + " (edited)";
    for (;;) {
      std::string problem;
      std::string edited;
      bool keep = false;  // the text is good, only the file would not take it
      const EditorRun run = RunEditor(editor, program, plainPath);
      if (run.endingSignal != 0) {
        endingSignal = run.endingSignal;
        return kFailure;
      }
      if (run.notStarted) {
        // Another try would fail the same way: said once, and no question asked.
        return Fail(
            context, kEditorFailedStatus,
            "the editor " + editor + " could not be started (" +
                (run.error.empty() ? "exit status " + std::to_string(run.status) : run.error) +
                "); set VISUAL or EDITOR to an editor that is installed; the file is "
                "unchanged");
      }
      if (run.status != 0) {
        const std::string why =
            (run.error.empty() ? "the editor exited with status " + std::to_string(run.status)
                               : run.error) +
            "; the file is unchanged";
        problem = Message(path, 0, why);
        failure_ = JsonFailure{kEditorFailedStatus, {path, 0, why}};
      } else if (!quorvane::ReadTextFile(plainPath, fileExc, edited)) {
        fileExc.fileName = editedName;
        problem = FileErrorMessage(fileExc);
        failure_ = FileFailure(fileExc);
      } else if (edited == original) {
        failure_.reset();
        changed_ = false;
        if (!context.json && !context.quiet) {
          err << Message(path, 0, "no changes; the file was not written") << '\n';
        }
        return kSuccess;
      } else {
        // The writer takes the file for itself; the hold gives way for that moment, and
        // the writer makes sure under its own hold that the file is still the one read.
        hold.Release();
        const auto outcome = Write(path, editedName, edited, read);
        if (outcome.status == WriteStatus::outputChanged) {
          return Report(context, outcome,
                        KeepForRecovery(path, edited,
                                        "changed by another program during the edit; that "
                                        "version is kept",
                                        plainPath, area_));
        }
        if (Report(context, outcome) == kSuccess) return kSuccess;
        std::string again;
        if (!hold.Take(path, again, fileExc) ||
            quorvane::CompareWithStamp(path, read, fileExc) != quorvane::StampMatch::same) {
          return Fail(context, StatusName(WriteStatus::outputChanged),
                      KeepForRecovery(path, edited, "changed by another program meanwhile",
                                      plainPath, area_));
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
      if (keep) {
        err << Message(path, 0, KeepForRecovery(path, edited, "not written", plainPath, area_))
            << '\n';
      }
      return kFailure;
    }
  }

  // Makes the session's private folder in memory where the system has a place for it (see
  // PrivateMemoryArea), else in the private temporary area, on disk, which the operator is
  // told before the editor starts. Returns false with fileExc filled.
  bool CreatePrivateFolder(quorvane::PrivateFolder& folder, const std::string& path,
                           std::ostream& err, quorvane::FileError& fileExc) {
    std::string area;
    quorvane::PrivateAreaDetour detour;
    const int error = quorvane::PrivateMemoryArea(area, "/dev/shm", &detour);
    if (error == 0) {
      area_ = area;
      if (!folder.Create(area, fileExc)) return false;
      if (detour.reason != 0) {
        err << Message(path, 0,
                       "note: " + DetourText(detour) + ": the plain text is in memory in " +
                           folder.path() + " while you edit, and removed afterwards")
            << '\n';
      }
      return true;
    }
    if (error != ENODEV) {
      fileExc.cause = quorvane::FileErrorCause::folder;
      fileExc.osError = error;
      fileExc.fileName = area;
      return false;
    }
    if (!folder.Create(fileExc, &detour)) return false;
    area_ = std::filesystem::path(folder.path()).parent_path().string();
    const std::string why =
        area.empty() ? "this system keeps none"
                     : "XDG_RUNTIME_DIR is not set and " + area + " is no memory file system";
    const std::string standIn = detour.reason != 0 ? "; " + DetourText(detour) : "";
    err << Message(path, 0,
                   "note: no folder in memory here (" + why + standIn +
                       "): the plain text is on disk in " + folder.path() +
                       " while you edit, and removed afterwards")
        << '\n';
    return true;
  }

  // Why the usual private area was passed over for a stand-in of the user's own.
  static std::string DetourText(const quorvane::PrivateAreaDetour& detour) {
    const char* what = detour.reason == EPERM    ? "belongs to another user"
                       : detour.reason == EACCES ? "is open to other users"
                       : detour.reason == ELOOP  ? "is a link"
                                                 : "is not a folder";
    return detour.usual + " " + what + ", so a folder of yours beside it is used";
  }

  // Encrypts `plain` into `path`, provided that it is still the file of `read`.
  static qvcore::WriteOutcome Write(const std::string& path, const std::string& name,
                                    const std::string& plain, const quorvane::FileStamp& read) {
    qvcore::ControlInput input;
    if (auto taken = qvcore::TakeControlText(name, plain, input); !taken.written()) return taken;
    qvcore::WriteRequest request;
    request.outputPath = path;
    request.outputStamp = &read;
    return qvcore::RunWriteCommand(input, request);
  }

  // Says a failure of the session about the file on standard error and keeps it for --json.
  int Fail(const RunContext& context, std::string_view status, const std::string& text) {
    context.streams.err << Message(path_, 0, text) << '\n';
    failure_ = JsonFailure{status, {path_, 0, text}};
    return kFailure;
  }

  static JsonFailure FileFailure(const quorvane::FileError& fileExc) {
    return {StatusName(WriteStatus::fileError),
            {fileExc.fileName, fileExc.line, FileErrorReason(fileExc)}};
  }

  int FailFile(const RunContext& context, const quorvane::FileError& fileExc) {
    context.streams.err << FileErrorMessage(fileExc) << '\n';
    failure_ = FileFailure(fileExc);
    return kFailure;
  }

  // Says what a write did as every write command does, keeping its JSON for the end of the
  // session; `reason`, when given, is the failure's text in place of the usual one.
  int Report(const RunContext& context, const qvcore::WriteOutcome& outcome,
             const std::string& reason = {}) {
    RunContext withoutJson = context;
    withoutJson.json = false;
    changed_ = outcome.written() && outcome.changed;
    failure_.reset();
    if (!outcome.written()) {
      failure_ = OutcomeFailure(outcome);
      if (!reason.empty()) failure_->reason = {path_, 0, reason};
    }
    return ReportOutcome(withoutJson, path_, outcome,
                         reason.empty() ? std::string() : Message(path_, 0, reason));
  }

  std::string folder_;
  std::string file_;
  std::string area_;  // the private area the session's folder lies in
  std::string path_;  // the encrypted file of the session
  // What the session ended with, for --json: whether the file's bytes changed, and the
  // failure, when it failed.
  bool changed_ = false;
  std::optional<JsonFailure> failure_;
};

}  // namespace

std::unique_ptr<Command> MakeEditCommand() { return std::make_unique<EditCommand>(); }

}  // namespace qvcli
