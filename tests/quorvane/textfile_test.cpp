// The text-file layer: the reading rules, exclusive use, and a writer that never leaves a
// partial or damaged target behind. The same cases on every platform; each platform's own
// file makes its system calls fail.
#include "quorvane/textfile.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "held_file.h"
#include "quorvane/textfile_internal.h"
#include "temp_dir.h"

namespace quorvane {
namespace {

using qvtest::ReadBytes;
using qvtest::WriteBytes;

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::string text;
};

class DecodeTextBytesTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTextBytesTest, AppliesTheReadingRules) {
  FileError error;
  std::string text = "untouched";
  ASSERT_TRUE(DecodeTextBytes(GetParam().bytes, error, text));
  EXPECT_EQ(text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, DecodeTextBytesTest,
    testing::Values(DecodeCase{"Empty", "", ""},
                    DecodeCase{"CrLfBecomesLf", "a\r\nb\r\n", "a\nb\n"},
                    DecodeCase{"LoneCrStays", "a\rb\r", "a\rb\r"},
                    DecodeCase{"CrBeforeCrLf", "a\r\r\nb", "a\r\nb"},
                    DecodeCase{"EndOfInputByteCutsTheRest", "a\nb\x1A\nc\0d", "a\nb"},
                    DecodeCase{"Utf8MarkSkipped", "\xEF\xBB\xBF//x\r\n", "//x\n"},
                    DecodeCase{"Utf8MarkLaterIsContent", "a\n\xEF\xBB\xBF", "a\n\xEF\xBB\xBF"},
                    DecodeCase{"HighBytesKept", "\x80\xFF\n", "\x80\xFF\n"}),
    [](const auto& info) { return info.param.name; });

TEST(DecodeTextBytes, RefusesZeroByteNamingItsLine) {
  FileError error;
  std::string text;
  EXPECT_FALSE(DecodeTextBytes(std::string("a\r\nb\nc\0d\n", 9), error, text));
  EXPECT_EQ(error.cause, FileErrorCause::zeroByte);
  EXPECT_EQ(error.line, 3u);
}

TEST(DecodeTextBytes, RefusesUtf16InEitherByteOrder) {
  for (const std::string& bytes :
       {std::string("\xFF\xFE/\0/\0", 6), std::string("\xFE\xFF\0/\0/", 6)}) {
    FileError error;
    std::string text;
    EXPECT_FALSE(DecodeTextBytes(bytes, error, text));
    EXPECT_EQ(error.cause, FileErrorCause::utf16);
  }
}

// Bytes arriving in pieces, as reads from a pipe give them: each refusal comes as soon as
// its bytes are in, and nothing after the end-of-input byte counts.
TEST(TextAccumulator, RefusesAsSoonAsTheBytesShowIt) {
  struct Case {
    std::vector<std::string> pieces;
    std::size_t refusedAt;  // the piece that is refused; pieces.size() when none is
    FileErrorCause cause;
    std::size_t line;
  };
  const Case cases[] = {
      {{"// a\r\n", "b\n", std::string("c\0", 2), "more"}, 2, FileErrorCause::zeroByte, 3},
      {{"\xFF", "\xFE/", std::string("\0", 1)}, 1, FileErrorCause::utf16, 0},
      {{"// a\n", "\x1A", std::string("\0", 1)}, 3, FileErrorCause::none, 0},
      {{"0123456789", "0123456789", "x"}, 2, FileErrorCause::tooLarge, 0},
  };
  for (const auto& c : cases) {
    detail::TextAccumulator accumulator(20);
    FileError error;
    std::size_t refused = c.pieces.size();
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      if (!accumulator.Add(c.pieces[i], error)) {
        refused = i;
        break;
      }
    }
    EXPECT_EQ(refused, c.refusedAt) << c.pieces[0];
    EXPECT_EQ(error.cause, c.cause) << c.pieces[0];
    EXPECT_EQ(error.line, c.line) << c.pieces[0];
  }
}

// Endless input is refused once the bound's bytes are read, and the room it takes meanwhile
// never passes the bound: the room doubles as it grows, but not past it; and the room it
// leaves when it grows, held until the text has moved, is never more than half the bound,
// whatever size the pieces come in.
TEST(TextAccumulator, EndlessInputHoldsNoMoreThanTheBound) {
  for (const std::size_t limit : {std::size_t{1000}, std::size_t{4096}, std::size_t{100000}}) {
    for (const std::size_t size : {std::size_t{7}, std::size_t{99}, std::size_t{333}}) {
      detail::TextAccumulator accumulator(limit);
      FileError error;
      const std::string piece = "y\n" + std::string(size - 2, 'y');  // `yes`-like text
      std::size_t read = 0;
      std::size_t room = accumulator.held();
      while (accumulator.Add(piece, error)) {
        read += piece.size();
        ASSERT_LE(accumulator.held(), limit) << "after " << read << " bytes";
        if (accumulator.held() != room) {
          ASSERT_LE(room, limit / 2) << "grew from " << room << " after " << read << " bytes";
          room = accumulator.held();
        }
      }
      EXPECT_EQ(error.cause, FileErrorCause::tooLarge);
      EXPECT_LE(read, limit);
      EXPECT_GT(read + piece.size(), limit) << "refused before the bound was reached";
    }
  }
}

class TextFileTest : public testing::Test {
 protected:
  qvtest::TempDir dir_;
};

