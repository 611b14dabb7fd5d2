// quorvane-controlfile with "-" for its input or output when the stream is not usable:
// closed, a folder, a full device, a pipe nobody reads. Each is a failure with exit status
// 1 and the system's own words for the cause.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <tuple>
#include <utility>

#include "run_process.h"
#include "temp_dir.h"

namespace {

const std::string kTool = QV_CLI_PATH;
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
// A report that cannot be written is a failed run: status 1 and the cause on standard
// error, whether the command's own work succeeded or not.

struct ReportCase {
  const char* name;
  std::vector<std::string> args;
};

class LostReportTest
    : public testing::TestWithParam<std::tuple<ReportCase, std::pair<const char*, int>>> {
 protected:
  qvtest::TempDir dir_;
};

TEST_P(LostReportTest, FailsWithTheCause) {
  const auto& [report, output] = GetParam();
  qvtest::WriteBytes(dir_.file("QuorvaneControlFile_In.txt"), kPlain);
  qvtest::ProcessOptions options;
  options.folder = dir_.path().string();
  ASSERT_EQ(qvtest::RunProcess({kTool, "encrypt"}, options).exitStatus, 0);

  if (output.second == ENOSPC) {
    options.outputFile = output.first;
  } else {
    options.closeOutput = true;
  }
  std::vector<std::string> args = report.args;
  args.insert(args.begin(), kTool);
  const auto result = qvtest::RunProcess(args, options);
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_NE(result.err.find("standard output: cannot write: " +
                            std::string(std::strerror(output.second))),
            std::string::npos)
      << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Reports, LostReportTest,
    testing::Combine(testing::Values(ReportCase{"Verify", {"verify"}},
                                     ReportCase{"VerifyJson", {"verify", "--json"}},
                                     ReportCase{"Version", {"--version"}},
                                     ReportCase{"Help", {"--help"}},
                                     ReportCase{"HelpOfACommand", {"help", "verify"}}),
                     testing::Values(std::pair<const char*, int>{"/dev/full", ENOSPC},
                                     std::pair<const char*, int>{"closed", EBADF})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param).second == ENOSPC ? "ToAFullDevice" : "ToAClosedStream");
    });

}  // namespace
