// Commands beside another program that has the file: readers (verify, the input of encrypt
// and decrypt) go on beside a reader and are refused beside a writer; a command that writes
// the file is refused beside either; a reader gives way to a writer that waits, while it runs.
// The executable runs as a process of its own while this process holds the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "process_posix.h"
#endif

#include "build_path.h"
#include "held_file.h"
#include "quorvane/file_hold.h"
#include "run_process.h"
#include "temp_dir.h"

// Where the build put what this test runs and reads.
const std::string kCliPath = qvtest::BuildPath(QV_CLI_PATH);

namespace {

using qvtest::ReadBytes;
using qvtest::WriteBytes;

const std::string kPlain =
    "// Station Harbour-3, operator J. Lindqvist\r\n"
    "NetworkEntry 1 192.168.10.21 5020 Pier-North\r\n";

struct BesideCase {
  const char* name;
  bool holderWrites;  // the other program holds the file as a writer does, else as a reader
  bool holdsPlain;    // it holds the plain file, else the encrypted one
  std::vector<std::string> args;
  bool refused;
};

class ReadersTest : public testing::TestWithParam<BesideCase> {
 protected:
  std::string Plain() const { return dir_.file("QuorvaneControlFile_In.txt"); }
  std::string Encrypted() const { return dir_.file("QuorvaneControlFile.txt"); }

  qvtest::ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), kCliPath);
    qvtest::ProcessOptions options;
    options.folder = dir_.path().string();
    return qvtest::RunProcess(args, options);
  }

  qvtest::TempDir dir_;
};

TEST_P(ReadersTest, ReadersShareAndWritersAreAlone) {
  const auto& c = GetParam();
  WriteBytes(Plain(), kPlain);
  ASSERT_EQ(Run({"encrypt"}).exitStatus, 0);
  const std::string held = c.holdsPlain ? Plain() : Encrypted();
  const std::string bytes = ReadBytes(held);

  std::optional<qvtest::HeldFile> writer;
  quorvane::FileHold reader;
  if (c.holderWrites) {
    writer.emplace(held);
    ASSERT_TRUE(writer->held());
  } else {
    std::string text;
    quorvane::FileError error;
    ASSERT_TRUE(reader.Take(held, text, error));
  }
  const auto result = Run(c.args);
  if (c.refused) {
    EXPECT_EQ(result.exitStatus, 1);
    // Files are named as the command line named them: here by their names alone.
    const std::string name = std::filesystem::path(held).filename().string();
    // The holder, this test's process, is named where the system tells.
#ifdef _WIN32
    const std::string holder = "another program";
#else
    const std::string holder = "process " + std::to_string(::getpid()) + " (";
#endif
    EXPECT_NE(result.err.find(" " + name + ": in use by " + holder), std::string::npos)
        << result.err;
  } else {
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
  }
  // Windows lets nobody read a file that a writer holds: look once the holds are given up.
  writer.reset();
  reader.Release();
  EXPECT_EQ(ReadBytes(held), bytes);
}

const std::vector<std::string> kRekey = {"rekey", "--comment", "// Harbour-3, rev. 2",
                                         "QuorvaneControlFile.txt"};

INSTANTIATE_TEST_SUITE_P(
    Commands, ReadersTest,
    testing::Values(
        BesideCase{"VerifyBesideReader", false, false, {"verify"}, false},
        BesideCase{"VerifyJsonBesideReader", false, false, {"verify", "--json"}, false},
        BesideCase{"DecryptBesideReader", false, false, {"decrypt"}, false},
        BesideCase{
            "EncryptsInputBesideReader", false, true, {"encrypt", "--output", "again.txt"}, false},
        BesideCase{"EncryptOutputBesideReader", false, false, {"encrypt"}, true},
        BesideCase{"RekeyBesideReader", false, false, kRekey, true},
        BesideCase{"VerifyBesideWriter", true, false, {"verify"}, true},
        BesideCase{"DecryptBesideWriter", true, false, {"decrypt"}, true},
        BesideCase{
            "EncryptsInputBesideWriter", true, true, {"encrypt", "--output", "again.txt"}, true}),
    [](const auto& info) { return info.param.name; });

#ifndef _WIN32
// A writer that waits for the file (encrypt --wait) behind a reader keeps later readers out,
// and their refusal names it; stopped (Ctrl+Z, SIGSTOP), it keeps no one out: a reader that
// starts then gets in within its own wait. Let go on, the writer writes once the file is free.
TEST(StoppedWriterTest, KeepsNoReaderOut) {
  qvtest::TempDir dir;
  qvtest::ProcessOptions options;
  options.folder = dir.path().string();
  const auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), kCliPath);
    return qvtest::RunProcess(args, options);
  };
  WriteBytes(dir.file("QuorvaneControlFile_In.txt"), kPlain);
  ASSERT_EQ(run({"encrypt"}).exitStatus, 0);
  quorvane::FileHold reader;
  std::string text;
  quorvane::FileError error;
  ASSERT_TRUE(reader.Take(dir.file("QuorvaneControlFile.txt"), text, error));
  const pid_t writer =
      qvtest::StartProcess({kCliPath, "encrypt", "--force", "--wait", "600"}, options);

  // The writer declares that it waits once its first try is refused, a moment after it starts.
  qvtest::ProcessResult verify;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       (verify = run({"verify"})).exitStatus == 0 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(verify.exitStatus, 1);
  // Named with its command line, which a long path to the tool may cut short.
  EXPECT_NE(
      verify.err.find("QuorvaneControlFile.txt: in use: process " + std::to_string(writer) + " ("),
      std::string::npos)
      << verify.err;
  EXPECT_NE(verify.err.find(") waits to write it"), std::string::npos) << verify.err;

  ASSERT_EQ(::kill(writer, SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, WUNTRACED), writer);
  ASSERT_TRUE(WIFSTOPPED(status));
  verify = run({"verify", "--wait", "5"});
  EXPECT_EQ(verify.exitStatus, 0) << verify.err;
  EXPECT_EQ(verify.err, "");

  ASSERT_EQ(::kill(writer, SIGCONT), 0);
  reader.Release();
  const auto end = qvtest::WaitForEnd(writer);
  EXPECT_EQ(end.exitStatus, 0) << "signal " << end.signal;
}
#endif

}  // namespace
