// Replays the inputs a fuzz target keeps through the target's own entry function: the
// seed corpus, and every input that ever made the target fail, so that a fault once found
// stays found in the ordinary build. A failed check in the target aborts the test with the
// check's message; each input is a test case of its own, named after its file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "build_path.h"
#include "temp_dir.h"

// Where the build put what this test runs and reads.
const std::string kFuzzCorpusDir = qvtest::BuildPath(QV_FUZZ_CORPUS_DIR);
const std::string kFuzzRegressionsDir = qvtest::BuildPath(QV_FUZZ_REGRESSIONS_DIR);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

struct Input {
  std::string name;  // "corpus_..." or "regression_...", made of letters, digits and _
  std::string path;
};

// The files of `folder`, sorted; none when it does not exist.
std::vector<Input> FilesOf(const std::string& folder, const std::string& kind) {
  std::vector<Input> inputs;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (!entry.is_regular_file()) continue;
    std::string name = kind + "_" + entry.path().filename().string();
    std::replace_if(
        name.begin(), name.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
    inputs.push_back({name, entry.path().string()});
  }
  std::sort(inputs.begin(), inputs.end(),
            [](const Input& a, const Input& b) { return a.name < b.name; });
  return inputs;
}

std::vector<Input> AllInputs() {
  auto inputs = FilesOf(kFuzzCorpusDir, "corpus");
  const auto regressions = FilesOf(kFuzzRegressionsDir, "regression");
  inputs.insert(inputs.end(), regressions.begin(), regressions.end());
  return inputs;
}

class ReplayTest : public testing::TestWithParam<Input> {};

TEST_P(ReplayTest, PassesTheTargetsChecks) {
  const std::string bytes = qvtest::ReadBytes(GetParam().path);
  EXPECT_EQ(
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Kept, ReplayTest, testing::ValuesIn(AllInputs()),
                         [](const auto& info) { return info.param.name; });

// A wrong folder would make the replay pass on nothing at all.
TEST(Replay, SeedCorpusIsThere) { EXPECT_FALSE(FilesOf(kFuzzCorpusDir, "corpus").empty()); }

}  // namespace