TEST_F(TextFileTest, ReadsAFileByTheRules) {
  const auto path = dir_.file("in.txt");
  WriteBytes(path, "\xEF\xBB\xBF// station\r\nline\r\n");
  FileError error;
  std::string text;
  ASSERT_TRUE(ReadTextFile(path, error, text));
  EXPECT_EQ(text, "// station\nline\n");
}

TEST_F(TextFileTest, ReadFailuresNameTheFileAndTheReason) {
  const auto missing = dir_.file("missing.txt");
  FileError error;
  std::string text = "untouched";
  EXPECT_FALSE(ReadTextFile(missing, error, text));
  EXPECT_EQ(error.cause, FileErrorCause::open);
  EXPECT_EQ(error.osError, ENOENT);
  EXPECT_EQ(error.fileName, missing);
  EXPECT_EQ(text, "untouched");

  EXPECT_FALSE(ReadTextFile(dir_.path().string(), error, text));
  EXPECT_EQ(error.osError, EISDIR);

  const auto zero = dir_.file("zero.txt");
  WriteBytes(zero, std::string("// a\n\0", 6));
  EXPECT_FALSE(ReadTextFile(zero, error, text));
  EXPECT_EQ(error.cause, FileErrorCause::zeroByte);
  EXPECT_EQ(error.fileName, zero);
  EXPECT_EQ(error.line, 2u);
}

TEST_F(TextFileTest, FileHeldByAnotherProgramIsRefusedNotWaitedFor) {
  const auto path = dir_.file("held.txt");
  WriteBytes(path, "// held\n");
  qvtest::HeldFile other(path);
  ASSERT_TRUE(other.held());

  FileError error;
  std::string text;
  EXPECT_FALSE(ReadTextFile(path, error, text));
  EXPECT_EQ(error.cause, FileErrorCause::locked);

  TextFileWriter writer;
  EXPECT_FALSE(writer.Open(path, error));
  EXPECT_EQ(error.cause, FileErrorCause::locked);
  EXPECT_EQ(error.fileName, path);
}

TEST_F(TextFileTest, WriterStoresCrLfAndReplacesTheTargetOnCommit) {
  const auto path = dir_.file("out.txt");
  WriteBytes(path, "old contents\r\n");

  TextFileWriter writer;
  FileError error;
  ASSERT_TRUE(writer.Open(path, error));
  writer.WriteString("a\nb");
  writer.WriteString("\n\n");
  EXPECT_FALSE(qvtest::HeldFile(path).held()) << "the writer holds the target";
#ifndef _WIN32
  // Windows lets no other handle read the held target at all.
  EXPECT_EQ(ReadBytes(path), "old contents\r\n") << "target changed before Commit";
#endif
  ASSERT_TRUE(writer.Commit(error));

  EXPECT_EQ(ReadBytes(path), "a\r\nb\r\n\r\n");
  EXPECT_EQ(dir_.listing(), "out.txt ");
}

TEST_F(TextFileTest, WriterAbandonedOrDestroyedLeavesTargetAndNoTemporaryFile) {
  const auto path = dir_.file("out.txt");
  WriteBytes(path, "keep\r\n");
  {
    TextFileWriter writer;
    FileError error;
    ASSERT_TRUE(writer.Open(path, error));
    writer.WriteString("new\n");
    FileError flushed;
    ASSERT_TRUE(writer.Flush(flushed));
    std::string text;
    ASSERT_TRUE(ReadTextFile(writer.temporaryPath(), flushed, text));
    EXPECT_EQ(text, "new\n");
  }
  EXPECT_EQ(ReadBytes(path), "keep\r\n");
  EXPECT_EQ(dir_.listing(), "out.txt ");
}

// The write command reads the flushed temporary file back before it commits; a writer must
// let it, and must take more text afterwards.
TEST_F(TextFileTest, FlushedTemporaryFileCanBeReadBackAndWrittenOn) {
  const auto path = dir_.file("out.txt");
  WriteBytes(path, "previous\r\n");
  TextFileWriter writer;
  FileError error;
  ASSERT_TRUE(writer.Open(path, error));
  writer.WriteString("// first\n");
  ASSERT_TRUE(writer.Flush(error));

  std::string text;
  ASSERT_TRUE(ReadTextFile(writer.temporaryPath(), error, text)) << error.osError;
  EXPECT_EQ(text, "// first\n");

  writer.WriteString("second\n");
  ASSERT_TRUE(writer.Commit(error));
  EXPECT_EQ(ReadBytes(path), "// first\r\nsecond\r\n");
  EXPECT_EQ(dir_.listing(), "out.txt ");
}

TEST_F(TextFileTest, WriterRefusesTargetsThatCannotBeWritten) {
  FileError error;
  TextFileWriter writer;
  EXPECT_FALSE(writer.Open(dir_.path().string(), error));
  EXPECT_EQ(error.cause, FileErrorCause::notAFile);
  EXPECT_EQ(error.kind, FileKind::folder);
  EXPECT_EQ(error.osError, EISDIR);

  const auto noFolder = dir_.file("no/such/out.txt");
  EXPECT_FALSE(writer.Open(noFolder, error));
  EXPECT_EQ(error.osError, ENOENT);
  EXPECT_EQ(error.fileName, noFolder);
}

}  // namespace
}  // namespace quorvane
