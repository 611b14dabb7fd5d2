// The NIST AES validation suite's response files, run through the cipher interface: known
// answer tests (GFSbox, KeySbox, VarKey, VarTxt), multi-block messages (MMT) and Monte
// Carlo tests (MCT) for ECB, CBC and CFB1 with every key size, once per implementation. The
// files are read from QV_CAVP_DIR (by default tests/data/cavp, part of the source); a
// missing folder fails the tests, so that a build never passes without them.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "build_path.h"
#include "cavp_rsp.h"
#include "cavp_runner.h"
#include "encryption/aes-api.h"
#include "impl_param.h"

// Where the build put what this test runs and reads.
const std::string kCavpDir = qvtest::BuildPath(QV_CAVP_DIR);

namespace {

namespace fs = std::filesystem;

struct VectorFile {
  int mode;
  std::string name;  // file name without ".rsp"
  bool monteCarlo;
};

void PrintTo(const VectorFile& file, std::ostream* os) { *os << file.name; }

std::vector<VectorFile> AllVectorFiles() {
  const std::pair<int, const char*> modes[] = {
      {AES_ECB, "ECB"}, {AES_CBC, "CBC"}, {AES_CFB1, "CFB1"}};
  std::vector<VectorFile> files;
  for (const auto& [mode, prefix] : modes) {
    for (const char* kind : {"GFSbox", "KeySbox", "VarKey", "VarTxt", "MMT", "MCT"}) {
      for (const char* bits : {"128", "192", "256"}) {
        files.push_back({mode, std::string(prefix) + kind + bits, std::string(kind) == "MCT"});
      }
    }
  }
  return files;
}

const std::string kMissingVectors =
    "the folder of the NIST CAVP .rsp files, " + kCavpDir +
    ", is missing; restore tests/data/cavp or configure with -DQV_CAVP_DIR=<folder>";

// Every file through every implementation.
class CavpFileTest : public aes_test::ImplCaseTest<VectorFile> {};

TEST_P(CavpFileTest, EveryRecordMatches) {
  ASSERT_TRUE(fs::is_directory(kCavpDir)) << kMissingVectors;
  const VectorFile& file = Param();
  const fs::path path = fs::path(kCavpDir) / (file.name + ".rsp");
  const auto records = cavp::ReadRspFile(path.string());
  ASSERT_TRUE(records.has_value()) << "cannot read or parse " << path;
  int sections[2] = {0, 0};
  for (const cavp::Record& r : *records) ++sections[r.encrypt ? 0 : 1];
  ASSERT_GT(sections[0], 0) << "no [ENCRYPT] records in " << path;
  ASSERT_GT(sections[1], 0) << "no [DECRYPT] records in " << path;

  for (std::size_t i = 0; i < records->size(); ++i) {
    const cavp::Record& r = (*records)[i];
    SCOPED_TRACE(testing::Message()
                 << (r.encrypt ? "[ENCRYPT]" : "[DECRYPT]") << " COUNT " << r.count);
    const std::string& expected = r.encrypt ? r.ciphertext : r.plaintext;
    ASSERT_FALSE(r.key.empty() || r.plaintext.empty() || r.ciphertext.empty());
    ASSERT_EQ(r.iv.empty(), file.mode == AES_ECB);
    if (!file.monteCarlo) {
      EXPECT_EQ(cavp::RunKnownAnswer(file.mode, r), expected);
      continue;
    }
    const cavp::MonteCarloResult result = cavp::RunMonteCarlo(file.mode, r);
    EXPECT_EQ(result.output, expected);
    // The start values of the next record come from this one's run.
    if (i + 1 < records->size() && (*records)[i + 1].encrypt == r.encrypt) {
      const cavp::Record& next = (*records)[i + 1];
      EXPECT_EQ(result.nextKey, next.key);
      EXPECT_EQ(result.nextIv, next.iv);
      EXPECT_EQ(result.nextInput, r.encrypt ? next.plaintext : next.ciphertext);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Nist, CavpFileTest,
                         testing::Combine(aes_test::AllImpls(),
                                          testing::ValuesIn(AllVectorFiles())),
                         aes_test::ImplCaseName([](const VectorFile& file) { return file.name; }));

TEST(CavpFolder, EveryResponseFileIsRun) {
  ASSERT_TRUE(fs::is_directory(kCavpDir)) << kMissingVectors;
  std::set<std::string> known;
  for (const VectorFile& file : AllVectorFiles()) known.insert(file.name + ".rsp");
  for (const auto& entry : fs::directory_iterator(kCavpDir)) {
    if (entry.path().extension() != ".rsp") continue;
    EXPECT_TRUE(known.count(entry.path().filename().string()))
        << entry.path() << " is not among the files the tests run";
  }
}

TEST(CavpReader, ReadsSectionsAndFields) {
  std::istringstream text(
      "# CAVS 11.1\r\n\r\n[ENCRYPT]\r\n\r\nCOUNT = 0\r\nKEY = 00ff\r\nIV = 0102\r\n"
      "PLAINTEXT = 1\r\nCIPHERTEXT = 0\r\n\r\n[DECRYPT]\r\n\r\nCOUNT = 7\r\nKEY = ab\r\n"
      "CIPHERTEXT = cd\r\nPLAINTEXT = ef\r\n");
  const auto records = cavp::ParseRsp(text);
  ASSERT_TRUE(records.has_value());
  ASSERT_EQ(records->size(), 2u);
  const cavp::Record& first = (*records)[0];
  EXPECT_TRUE(first.encrypt);
  EXPECT_EQ(first.count, 0);
  EXPECT_EQ(first.key, "00ff");
  EXPECT_EQ(first.iv, "0102");
  EXPECT_EQ(first.plaintext, "1");
  EXPECT_EQ(first.ciphertext, "0");
  const cavp::Record& second = (*records)[1];
  EXPECT_FALSE(second.encrypt);
  EXPECT_EQ(second.count, 7);
  EXPECT_EQ(second.iv, "");
  EXPECT_EQ(second.ciphertext, "cd");
  EXPECT_EQ(second.plaintext, "ef");
}

TEST(CavpReader, RejectsWhatItDoesNotKnow) {
  for (const char* bad :
       {"[ENCRYPT]\nKEY = 00\n", "COUNT = 0\nTAG = 00\n", "COUNT = x\n", "COUNT = 0\nKEY 00\n"}) {
    std::istringstream text(bad);
    EXPECT_FALSE(cavp::ParseRsp(text).has_value()) << bad;
  }
}

}  // namespace
