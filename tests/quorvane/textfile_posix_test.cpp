// The POSIX text-file layer: what only POSIX has (permission bits), and each of its system
// calls made to fail in turn through the replaceable table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "quorvane/sysio.h"
#include "quorvane/textfile.h"
#include "temp_dir.h"

namespace quorvane {
namespace {

using qvtest::ReadBytes;
using qvtest::WriteBytes;

// Puts the real system calls back after a test replaced some of them.
class PosixTextFileTest : public testing::Test {
 protected:
  ~PosixTextFileTest() override { sysio::Active() = sysio::SystemCalls(); }
  qvtest::TempDir dir_;
};

TEST_F(PosixTextFileTest, ReplacedTargetKeepsItsMode) {
  const auto path = dir_.file("out.txt");
  WriteBytes(path, "old contents\r\n");
  ::chmod(path.c_str(), 0640);

  TextFileWriter writer;
  FileError error;
  ASSERT_TRUE(writer.Open(path, error));
  writer.WriteString("new\n");
  ASSERT_TRUE(writer.Commit(error));

  EXPECT_EQ(ReadBytes(path), "new\r\n");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// A write forces its text to disk once, and the folder once: a Commit after the Flush that the
// read-back needed forces nothing again, as nothing was written between.
int fileFlushes = 0;
int folderFlushes = 0;

TEST_F(PosixTextFileTest, AWriteFlushesTheTextOnceAndItsFolderOnce) {
  const auto path = dir_.file("out.txt");
  WriteBytes(path, "old contents\r\n");
  fileFlushes = folderFlushes = 0;
  sysio::Active().fsync = [](int fd) {
    struct stat info {};
    if (::fstat(fd, &info) == 0) ++(S_ISDIR(info.st_mode) ? folderFlushes : fileFlushes);
    return sysio::SystemCalls().fsync(fd);
  };
  TextFileWriter writer;
  FileError error;
  ASSERT_TRUE(writer.Open(path, error));
  writer.WriteString("new\n");
  ASSERT_TRUE(writer.Flush(error));
  ASSERT_TRUE(writer.Commit(error));
  EXPECT_EQ(ReadBytes(path), "new\r\n");
  EXPECT_EQ(fileFlushes, 1);
  EXPECT_EQ(folderFlushes, 1);
}

// Where the system will not say which path an open file has, the target's path is resolved
// as the kernel resolved it: a link stays a link, and the file it leads to is replaced.
TEST_F(PosixTextFileTest, WithoutTheOpenFilesPathTheLinkIsResolvedAsTheKernelDid) {
  std::filesystem::create_directory(dir_.file("real"));
  const auto target = dir_.file("real/out.txt");
  WriteBytes(target, "old contents\r\n");
  const auto link = dir_.file("link.txt");
  std::filesystem::create_symlink(target, link);
  sysio::Active().readlink = [](const char*, char*, std::size_t) -> ssize_t {
    errno = ENOENT;
    return -1;
  };

  TextFileWriter writer;
  FileError error;
  ASSERT_TRUE(writer.Open(link, error)) << static_cast<int>(error.cause);
  writer.WriteString("new\n");
  ASSERT_TRUE(writer.Commit(error)) << static_cast<int>(error.cause);
  sysio::Active() = sysio::SystemCalls();

  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadBytes(target), "new\r\n");
}

TEST_F(PosixTextFileTest, ReadErrorAfterOpenIsReported) {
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
// Input that is no control file is refused as soon as that shows, within the first read
// or without reading at all, not after all of it has been taken into memory.
TEST_F(PosixTextFileTest, EndlessOrHugeInputIsRefusedAtOnce) {
  FileError error;
  std::string text;
  EXPECT_FALSE(ReadTextFile("/dev/zero", error, text));
  EXPECT_EQ(error.cause, FileErrorCause::zeroByte);
  EXPECT_EQ(error.line, 1u);

  // Sparse files: nothing is stored, so they cost no disk. A file beyond the bound on input
  // is refused by its size; with the bound raised to the format's ceiling, the zero bytes
  // of a 3 GiB hole are refused as soon as they are read.
  const auto holes = dir_.file("holes.txt");
  WriteBytes(holes, "// a\nb\n");
  ASSERT_EQ(::truncate(holes.c_str(), 3ll << 30), 0);
  EXPECT_FALSE(ReadTextFile(holes, error, text));
  EXPECT_EQ(error.cause, FileErrorCause::tooLarge);
  const auto bound = SetTextFileLimit(kMaxTextFileBytes);
  EXPECT_FALSE(ReadTextFile(holes, error, text));
  EXPECT_EQ(error.cause, FileErrorCause::zeroByte);
  EXPECT_EQ(error.line, 3u);

  const auto huge = dir_.file("huge.txt");
  WriteBytes(huge, "// a\n");
  ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(kMaxTextFileBytes + 1)), 0);
  EXPECT_FALSE(ReadTextFile(huge, error, text));
  EXPECT_EQ(error.cause, FileErrorCause::tooLarge);
  EXPECT_EQ(error.osError, EFBIG);
  EXPECT_EQ(error.fileName, huge);
  SetTextFileLimit(bound);

