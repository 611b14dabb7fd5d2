// The text-file layer: the reading rules, exclusive use, and a writer that never leaves a
// partial or damaged target behind.
#include "quorvane/textfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "quorvane/sysio.h"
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

// Puts the real system calls back after a test replaced some of them.
class TextFileTest : public testing::Test {
 protected:
  ~TextFileTest() override { sysio::Active() = sysio::SystemCalls(); }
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
  const int other = ::open(path.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);

  FileError error;
  std::string text;
  EXPECT_FALSE(ReadTextFile(path, error, text));
  EXPECT_EQ(error.cause, FileErrorCause::locked);

  TextFileWriter writer;
  EXPECT_FALSE(writer.Open(path, error));
  EXPECT_EQ(error.cause, FileErrorCause::locked);
  EXPECT_EQ(error.fileName, path);
  ::close(other);
}

TEST_F(TextFileTest, ReadErrorAfterOpenIsReported) {
  const auto path = dir_.file("in.txt");
  WriteBytes(path, "// a\n");
  sysio::Active().read = [](int, void*, std::size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  FileError error;
  std::string text;
  EXPECT_FALSE(ReadTextFile(path, error, text));
  EXPECT_EQ(error.cause, FileErrorCause::read);
  EXPECT_EQ(error.osError, EIO);
}

TEST_F(TextFileTest, WriterStoresCrLfAndReplacesTheTargetKeepingItsMode) {
  const auto path = dir_.file("out.txt");
  WriteBytes(path, "old contents\r\n");
  ::chmod(path.c_str(), 0640);

  TextFileWriter writer;
  FileError error;
  ASSERT_TRUE(writer.Open(path, error));
  writer.WriteString("a\nb");
  writer.WriteString("\n\n");
  EXPECT_EQ(ReadBytes(path), "old contents\r\n") << "target changed before Commit";
  ASSERT_TRUE(writer.Commit(error));

  EXPECT_EQ(ReadBytes(path), "a\r\nb\r\n\r\n");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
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
    EXPECT_EQ(ReadBytes(writer.temporaryPath()), "new\r\n");
  }
  EXPECT_EQ(ReadBytes(path), "keep\r\n");
  EXPECT_EQ(dir_.listing(), "out.txt ");
}

TEST_F(TextFileTest, WriterRefusesTargetsThatCannotBeWritten) {
  FileError error;
  TextFileWriter writer;
  EXPECT_FALSE(writer.Open(dir_.path().string(), error));
  EXPECT_EQ(error.cause, FileErrorCause::open);
  EXPECT_EQ(error.osError, EISDIR);

  const auto noFolder = dir_.file("no/such/out.txt");
  EXPECT_FALSE(writer.Open(noFolder, error));
  EXPECT_EQ(error.osError, ENOENT);
  EXPECT_EQ(error.fileName, noFolder);
}

// Each failing system call on the write path, in turn: the target keeps its bytes, no
// temporary file stays behind, and the error names the target and the reason.
struct WriteFault {
  const char* name;
  std::function<void(sysio::Calls&)> inject;
  bool failsAtOpen;
  FileErrorCause cause;
};

class WriteFaultTest : public TextFileTest, public testing::WithParamInterface<WriteFault> {};

TEST_P(WriteFaultTest, LeavesThePreviousFileAsItWas) {
  const auto path = dir_.file("out.txt");
  WriteBytes(path, "previous\r\n");
  GetParam().inject(sysio::Active());

  TextFileWriter writer;
  FileError error;
  const bool opened = writer.Open(path, error);
  EXPECT_EQ(opened, !GetParam().failsAtOpen);
  if (opened) {
    writer.WriteString(std::string(200000, 'x') + "\n");
    EXPECT_FALSE(writer.Commit(error));
  }
  sysio::Active() = sysio::SystemCalls();

  EXPECT_EQ(error.cause, GetParam().cause);
  EXPECT_EQ(error.osError, ENOSPC);
  EXPECT_EQ(error.fileName, path);
  EXPECT_EQ(ReadBytes(path), "previous\r\n");
  EXPECT_EQ(dir_.listing(), "out.txt ");
}

template <typename Result, typename... Args>
Result (*Failing())(Args...) {
  return [](Args...) -> Result {
    errno = ENOSPC;
    return -1;
  };
}

INSTANTIATE_TEST_SUITE_P(
    EachCall, WriteFaultTest,
    testing::Values(
        WriteFault{"Open", [](auto& c) { c.open = Failing<int, const char*, int, mode_t>(); }, true,
                   FileErrorCause::open},
        WriteFault{"Lock", [](auto& c) { c.flock = Failing<int, int, int>(); }, true,
                   FileErrorCause::open},
        WriteFault{"Write",
                   [](auto& c) { c.write = Failing<ssize_t, int, const void*, std::size_t>(); },
                   false, FileErrorCause::write},
        WriteFault{"Flush", [](auto& c) { c.fsync = Failing<int, int>(); }, false,
                   FileErrorCause::flush},
        WriteFault{"Close", [](auto& c) { c.close = Failing<int, int>(); }, false,
                   FileErrorCause::flush},
        WriteFault{"Rename", [](auto& c) { c.rename = Failing<int, const char*, const char*>(); },
                   false, FileErrorCause::replace}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvane
