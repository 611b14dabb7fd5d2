// The write command against failing system calls and against input that would not read
// back. Whatever fails, and wherever on the way, the previous output keeps its bytes, no
// temporary file stays behind, nothing counts as written, and the outcome names the file.
#include "core/write_command.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <tuple>

#include "quorvane/sysio.h"
#include "quorvane/textfile_internal.h"
#include "sample_control_file.h"
#include "temp_dir.h"

namespace qvcore {
namespace {

using qvtest::ReadBytes;
using qvtest::WriteBytes;
namespace sysio = quorvane::sysio;

const std::string& kPlain = qvtest::kSamplePlain;
const std::string kPreviousOutput = "previous output, to be kept\r\n";

// ---- Fault injection ------------------------------------------------------------------
// The system-call table takes plain function pointers, so the plan of the one fault to
// inject lives in this file's state. Every file the command opens is given a role by its
// name and open flags, so that a fault can hit, say, the temporary file's close and not
// the input's.

enum class Role { other, input, target, temporary, readBack };
enum class Call { open, read, write, fsync, close, flock, fchmod, rename };

struct FaultPlan {
  Call call = Call::open;
  Role role = Role::other;
  int error = 0;
  bool armed = false;
  bool fired = false;
  std::string inputPath;
  std::string outputPath;
  std::map<int, Role> roles;    // open descriptors and what they are
  std::map<int, Role> handles;  // descriptors that open nothing (O_PATH), and what they are
} plan;

// The writer's temporary file is unnamed (made in a folder with O_TMPFILE and read back
// through its descriptor's path), or named as the layer names temporary files.
bool IsTemporaryPath(const std::string& path) {
  return quorvane::detail::IsTemporaryFileName(std::filesystem::path(path).filename().string());
}

bool IsUnnamedFile(int flags) {
#ifdef O_TMPFILE
  return (flags & O_TMPFILE) == O_TMPFILE;
#else
  return false;
#endif
}

Role RoleOfOpen(const std::string& path, int flags) {
  if (path == plan.inputPath) return Role::input;
  if (path == plan.outputPath) return Role::target;
  if (IsUnnamedFile(flags)) return Role::temporary;
  if (path.starts_with("/proc/self/fd/")) {
    // A file opened once as a handle is opened for use through it.
    const auto handle = plan.handles.find(std::atoi(path.c_str() + 14));
    return handle != plan.handles.end() ? handle->second : Role::readBack;
  }
  if (IsTemporaryPath(path)) return (flags & O_CREAT) != 0 ? Role::temporary : Role::readBack;
  return Role::other;
}

Role RoleOfFd(int fd) {
  const auto found = plan.roles.find(fd);
  return found == plan.roles.end() ? Role::other : found->second;
}

// Fault errors that stand for an exception thrown from inside the call rather than errno.
constexpr int kThrowBadAlloc = -1;
constexpr int kThrowRuntimeError = -2;

// True, with errno set, when this call is the planned fault; it fires once.
bool Fires(Call call, Role role) {
  if (!plan.armed || plan.fired || call != plan.call || role != plan.role) return false;
  plan.fired = true;
  if (plan.error == kThrowBadAlloc) throw std::bad_alloc();
  if (plan.error == kThrowRuntimeError) throw std::runtime_error("disk driver said no");
  errno = plan.error;
  return true;
}

const sysio::Calls& Real() { return sysio::SystemCalls(); }

int Open(const char* path, int flags, mode_t mode) {
  const Role role = RoleOfOpen(path, flags);
  if (Fires(Call::open, role)) return -1;
  const int fd = Real().open(path, flags, mode);
  if (fd >= 0) ((flags & O_PATH) != 0 ? plan.handles : plan.roles)[fd] = role;
  return fd;
}
ssize_t Read(int fd, void* buffer, std::size_t count) {
  return Fires(Call::read, RoleOfFd(fd)) ? -1 : Real().read(fd, buffer, count);
}
ssize_t Write(int fd, const void* buffer, std::size_t count) {
  return Fires(Call::write, RoleOfFd(fd)) ? -1 : Real().write(fd, buffer, count);
}
int Fsync(int fd) { return Fires(Call::fsync, RoleOfFd(fd)) ? -1 : Real().fsync(fd); }
int Close(int fd) {
  // A failed close still releases the descriptor, as on Linux.
  const Role role = RoleOfFd(fd);
  plan.roles.erase(fd);
  plan.handles.erase(fd);
  const int result = Real().close(fd);
  return Fires(Call::close, role) ? -1 : result;
}
int Flock(int fd, int operation) {
  return Fires(Call::flock, RoleOfFd(fd)) ? -1 : Real().flock(fd, operation);
}
int Fchmod(int fd, mode_t mode) {
  return Fires(Call::fchmod, RoleOfFd(fd)) ? -1 : Real().fchmod(fd, mode);
}
int Rename(int fromFolder, const char* from, int toFolder, const char* to) {
  const Role role = IsTemporaryPath(from) ? Role::temporary : Role::other;
  return Fires(Call::rename, role) ? -1 : Real().renameat(fromFolder, from, toFolder, to);
}

void InstallFaultyCalls() {
  sysio::Calls& calls = sysio::Active();
  calls.open = Open;
  calls.read = Read;
  calls.write = Write;
  calls.fsync = Fsync;
  calls.close = Close;
  calls.flock = Flock;
  calls.fchmod = Fchmod;
  calls.renameat = Rename;
}

// ---- Fixture --------------------------------------------------------------------------

class WriteCommandTest : public testing::Test {
 protected:
  ~WriteCommandTest() override {
    sysio::Active() = sysio::SystemCalls();
    plan = FaultPlan{};
  }

