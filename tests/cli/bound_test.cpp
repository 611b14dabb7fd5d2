// The bound on plain text, end to end: what encrypt writes from a plain text at the bound,
// whatever its shape (empty lines, which CR LF doubles; the shortest entries, whose
// hexadecimal lines cost more than twice; both mixed; CR LF or LF input, a byte-order mark),
// every reader takes with the same bound and no other option: verify, decrypt, rekey, edit,
// the next encrypt's guard against a newer output, standard input as the pre-commit hook and
// the Ansible module feed it. A plain text one byte over the bound is refused up front, with
// the bound named, and nothing is written. A small bound keeps the files small.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <stdlib.h>
#endif

#include "in_process.h"
#include "quorvane/textfile.h"

namespace {

using qvtest::ReadBytes;
using qvtest::WriteBytes;

constexpr std::size_t kBound = 3000;
const std::string kBoundText = std::to_string(kBound);

struct ShapeCase {
  const char* name;
  std::vector<std::string> cycle;  // the lines after the comment, over and over
  const char* lineEnd;
  bool mark;  // a UTF-8 byte-order mark in front
};

// A plain file whose plain text is `bytes` bytes (quorvane::PlainTextBytes): the comment
// "// a", then the lines of `cycle` while the next one fits, and a clear line of what is
// left, each line ending with `lineEnd`.
std::string PlainFile(std::size_t bytes, const ShapeCase& shape) {
  std::vector<std::string> lines = {"// a"};
  std::size_t plain = lines[0].size() + 1;
  for (std::size_t i = 0;; ++i) {
    const std::string& next = shape.cycle[i % shape.cycle.size()];
    if (plain + next.size() + 1 > bytes) break;
    lines.push_back(next);
    plain += next.size() + 1;
  }
  if (plain < bytes) lines.push_back(std::string(bytes - plain - 1, 'x'));
  std::string file = shape.mark ? "\xEF\xBB\xBF" : "";
  for (const auto& line : lines) file += line + shape.lineEnd;
  return file;
}

class BoundTest : public qvtest::InProcessTest, public testing::WithParamInterface<ShapeCase> {
 protected:
  // Runs the tool under the test's bound and no other option.
  qvtest::RunResult Bounded(std::vector<std::string> args, const std::string& input = {}) {
    args.insert(args.begin(), {"--max-input", kBoundText});
    return Run(args, input);
  }

