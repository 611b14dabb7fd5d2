/*
 * Maps the paths of a command line to the places a command reads and writes: a file in a folder,
 * or a standard stream known by one of its names. OutputDescriptorOf gives the descriptor that
 * OutputSinkFor takes; -1 means the path names no descriptor. Reading and writing both branch on
 * streams.process: the process's own streams go through descriptors, the others through the C++
 * streams handed in.
 */
#include "cli/control_files.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <iterator>
#include <ostream>
#include <system_error>

#include "cli/standard_output.h"
#include "core/file_names.h"

namespace qvcli {

void AddDirOption(CLI::App& command, std::string& folder, CLI::Option* file) {
  command.add_option("--dir", folder, "Folder of the control files (default: here)")
      ->type_name("DIR")
      ->check([](const std::string& value) {
        // CLI11 takes a non-empty result as the error text and an empty one as acceptance.
        return value.empty() ? std::string("DIR must name a folder") : std::string();
      })
      ->excludes(file);
}

std::string PathIn(const std::string& folder, std::string_view name) {
  return folder.empty() ? std::string(name) : qvcore::JoinPath(folder, name);
}

namespace {

// N of /dev/fd/N or /proc/self/fd/N, or -1.
int DescriptorNamed(std::string_view path) {
  for (std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!path.starts_with(folder)) continue;
    const std::string_view digits = path.substr(folder.size());
    int number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The number must fill the whole rest of the path: /dev/fd/3 gives 3, while /dev/fd/3x leaves
    // a character over and gives -1. A number too large for an int sets error and is refused too.
    if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty() &&
        number >= 0) {
      return number;
    }
  }
  return -1;
}

}  // namespace

bool NamesStandardInput(std::string_view path) {
  return path == "-" || path == "/dev/stdin" || DescriptorNamed(path) == 0;
}

int OutputDescriptorOf(std::string_view path) {
  if (path == "-" || path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  return DescriptorNamed(path);
}

qvcore::WriteOutcome ReadStandardInput(const Streams& streams, qvcore::ControlInput& input) {
  if (streams.process) return qvcore::ReadStandardInput(input);
  std::string bytes(std::istreambuf_iterator<char>(streams.in), {});
  return qvcore::TakeControlBytes(std::string(quorvane::kStandardInputName), std::move(bytes),
                                  input);
}

std::unique_ptr<qvcore::OutputSink> OutputSinkFor(const Streams& streams, int descriptor,
                                                  const std::string& path) {
  // Whatever alias the path used, descriptors 1 and 2 get their fixed names; another keeps the
  // path as typed.
  const std::string name(descriptor == 1   ? quorvane::kStandardOutputName
                         : descriptor == 2 ? quorvane::kStandardErrorName
                                           : std::string_view(path));
  if (!streams.process && (descriptor == 1 || descriptor == 2)) {
    return std::make_unique<qvcore::StreamSink>(descriptor == 1 ? streams.out : streams.err, name);
  }
  // The reports and messages written so far come before the control file.
  streams.out.flush();
  // Standard error is flushed as well, since both streams may lead to the same place.
  streams.err.flush();
  return std::make_unique<DescriptorSink>(descriptor, name);
}

std::string EncryptedPath(const std::string& folder, const std::string& file) {
  return file.empty() ? PathIn(folder, qvcore::kEncryptedFileName) : file;
}

}  // namespace qvcli
