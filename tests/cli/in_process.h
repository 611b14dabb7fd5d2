// Runs quorvane-controlfile's commands in-process on string streams, in a fresh folder
// with a sample plain file and its encrypted form at hand.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "sample_control_file.h"
#include "temp_dir.h"

namespace qvtest {

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

class InProcessTest : public testing::Test {
 protected:
  // Runs the tool with `args` (without the program name); `input` is standard input and
  // `terminal` says whether a person answers on it.
  RunResult Run(const std::vector<std::string>& args, const std::string& input = {},
                bool terminal = false) {
    std::vector<const char*> argv{"quorvane-controlfile"};
    for (const auto& arg : args) argv.push_back(arg.c_str());
    std::istringstream in(input);
    std::ostringstream out, err;
    RunResult result;
    result.status =
        qvcli::RunCommandLine(static_cast<int>(argv.size()), argv.data(), {in, out, err, terminal});
    result.out = out.str();
    result.err = err.str();
    return result;
  }

  std::string Path(std::string_view name) const { return dir_.file(name); }
  std::string Plain() const { return Path("QuorvaneControlFile_In.txt"); }
  std::string Encrypted() const { return Path("QuorvaneControlFile.txt"); }

  // Writes the sample plain file and encrypts it; returns the encrypted bytes.
  std::string EncryptSample(const std::string& plain = kSamplePlain) {
    WriteBytes(Plain(), plain);
    const auto result = Run({"encrypt", "--dir", dir_.path().string()});
    EXPECT_EQ(result.status, 0) << result.err;
    return ReadBytes(Encrypted());
  }

  TempDir dir_;
};

}  // namespace qvtest
