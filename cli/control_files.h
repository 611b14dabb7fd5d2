// The files a command works on: the fixed names in the folder of --dir (default: the working
// folder), or the files named on the command line.
#pragma once

#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace qvcli {

// Adds --dir DIR to `command`, bound to `folder`; an empty DIR is a usage error.
void AddDirOption(CLI::App& command, std::string& folder);

// The file `name` in `folder`; the bare name when no folder was given.
std::string PathIn(const std::string& folder, std::string_view name);

// `file` when one was named, else QuorvaneControlFile.txt in `folder`.
std::string EncryptedPath(const std::string& folder, const std::string& file);

}  // namespace qvcli
