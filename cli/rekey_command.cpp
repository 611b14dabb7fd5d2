// rekey: gives an encrypted control file a new first line, which is also its key, and
// encrypts its entries again under it. The plain text stays in memory; it never touches
// the disk.
#include <CLI/CLI.hpp>
#include <ostream>

#include "cli/commands.h"
#include "cli/control_files.h"
#include "cli/limits.h"
#include "cli/messages.h"
#include "cli/write_report.h"
#include "core/plain_text.h"
#include "quorvane/file_hold.h"

namespace qvcli {

namespace {

class RekeyCommand final : public Command {
 public:
  void Define(CLI::App& command) override {
    AddDirOption(command, folder_,
                 command.add_option("FILE", file_, "The encrypted control file")->type_name(""));
    command
        .add_option("--comment", comment_,
                    "The new first line, a // comment. Its first 32 bytes\n"
                    "(a shorter line repeated) are the key: a change after\n"
                    "them leaves the key as it was")
        ->type_name("LINE")
        ->required();
    AddWaitOption(command);
  }

  int Run(const RunContext& context) override {
    auto& err = context.streams.err;
    // A // comment, or it breaks the rule; one line of text, or the file would not read
    // back: a line end adds lines, a zero byte is refused and a byte 0x1A ends the input.
    if (!quorvane::IsCommentLine(comment_)) {
      return UsageError(err, "--comment: " + std::string(kCommentRule), "help rekey");
    }
    if (comment_.find_first_of(std::string_view("\r\n\0\x1A", 4)) != std::string::npos) {
      return UsageError(err,
                        "--comment: holds a line end, a zero byte or a byte 0x1A, which the file "
                        "would not read back; give one line of text",
                        "help rekey");
    }
    const std::string path = EncryptedPath(folder_, file_);
    std::string previous;
    const auto outcome = Rekey(path, previous);
    const bool keyChanged = !qvcore::SameKey(previous, comment_);
    if (outcome.written() && !keyChanged) {
      err << Message(path, 0,
                     "note: the key did not change: it is made of the first line's first 32 "
                     "bytes, \"" +
                         qvcore::KeyBytes(comment_) +
                         "\", the same as before; change the line within them to change it")
          << '\n';
    }
    return ReportOutcome(context, path, outcome, {}, keyChanged);
  }

 private:
  // Reads, decrypts and encrypts `path` again under the new first line; `previous` takes
  // the first line it had. The write goes only into the very file that was read, so that a
  // writer that came between the two is never undone.
  qvcore::WriteOutcome Rekey(const std::string& path, std::string& previous) const {
    qvcore::WriteOutcome outcome;
    std::string text;
    quorvane::FileHold hold;
    if (!hold.Take(path, text, outcome.fileError)) {
      outcome.status = qvcore::WriteStatus::fileError;
      outcome.file = path;
      outcome.previousOutput = true;
      return outcome;
    }
    const quorvane::FileStamp read = hold.stamp();
    hold.Release();
    std::string plain;
    outcome = qvcore::DecryptToText(path, text, plain);
    if (!outcome.written()) return outcome;
    previous = qvcore::FirstLine(plain);
    return qvcore::EncryptInto(path, path, qvcore::WithFirstLine(plain, comment_), &read);
  }

  std::string folder_;
  std::string file_;
  std::string comment_;
};

}  // namespace

std::unique_ptr<Command> MakeRekeyCommand() { return std::make_unique<RekeyCommand>(); }

}  // namespace qvcli
