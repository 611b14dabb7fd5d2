// The files a command works on: the fixed names in the folder of --dir (default: the working
// folder), or the files named on the command line.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "core/write_command.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace qvcli {

// Adds --dir DIR to `command`, bound to `folder`; an empty DIR is a usage error, and so is
// DIR beside `file`, the positional that names the file itself.
void AddDirOption(CLI::App& command, std::string& folder, CLI::Option* file);

// The file `name` in `folder`; the bare name when no folder was given.
std::string PathIn(const std::string& folder, std::string_view name);

// `file` when one was named, else QuorvaneControlFile.txt in `folder`.
std::string EncryptedPath(const std::string& folder, const std::string& file);

// True when the input `path` names standard input: "-", /dev/stdin, /dev/fd/0 or
// /proc/self/fd/0, the names scripts give it.
bool NamesStandardInput(std::string_view path);

// The descriptor that the output `path` names as a stream, as "-" does standard output:
// 1 for "-" and /dev/stdout, 2 for /dev/stderr, N for /dev/fd/N and /proc/self/fd/N; -1 when
// it names a file.
int OutputDescriptorOf(std::string_view path);

// Reads standard input as a control file: the process's own through its descriptor, a test's
// stream as it is. Returns the outcome of the read (written when it succeeded).
qvcore::WriteOutcome ReadStandardInput(const Streams& streams, qvcore::ControlInput& input);

// The sink for the output `path` that names descriptor `descriptor` (OutputDescriptorOf).
// Standard output and error are the streams handed in, so that tests run in-process; the
// process's own are written through their descriptors, after what is buffered for them.
// Another descriptor only a real process has.
std::unique_ptr<qvcore::OutputSink> OutputSinkFor(const Streams& streams, int descriptor,
                                                  const std::string& path);

}  // namespace qvcli
