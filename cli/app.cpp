// The command line of quorvane-controlfile: the list of commands, the options every command
// takes, help and usage, the parser's refusals in the tool's own words with a suggestion for
// what was mistyped, and the exit status. CLI11 parses; nothing thrown gets past here.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <new>
#include <ostream>
#include <vector>

#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/standard_output.h"
#include "cli/suggest.h"

#ifndef QV_VERSION
#define QV_VERSION "unknown"
#endif

namespace qvcli {

namespace {

struct CommandEntry {
  const char* name;
  const char* summary;  // one line of the short usage, within 80 columns with its name
  std::unique_ptr<Command> (*make)();
};

// Every command of the tool, in the order the help shows them.
const CommandEntry kCommands[] = {
    {"encrypt", "Encrypt QuorvaneControlFile_In.txt into QuorvaneControlFile.txt",
     MakeEncryptCommand},
    {"decrypt", "Decrypt QuorvaneControlFile.txt into QuorvaneControlFile_Out.txt",
     MakeDecryptCommand},
    {"edit", "Edit an encrypted control file's plain text in your editor", MakeEditCommand},
    {"rekey", "Give an encrypted control file a new first line, its key", MakeRekeyCommand},
    {"verify", "Check encrypted control files; writes nothing", MakeVerifyCommand},
};

constexpr const char* kHelpSummary = "Show the help of the tool or of a command";

std::string DidYouMean(const std::string& typed, const std::vector<std::string>& known) {
  const auto nearest = NearestName(typed, known);
  return nearest.empty() ? std::string() : "; did you mean '" + nearest + "'?";
}

std::vector<std::string> CommandNames() {
  std::vector<std::string> names;
  for (const auto& entry : kCommands) names.emplace_back(entry.name);
  names.emplace_back("help");
  return names;
}

// The names an option of `command` answers to, with their dashes.
std::vector<std::string> OptionNames(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    for (const auto& name : option->get_lnames()) names.push_back("--" + name);
    for (const auto& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

// The usage line and the commands, one line each.
std::string CommandList() {
  std::string text =
      std::string("Usage: ") + kTool + " [-q] [--json] COMMAND [OPTIONS]\n\nCommands:\n";
  for (const auto& entry : kCommands) {
    const std::string name = entry.name;
    text += "  " + name + std::string(10 - name.size(), ' ') + entry.summary + "\n";
  }
  text += "  help      " + std::string(kHelpSummary) + "\n";
  return text;
}

std::string WhereToReadMore() {
  return std::string("Run '") + kTool + " help COMMAND' for a command's options.\n";
}

// What a run without a command shows.
std::string ShortUsage() { return CommandList() + "\n" + WhereToReadMore(); }

std::string ToolHelp() {
  return CommandList() +
         "\nMakes the encrypted Quorvane control file from the plain one, turns it back into\n"
         "plain text, edits and re-keys it in place, and checks it.\n"
         "\nOptions, before or after the command:\n"
         "  -q,--quiet     No report on standard output; the exit status says it\n"
         "  --json         Report as JSON, for scripts\n"
         "  -h,--help      Show this help, or a command's with COMMAND --help\n"
         "  -V,--version   Show the version\n\n" +
         WhereToReadMore();
}

void AddCommonOptions(CLI::App& app, bool& quiet, bool& json) {
  app.add_flag("-q,--quiet", quiet, "No report on standard output");
  app.add_flag("--json", json, "Report as JSON, for scripts");
}

// A refusal of CLI11's in the tool's words. `command` is the command being parsed, or null.
std::string ParseErrorText(const CLI::ParseError& error, const CLI::App* command) {
  std::string what = error.what();
  // "Could not convert: --json = x" names its option after the colon.
  if (what.starts_with("Could not convert: ")) what.erase(0, 19);
  const std::string name = what.substr(0, what.find_first_of(": "));
  const CLI::Option* option = command == nullptr ? nullptr : command->get_option_no_throw(name);
  const std::string value = option == nullptr ? "a value" : option->get_type_name();
  const std::string where = command == nullptr ? "" : " for '" + command->get_name() + "'";
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    return "option " + name + " " + value + " is required" + where;
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    return "option " + name + where + " needs " + value;
  }
  if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
    return "option " + name + where + " takes no value";
  }
  // A check of our own (a validator) says it in our words already.
  return what;
}

// The first argument that no option or command took, as a usage message; empty when every
// argument was taken.
std::string Leftover(const CLI::App& app, const CLI::App* command) {
  if (!app.remaining().empty()) {
    const std::string arg = app.remaining().front();
    if (arg.starts_with("-")) {
      const std::string name = arg.substr(0, arg.find('='));
      return "unknown option '" + name + "'" + DidYouMean(name, OptionNames(app));
    }
    return "'" + arg + "' is not a command" + DidYouMean(arg, CommandNames());
  }
  if (command == nullptr || command->remaining().empty()) return {};
  const std::string arg = command->remaining().front();
  if (!arg.starts_with("-")) {
    return "unexpected argument '" + arg + "' for '" + command->get_name() + "'";
  }
  const std::string name = arg.substr(0, arg.find('='));
  return "unknown option '" + name + "' for '" + command->get_name() + "'" +
         DidYouMean(name, OptionNames(*command));
}

int Parse(int argc, const char* const* argv, Streams streams) {
  if (argc <= 1) {
    streams.err << Message({}, 0, "a command is required") << '\n' << ShortUsage();
    return kUsage;
  }
  CLI::App app{"", kTool};
  app.set_help_flag("-h,--help");
  app.set_version_flag("-V,--version", std::string(kTool) + " " + QV_VERSION);
  app.allow_extras();
  app.get_formatter()->column_width(26);
  bool quiet = false;
  bool json = false;
  AddCommonOptions(app, quiet, json);

  std::vector<std::pair<CLI::App*, std::unique_ptr<Command>>> commands;
  for (const auto& entry : kCommands) {
    CLI::App* sub = app.add_subcommand(entry.name, entry.summary);
    sub->allow_extras();
    sub->set_help_flag("-h,--help", "Show this help");
    AddCommonOptions(*sub, quiet, json);
    auto command = entry.make();
    command->Define(*sub);
    commands.emplace_back(sub, std::move(command));
  }
  // help COMMAND is answered here: CLI11 would take the topic for a command to run.
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto named = std::find_if(args.begin(), args.end(),
                                  [](const std::string& arg) { return !arg.starts_with("-"); });
  if (named != args.end() && *named == "help") {
    const auto topic = named + 1 == args.end() ? std::string() : *(named + 1);
    if (topic.empty() || topic == "help") {
      streams.out << ToolHelp();
      return kSuccess;
    }
    const auto names = CommandNames();
    if (std::find(names.begin(), names.end(), topic) == names.end()) {
      return UsageError(streams.err, "'" + topic + "' is not a command" + DidYouMean(topic, names),
                        "--help");
    }
    streams.out << app.get_subcommand(topic)->help(kTool);
    return kSuccess;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    const auto chosen = app.get_subcommands();
    streams.out << (chosen.empty() ? ToolHelp() : chosen.front()->help(kTool));
    return kSuccess;
  } catch (const CLI::CallForVersion& version) {
    streams.out << version.what() << '\n';
    return kSuccess;
  } catch (const CLI::ParseError& error) {
    const auto chosen = app.get_subcommands();
    const CLI::App* command = chosen.empty() ? nullptr : chosen.front();
    return UsageError(streams.err, ParseErrorText(error, command),
                      command == nullptr ? "--help" : "help " + command->get_name());
  }

  const auto chosen = app.get_subcommands();
  const CLI::App* command = chosen.empty() ? nullptr : chosen.front();
  if (const auto leftover = Leftover(app, command); !leftover.empty()) {
    return UsageError(streams.err, leftover,
                      command == nullptr ? "--help" : "help " + command->get_name());
  }
  if (command == nullptr) return UsageError(streams.err, "a command is required", "--help");
  for (auto& [sub, run] : commands) {
    if (sub == command) return run->Run({streams, quiet, json});
  }
  return UsageError(streams.err, "a command is required", "--help");
}

// Flushes the reports; a report that did not get there fails the run, with its cause.
int FinishOutput(Streams streams, int status) {
  streams.out.flush();
  if (streams.out) return status;
  quorvane::FileError failure;
  const auto* buffer = dynamic_cast<StandardOutputBuffer*>(streams.out.rdbuf());
  if (buffer == nullptr || !buffer->failure(failure)) {
    failure.cause = quorvane::FileErrorCause::write;
    failure.osError = EIO;
    failure.fileName = quorvane::kStandardOutputName;
  }
  streams.err << FileErrorMessage(failure) << '\n';
  return kFailure;
}

}  // namespace

int UsageError(std::ostream& err, const std::string& text, const std::string& helpArguments) {
  err << Message({}, 0, text) << '\n'
      << "Run '" << kTool << ' ' << helpArguments << "' for help.\n";
  return kUsage;
}

int RunCommandLine(int argc, const char* const* argv, Streams streams) noexcept {
  // The boundary of every command: whatever was not handled below ends the run here with a
  // message of the tool's own and status 1. The write command has already removed its
  // temporary file and kept the previous output by then.
  try {
    return FinishOutput(streams, Parse(argc, argv, streams));
  } catch (const std::bad_alloc&) {
    try {
      streams.err << kTool << ": out of memory; nothing was written\n";
    } catch (...) {
    }
  } catch (const std::exception& error) {
    try {
      streams.err << kTool << ": unexpected error: " << error.what() << '\n';
    } catch (...) {
    }
  } catch (...) {
    try {
      streams.err << kTool << ": unexpected error\n";
    } catch (...) {
    }
  }
  return kFailure;
}

}  // namespace qvcli
