// The command line of quorvane-controlfile: the list of commands, the options of the tool
// (-q, --json) that every command takes by falling through to the tool, help in CLI11's own
// layout, and the exit status. CLI11 parses and checks; its refusals are phrased here by
// their type, with a suggestion for what was mistyped. Nothing thrown gets past here.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <new>
#include <ostream>
#include <vector>

#include "cli/commands.h"
#include "cli/limits.h"
#include "cli/messages.h"
#include "cli/standard_output.h"
#include "cli/suggest.h"
#include "encryption/aes-impl.h"

#ifndef QV_VERSION
#define QV_VERSION "unknown"
#endif

namespace qvcli {

namespace {

struct CommandEntry {
  const char* name;
  const char* summary;  // one line of the command list: 58 characters at most
  std::unique_ptr<Command> (*make)();
};

// Every command of the tool, in the order the help shows them.
const CommandEntry kCommands[] = {
    {"encrypt", "Encrypt the plain file into QuorvaneControlFile.txt", MakeEncryptCommand},
    {"decrypt", "Decrypt into the plain QuorvaneControlFile_Out.txt", MakeDecryptCommand},
    {"edit", "Edit an encrypted control file in your editor", MakeEditCommand},
    {"rekey", "Give an encrypted file a new key, its first line", MakeRekeyCommand},
    {"verify", "Check encrypted control files; writes nothing", MakeVerifyCommand},
    {"status", "Say which of a file and its plain copy has changed", MakeStatusCommand},
};

constexpr const char* kCommandGroup = "Commands";

std::string DidYouMean(const std::string& typed, const std::vector<std::string>& known) {
  const auto nearest = NearestName(typed, known);
  return nearest.empty() ? std::string() : "; did you mean '" + nearest + "'?";
}

std::vector<std::string> CommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
  return names;
}

// The names an option of `app` answers to, with their dashes.
void AddOptionNames(const CLI::App& app, std::vector<std::string>& names) {
  for (const CLI::Option* option : app.get_options()) {
    for (const auto& name : option->get_lnames()) names.push_back("--" + name);
    for (const auto& name : option->get_snames()) names.push_back("-" + name);
  }
}

// The command that the arguments chose, or null.
const CLI::App* Chosen(const CLI::App& app) {
  const auto chosen = app.get_subcommands();
  return chosen.empty() ? nullptr : chosen.front();
}

// What to run for help after a usage error of `command` (null: of the tool).
std::string HelpArguments(const CLI::App* command) {
  return command == nullptr ? "--help" : "help " + command->get_name();
}

// The usage line and the commands, one line each, as the help shows them.
std::string CommandList(const CLI::App& app, const CLI::Formatter& formatter) {
  return formatter.make_usage(&app, kTool) +
         formatter.make_subcommands(&app, CLI::AppFormatMode::Normal) + "\n" + app.get_footer() +
         "\n";
}

// The option of `command` that is required and was not given, or null.
const CLI::Option* MissingRequired(const CLI::App& command) {
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_required() && option->count() == 0) return option;
  }
  return nullptr;
}

// Two options of `command` that were both given though one excludes the other; null when
// there are none.
std::pair<const CLI::Option*, const CLI::Option*> Clash(const CLI::App& command) {
  for (const CLI::Option* option : command.get_options()) {
    if (option->count() == 0) continue;
    for (const CLI::Option* other : option->get_excludes()) {
      if (other->count() != 0) return {option, other};
    }
  }
  return {nullptr, nullptr};
}

