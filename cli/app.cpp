// The command line of quorvane-controlfile: the registered commands, their options, help,
// suggestions for what was mistyped, and the exit status. Nothing thrown gets past here.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <new>
#include <ostream>
#include <vector>

#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/suggest.h"

#ifndef QV_VERSION
#define QV_VERSION "unknown"
#endif

namespace qvcli {

namespace {

std::vector<CommandEntry>& Registry() {
  static std::vector<CommandEntry> entries;
  return entries;
}

std::string DidYouMean(const std::string& typed, const std::vector<std::string>& known) {
  const auto nearest = NearestName(typed, known);
  return nearest.empty() ? std::string() : "; did you mean '" + nearest + "'?";
}

// The names an option of `command` answers to, with their dashes; and whether one takes a
// value, so that its value is not taken for an option.
std::vector<std::string> OptionNames(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    for (const auto& name : option->get_lnames()) names.push_back("--" + name);
    for (const auto& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

bool TakesValue(const CLI::App& command, const std::string& name) {
  for (const CLI::Option* option : command.get_options()) {
    if (option->check_name(name)) return option->get_items_expected_min() > 0;
  }
  return false;
}

// Checks every option given to `command` before CLI11 sees them, so that a mistyped one is
// named as typed with a suggestion. Returns an empty string or the usage message.
std::string UnknownOption(const CLI::App& command, const std::vector<std::string>& args) {
  const auto known = OptionNames(command);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-') continue;
    const std::string name = arg.substr(0, arg.find('='));
    if (std::find(known.begin(), known.end(), name) != known.end()) {
      if (name == arg && TakesValue(command, name)) ++i;
      continue;
    }
    return "unknown option '" + name + "' for '" + command.get_name() + "'" +
           DidYouMean(name, known);
  }
  return {};
}

int Parse(int argc, const char* const* argv, Streams streams) {
  CLI::App app{
      "Makes the encrypted Quorvane control file from the plain one, turns it back into plain "
      "text, edits and re-keys it in place, and checks it.",
      kTool};
  app.set_version_flag("--version", std::string(kTool) + " " + QV_VERSION);
  app.get_formatter()->label("SUBCOMMAND", "COMMAND");
  app.get_formatter()->label("SUBCOMMANDS", "COMMANDS");

  auto entries = Registry();
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.order < b.order; });
  bool quiet = false;
  std::vector<std::string> names;
  std::vector<std::pair<CLI::App*, std::unique_ptr<Command>>> commands;
  for (const auto& entry : entries) {
    auto* sub = app.add_subcommand(entry.name, entry.description)->group("Commands");
    sub->add_flag("-q,--quiet", quiet, "Print nothing on success");
    auto command = entry.make();
    command->Define(*sub);
    commands.emplace_back(sub, std::move(command));
    names.emplace_back(entry.name);
  }
  app.add_subcommand("help", "Show the help of the tool or of a command (help COMMAND)")
      ->group("Commands");
  names.emplace_back("help");

  const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  const auto named = std::find_if(args.begin(), args.end(),
                                  [](const std::string& arg) { return !arg.starts_with("-"); });
  if (named == args.end()) {
    if (args.empty()) return UsageError(streams.err, "a command is required", "--help");
  } else if (std::find(names.begin(), names.end(), *named) == names.end()) {
    return UsageError(streams.err, "'" + *named + "' is not a command" + DidYouMean(*named, names),
                      "--help");
  } else if (*named == "help") {
    // Answered here: CLI11 would take the topic for a command to run.
    const auto topic = std::find_if(named + 1, args.end(),
                                    [](const std::string& arg) { return !arg.starts_with("-"); });
    if (topic == args.end()) {
      streams.out << app.help();
      return kSuccess;
    }
    if (*topic == "help" || std::find(names.begin(), names.end(), *topic) == names.end()) {
      return UsageError(streams.err,
                        "'" + *topic + "' is not a command" + DidYouMean(*topic, names), "--help");
    }
    streams.out << app.get_subcommand(*topic)->help(kTool);
    return kSuccess;
  } else {
    CLI::App* command = app.get_subcommand(*named);
    const auto unknown = UnknownOption(*command, {named + 1, args.end()});
    if (!unknown.empty()) return UsageError(streams.err, unknown, "help " + *named);
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    const auto chosen = app.get_subcommands();
    streams.out << (chosen.empty() ? app.help() : chosen.front()->help(kTool));
    return kSuccess;
  } catch (const CLI::CallForAllHelp&) {
    streams.out << app.help("", CLI::AppFormatMode::All);
    return kSuccess;
  } catch (const CLI::CallForVersion& version) {
    streams.out << version.what() << '\n';
    return kSuccess;
  } catch (const CLI::ParseError& error) {
    const auto chosen = app.get_subcommands();
    return UsageError(streams.err, error.what(),
                      chosen.empty() ? "--help" : "help " + chosen.front()->get_name());
  }

  for (auto& [sub, command] : commands) {
    if (sub->parsed()) return command->Run({streams, quiet});
  }
  return UsageError(streams.err, "a command is required", "--help");
}

}  // namespace

int UsageError(std::ostream& err, const std::string& text, const std::string& helpArguments) {
  err << Message({}, 0, text) << '\n'
      << "Run '" << kTool << ' ' << helpArguments << "' for help.\n";
  return kUsage;
}

bool RegisterCommand(const CommandEntry& entry) {
  Registry().push_back(entry);
  return true;
}

int RunCommandLine(int argc, const char* const* argv, Streams streams) noexcept {
  // The boundary of every command: whatever was not handled below ends the run here with a
  // message of the tool's own and status 1. The write command has already removed its
  // temporary file and kept the previous output by then.
  try {
    return Parse(argc, argv, streams);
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