  WriteRequest Request(Operation operation) const {
    WriteRequest request;
    request.operation = operation;
    request.outputPath = dir_.file(OutputFileName(operation));
    return request;
  }

  std::string InputPath(Operation operation) const { return dir_.file(InputFileName(operation)); }

  // Reads the input file of `request` and runs the command on it, as the front ends do.
  WriteOutcome Run(const WriteRequest& request) const {
    ControlInput input;
    const WriteOutcome read = ReadControlFile(InputPath(request.operation), input);
    return read.written() ? RunWriteCommand(input, request) : read;
  }

  // The plain file, its encrypted form made by the command, and a previous decrypted file.
  void ArrangeFolder() {
    WriteBytes(InputPath(Operation::encrypt), kPlain);
    ASSERT_TRUE(Run(Request(Operation::encrypt)).written());
    WriteBytes(dir_.file(OutputFileName(Operation::decrypt)), kPreviousOutput);
  }

  qvtest::TempDir dir_;
};

// ---- A failing system call at each step of the write path ----------------------------

struct Fault {
  const char* name;
  Call call;
  Role role;
  int error;
  bool namesInput;  // the outcome is about the input rather than the output
  WriteStatus status;
  quorvane::FileErrorCause cause;  // for a fileError
};

class WriteFaultTest : public WriteCommandTest,
                       public testing::WithParamInterface<std::tuple<Operation, Fault>> {};

TEST_P(WriteFaultTest, KeepsThePreviousOutputAndNamesTheFile) {
  const auto& [operation, fault] = GetParam();
  ArrangeFolder();
  const WriteRequest request = Request(operation);
  // Encrypting replaces the encrypted file just made; give it other bytes to keep.
  WriteBytes(request.outputPath, kPreviousOutput);
  const std::string listing = dir_.listing();

  const std::string inputPath = InputPath(operation);
  plan = FaultPlan{fault.call, fault.role,         fault.error, true, false,
                   inputPath,  request.outputPath, {},          {}};
  InstallFaultyCalls();
  const WriteOutcome outcome = Run(request);
  sysio::Active() = sysio::SystemCalls();

  EXPECT_TRUE(plan.fired) << "the command never made the call that was to fail";
  EXPECT_EQ(outcome.status, fault.status);
  if (fault.status == WriteStatus::unexpected) {
    EXPECT_EQ(outcome.detail, "disk driver said no");
  } else if (fault.status != WriteStatus::outOfMemory) {
    EXPECT_EQ(outcome.file, fault.namesInput ? inputPath : request.outputPath);
  }
  if (fault.status == WriteStatus::fileError) {
    EXPECT_EQ(outcome.fileError.cause, fault.cause);
    if (fault.cause != quorvane::FileErrorCause::locked) {
      EXPECT_EQ(outcome.fileError.osError, fault.error);
    }
  }
  EXPECT_EQ(ReadBytes(request.outputPath), kPreviousOutput);
  EXPECT_EQ(dir_.listing(), listing) << "a temporary file was left behind";
  EXPECT_TRUE(plan.roles.empty()) << "a file was left open";
}

INSTANTIATE_TEST_SUITE_P(
    EachCall, WriteFaultTest,
    testing::Combine(
        testing::Values(Operation::encrypt, Operation::decrypt),
        testing::Values(
            Fault{"ReadInput", Call::read, Role::input, EIO, true, WriteStatus::fileError,
                  quorvane::FileErrorCause::read},
            Fault{"OpenOutput", Call::open, Role::target, EACCES, false, WriteStatus::fileError,
                  quorvane::FileErrorCause::open},
            Fault{"LockOutput", Call::flock, Role::target, EWOULDBLOCK, false,
                  WriteStatus::fileError, quorvane::FileErrorCause::locked},
            Fault{"CreateTemporary", Call::open, Role::temporary, ENOSPC, false,
                  WriteStatus::fileError, quorvane::FileErrorCause::open},
            Fault{"KeepModeOfOutput", Call::fchmod, Role::temporary, EPERM, false,
                  WriteStatus::fileError, quorvane::FileErrorCause::open},
            Fault{"Write", Call::write, Role::temporary, ENOSPC, false, WriteStatus::fileError,
                  quorvane::FileErrorCause::write},
            Fault{"Flush", Call::fsync, Role::temporary, EIO, false, WriteStatus::fileError,
                  quorvane::FileErrorCause::flush},
            Fault{"ReadBack", Call::read, Role::readBack, EIO, false, WriteStatus::readBack,
                  quorvane::FileErrorCause::none},
            Fault{"Close", Call::close, Role::temporary, EIO, false, WriteStatus::fileError,
                  quorvane::FileErrorCause::flush},
            Fault{"Rename", Call::rename, Role::temporary, EXDEV, false, WriteStatus::fileError,
                  quorvane::FileErrorCause::replace},
            Fault{"OutOfMemoryWhileWriting", Call::write, Role::temporary, kThrowBadAlloc, false,
                  WriteStatus::outOfMemory, quorvane::FileErrorCause::none},
            Fault{"ExceptionWhileReadingBack", Call::read, Role::readBack, kThrowRuntimeError,
                  false, WriteStatus::unexpected, quorvane::FileErrorCause::none})),
    [](const auto& info) {
      const bool encrypt = std::get<0>(info.param) == Operation::encrypt;
      return std::string(encrypt ? "Encrypt" : "Decrypt") + std::get<1>(info.param).name;
    });

// ---- Input that would not read back ---------------------------------------------------

struct ClearLineCase {
  const char* name;
  const char* line;  // a clear line put into the plain file
  bool accepted;
};

class ClearLineTest : public WriteCommandTest, public testing::WithParamInterface<ClearLineCase> {};

// A clear line that equals "Network" would open a block of its own where a reader looks
// for the real one, so the new file would not decrypt; the read-back check must refuse
// it and name that line of the plain file. Lines that merely look like markers are fine:
// "Version" lines are dropped on decoding as they always are, and a "Checksum" line
// before the block is a clear line.
TEST_P(ClearLineTest, IsRefusedOnlyWhenTheFileWouldNotReadBack) {
  const WriteRequest encrypt = Request(Operation::encrypt);
  // The clear line is line 6 of the plain file.
  WriteBytes(InputPath(Operation::encrypt), kPlain + GetParam().line + "\r\nLogLevel 2\r\n");
  WriteBytes(encrypt.outputPath, kPreviousOutput);

  const WriteOutcome outcome = Run(encrypt);
  EXPECT_EQ(outcome.written(), GetParam().accepted) << static_cast<int>(outcome.status);
  if (!GetParam().accepted) {
    EXPECT_EQ(outcome.status, WriteStatus::markerLine);
    EXPECT_EQ(outcome.line, 6u);
    EXPECT_EQ(outcome.file, InputPath(Operation::encrypt));
    EXPECT_EQ(ReadBytes(encrypt.outputPath), kPreviousOutput);
    EXPECT_EQ(dir_.listing(), "QuorvaneControlFile.txt QuorvaneControlFile_In.txt ");
    return;
  }
  const WriteRequest decrypt = Request(Operation::decrypt);
  ASSERT_TRUE(Run(decrypt).written());
  const std::string line = GetParam().line;
  const std::string kept = line.starts_with("Version") ? "" : line + "\r\n";
  EXPECT_EQ(ReadBytes(decrypt.outputPath),
            "// Station Harbour-3, operator J. Lindqvist\r\n"
            "StationName Harbour-3\r\n"
            "PollInterval 500\r\n" +
                kept +
                "LogLevel 2\r\n"
                "NetworkEntry 1 192.168.10.21 5020 Pier-North\r\n"
                "NetworkEntry 2 10.0.4.7 5021 Crane-Control\r\n");
}

INSTANTIATE_TEST_SUITE_P(MarkerLookalikes, ClearLineTest,
                         testing::Values(ClearLineCase{"Network", "Network", false},
                                         ClearLineCase{"NetworkWithBlank", "Network ", true},
                                         ClearLineCase{"Version", "Version 3 of the sheet", true},
                                         ClearLineCase{"Checksum", "Checksum 1A2B", true}),
                         [](const auto& info) { return info.param.name; });

// ---- Input from memory --------------------------------------------------------------

// Text made in memory is encrypted as the same text read from a file would be, and the
// name given for it is the one its failures name; the file of that name is never read.
TEST_F(WriteCommandTest, TextFromMemoryEncryptsAsTheFileWouldAndIsNamedAsGiven) {
  ArrangeFolder();
  const std::string fromFile = ReadBytes(dir_.file(OutputFileName(Operation::encrypt)));
  std::string text = kPlain;
  std::erase(text, '\r');

  const WriteRequest request = Request(Operation::encrypt);
  ControlInput input;
  ASSERT_TRUE(TakeControlText("edited text", text, input).written());
  ASSERT_TRUE(RunWriteCommand(input, request).written());
  EXPECT_EQ(ReadBytes(request.outputPath), fromFile);

  ASSERT_TRUE(TakeControlText("edited text", "# no comment\nNetworkEntry 1\n", input).written());
  const WriteOutcome outcome = RunWriteCommand(input, request);
  EXPECT_EQ(outcome.status, WriteStatus::notAComment);
  EXPECT_EQ(outcome.file, "edited text");
  EXPECT_EQ(ReadBytes(request.outputPath), fromFile);
}

// Bytes from a stream are held to the reading rules as a file's are, and taken up to what
// the encrypted file of the bound on plain text can be; their plain text is held to that
// bound when it is encrypted, before anything is written. Failures name the stream as given.
struct BytesCase {
  const char* name;
  std::string bytes;
  std::ptrdiff_t bound;  // the bound on plain text, beside the sample's plain text
  quorvane::FileErrorCause cause;
  bool plainText;  // refused by the encrypt for its plain text, not as the bytes are taken
};

class StreamBytesTest : public WriteCommandTest, public testing::WithParamInterface<BytesCase> {};

TEST_P(StreamBytesTest, AreReadAsAFileIs) {
  const BytesCase& c = GetParam();
  ArrangeFolder();
  const WriteRequest request = Request(Operation::encrypt);
  const std::string fromFile = ReadBytes(request.outputPath);
  quorvane::FileError decodeExc;
  std::string sampleText;
  ASSERT_TRUE(quorvane::DecodeTextBytes(kPlain, decodeExc, sampleText));
  const auto bound = quorvane::SetTextFileLimit(quorvane::PlainTextBytes(sampleText) + c.bound);
  ControlInput input;
  const WriteOutcome read = TakeControlBytes("standard input", c.bytes, input);
  const WriteOutcome written = read.written() ? RunWriteCommand(input, request) : read;
  quorvane::SetTextFileLimit(bound);
  EXPECT_EQ(ReadBytes(request.outputPath), fromFile);
  if (c.cause == quorvane::FileErrorCause::none) {
    EXPECT_TRUE(written.written()) << written.fileError.fileName;
    return;
  }
  EXPECT_EQ(read.written(), c.plainText);
  EXPECT_EQ(written.status, WriteStatus::fileError);
  EXPECT_EQ(written.fileError.cause, c.cause);
  EXPECT_EQ(written.fileError.plainText, c.plainText);
  EXPECT_EQ(written.fileError.fileName, "standard input");
}

INSTANTIATE_TEST_SUITE_P(
    Rules, StreamBytesTest,
    testing::Values(BytesCase{"AtTheBound", kPlain, 0, quorvane::FileErrorCause::none, false},
                    BytesCase{"OverTheBound", kPlain, -1, quorvane::FileErrorCause::tooLarge, true},
                    // Bytes after the end of input are no text, but a stream's bytes all the same.
                    BytesCase{"BeyondWhatAReadTakes", kPlain + "\x1A" + std::string(2048, 'x'), 0,
                              quorvane::FileErrorCause::tooLarge, false},
                    BytesCase{"ZeroByte", std::string("// Station\r\nEntry\0\r\n", 20), 0,
                              quorvane::FileErrorCause::zeroByte, false},
                    BytesCase{"Utf16", std::string("\xFF\xFE/\0/\0", 6), 0,
                              quorvane::FileErrorCause::utf16, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qvcore
