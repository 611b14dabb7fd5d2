// encrypt and decrypt: the dialog's write command, with files named on the command line.
// Success is silent, as with cp or age: the exit status says it, and cron mails nothing.
#include <CLI/CLI.hpp>
#include <ostream>

#include "cli/commands.h"
#include "cli/control_files.h"
#include "cli/messages.h"

namespace qvcli {

namespace {

class TransformCommand : public Command {
 public:
  explicit TransformCommand(qvcore::Operation operation) : operation_(operation) {}

  void Define(CLI::App& command) override {
    AddDirOption(command, folder_);
    command.add_option("--input", input_, "Read this file instead (\"-\": standard input)")
        ->type_name("FILE");
    command.add_option("--output", output_, "Write this file instead (\"-\": standard output)")
        ->type_name("FILE");
  }

  int Run(const RunContext& context) override {
    qvcore::WriteRequest request;
    request.operation = operation_;
    request.inputPath =
        input_.empty() ? PathIn(folder_, qvcore::InputFileName(operation_)) : input_;
    request.outputPath =
        output_.empty() ? PathIn(folder_, qvcore::OutputFileName(operation_)) : output_;
    if (request.inputPath == "-") request.inputStream = &context.streams.in;
    if (request.outputPath == "-") request.outputStream = &context.streams.out;

    const auto outcome = qvcore::RunWriteCommand(request);
    if (!outcome.written()) {
      context.streams.err << OutcomeMessage(outcome) << '\n';
      return kFailure;
    }
    return kSuccess;
  }

 private:
  qvcore::Operation operation_;
  std::string folder_;
  std::string input_;
  std::string output_;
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