  // The default bound on reads, what the encrypted file of the default bound on plain text
  // can be: its last byte is read, the next one refused.
  EXPECT_EQ(TextFileLimit(), kDefaultTextFileBytes);
  EXPECT_EQ(TextReadLimit(), EncryptedBound(kDefaultTextFileBytes));
  const auto atBound = dir_.file("at-bound.txt");
  WriteBytes(atBound, "// a\n" + std::string(TextReadLimit() - 5, 'x'));
  EXPECT_TRUE(ReadTextFile(atBound, error, text));
  EXPECT_EQ(text.size(), TextReadLimit());
  ASSERT_EQ(::truncate(atBound.c_str(), static_cast<off_t>(TextReadLimit() + 1)), 0);
  EXPECT_FALSE(ReadTextFile(atBound, error, text));
  EXPECT_EQ(error.cause, FileErrorCause::tooLarge);
  EXPECT_FALSE(error.plainText);
}

// Each failing system call on the write path, in turn: the target keeps its bytes, no
// temporary file stays behind, and the error names the target and the reason.
struct WriteFault {
  const char* name;
  std::function<void(sysio::Calls&)> inject;
  bool failsAtOpen;
  FileErrorCause cause;
  int osError = ENOSPC;
};

class WriteFaultTest : public PosixTextFileTest, public testing::WithParamInterface<WriteFault> {};

TEST_P(WriteFaultTest, LeavesThePreviousFileAsItWas) {
  const auto path = dir_.file("out.txt");
  WriteBytes(path, "previous\r\n");
  GetParam().inject(sysio::Active());

  TextFileWriter writer;
  FileError error;
  const bool opened = writer.Open(path, error);
  EXPECT_EQ(opened, !GetParam().failsAtOpen);
  if (opened && std::string_view(GetParam().name) == "Link" &&
      !writer.temporaryPath().starts_with("/proc/self/fd/")) {
    sysio::Active() = sysio::SystemCalls();
    GTEST_SKIP() << "no unnamed temporary files here: nothing is linked";
  }
  if (opened) {
    writer.WriteString(std::string(200000, 'x') + "\n");
    EXPECT_FALSE(writer.Commit(error));
  }
  sysio::Active() = sysio::SystemCalls();

  EXPECT_EQ(error.cause, GetParam().cause);
  EXPECT_EQ(error.osError, GetParam().osError);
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
        // What the opened path is cannot be seen: nothing is opened for writing.
        WriteFault{"Stat", [](auto& c) { c.fstat = Failing<int, int, struct stat*>(); }, true,
                   FileErrorCause::open},
        // The target's name in its folder cannot be looked at: it is not known to lead to
        // the file that was opened, so nothing is written.
        WriteFault{"StatInFolder",
                   [](auto& c) { c.fstatat = Failing<int, int, const char*, struct stat*, int>(); },
                   true, FileErrorCause::movedMeanwhile, ENOENT},
        WriteFault{"Lock", [](auto& c) { c.flock = Failing<int, int, int>(); }, true,
                   FileErrorCause::open},
        // What the target's extended attributes are cannot be seen: nothing would keep them.
        WriteFault{"ListAttributes",
                   [](auto& c) { c.flistxattr = Failing<ssize_t, int, char*, std::size_t>(); },
                   true, FileErrorCause::open},
        WriteFault{"Write",
                   [](auto& c) { c.write = Failing<ssize_t, int, const void*, std::size_t>(); },
                   false, FileErrorCause::write},
        WriteFault{"Flush", [](auto& c) { c.fsync = Failing<int, int>(); }, false,
                   FileErrorCause::flush},
        WriteFault{"Close", [](auto& c) { c.close = Failing<int, int>(); }, false,
                   FileErrorCause::flush},
        WriteFault{"Rename",
                   [](auto& c) { c.renameat = Failing<int, int, const char*, int, const char*>(); },
                   false, FileErrorCause::replace},
        WriteFault{
            "Link",
            [](auto& c) { c.linkat = Failing<int, int, const char*, int, const char*, int>(); },
            false, FileErrorCause::replace}),
    [](const auto& info) { return info.param.name; });

