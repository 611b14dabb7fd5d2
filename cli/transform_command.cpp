// encrypt and decrypt: the dialog's write command, with files named on the command line.
// Success is silent, as with cp or age: the exit status says it, and cron mails nothing.
// Neither replaces an output that holds a change its input lacks (the encrypted file after an
// edit, a rekey or a pull; a plain copy named with --output after a change by hand) unless
// told to with --force: writing would undo that change (core/pair_state.h).
#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>

#include "cli/commands.h"
#include "cli/control_files.h"
#include "cli/limits.h"
#include "cli/messages.h"
#include "cli/pair_advice.h"
#include "cli/write_report.h"
#include "quorvane/textfile_stdio.h"

namespace qvcli {

namespace {

// The message for an output that holds a change of its own: what was kept, and the ways out.
std::string PairRefusalMessage(const qvcore::WriteOutcome& outcome, qvcore::Operation operation) {
  const bool toEncrypted = operation == qvcore::Operation::encrypt;
  const std::string& encrypted = toEncrypted ? outcome.file : outcome.newerThan;
  const std::string& plain = toEncrypted ? outcome.newerThan : outcome.file;
  const qvcore::PairChange change = outcome.status == qvcore::WriteStatus::bothChanged
                                        ? qvcore::PairChange::bothChanged
                                    : toEncrypted ? qvcore::PairChange::encryptedChanged
                                                  : qvcore::PairChange::plainChanged;
  return OutcomeMessage(outcome) + PairStepLines(PairSteps(change, encrypted, plain));
}

class TransformCommand : public Command {
 public:
  explicit TransformCommand(qvcore::Operation operation) : operation_(operation) {}

  void Define(CLI::App& command) override {
    CLI::Option* file = command
                            .add_option("FILE", file_,
                                        "The file to read (default: " +
                                            std::string(qvcore::InputFileName(operation_)) + ")")
                            ->type_name("");
    AddDirOption(command, folder_, file);
    command.add_option("-i,--input", input_, "Read this file instead (\"-\": standard input)")
        ->type_name("FILE")
        ->excludes(file);
    command.add_option("-o,--output", output_, "Write this file instead (\"-\": standard output)")
        ->type_name("FILE");
    command.add_flag("--force", force_, "Write over an output that holds a change of its own");
    AddWaitOption(command);
  }

  int Run(const RunContext& context) override {
    if (!file_.empty()) input_ = file_;
    const std::string inputPath =
        input_.empty() ? PathIn(folder_, qvcore::InputFileName(operation_)) : input_;
    qvcore::WriteRequest request;
    request.operation = operation_;
    request.outputPath =
        output_.empty() ? PathIn(folder_, qvcore::OutputFileName(operation_)) : output_;
    const int descriptor = OutputDescriptorOf(request.outputPath);
    const bool json = context.json && !context.quiet;
    if (json && descriptor == 1) {
      return UsageError(context.streams.err,
                        "--json: the report and the output cannot share standard output",
                        "help " + std::string(Name()));
    }

    qvcore::ControlInput input;
    auto outcome = NamesStandardInput(inputPath) ? ReadStandardInput(context.streams, input)
                                                 : qvcore::ReadControlFile(inputPath, input);
    std::unique_ptr<qvcore::OutputSink> sink;
    if (outcome.written()) {
      if (descriptor >= 0) sink = OutputSinkFor(context.streams, descriptor, request.outputPath);
      request.outputSink = sink.get();
      // The encrypted file is always guarded; a decrypted file only when it was named, as the
      // fixed QuorvaneControlFile_Out.txt is the tool's own product.
      const bool guarded = operation_ == qvcore::Operation::encrypt || !output_.empty();
      request.guard = force_ || !guarded ? qvcore::OutputGuard::none : qvcore::OutputGuard::full;
      outcome = qvcore::RunWriteCommand(input, request);
    }
    if (outcome.written() && outcome.unreadableBytes) {
      // A stream is named as the file layer names it, never "-".
      const std::string name = descriptor == 1   ? std::string(quorvane::kStandardOutputName)
                               : descriptor == 2 ? std::string(quorvane::kStandardErrorName)
                                                 : request.outputPath;
      context.streams.err << Message(name, 0,
                                     "warning: the decrypted entries hold a zero byte or a byte "
                                     "0x1A, so this text will not encrypt back as it is")
                          << '\n';
    }
    return ReportOutcome(context, request.outputPath, outcome,
                         outcome.status == qvcore::WriteStatus::outputNewer ||
                                 outcome.status == qvcore::WriteStatus::bothChanged
                             ? PairRefusalMessage(outcome, operation_)
                             : std::string());
  }

 private:
  std::string_view Name() const {
    return operation_ == qvcore::Operation::encrypt ? "encrypt" : "decrypt";
  }

  qvcore::Operation operation_;
  std::string folder_;
  std::string file_;
  std::string input_;
  std::string output_;
  bool force_ = false;
};

class EncryptCommand final : public TransformCommand {
 public:
  EncryptCommand() : TransformCommand(qvcore::Operation::encrypt) {}
};

class DecryptCommand final : public TransformCommand {
 public:
  DecryptCommand() : TransformCommand(qvcore::Operation::decrypt) {}
};

}  // namespace

std::unique_ptr<Command> MakeEncryptCommand() { return std::make_unique<EncryptCommand>(); }

std::unique_ptr<Command> MakeDecryptCommand() { return std::make_unique<DecryptCommand>(); }

}  // namespace qvcli
