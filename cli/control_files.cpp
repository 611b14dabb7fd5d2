#include "cli/control_files.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <system_error>

#include "core/file_names.h"

namespace qvcli {

void AddDirOption(CLI::App& command, std::string& folder, CLI::Option* file) {
  command.add_option("--dir", folder, "Folder of the control files (default: here)")
      ->type_name("DIR")
      ->check([](const std::string& value) {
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

std::string EncryptedPath(const std::string& folder, const std::string& file) {
  return file.empty() ? PathIn(folder, qvcore::kEncryptedFileName) : file;
}

}  // namespace qvcli
