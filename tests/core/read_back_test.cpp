// The write command's data path: a large file goes out the same to a file and to a stream;
// the read-back check notices a byte that reached the disk changed; and a plain file that
// holds the empty block of an earlier encryption encrypts and decrypts as a reader reads it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/write_command.h"
#include "quorvane/sysio.h"
#include "temp_dir.h"

namespace qvcore {
namespace {

using qvtest::ReadBytes;
using qvtest::WriteBytes;
using testing::HasSubstr;
namespace sysio = quorvane::sysio;

// A plain file larger than the command's slices, with long, short and empty lines, clear
// lines and network entries mixed, and a last line without a line end.
std::string LargePlainFile() {
  std::string text = "// Station Delta, R. Amari, rev 4\r\n";
  for (int i = 0; text.size() < 400000; ++i) {
    text += "NetworkEntry " + std::to_string(i) + " 10.1." + std::to_string(i % 250) + ".7\r\n";
    if (i % 7 == 0) text += "\r\n\r\n";
    if (i % 500 == 0) text += std::string(70000, 'c') + "\r\n";
    if (i % 3 == 0) text += "Parameter " + std::to_string(i) + "\r\n";
  }
  return text + "last";
}

// Which byte of everything written through the system-call table a silent fault changes.
struct Corruption {
  std::size_t at = 0;
  std::size_t written = 0;
} corruption;

// Writes what it was given, with one byte changed: a disk that says it stored the data.
ssize_t CorruptingWrite(int fd, const void* buffer, std::size_t count) {
  std::vector<char> bytes(static_cast<const char*>(buffer),
                          static_cast<const char*>(buffer) + count);
  if (corruption.at >= corruption.written && corruption.at < corruption.written + count) {
    bytes[corruption.at - corruption.written] ^= 0x20;
  }
  corruption.written += count;
  return sysio::SystemCalls().write(fd, bytes.data(), count);
}

class ReadBackTest : public testing::Test {
 protected:
  ~ReadBackTest() override { sysio::Active() = sysio::SystemCalls(); }

  WriteRequest Request(Operation operation) const {
    WriteRequest request;
    request.operation = operation;
    request.outputPath = dir_.file(OutputFileName(operation));
    return request;
  }

  // Reads the input file of `request` and runs the command on it, as the front ends do.
  WriteOutcome Run(const WriteRequest& request) const {
    ControlInput input;
    const WriteOutcome read = ReadControlFile(dir_.file(InputFileName(request.operation)), input);
    return read.written() ? RunWriteCommand(input, request) : read;
  }

  // Runs the command with its output going to a stream. Returns the bytes, or "" on failure.
  std::string ToStream(Operation operation) const {
    std::ostringstream out;
    StreamSink sink(out);
    WriteRequest request = Request(operation);
    request.outputSink = &sink;
    return Run(request).written() ? out.str() : "";
  }

  qvtest::TempDir dir_;
};

TEST_F(ReadBackTest, LargeFileGoesOutTheSameToAFileAndToAStream) {
  WriteBytes(dir_.file(InputFileName(Operation::encrypt)), LargePlainFile());
  for (const Operation operation : {Operation::encrypt, Operation::decrypt}) {
    const std::string streamed = ToStream(operation);
    ASSERT_TRUE(Run(Request(operation)).written());
    EXPECT_EQ(ReadBytes(Request(operation).outputPath), streamed);
    EXPECT_GT(streamed.size(), 400000u);
  }
  // Decrypted, the file has its entries last and every line ends with CR LF.
  const std::string plain = ReadBytes(Request(Operation::decrypt).outputPath);
  EXPECT_THAT(plain, HasSubstr("\r\nlast\r\nNetworkEntry 0 10.1.0.7\r\n"));
}

TEST_F(ReadBackTest, ByteChangedOnTheWayToTheDiskIsNoticed) {
  WriteBytes(dir_.file(InputFileName(Operation::encrypt)), LargePlainFile());
  ASSERT_TRUE(Run(Request(Operation::encrypt)).written());
  ASSERT_TRUE(Run(Request(Operation::decrypt)).written());
  const std::string previous = "previous output, to be kept\r\n";
  // Early in the clear lines, deep in the block, and the very last byte.
  for (const std::size_t at : {std::size_t{40}, std::size_t{300000}, std::size_t{0}}) {
    for (const Operation operation : {Operation::encrypt, Operation::decrypt}) {
      const WriteRequest request = Request(operation);
      const std::string output = ReadBytes(request.outputPath);
      WriteBytes(request.outputPath, previous);
      corruption = Corruption{at == 0 ? ToStream(operation).size() - 1 : at, 0};
      sysio::Active().write = CorruptingWrite;
      const WriteOutcome outcome = Run(request);
      sysio::Active() = sysio::SystemCalls();
      EXPECT_FALSE(outcome.written()) << "byte " << corruption.at;
      EXPECT_EQ(outcome.status, WriteStatus::readBack);
      EXPECT_EQ(ReadBytes(request.outputPath), previous);
      WriteBytes(request.outputPath, output);
    }
  }
}

TEST_F(ReadBackTest, EmptyBlockOfAnEarlierEncryptionLeavesNoTrace) {
  // A plain file without entries, encrypted, is the plain file of the next encryption.
  WriteBytes(dir_.file(InputFileName(Operation::encrypt)), "// Station E\r\nMode 1\r\n");
  ASSERT_TRUE(Run(Request(Operation::encrypt)).written());
  const std::string once = ReadBytes(Request(Operation::encrypt).outputPath);
  EXPECT_EQ(once,
            "// Station E\r\nMode 1\r\nVersion v0.04  3/29/13\r\nNetwork\r\n\r\nChecksum 0\r\n");
  WriteBytes(dir_.file(InputFileName(Operation::encrypt)),
             once + "NetworkEntry 1 10.0.0.1\r\ntail\r\n");
  ASSERT_TRUE(Run(Request(Operation::encrypt)).written());
  ASSERT_TRUE(Run(Request(Operation::decrypt)).written());
  EXPECT_EQ(ReadBytes(Request(Operation::decrypt).outputPath),
            "// Station E\r\nMode 1\r\ntail\r\nNetworkEntry 1 10.0.0.1\r\n");
}

}  // namespace
}  // namespace qvcore
