// The JSON of --json: string escaping for any bytes, read back by a strict reader, and the
// documents verify writes for good and bad files.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/json_writer.h"
#include "in_process.h"
#include "json_reader.h"

namespace {

using JsonReportTest = qvtest::InProcessTest;
using qvtest::Json;
using qvtest::ParseJson;

struct EscapeCase {
  const char* name;
  std::string bytes;
  // The exact text expected from the writer, quotes included.
  std::string json;
};

class JsonStringTest : public testing::TestWithParam<EscapeCase> {};

// Checks both directions: the exact escaped text, then that the reader turns it back into the same
// bytes, so neither side can drift alone.
TEST_P(JsonStringTest, EscapesWhatJsonCannotHoldAsIs) {
  std::ostringstream out;
  qvcli::JsonWriter json(out);
  json.String(GetParam().bytes);
  EXPECT_EQ(out.str(), GetParam().json);
  // A reader gives back the very bytes.
  const Json read = ParseJson(out.str());
  EXPECT_EQ(read.type, Json::Type::string);
  EXPECT_EQ(read.string, GetParam().bytes);
}

// Bytes with a zero inside need an explicit length, since a bare literal "a\0b" would end after
// the a. The invalid sequences expect one escape for every byte: the two bytes of the cut sequence
// give two.
INSTANTIATE_TEST_SUITE_P(
    Bytes, JsonStringTest,
    testing::Values(
        EscapeCase{"Plain", "dir/QuorvaneControlFile.txt", "\"dir/QuorvaneControlFile.txt\""},
        EscapeCase{"QuoteAndBackslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        EscapeCase{"ControlCharacters", std::string("\n\r\t\x01\x1F\x7F", 6),
                   "\"\\n\\r\\t\\u0001\\u001F\\u007F\""},
        EscapeCase{"ZeroByte", std::string("a\0b", 3), "\"a\\u0000b\""},
        EscapeCase{"Utf8IsKept", "Kai\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x81",
                   "\"Kai\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x81\""},
        // Bytes that are no UTF-8 become lone surrogates U+DC80..U+DCFF, one per byte.
        EscapeCase{"Latin1Byte", "caf\xE9.txt", "\"caf\\uDCE9.txt\""},
        EscapeCase{"CutSequence", "\xE2\x82", "\"\\uDCE2\\uDC82\""},
        EscapeCase{"OverlongSlash", "\xC0\xAF", "\"\\uDCC0\\uDCAF\""},
        EscapeCase{"EncodedSurrogate", "\xED\xA0\x80", "\"\\uDCED\\uDCA0\\uDC80\""},
        EscapeCase{"PastU10FFFF", "\xF4\x90\x80\x80", "\"\\uDCF4\\uDC90\\uDC80\\uDC80\""}),
    [](const auto& info) { return info.param.name; });

// The calls pass no commas, so the expected text shows the writer placing them: before the key "b"
// and the second object, but not after a key or an opening bracket.
TEST(JsonWriterTest, SeparatesMembersAndElements) {
  std::ostringstream out;
  qvcli::JsonWriter json(out);
  json.BeginArray();
  json.BeginObject();
  json.Key("a");
  json.Number(1);
  json.Key("b");
  json.BeginArray();
  json.Bool(true);
  json.Null();
  json.EndArray();
  json.EndObject();
  json.BeginObject();
  json.EndObject();
  json.EndArray();
  EXPECT_EQ(out.str(), "[{\"a\":1,\"b\":[true,null]},{}]");
}

TEST_F(JsonReportTest, VerifyJsonHasAnObjectPerFile) {
  const std::string good = EncryptSample();
  std::string damaged = good;
  // "Network\r\n" is 9 characters long, so this flips the lowest bit of the first byte after that
  // line and leaves the file's length and its stored checksum as they were.
  damaged[damaged.find("Network\r\n") + 9] ^= 1;
  qvtest::WriteBytes(Path("damaged.txt"), damaged);
  const auto result = Run({"verify", "--json", Encrypted(), Path("damaged.txt")});
  EXPECT_EQ(result.status, 1);
  const Json report = ParseJson(result.out);
  ASSERT_EQ(report.type, Json::Type::array);
  // Asserted, not just expected, because the indexing below would run past the end of a shorter
  // report.
  ASSERT_EQ(report.items.size(), 2u);

  // The stored checksum is the same in both; the damaged block computes another.
  const auto at = good.find("Checksum ") + 9;
  // Takes the text from behind "Checksum " up to the carriage return, as the file spells it.
  const std::string stored = good.substr(at, good.find('\r', at) - at);
  const Json& sound = report.items[0];
  // Compares vectors, so the order of the members counts as well as their names.
  EXPECT_EQ(sound.keys,
            (std::vector<std::string>{"path", "ok", "clear_lines", "entries", "block_bytes",
                                      "stored_checksum", "computed_checksum", "decrypts"}));
  EXPECT_EQ(sound["path"].string, Encrypted());
  EXPECT_TRUE(sound["ok"].boolean);
  EXPECT_EQ(sound["clear_lines"].number, 3u);
  EXPECT_EQ(sound["entries"].number, 2u);
  EXPECT_EQ(sound["block_bytes"].number, 96u);
  // The report pads the checksum to eight digits where the file may have fewer: a stored 1A2B3C is
  // expected as 001A2B3C. A stored text longer than eight would make the subtraction wrap.
  EXPECT_EQ(sound["stored_checksum"].string, std::string(8 - stored.size(), '0') + stored);
  EXPECT_EQ(sound["computed_checksum"].string, sound["stored_checksum"].string);
  EXPECT_TRUE(sound["decrypts"].boolean);

  const Json& bad = report.items[1];
  EXPECT_EQ(bad["path"].string, Path("damaged.txt"));
  EXPECT_FALSE(bad["ok"].boolean);
  // No entry can be counted in a block that does not decrypt, yet its 96 bytes are still measured.
  EXPECT_EQ(bad["entries"].number, 0u);
  EXPECT_EQ(bad["block_bytes"].number, 96u);
  EXPECT_EQ(bad["stored_checksum"].string, sound["stored_checksum"].string);
  // Only the computed checksum may differ, as the damage lies in the block and not in the checksum
  // line.
  EXPECT_NE(bad["computed_checksum"].string, bad["stored_checksum"].string);
  EXPECT_FALSE(bad["decrypts"].boolean);
  EXPECT_TRUE(bad["reason"].string.starts_with("cannot decrypt: checksum mismatch"))
      << bad["reason"].string;
  EXPECT_EQ(bad["line"].number, 9u);
}

// With --against, every file says whether it is up to date, even one that cannot be checked
// otherwise because its first line breaks the rule.
TEST_F(JsonReportTest, AgainstSaysUpToDateForEveryFileThatWasRead) {
  const std::string good = EncryptSample();
  qvtest::WriteBytes(Path("no-comment.txt"),
                     "# not a comment\r\n" + good.substr(good.find("\r\n") + 2));
  const auto result = Run({"verify", "--json", "--against", Plain(), Encrypted(),
                           Path("no-comment.txt"), Path("missing.txt")});
  EXPECT_EQ(result.status, 1);
  const Json report = ParseJson(result.out);
  // The missing file still gets its own object, in the order of the arguments.
  ASSERT_EQ(report.items.size(), 3u);
  EXPECT_TRUE(report.items[0]["up_to_date"].boolean);
  EXPECT_FALSE(report.items[1]["ok"].boolean);
  EXPECT_FALSE(report.items[1]["up_to_date"].boolean);
  EXPECT_EQ(report.items[1]["first_different_line"].number, 1u);
  // Asks with has, because operator[] throws for a member that is absent.
  EXPECT_FALSE(report.items[2].has("up_to_date")) << "a file that could not be read";
}

}  // namespace
