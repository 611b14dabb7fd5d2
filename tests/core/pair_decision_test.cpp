// The decision between the two sides of a pair, as a table: the texts of the plain copy and
// of the encrypted file, the record of their last encrypt or decrypt, and which file was
// written later. The record, where there is one, outweighs the times; a side without a text
// (one that does not decrypt, conflict markers) says something else than any record.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "core/pair_state.h"

namespace {

using qvcore::DecidePair;
using qvcore::PairChange;
using qvcore::PairEvidence;
using qvcore::PairText;
using qvcore::WrittenLater;

const PairText kOld{0x1111, 10};
const PairText kNew{0x2222, 12};
const PairText kOther{0x3333, 12};
constexpr std::nullopt_t kNone = std::nullopt;

struct DecisionCase {
  const char* name;
  std::optional<PairText> plain, encrypted, record;
  WrittenLater later;
  PairChange change;
  PairEvidence evidence;
};

class PairDecisionTest : public testing::TestWithParam<DecisionCase> {};

TEST_P(PairDecisionTest, DecidesByTheRecordElseByTheTimes) {
  const auto& c = GetParam();
  const auto decision = DecidePair(c.plain, c.encrypted, c.record, c.later);
  EXPECT_EQ(decision.change, c.change);
  EXPECT_EQ(decision.evidence, c.evidence);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PairDecisionTest,
    testing::Values(
        DecisionCase{"Same", kNew, kNew, kOld, WrittenLater::encrypted, PairChange::same,
                     PairEvidence::record},
        DecisionCase{"SameWithoutRecord", kNew, kNew, kNone, WrittenLater::neither,
                     PairChange::same, PairEvidence::times},
        // The times say the other way round: a pull leaves the encrypted file newer.
        DecisionCase{"PlainChangedEncryptedNewer", kNew, kOld, kOld, WrittenLater::encrypted,
                     PairChange::plainChanged, PairEvidence::record},
        DecisionCase{"EncryptedChangedPlainNewer", kOld, kNew, kOld, WrittenLater::plain,
                     PairChange::encryptedChanged, PairEvidence::record},
        DecisionCase{"BothChanged", kNew, kOther, kOld, WrittenLater::plain,
                     PairChange::bothChanged, PairEvidence::record},
        DecisionCase{"EncryptedWithoutTextChanged", kOld, kNone, kOld, WrittenLater::plain,
                     PairChange::encryptedChanged, PairEvidence::record},
        DecisionCase{"BothWithoutText", kNone, kNone, kOld, WrittenLater::plain,
                     PairChange::bothChanged, PairEvidence::record},
        DecisionCase{"NoRecordPlainLater", kNew, kOld, kNone, WrittenLater::plain,
                     PairChange::plainChanged, PairEvidence::times},
        DecisionCase{"NoRecordEncryptedLater", kNew, kOld, kNone, WrittenLater::encrypted,
                     PairChange::encryptedChanged, PairEvidence::times},
        DecisionCase{"NoRecordEqualTimes", kNew, kOld, kNone, WrittenLater::neither,
                     PairChange::bothChanged, PairEvidence::times},
        DecisionCase{"NoRecordNoTextLater", kNew, kNone, kNone, WrittenLater::encrypted,
                     PairChange::encryptedChanged, PairEvidence::times}),
    [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

// A plain text says what its own encrypted file says: the plain side's text, found without
// encrypting, is the one a decrypt of the encrypted file gives, for the texts where clear
// lines, markers and line ends could make them part.
class PairTextTest : public testing::TestWithParam<const char*> {};

TEST_P(PairTextTest, PlainSideSaysWhatItsEncryptionSays) {
  qvcore::ControlInput plain;
  ASSERT_TRUE(qvcore::TakeControlText("plain", GetParam(), plain).written());
  std::ostringstream bytes;
  qvcore::StreamSink sink(bytes);
  qvcore::WriteRequest request;
  request.outputSink = &sink;
  ASSERT_TRUE(qvcore::RunWriteCommand(plain, request).written());
  qvcore::ControlInput encrypted;
  ASSERT_TRUE(qvcore::TakeControlBytes("encrypted", bytes.str(), encrypted).written());
  const auto plainText = qvcore::PlainSideText(plain);
  ASSERT_TRUE(plainText.has_value());
  EXPECT_EQ(plainText, qvcore::EncryptedSideText(encrypted));
  std::string text;
  quorvane::FileError fileExc;
  ASSERT_TRUE(quorvane::DecodeTextBytes(bytes.str(), fileExc, text));
  EXPECT_EQ(plainText, qvcore::SideTextOf(text, true));
  EXPECT_EQ(plainText, qvcore::SideTextOf(GetParam(), false));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PairTextTest,
    testing::Values("// a\nNetworkEntry 1\nclear\nNetworkEntry 2\n",
                    "\n\n// first after empty lines\n\nNetworkEntry x\n\n",
                    "// no entries\nclear\n", "// entries only\nNetworkEntry 1\nNetworkEntry 2",
                    "// dropped\nVersion 3 of the sheet\nVersionless\nNetworkEntry 1\n",
                    "// markers in clear\nNetwork \nChecksum 12\nNetworkEntryX\n",
                    "// a lone CR\rstays\nNetworkEntry 1\r2\n",
                    "// last line without LF\nNetworkEntry 1\nlast"));

// A plain text that does not read back has no text to compare: the decision then treats it
// as saying something else than any record.
TEST(PairTextOfPlainTest, IsNoneForATextThatDoesNotReadBack) {
  for (const char* text :
       {"no comment\nNetworkEntry 1\n", "// marker\nNetwork\nNetworkEntry 1\n"}) {
    qvcore::ControlInput plain;
    ASSERT_TRUE(qvcore::TakeControlText("plain", text, plain).written());
    EXPECT_FALSE(qvcore::PlainSideText(plain).has_value()) << text;
  }
}

}  // namespace
