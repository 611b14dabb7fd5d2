#include "cli/control_files.h"

#include <CLI/CLI.hpp>

#include "quorvanecontrolfile_setup/write_command.h"

namespace qvcli {

void AddDirOption(CLI::App& command, std::string& folder) {
  command.add_option("--dir", folder, "Folder of the control files (default: here)")
      ->type_name("DIR")
      ->check([](const std::string& value) {
        return value.empty() ? std::string("DIR must name a folder") : std::string();
      });
}

std::string PathIn(const std::string& folder, std::string_view name) {
  return folder.empty() ? std::string(name) : qvsetup::JoinPath(folder, name);
}

std::string EncryptedPath(const std::string& folder, const std::string& file) {
  return file.empty() ? PathIn(folder, qvsetup::OutputFileName(qvsetup::Operation::encrypt)) : file;
}

}  // namespace qvcli
