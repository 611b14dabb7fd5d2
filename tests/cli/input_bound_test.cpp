// Input beyond what an operator's control file can be, from a pipe that never ends (`yes`):
// it is refused by the bound on reads, what the encrypted file of the bound on plain text can
// be, once that many bytes are in, and the run stays within a limit on its address space that
// leaves room for one and a half times that bound (the room it grew from and the room it grows
// into, never past the bound) and the program's own few MB. A bound raised beyond what that
// memory holds ends in a lack of memory said as such, with how much was read; a lowered one
// refuses sooner. No case is timed.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "build_path.h"
#include "quorvane/textfile.h"
#include "run_process.h"
#include "temp_dir.h"

// Where the build put what this test runs and reads.
const std::string kCliPath = qvtest::BuildPath(QV_CLI_PATH);

namespace {

constexpr long long kMiB = 1 << 20;
// What a read takes under the default bound on plain text.
constexpr long long kReadBound = quorvane::EncryptedBound(quorvane::kDefaultTextFileBytes);
// The address space the run may have: the read's one and a half times, and room for the
// program itself (about 10 MB here) to spare.
constexpr long long kMemoryLimit = kReadBound * 3 / 2 + 32 * kMiB;

struct BoundCase {
  const char* name;
  std::vector<std::string> options;  // of encrypt
  const char* message;               // after "standard input: "
};

class InputBoundTest : public testing::TestWithParam<BoundCase> {};

TEST_P(InputBoundTest, EndlessInputIsRefusedWithinItsMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  const auto& c = GetParam();
  qvtest::TempDir dir;
  qvtest::ProcessOptions options;
  options.folder = dir.path().string();
  options.memoryLimit = kMemoryLimit;
  std::vector<std::string> command = {
      "/bin/sh", "-c",
      "yes 'NetworkEntry 1 192.168.10.21 5020 Pier-North' | exec \"$0\" encrypt --input - "
      "--output out.txt \"$@\"",
      kCliPath};
  command.insert(command.end(), c.options.begin(), c.options.end());
  const auto result = qvtest::RunProcess(command, options);
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  const std::string expected = std::string("quorvane-controlfile: standard input: ") + c.message;
  EXPECT_TRUE(result.err.starts_with(expected)) << result.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.txt")));
  std::smatch read;
  if (std::regex_search(result.err, read, std::regex(R"(not enough memory \((\d+) MB read\))"))) {
    // Refused when the room could grow no more: more than half the default read bound was read, and
    // no more than the limit holds.
    const long long megabytes = std::stoll(read[1]);
    EXPECT_GE(megabytes * 1000000, kReadBound / 2) << result.err;
    EXPECT_LE(megabytes * 1000000, kMemoryLimit) << result.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, InputBoundTest,
    testing::Values(
        BoundCase{"Default",
                  {},
                  "is larger than 131.2 MiB, more than the encrypted file of 64 MiB of plain text "
                  "(the bound on input) can be; --max-input SIZE raises it\n"},
        BoundCase{"Lowered",
                  {"--max-input", "1M"},
                  "is larger than 2.1 MiB, more than the encrypted file of 1 MiB of plain text"},
        BoundCase{"RaisedBeyondTheMemory", {"--max-input", "2G"}, "not enough memory ("}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
