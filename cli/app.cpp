// The command line of quorvane-controlfile: its commands, options, help and exit status.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "cli/commands.h"

#ifndef QV_VERSION
#define QV_VERSION "unknown"
#endif

namespace qvcli {

namespace {

constexpr const char* kTool = "quorvane-controlfile";

std::string CurrentFolder() {
  std::error_code error;
  auto folder = std::filesystem::current_path(error);
  return error ? std::string(".") : folder.string();
}

struct Options {
  std::string folder = CurrentFolder();
  std::string input;
  std::string output;
  std::string file;
  std::string helpTopic;
};

CLI::App* AddTransform(CLI::App& app, const char* name, const char* description, Options& options) {
  auto* command = app.add_subcommand(name, description);
  command->add_option("--dir", options.folder, "Folder of the control files (default: here)");
  command->add_option("--input", options.input, "Read this file instead (\"-\": standard input)");
  command->add_option("--output", options.output,
                      "Write this file instead (\"-\": standard output)");
  return command;
}

}  // namespace

int RunCommandLine(int argc, const char* const* argv, Streams streams) {
  CLI::App app{
      "Makes the encrypted Quorvane control file from the plain one, turns it back into plain "
      "text, and checks it.",
      kTool};
  app.set_version_flag("--version", std::string(kTool) + " " + QV_VERSION);
  app.require_subcommand(1);

  Options options;
  auto* encrypt = AddTransform(
      app, "encrypt", "Encrypt QuorvaneControlFile_In.txt into QuorvaneControlFile.txt", options);
  auto* decrypt = AddTransform(
      app, "decrypt", "Decrypt QuorvaneControlFile.txt into QuorvaneControlFile_Out.txt", options);
  auto* verify = app.add_subcommand(
      "verify",
      "Check an encrypted control file (default QuorvaneControlFile.txt); writes nothing");
  verify->add_option("--dir", options.folder, "Folder of the control file (default: here)");
  verify->add_option("file", options.file, "The encrypted control file (\"-\": standard input)");
  auto* help = app.add_subcommand("help", "Show the help of a command");
  help->add_option("command", options.helpTopic, "encrypt, decrypt or verify");

  try {
    app.parse(argc, argv);
    if (help->parsed()) {
      CLI::App* topic = options.helpTopic.empty() ? &app : app.get_subcommand(options.helpTopic);
      streams.out << topic->help();
      return kSuccess;
    }
  } catch (const CLI::CallForHelp&) {
    streams.out << app.help();
    return kSuccess;
  } catch (const CLI::CallForAllHelp&) {
    streams.out << app.help("", CLI::AppFormatMode::All);
    return kSuccess;
  } catch (const CLI::CallForVersion& version) {
    streams.out << version.what() << '\n';
    return kSuccess;
  } catch (const CLI::Error& error) {
    streams.err << kTool << ": " << error.what() << "\nRun '" << kTool
                << " --help' for more information.\n";
    return kUsage;
  }

  if (encrypt->parsed()) {
    return RunTransform(qvsetup::Operation::encrypt, options.folder, options.input, options.output,
                        streams);
  }
  if (decrypt->parsed()) {
    return RunTransform(qvsetup::Operation::decrypt, options.folder, options.input, options.output,
                        streams);
  }
  return RunVerify(options.folder, options.file, streams);
}

}  // namespace qvcli
