// The JSON of verify --json: string escaping for any bytes, and the document verify writes
// for a good and a bad file.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/json_writer.h"
#include "in_process.h"

namespace {

using JsonReportTest = qvtest::InProcessTest;

struct EscapeCase {
  const char* name;
  std::string bytes;
  std::string json;
};

class JsonStringTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(JsonStringTest, EscapesWhatJsonCannotHoldAsIs) {
  std::ostringstream out;
  qvcli::JsonWriter json(out);
  json.String(GetParam().bytes);
  EXPECT_EQ(out.str(), GetParam().json);
}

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

// `path` as a JSON string holds it: Windows paths have backslashes.
std::string Quoted(std::string path) {
  for (auto at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 2)) {
    path.insert(at, 1, '\\');
  }
  return "\"" + path + "\"";
}

TEST_F(JsonReportTest, VerifyJsonHasAnObjectPerFile) {
  const std::string good = EncryptSample();
  std::string damaged = good;
  damaged[damaged.find("Network\r\n") + 9] ^= 1;
  qvtest::WriteBytes(Path("damaged.txt"), damaged);
  const auto result = Run({"verify", "--json", Encrypted(), Path("damaged.txt")});
  EXPECT_EQ(result.status, 1);
  // The stored checksum is the same in both; the damaged block computes another.
  const auto at = good.find("Checksum ") + 9;
  const std::string stored = good.substr(at, good.find('\r', at) - at);
  const std::string expected = "[{\"path\":" + Quoted(Encrypted()) +
                               ",\"ok\":true,\"clear_lines\":3,\"entries\":2,\"block_bytes\":96,"
                               "\"stored_checksum\":\"" +
                               stored + "\",\"computed_checksum\":\"" + stored +
                               "\",\"decrypts\":true},"
                               "{\"path\":" +
                               Quoted(Path("damaged.txt")) +
                               ",\"ok\":false,\"clear_lines\":3,\"entries\":0,\"block_bytes\":96,"
                               "\"stored_checksum\":\"" +
                               stored + "\",\"computed_checksum\":\"";
  ASSERT_EQ(result.out.substr(0, expected.size()), expected) << result.out;
  EXPECT_NE(result.out.find("\",\"decrypts\":false,\"reason\":\"cannot decrypt: checksum mismatch"),
            std::string::npos)
      << result.out;
  EXPECT_TRUE(result.out.ends_with(",\"line\":9}]\n")) << result.out;
}

}  // namespace
