// status: says, for an encrypted control file and its plain copy, which side holds a change
// that the other lacks and the command that brings the other up to date, deciding as encrypt
// and decrypt --output do (core/pair_state.h); it writes nothing. The pre-commit hook asks
// it, so that the hook and the commands never disagree. Exit status 0 when the two say the
// same (or there is no plain copy), 1 when they differ or a file cannot be read.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <ostream>

#include "cli/commands.h"
#include "cli/control_files.h"
#include "cli/json_writer.h"
#include "cli/limits.h"
#include "cli/messages.h"
#include "cli/pair_advice.h"
#include "cli/write_report.h"
#include "core/file_names.h"

namespace qvcli {

namespace {

using qvcore::PairChange;

// The state's name in --json.
std::string_view StateName(const qvcore::PairReport& report) {
  if (!report.plainExists) return "no_plain_copy";
  if (!report.encryptedExists) return "no_encrypted_file";
  switch (report.decision.change) {
    case PairChange::same:
      return "same";
    case PairChange::plainChanged:
      return "plain_changed";
    case PairChange::encryptedChanged:
      return "encrypted_changed";
    case PairChange::bothChanged:
      break;
  }
  return "both_changed";
}

// The state in words, for the text report.
std::string StateText(const qvcore::PairReport& report) {
  if (!report.plainExists) return "no plain copy";
  if (!report.encryptedExists) return "no encrypted file yet: the plain copy has all the text";
  const bool certain = report.decision.evidence == qvcore::PairEvidence::record;
  const std::string since = certain ? " since their last encrypt or decrypt"
                                    : " (no record of their last encrypt or decrypt: "
                                      "judged by the file times)";
  switch (report.decision.change) {
    case PairChange::same:
      return "the same text";
    case PairChange::plainChanged:
      return "the plain copy has a change that the encrypted file lacks" +
             std::string(certain ? ": it changed" + since : since);
    case PairChange::encryptedChanged:
      return "the encrypted file has a change that the plain copy lacks" +
             std::string(certain ? ": it changed" + since : since);
    case PairChange::bothChanged:
      break;
  }
  return certain ? "each has a change that the other lacks: both changed" + since
                 : "they say different things, and the file times cannot tell which is newer";
}

class StatusCommand final : public Command {
 public:
  void Define(CLI::App& command) override {
    AddDirOption(command, folder_,
                 command
                     .add_option("FILE", file_,
                                 "The encrypted control file (default: " +
                                     std::string(qvcore::kEncryptedFileName) + ")")
                     ->type_name(""));
    command
        .add_option("--plain", plain_,
                    "Its plain copy (default: " +
                        std::string(qvcore::InputFileName(qvcore::Operation::encrypt)) +
                        " beside it)")
        ->type_name("PLAIN");
    AddWaitOption(command);
  }

  int Run(const RunContext& context) override {
    const std::string encrypted = EncryptedPath(folder_, file_);
    std::string plain = plain_;
    if (plain.empty()) {
      const auto folder = std::filesystem::path(encrypted).parent_path().string();
      plain = PathIn(folder, qvcore::InputFileName(qvcore::Operation::encrypt));
    }
    const qvcore::PairReport report = qvcore::ComparePair(encrypted, plain);
    const bool failed = !report.failure.written();
    // The decision says plainChanged for a plain copy alone and same without one.
    const auto steps =
        failed ? std::vector<PairStep>{} : PairSteps(report.decision.change, encrypted, plain);
    auto& streams = context.streams;
    if (failed) streams.err << OutcomeMessage(report.failure) << '\n';
    if (context.json && !context.quiet) {
      WriteJson(streams.out, encrypted, plain, report, steps);
    } else if (!context.quiet && !failed) {
      streams.out << encrypted << "\n  plain copy:  " << plain
                  << "\n  state:       " << StateText(report) << '\n';
      for (const auto& step : steps)
        streams.out << "  " << step.what << ":\n    " << step.command << '\n';
    }
    return failed || !steps.empty() ? kFailure : kSuccess;
  }

 private:
  static void WriteJson(std::ostream& out, const std::string& encrypted, const std::string& plain,
                        const qvcore::PairReport& report, const std::vector<PairStep>& steps) {
    JsonWriter json(out);
    json.BeginObject();
    json.Key("encrypted");
    json.String(encrypted);
    json.Key("plain");
    json.String(plain);
    if (report.failure.written()) {
      json.Key("state");
      json.String(StateName(report));
      if (report.plainExists && report.encryptedExists) {
        json.Key("certain");
        json.Bool(report.decision.evidence == qvcore::PairEvidence::record);
      }
      json.Key("commands");
      json.BeginArray();
      for (const auto& step : steps) json.String(step.command);
      json.EndArray();
    } else {
      WriteJsonError(json, OutcomeFailure(report.failure));
    }
    json.EndObject();
    out << '\n';
  }

  std::string folder_;
  std::string file_;
  std::string plain_;
};

}  // namespace

std::unique_ptr<Command> MakeStatusCommand() { return std::make_unique<StatusCommand>(); }

}  // namespace qvcli