  std::string Dir() const { return dir_.path().string(); }
  std::string Decrypted() const { return Path("QuorvaneControlFile_Out.txt"); }
};

TEST_P(BoundTest, WhatEncryptWritesAtTheBoundEveryReaderTakes) {
  const std::string plain = PlainFile(kBound, GetParam());
  WriteBytes(Plain(), plain);
  // Older than what is made of it, so that the next encrypt's guard reads the output.
  std::filesystem::last_write_time(
      Plain(), std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  auto result = Bounded({"encrypt", "--dir", Dir()});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string encrypted = ReadBytes(Encrypted());
  EXPECT_LE(encrypted.size(), quorvane::EncryptedBound(kBound));
  // Far more than the bound itself, which a read once took as its bound.
  EXPECT_GT(encrypted.size(), kBound * 3 / 2);

  struct Reader {
    std::vector<std::string> args;
    std::string input;
  };
  const Reader readers[] = {
      {{"verify", Encrypted()}, {}},
      {{"verify", "-"}, encrypted},  // the pre-commit hook's check of the staged bytes
      {{"decrypt", "--dir", Dir()}, {}},
      {{"decrypt", "--input", "-", "--output", "-"}, encrypted},
      {{"encrypt", "--dir", Dir()}, {}},                           // the guard reads the output
      {{"encrypt", "--input", "-", "--output", "-"}, plain},       // the Ansible module's way
      {{"encrypt", "--input", Decrypted(), "--output", "-"}, {}},  // what decrypt wrote
      {{"rekey", "--comment", "// b", Encrypted()}, {}},
  };
  for (const Reader& reader : readers) {
    result = Bounded(reader.args, reader.input);
    EXPECT_EQ(result.status, 0) << reader.args[0] << " " << reader.args[1] << ": " << result.err;
    EXPECT_EQ(result.err, "") << reader.args[0] << " " << reader.args[1];
  }
  result = Bounded({"decrypt", "--input", Encrypted(), "--output", "-"});
  EXPECT_TRUE(result.out.starts_with("// b\r\n")) << result.out.substr(0, 20);

#ifndef _WIN32
  // edit reads the file, writes its plain text for the editor, reads the editor's text back
  // and encrypts it into the file.
  std::filesystem::create_directory(Path("runtime"));
  setenv("XDG_RUNTIME_DIR", Path("runtime").c_str(), 1);
  setenv("XDG_STATE_HOME", Path("state").c_str(), 1);
  setenv("VISUAL", "sed -i 1s/b/c/", 1);
  result = Bounded({"edit", Encrypted()});
  unsetenv("VISUAL");
  unsetenv("XDG_STATE_HOME");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(result.status, 0) << result.err;
  result = Bounded({"decrypt", "--input", Encrypted(), "--output", "-"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(result.out.starts_with("// c\r\n")) << result.out.substr(0, 20);
#endif
}

TEST_P(BoundTest, APlainTextOverTheBoundIsRefusedBeforeAnythingIsWritten) {
  const std::string plain = PlainFile(kBound + 1, GetParam());
  WriteBytes(Plain(), plain);
  const std::string message = ": holds more than " + kBoundText +
                              " bytes of plain text, the bound on input; --max-input SIZE "
                              "raises it\n";
  auto result = Bounded({"encrypt", "--dir", Dir()});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.err.ends_with(Plain() + message)) << result.err;
  EXPECT_FALSE(std::filesystem::exists(Encrypted()));
  result = Bounded({"encrypt", "--input", "-", "--output", "-"}, plain);
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.err.ends_with("standard input" + message)) << result.err;
  EXPECT_EQ(result.out, "");

  // A rekey whose longer first line would take its text past the bound leaves the file as
  // it was.
  WriteBytes(Plain(), PlainFile(kBound, GetParam()));
  ASSERT_EQ(Bounded({"encrypt", "--dir", Dir()}).status, 0);
  const std::string encrypted = ReadBytes(Encrypted());
  result = Bounded({"rekey", "--comment", "// ab", Encrypted()});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.err.ends_with(Encrypted() + message)) << result.err;
  EXPECT_EQ(ReadBytes(Encrypted()), encrypted);

#ifndef _WIN32
  // edit under a lower bound refuses the file before the editor starts, as the text could
  // not go back into it; under the bound, an edit that takes the text past it is refused and
  // kept where only its owner reads it.
  std::filesystem::create_directory(Path("runtime"));
  setenv("XDG_RUNTIME_DIR", Path("runtime").c_str(), 1);
  setenv("XDG_STATE_HOME", Path("state").c_str(), 1);
  setenv("VISUAL", ("touch " + Path("editor-ran")).c_str(), 1);
  const auto lowered = Run({"--max-input", std::to_string(kBound - 1), "edit", Encrypted()});
  setenv("VISUAL", "sed -i '$a more'", 1);
  const auto grown = Bounded({"edit", Encrypted()});
  unsetenv("VISUAL");
  unsetenv("XDG_STATE_HOME");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(lowered.status, 1);
  EXPECT_NE(lowered.err.find(Encrypted() + ": holds more than " + std::to_string(kBound - 1) +
                             " bytes of plain text"),
            std::string::npos)
      << lowered.err;
  EXPECT_FALSE(std::filesystem::exists(Path("editor-ran")));
  EXPECT_EQ(grown.status, 1);
  EXPECT_NE(grown.err.find(Encrypted() + " (edited)" + message), std::string::npos) << grown.err;
  EXPECT_FALSE(std::filesystem::is_empty(Path("state") + "/quorvane-controlfile"));
  EXPECT_EQ(ReadBytes(Encrypted()), encrypted);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, BoundTest,
    testing::Values(ShapeCase{"EmptyLines", {""}, "\n", false},
                    ShapeCase{"EmptyLinesCrLf", {""}, "\r\n", true},
                    ShapeCase{"ShortestEntries", {"NetworkEntry"}, "\n", false},
                    ShapeCase{"ShortestEntriesCrLf", {"NetworkEntry"}, "\r\n", true},
                    ShapeCase{"EntriesThatPadMost", {"NetworkEntry 1234"}, "\r\n", false},
                    ShapeCase{"Mixed", {"NetworkEntry 1", "", "Mode 1"}, "\r\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
