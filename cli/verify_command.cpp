// verify: says whether encrypted control files are sound, without writing anything; with
// --against, also whether one is exactly what its plain file encrypts to (encryption is
// deterministic), which is the check for a pre-commit hook or a CI step. The report is the
// command's output (standard output); messages go to standard error.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <ostream>

#include "cli/commands.h"
#include "cli/control_files.h"
#include "cli/limits.h"
#include "cli/messages.h"
#include "cli/verify_report.h"
#include "core/plain_text.h"

namespace qvcli {

namespace {

using quorvane::ControlText;

// 1-based number of the first line where `actual` and `expected` differ, or 0.
std::size_t FirstDifference(const ControlText& actual, const ControlText& expected) {
  auto a = actual.begin();
  auto e = expected.begin();
  std::size_t number = 1;
  for (; a != actual.end() && e != expected.end(); ++a, ++e, ++number) {
    if (*a != *e) return number;
  }
  return a == actual.end() && e == expected.end() ? 0 : number;
}

class VerifyCommand final : public Command {
 public:
  void Define(CLI::App& command) override {
    AddDirOption(
        command, folder_,
        command.add_option("FILE", files_, "Encrypted control files (\"-\": standard input)")
            ->type_name(""));
    command
        .add_option("--against", against_, "Check also that each file is what PLAIN encrypts to")
        ->type_name("PLAIN");
    AddWaitOption(command);
  }

  int Run(const RunContext& context) override {
    auto& streams = context.streams;
    ControlText expected;
    if (!against_.empty()) {
      const auto outcome = qvcore::EncryptInMemory(against_, expected);
      if (!outcome.written()) {
        streams.err << OutcomeMessage(outcome) << '\n';
        return kFailure;
      }
    }
    if (files_.empty()) files_.push_back(EncryptedPath(folder_, {}));

    std::vector<FileVerdict> verdicts;
    bool allGood = true;
    for (const auto& path : files_) {
      FileVerdict verdict = Check(path, streams);
      if (loaded_ && !against_.empty()) {
        verdict.compared = true;
        verdict.firstDifferentLine = FirstDifference(lines_, expected);
        verdict.upToDate = verdict.firstDifferentLine == 0;
        if (!verdict.upToDate && verdict.ok()) {
          verdict.reason = "not what " + against_ + " encrypts to";
          verdict.line = verdict.firstDifferentLine;
        }
      }
      if (!verdict.ok()) {
        streams.err << Message(verdict.path, verdict.line, verdict.reason) << '\n';
        allGood = false;
      }
      if (!context.json && !context.quiet) WriteTextReport(streams.out, verdict);
      verdicts.push_back(std::move(verdict));
    }
    if (context.json && !context.quiet) WriteJsonReport(streams.out, verdicts);
    return allGood ? kSuccess : kFailure;
  }

 private:
  // Reads and decodes one file; keeps its lines in lines_ for --against, even when its
  // first line breaks the rule (loaded_).
  FileVerdict Check(const std::string& path, const Streams& streams) {
    FileVerdict verdict;
    qvcore::ControlInput input;
    lines_ = {};
    loaded_ = false;
    if (const auto read =
            path == "-" ? ReadStandardInput(streams, input) : qvcore::ReadControlFile(path, input);
        !read.written()) {
      const OutcomeText reason = OutcomeReason(read);
      verdict.path = reason.file.empty() ? path : reason.file;
      verdict.reason = reason.text;
      verdict.line = reason.line;
      return verdict;
    }
    verdict.path = input.name;
    loaded_ = true;
    if (!quorvane::IsCommentLine(input.initialComment)) {
      lines_ = std::move(input.lines);
      verdict.reason = kCommentRule;
      return verdict;
    }
    verdict.read = true;
    verdict.decode = quorvane::CheckControlFile(input.key, input.lines);
    if (verdict.decode.status != quorvane::DecodeStatus::ok) {
      verdict.reason = "cannot decrypt: " + DecodeReason(verdict.decode);
      verdict.line = verdict.decode.line;
    }
    lines_ = std::move(input.lines);
    return verdict;
  }

  std::string folder_;
  std::vector<std::string> files_;
  std::string against_;
  ControlText lines_;
  bool loaded_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeVerifyCommand() { return std::make_unique<VerifyCommand>(); }

}  // namespace qvcli
