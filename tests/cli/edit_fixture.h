// The fixture of the edit tests: a folder with the encrypted sample, a runtime and a state
// folder of the test's own, scripted editors, and what a session leaves behind.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "build_path.h"
#include "in_process.h"

// Where the build put the tool.
inline const std::string kCliPath = qvtest::BuildPath(QV_CLI_PATH);

namespace qvtest {

class EditFixture : public qvtest::InProcessTest {
 protected:
  void SetUp() override {
    runtime_ = Path("runtime");
    std::filesystem::create_directory(runtime_);
    // The private folder is made here, so that what is left of it can be seen, and a text
    // that could not be written is kept under the state folder.
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    setenv("XDG_STATE_HOME", Path("state").c_str(), 1);
    unsetenv("EDITOR");
  }
  void TearDown() override {
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_STATE_HOME");
    unsetenv("VISUAL");
  }

  // Whatever is left in the user's private temporary area (the tool's own folder in the
  // runtime folder, which stays for the next run).
  std::string LeftBehind() const {
    std::string left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(runtime_)) {
      if (entry.path() == std::filesystem::path(runtime_) / "quorvane-controlfile") continue;
      left += entry.path().string() + " ";
    }
    return left;
  }

  // The files that edit kept for recovery.
  std::vector<std::string> RecoveryFiles() const {
    std::vector<std::string> files;
    const auto folder = std::filesystem::path(Path("state")) / "quorvane-controlfile";
    if (!std::filesystem::exists(folder)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      // The records of the pairs' last encrypt or decrypt have a folder of their own.
      if (!entry.is_directory()) files.push_back(entry.path().string());
    }
    return files;
  }

  // `command` with "$D" standing for the test's folder, "$F" for the encrypted file and
  // "$T" for the tool.
  std::string Expand(std::string command) const {
    const std::vector<std::pair<std::string, std::string>> names = {
        {"$D", dir_.path().string()}, {"$F", Encrypted()}, {"$T", kCliPath}};
    for (const auto& [name, value] : names) {
      for (auto at = command.find(name); at != std::string::npos; at = command.find(name, at)) {
        command.replace(at, name.size(), value);
        at += value.size();
      }
    }
    return command;
  }

  // Writes an editor script into the folder and returns its path.
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = Path(name);
    qvtest::WriteBytes(path, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }

  std::string Decrypted() {
    const auto result = Run({"decrypt", "--input", Encrypted(), "--output", "-"});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
  }

  std::string runtime_;
};

}  // namespace qvtest
