// quorvane-controlfile with "-" for its input or output when the stream is not usable:
// closed, a folder, a full device, a pipe nobody reads. Each is a failure with exit status
// 1 and the system's own words for the cause.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <tuple>
#include <utility>

#include "build_path.h"
#include "run_process.h"
#include "temp_dir.h"

namespace {

const std::string kTool = qvtest::BuildPath(QV_CLI_PATH);
const std::string kPlain =
    "// Station Harbour-3, operator J. Lindqvist\r\n"
    "NetworkEntry 1 192.168.10.21 5020 Pier-North\r\n";

struct StreamCase {
  const char* name;
  std::vector<std::string> args;
  std::function<void(qvtest::ProcessOptions&, const qvtest::TempDir&)> spoil;
  int error;  // the cause the message must word as the system does
};

class StandardStreamTest : public testing::TestWithParam<StreamCase> {
 protected:
  qvtest::TempDir dir_;
};

TEST_P(StandardStreamTest, FailsWithTheSystemsReason) {
  const auto& c = GetParam();
  qvtest::WriteBytes(dir_.file("QuorvaneControlFile_In.txt"), kPlain);
  qvtest::ProcessOptions options;
  options.folder = dir_.path().string();
  c.spoil(options, dir_);
  std::vector<std::string> args = c.args;
  args.insert(args.begin(), kTool);

  const auto result = qvtest::RunProcess(args, options);
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  if (!options.closeError) {
    EXPECT_NE(result.err.find(std::strerror(c.error)), std::string::npos) << result.err;
  }
  EXPECT_EQ(dir_.listing(), "QuorvaneControlFile_In.txt ") << "nothing is written beside";
}

INSTANTIATE_TEST_SUITE_P(
    Streams, StandardStreamTest,
    testing::Values(StreamCase{"InputClosed",
                               {"encrypt", "--input", "-", "--output", "-"},
                               [](auto& o, const auto&) { o.closeInput = true; },
                               EBADF},
                    StreamCase{"InputIsAFolder",
                               {"encrypt", "--input", "-", "--output", "-"},
                               [](auto& o, const auto& dir) { o.inputFile = dir.path().string(); },
                               EISDIR},
                    StreamCase{"OutputClosed",
                               {"encrypt", "--output", "-"},
                               [](auto& o, const auto&) { o.closeOutput = true; },
                               EBADF},
                    StreamCase{"OutputFull",
                               {"encrypt", "--output", "-"},
                               [](auto& o, const auto&) { o.outputFile = "/dev/full"; },
                               ENOSPC},
                    StreamCase{"OutputPipeClosed",
                               {"encrypt", "--output", "-"},
                               [](auto& o, const auto&) { o.outputReaderGone = true; },
                               EPIPE}),
    [](const auto& info) { return info.param.name; });

// ---- Reports ------------------------------------------------------------------------
// Standard output that takes no bytes (a full device, a closed stream, a pipe nobody reads)
// fails exactly the runs that write to it: status 1 and the cause on standard error,
// whether the command's own work succeeded or not. A run that has nothing to say there
// (a write to a file, -q, --json with -q) succeeds as it would with a terminal, so that a
// daemon started with its standard output closed sees success as success.

struct ReportCase {
  const char* name;
  std::vector<std::string> args;
  bool writes;  // the run puts its report or help on standard output
};

struct OutputState {
  const char* name;
  int error;  // what a write to it fails with
};

class StandardOutputTest : public testing::TestWithParam<std::tuple<ReportCase, OutputState>> {
 protected:
  qvtest::TempDir dir_;
};

TEST_P(StandardOutputTest, FailsOnlyTheRunsThatWriteToIt) {
  const auto& [report, output] = GetParam();
  qvtest::WriteBytes(dir_.file("QuorvaneControlFile_In.txt"), kPlain);
  qvtest::ProcessOptions options;
  options.folder = dir_.path().string();
  ASSERT_EQ(qvtest::RunProcess({kTool, "encrypt"}, options).exitStatus, 0);
  const std::string encrypted = qvtest::ReadBytes(dir_.file("QuorvaneControlFile.txt"));

  switch (output.error) {
    case ENOSPC:
      options.outputFile = "/dev/full";
      break;
    case EBADF:
      options.closeOutput = true;
      break;
    default:
      options.outputReaderGone = true;
  }
  std::vector<std::string> args = report.args;
  args.insert(args.begin(), kTool);
  const auto result = qvtest::RunProcess(args, options);
  if (report.writes) {
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_NE(result.err.find("standard output: cannot write: " +
                              std::string(std::strerror(output.error))),
              std::string::npos)
        << result.err;
  } else {
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
  }
  // The commands' own work is done either way: the files are whole.
  qvtest::ProcessOptions check;
  check.folder = dir_.path().string();
  EXPECT_EQ(qvtest::RunProcess({kTool, "-q", "verify"}, check).exitStatus, 0);
  if (report.args.front() != "rekey") {
    EXPECT_EQ(qvtest::ReadBytes(dir_.file("QuorvaneControlFile.txt")), encrypted);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reports, StandardOutputTest,
    testing::Combine(
        testing::Values(
            ReportCase{"Verify", {"verify"}, true},
            ReportCase{"VerifyJson", {"verify", "--json"}, true},
            ReportCase{"VerifyQuiet", {"verify", "-q"}, false},
            ReportCase{"VerifyJsonQuiet", {"verify", "--json", "-q"}, false},
            ReportCase{"Encrypt", {"encrypt"}, false},
            ReportCase{"EncryptQuiet", {"-q", "encrypt"}, false},
            ReportCase{"EncryptJson", {"encrypt", "--json"}, true},
            ReportCase{"EncryptJsonQuiet", {"encrypt", "--json", "-q"}, false},
            ReportCase{"Decrypt", {"decrypt"}, false},
            ReportCase{"DecryptJson", {"decrypt", "--json"}, true},
            ReportCase{"Rekey", {"rekey", "--comment", "// Station Harbour-3, rev 2"}, false},
            ReportCase{
                "RekeyJson", {"rekey", "--json", "--comment", "// Station Harbour-3, rev 2"}, true},
            ReportCase{"Version", {"--version"}, true}, ReportCase{"Help", {"--help"}, true},
            ReportCase{"HelpOfACommand", {"help", "verify"}, true}),
        testing::Values(OutputState{"ToAFullDevice", ENOSPC}, OutputState{"ToAClosedStream", EBADF},
                        OutputState{"ToAPipeNobodyReads", EPIPE})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

}  // namespace