// The arguments that neither the command nor the tool took: the first one, as a usage
// message with a suggestion for what was meant. `args` are the command line's arguments.
std::string Leftover(const CLI::App& app, const CLI::App* command,
                     const std::vector<std::string>& args) {
  const std::string arg = app.remaining().front();
  const auto commandAt =
      command == nullptr ? args.end() : std::find(args.begin(), args.end(), command->get_name());
  const bool afterCommand = std::find(commandAt, args.end(), arg) != args.end();
  if (!arg.starts_with("-")) {
    if (command == nullptr) {
      return "'" + arg + "' is not a command" + DidYouMean(arg, CommandNames(app));
    }
    return "unexpected argument '" + arg + "' for '" + command->get_name() + "'";
  }
  const std::string name = arg.substr(0, arg.find('='));
  std::vector<std::string> known;
  AddOptionNames(app, known);
  if (command == nullptr || !afterCommand) {
    return "unknown option '" + name + "'" + DidYouMean(name, known);
  }
  AddOptionNames(*command, known);
  return "unknown option '" + name + "' for '" + command->get_name() + "'" +
         DidYouMean(name, known);
}

// The option named by the argument `arg` ("--dir", "-o", "--json=x") in `command` or the
// tool, or null.
const CLI::Option* OptionOf(const CLI::App& app, const CLI::App* command, std::string arg) {
  arg = arg.substr(0, arg.find('='));
  if (!arg.starts_with("-")) return nullptr;
  const CLI::Option* option = nullptr;
  if (command != nullptr) option = command->get_option_no_throw(arg);
  return option != nullptr ? option : app.get_option_no_throw(arg);
}

// A refusal of CLI11's in the tool's words, chosen by its type; the facts come from what the
// parser was given and took, never from its message. `args` are the command line's arguments.
std::string UsageText(const CLI::App& app, const CLI::ParseError& error,
                      const std::vector<std::string>& args) {
  const CLI::App* command = Chosen(app);
  const std::string where = command == nullptr ? "" : " for '" + command->get_name() + "'";
  // An argument that nothing took is the likeliest cause of any refusal: a mistyped command
  // leaves the tool without one, a mistyped option can leave a required one unset.
  if (!app.remaining().empty()) return Leftover(app, command, args);
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    if (command == nullptr) return "a command is required";
    if (const CLI::Option* missing = MissingRequired(*command)) {
      return "option " + missing->get_name() + " " + missing->get_type_name() + " is required" +
             where;
    }
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr && command != nullptr) {
    if (const auto [one, other] = Clash(*command); one != nullptr) {
      return one->get_name() + " and " + other->get_name() + " cannot be given together" + where;
    }
  }
  // A missing value: the last option on the line that takes one and was given none.
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    for (auto arg = args.rbegin(); arg != args.rend(); ++arg) {
      const CLI::Option* option = OptionOf(app, command, *arg);
      if (option != nullptr && option->get_expected_min() > 0 && option->count() == 0) {
        return "option " + option->get_name() + where + " needs " + option->get_type_name();
      }
    }
  }
  // A value given to a flag.
  if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
    for (const auto& arg : args) {
      const CLI::Option* option = OptionOf(app, command, arg);
      if (option != nullptr && option->get_expected_max() == 0 &&
          arg.find('=') != std::string::npos) {
        return "option " + option->get_name() + where + " takes no value";
      }
    }
  }
  // A check of our own (a validator) says it in our words already.
  return error.what();
}

// CLI11's formatter with the options that an option excludes named in a fixed order: CLI11
// keeps them by address, which differs from one parse to the next.
class HelpFormatter final : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* option) const override {
    std::string opts = CLI::Formatter::make_option_opts(option);
    const std::string label = " " + get_label("Excludes") + ":";
    const auto at = opts.rfind(label);
    if (at == std::string::npos || option->get_excludes().empty()) return opts;
    std::vector<std::string> names;
    for (const CLI::Option* other : option->get_excludes()) names.push_back(other->get_name());
    std::sort(names.begin(), names.end());
    opts.erase(at + label.size());
    for (const auto& name : names) opts += " " + name;
    return opts;
  }
};

// Help's layout and words: CLI11's formatter with the tool's labels, shared by the commands.
std::shared_ptr<CLI::Formatter> ConfigureHelp(CLI::App& app) {
  auto formatter = std::make_shared<HelpFormatter>();
  formatter->column_width(22);
  formatter->label("SUBCOMMAND", "COMMAND");
  formatter->label("Positionals", "Arguments");
  app.formatter(formatter);
  app.footer(std::string("Run '") + kTool + " help COMMAND' for a command's options.");
  return formatter;
}

