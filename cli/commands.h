// The commands of quorvane-controlfile. Each lives in its own file, is made by the factory
// declared here and listed once in app.cpp, writes to the streams it is handed (so tests run
// commands in-process as well as through the executable), and returns the exit status.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

namespace CLI {
class App;
}

namespace qvcli {

// Exit statuses of the tool.
enum ExitStatus : int { kSuccess = 0, kFailure = 1, kUsage = 2 };

// The name the tool's messages start with.
inline constexpr const char* kTool = "quorvane-controlfile";

// The streams of one run: data in and out, the commands' reports, and the operator's
// messages; `terminal` is true when a person answers on `in`.
struct Streams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  bool terminal = false;
  // They are the process's own standard streams, whose control files are read and written
  // through their descriptors, so that a failure reports its real cause; false for the
  // streams in memory of a test that runs commands in-process.
  bool process = false;
};

// What every command is handed besides its own options.
struct RunContext {
  Streams streams;
  bool quiet = false;  // -q: no report on standard output
  bool json = false;   // --json: the report as JSON, for scripts
};

// One command of the tool.
class Command {
 public:
  virtual ~Command() = default;
  // Adds the command's options and positionals to `command`, bound to members.
  virtual void Define(CLI::App& command) = 0;
  // Runs the command after its options were parsed. Returns the exit status.
  virtual int Run(const RunContext& context) = 0;
};

// The commands, one factory each.
std::unique_ptr<Command> MakeEncryptCommand();
std::unique_ptr<Command> MakeDecryptCommand();
std::unique_ptr<Command> MakeEditCommand();
std::unique_ptr<Command> MakeRekeyCommand();
std::unique_ptr<Command> MakeVerifyCommand();
std::unique_ptr<Command> MakeStatusCommand();

// Writes a usage error, `text` with the tool's name and a line that says to run
// "quorvane-controlfile <helpArguments>", and returns kUsage.
int UsageError(std::ostream& err, const std::string& text, const std::string& helpArguments);

// The whole tool: parses argv, runs the command it names, and makes sure that what it
// wrote to `streams.out` got there (a lost report is a failure). Never throws.
int RunCommandLine(int argc, const char* const* argv, Streams streams) noexcept;

}  // namespace qvcli