// A file with two hard links is rewritten in place. Each failing call on that path, in
// turn, must leave the old bytes in the file, seen through both names.
ino_t faultyInode = 0;
bool faultFired = false;

bool HitsTarget(int fd) {
  struct stat info {};
  if (faultFired || sysio::SystemCalls().fstat(fd, &info) != 0 || info.st_ino != faultyInode) {
    return false;
  }
  faultFired = true;
  errno = ENOSPC;
  return true;
}

struct InPlaceFault {
  const char* name;
  std::function<void(sysio::Calls&)> inject;
};

class InPlaceFaultTest : public PosixTextFileTest,
                         public testing::WithParamInterface<InPlaceFault> {};

TEST_P(InPlaceFaultTest, PutsTheOldBytesBack) {
  const auto path = dir_.file("out.txt");
  WriteBytes(path, "previous, a little longer than the new text\r\n");
  ASSERT_EQ(::link(path.c_str(), dir_.file("other.txt").c_str()), 0);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  faultyInode = info.st_ino;
  faultFired = false;
  GetParam().inject(sysio::Active());

  TextFileWriter writer;
  FileError error;
  ASSERT_TRUE(writer.Open(path, error));
  writer.WriteString("new\n");
  EXPECT_FALSE(writer.Commit(error));
  sysio::Active() = sysio::SystemCalls();

  EXPECT_TRUE(faultFired);
  EXPECT_EQ(error.cause, FileErrorCause::write);
  EXPECT_EQ(error.osError, ENOSPC);
  EXPECT_TRUE(error.previousKept);
  EXPECT_EQ(ReadBytes(path), "previous, a little longer than the new text\r\n");
  EXPECT_EQ(ReadBytes(dir_.file("other.txt")), ReadBytes(path));
  EXPECT_EQ(dir_.listing(), "other.txt out.txt ");
}

INSTANTIATE_TEST_SUITE_P(
    EachCall, InPlaceFaultTest,
    testing::Values(
        InPlaceFault{"Write",
                     [](auto& c) {
                       c.write = [](int fd, const void* data, std::size_t size) -> ssize_t {
                         return HitsTarget(fd) ? -1 : sysio::SystemCalls().write(fd, data, size);
                       };
                     }},
        InPlaceFault{"Truncate",
                     [](auto& c) {
                       c.ftruncate = [](int fd, off_t length) {
                         return HitsTarget(fd) ? -1 : sysio::SystemCalls().ftruncate(fd, length);
                       };
                     }},
        InPlaceFault{"Flush",
                     [](auto& c) {
                       c.fsync = [](int fd) {
                         return HitsTarget(fd) ? -1 : sysio::SystemCalls().fsync(fd);
                       };
                     }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvane
