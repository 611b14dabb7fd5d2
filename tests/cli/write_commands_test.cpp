// The write commands in-process: the names scripts give the standard streams, input that
// would not read back refused before a byte goes out, decrypted text that would not read
// back written with a warning, and the one JSON object of --json.
#include <gtest/gtest.h>

#include "core/plain_text.h"
#include "in_process.h"
#include "json_reader.h"

namespace {

using WriteCommandTest = qvtest::InProcessTest;
using qvtest::kSamplePlain;
using qvtest::ReadBytes;
using qvtest::WriteBytes;

// ---- Standard streams by any name ---------------------------------------------------

struct StreamNameCase {
  const char* name;
  std::string input;   // --input
  std::string output;  // --output
  bool toError;        // the output is standard error
};

class StreamNameTest : public qvtest::InProcessTest,
                       public testing::WithParamInterface<StreamNameCase> {};

TEST_P(StreamNameTest, BehavesLikeADash) {
  const std::string encrypted = EncryptSample();
  const auto& c = GetParam();
  const auto result = Run({"encrypt", "--input", c.input, "--output", c.output}, kSamplePlain);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(c.toError ? result.err : result.out, encrypted);
  EXPECT_EQ(c.toError ? result.out : result.err, "");
  EXPECT_EQ(dir_.listing(), "QuorvaneControlFile.txt QuorvaneControlFile_In.txt ")
      << "no file of that name is made";
}

INSTANTIATE_TEST_SUITE_P(
    Names, StreamNameTest,
    testing::Values(StreamNameCase{"Dash", "-", "-", false},
                    StreamNameCase{"DevStdout", "/dev/stdin", "/dev/stdout", false},
                    StreamNameCase{"DevFd", "/dev/fd/0", "/dev/fd/1", false},
                    StreamNameCase{"ProcSelfFd", "/proc/self/fd/0", "/proc/self/fd/1", false},
                    StreamNameCase{"DevStderr", "-", "/dev/stderr", true},
                    StreamNameCase{"DevFd2", "-", "/dev/fd/2", true}),
    [](const auto& info) { return info.param.name; });

// ---- What would not read back -------------------------------------------------------

struct RefusalCase {
  const char* name;
  std::string plain;
  std::vector<std::string> output;  // how the output is named
  std::string message;              // after "quorvane-controlfile: <input>"
};

class RefusalTest : public qvtest::InProcessTest,
                    public testing::WithParamInterface<RefusalCase> {};

// The same rule whether the output is a file or standard output, decided before the first
// byte goes out: nothing written, the same message, status 1.
TEST_P(RefusalTest, WritesNothingAndSaysWhy) {
  const auto& c = GetParam();
  WriteBytes(Plain(), c.plain);
  std::vector<std::string> args{"encrypt", "--dir", dir_.path().string()};
  args.insert(args.end(), c.output.begin(), c.output.end());
  const auto result = Run(args);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "quorvane-controlfile: " + Plain() + c.message + "\n");
  EXPECT_EQ(dir_.listing(), "QuorvaneControlFile_In.txt ");
}

const std::string kWithMarker = kSamplePlain + "Network\r\nLogLevel 2\r\n";

INSTANTIATE_TEST_SUITE_P(
    Plains, RefusalTest,
    testing::Values(
        RefusalCase{"MarkerLineToAFile",
                    kWithMarker,
                    {},
                    ":6: the line \"Network\" would start the encrypted block; change it; "
                    "nothing was written"},
        RefusalCase{"MarkerLineToStandardOutput",
                    kWithMarker,
                    {"--output", "-"},
                    ":6: the line \"Network\" would start the encrypted block; change it; "
                    "nothing was written"},
        RefusalCase{"MarkerLineToDevStdout",
                    kWithMarker,
                    {"--output", "/dev/stdout"},
                    ":6: the line \"Network\" would start the encrypted block; change it; "
                    "nothing was written"}),
    [](const auto& info) { return info.param.name; });

TEST_F(WriteCommandTest, EncryptingAnEncryptedFileSaysSo) {
  const std::string encrypted = EncryptSample();
  WriteBytes(Plain(), encrypted);
  const auto result = Run({"encrypt", "--input", Plain(), "--output", Path("again.txt")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "quorvane-controlfile: " + Plain() +
                            ": already encrypted: it has a Network block; decrypt it first\n");
  EXPECT_FALSE(std::filesystem::exists(Path("again.txt")));
}

// Only a file that was there has a previous file to speak of.
TEST_F(WriteCommandTest, PreviousFileIsNamedOnlyWhereThereWasOne) {
  WriteBytes(Plain(), kWithMarker);
  WriteBytes(Encrypted(), "previous\r\n");
  const auto result = Run({"encrypt", "--dir", dir_.path().string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.err.ends_with("; the previous file is unchanged\n")) << result.err;
  EXPECT_EQ(ReadBytes(Encrypted()), "previous\r\n");
}

// A block this tool did not write may decrypt to entries with a zero byte or a byte 0x1A:
// decrypt writes them as they are, and warns that the text will not encrypt back.
TEST_F(WriteCommandTest, DecryptOfEntriesThatWouldNotReadBackWarns) {
  for (const std::string& entry :
       {std::string("NetworkEntry 1 a\0b", 18), std::string("NetworkEntry 1 a\x1A"
                                                            "b")}) {
    const std::string plain = "// Station\n" + entry + "\n";
    ASSERT_TRUE(qvcore::EncryptInto(Encrypted(), "made in memory", plain).written());
    const auto result = Run({"decrypt", "--dir", dir_.path().string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("warning: the decrypted entries hold a zero byte or a byte 0x1A"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(ReadBytes(Path("QuorvaneControlFile_Out.txt")), "// Station\r\n" + entry + "\r\n");
  }
  // Written to standard output, the text is named as the stream, not "-".
  const auto streamed = Run({"decrypt", "-o", "-", Encrypted()});
  EXPECT_TRUE(streamed.err.starts_with("quorvane-controlfile: standard output: warning: "))
      << streamed.err;
  EncryptSample();
  const auto sound = Run({"decrypt", "--dir", dir_.path().string()});
  EXPECT_EQ(sound.status, 0);
  EXPECT_EQ(sound.err, "") << "entries that read back need no warning";
}

// A clear line that begins with "Version" is kept by encrypt and dropped by decrypt: encrypt
// says so once for each such line, with its number and text, on standard error only.
TEST_F(WriteCommandTest, EncryptWarnsOfEachLineThatDecryptDrops) {
  const std::string plain =
      "// Station\r\nVersion 3 of the sheet\r\n Version kept\r\nMyVersion kept\r\n"
      "NetworkEntry 1 a\r\nVersion\r\n";
  WriteBytes(Plain(), plain);
  const std::string warning =
      "\" is kept in the encrypted file, but decrypt drops a line that begins with \"Version\"\n";
  for (const auto& [args, name] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"encrypt", Plain(), "-o", Encrypted()}, Plain()},
           {{"encrypt", "-", "-o", Encrypted()}, "standard input"}}) {
    const auto result = Run(args, plain);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "quorvane-controlfile: " + name +
                              ":2: warning: \"Version 3 of the sheet" + warning +
                              "quorvane-controlfile: " + name + ":6: warning: \"Version" + warning);
  }
  // What the warning says: the encrypted file keeps them, the decrypted text has them not.
  EXPECT_NE(ReadBytes(Encrypted()).find("\r\nVersion 3 of the sheet\r\n"), std::string::npos);
  const auto decrypted = Run({"decrypt", "-o", "-", Encrypted()});
  EXPECT_EQ(decrypted.out, "// Station\r\n Version kept\r\nMyVersion kept\r\nNetworkEntry 1 a\r\n");
  // A decrypted text, encrypted again, has none to warn of.
  EXPECT_EQ(Run({"encrypt", "-", "-o", Encrypted()}, decrypted.out).err, "");
}

// ---- --json -------------------------------------------------------------------------

TEST_F(WriteCommandTest, JsonNamesTheOutputAndWhetherItChanged) {
  EncryptSample();
  const auto encrypt = Run({"--json", "encrypt", "--dir", dir_.path().string()});
  ASSERT_EQ(encrypt.status, 0) << encrypt.err;
  const qvtest::Json written = qvtest::ParseJson(encrypt.out);
  EXPECT_EQ(written.keys, (std::vector<std::string>{"output", "changed"}));
  EXPECT_EQ(written["output"].string, Encrypted());
  // The same plain text encrypts to the same bytes, so the file is left as it was.
  EXPECT_FALSE(written["changed"].boolean);

  const auto decrypt = Run({"decrypt", "--json", "--dir", dir_.path().string()});
  ASSERT_EQ(decrypt.status, 0) << decrypt.err;
  EXPECT_TRUE(qvtest::ParseJson(decrypt.out)["changed"].boolean) << "a new output file";
  const auto again = Run({"decrypt", "--json", "--dir", dir_.path().string()});
  EXPECT_FALSE(qvtest::ParseJson(again.out)["changed"].boolean);

  const auto rekey = Run({"rekey", "--json", "--comment", "// rev. 2", Encrypted()});
  ASSERT_EQ(rekey.status, 0) << rekey.err;
  EXPECT_TRUE(qvtest::ParseJson(rekey.out)["changed"].boolean);
}

struct JsonFailureCase {
  const char* name;
  std::vector<std::string> args;  // DIR stands for the test's folder
  std::string status;
  std::string reason;
  std::size_t line;
};

class JsonFailureTest : public qvtest::InProcessTest,
                        public testing::WithParamInterface<JsonFailureCase> {};

// A failure is one object as well, with its facts; the message is on standard error.
TEST_P(JsonFailureTest, CarriesTheFacts) {
  const std::string encrypted = EncryptSample();
  std::string damaged = encrypted;
  damaged[damaged.find("Network\r\n") + 9] ^= 1;
  WriteBytes(Path("damaged.txt"), damaged);
  WriteBytes(Path("no-comment.txt"), "# no comment\r\n");
  std::vector<std::string> args = GetParam().args;
  for (auto& arg : args) {
    if (arg.starts_with("DIR/")) arg = Path(arg.substr(4));
  }
  const auto result = Run(args);
  EXPECT_EQ(result.status, 1);
  const qvtest::Json report = qvtest::ParseJson(result.out);
  EXPECT_FALSE(report["changed"].boolean);
  const qvtest::Json& error = report["error"];
  EXPECT_EQ(error["status"].string, GetParam().status);
  // A failure about no line leaves the member out.
  EXPECT_EQ(error.has("line") ? error["line"].number : 0u, GetParam().line);
  EXPECT_EQ(!error.has("line"), GetParam().line == 0);
  EXPECT_TRUE(error["reason"].string.starts_with(GetParam().reason)) << error["reason"].string;
  EXPECT_NE(result.err.find(error["reason"].string), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, JsonFailureTest,
    testing::Values(JsonFailureCase{"Missing",
                                    {"--json", "decrypt", "--input", "DIR/missing.txt", "--output",
                                     "DIR/o.txt"},
                                    "file_error",
                                    "cannot open: ",
                                    0},
                    JsonFailureCase{"NotAComment",
                                    {"encrypt", "--json", "--input", "DIR/no-comment.txt",
                                     "--output", "DIR/o.txt"},
                                    "not_a_comment",
                                    "the first line must be a // comment",
                                    0},
                    JsonFailureCase{"Damaged",
                                    {"decrypt", "--json", "--input", "DIR/damaged.txt", "--output",
                                     "DIR/o.txt"},
                                    "cannot_decrypt",
                                    "cannot decrypt: checksum mismatch",
                                    9},
                    JsonFailureCase{"RekeyDamaged",
                                    {"rekey", "--json", "--comment", "// new", "DIR/damaged.txt"},
                                    "cannot_decrypt",
                                    "cannot decrypt: checksum mismatch",
                                    9}),
    [](const auto& info) { return info.param.name; });

TEST_F(WriteCommandTest, JsonAndOutputCannotShareStandardOutput) {
  const auto result = Run({"--json", "encrypt", "--output", "-"}, kSamplePlain);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
}

}  // namespace
