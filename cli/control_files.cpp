#include "cli/control_files.h"

#include <CLI/CLI.hpp>

#include "core/file_names.h"

namespace qvcli {

void AddDirOption(CLI::App& command, std::string& folder) {
  command.add_option("--dir", folder, "Folder of the control files (default: here)")
      ->type_name("DIR")
      ->check([](const std::string& value) {
        return value.empty() ? std::string("DIR must name a folder") : std::string();
      });
}

std::string PathIn(const std::string& folder, std::string_view name) {
  return folder.empty() ? std::string(name) : qvcore::JoinPath(folder, name);
}

std::string EncryptedPath(const std::string& folder, const std::string& file) {
  return file.empty() ? PathIn(folder, qvcore::kEncryptedFileName) : file;
}

}  // namespace qvcli