// A QUORVANE_AES_IMPL that names no cipher code this machine runs is not used: the cipher
// then takes the fastest one, and the operator is told rather than left to believe otherwise.
void WarnOfCipherChoice(std::ostream& err) {
  const char* requested = std::getenv("QUORVANE_AES_IMPL");
  if (requested == nullptr || *requested == '\0' || AesImplFor(requested) != nullptr) return;
  std::string names;
  for (const char* name : kAesImplNames) {
    if (AesImplFor(name) != nullptr) names += std::string(names.empty() ? "" : ", ") + name;
  }
  err << Message({}, 0,
                 "warning: QUORVANE_AES_IMPL=" + std::string(requested) +
                     " names no cipher code this machine runs (it runs: " + names +
                     "); the fastest one is used")
      << '\n';
}

// Answers `help [COMMAND]`.
int Help(const CLI::App& app, const std::string& topic, Streams streams) {
  if (topic.empty() || topic == "help") {
    streams.out << app.get_formatter()->make_help(&app, kTool, CLI::AppFormatMode::Normal);
    return kSuccess;
  }
  const auto names = CommandNames(app);
  if (std::find(names.begin(), names.end(), topic) == names.end()) {
    return UsageError(streams.err, "'" + topic + "' is not a command" + DidYouMean(topic, names),
                      "--help");
  }
  streams.out << app.get_subcommand(topic)->help(kTool);
  return kSuccess;
}

int Parse(int argc, const char* const* argv, Streams streams) {
  // Limits are the process's; a run in a process that ran others starts from the defaults.
  ResetLimits();
  CLI::App app{
      "Makes the encrypted Quorvane control file from the plain one, turns it back\n"
      "into plain text, edits and re-keys it in place, and checks it.",
      kTool};
  const auto formatter = ConfigureHelp(app);
  app.set_help_flag("-h,--help", "Show this help, or a command's with COMMAND --help");
  app.set_version_flag("-V,--version", std::string(kTool) + " " + QV_VERSION, "Show the version");
  // The options of the tool are taken after the command too: a command passes what it does
  // not know up to the tool.
  app.fallthrough();
  bool quiet = false;
  bool json = false;
  app.add_flag("-q,--quiet", quiet, "No report on standard output; the exit status says it");
  app.add_flag("--json", json, "Report as JSON, for scripts");
  AddInputBoundOption(app);

  std::vector<std::pair<CLI::App*, std::unique_ptr<Command>>> commands;
  for (const auto& entry : kCommands) {
    CLI::App* sub = app.add_subcommand(entry.name, entry.summary)->group(kCommandGroup);
    sub->set_help_flag("-h,--help", "Show this help");
    sub->footer("-q, --json, --max-input are taken here too; see '" + std::string(kTool) +
                " --help'.");
    auto command = entry.make();
    command->Define(*sub);
    commands.emplace_back(sub, std::move(command));
  }
  std::string topic;
  CLI::App* help =
      app.add_subcommand("help", "Show the help of the tool or of a command")->group(kCommandGroup);
  help->add_option("COMMAND", topic, "The command to show")->type_name("");
  app.require_subcommand(1);

  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {  // help or the version, asked for
    app.exit(done, streams.out, streams.err);
    return kSuccess;
  } catch (const CLI::ParseError& error) {
    const CLI::App* command = Chosen(app);
    const std::string text = UsageText(app, error, args);
    if (command == nullptr && app.remaining().empty() &&
        dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
      streams.err << Message({}, 0, text) << '\n' << CommandList(app, *formatter);
      return kUsage;
    }
    return UsageError(streams.err, text, HelpArguments(command));
  }

  WarnOfCipherChoice(streams.err);
  if (help->parsed()) return Help(app, topic, streams);
  for (auto& [sub, run] : commands) {
    if (sub->parsed()) return run->Run({streams, quiet, json});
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
