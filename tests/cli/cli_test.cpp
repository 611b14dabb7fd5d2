// quorvane-controlfile end to end: the executable run in temporary folders. After every
// failure the folder must be exactly as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "build_path.h"
#include "held_file.h"
#include "run_process.h"
#include "sample_control_file.h"
#include "temp_dir.h"

namespace {

using qvtest::ReadBytes;
using qvtest::RunProcess;
using qvtest::WriteBytes;

const std::string kTool = qvtest::BuildPath(QV_CLI_PATH);
// The shared sample with an empty line after its first, which both directions keep.
const std::string kPlain = qvtest::kSamplePlain.substr(0, qvtest::kSamplePlain.find("\r\n") + 2) +
                           "\r\n" +
                           qvtest::kSamplePlain.substr(qvtest::kSamplePlain.find("\r\n") + 2);
// The offset find("\r\n") + 2 lies just past the first line's end, so the two substr pieces are
// the first line and the rest, with an empty line put between them. It is built separately from
// kPlain because decryption puts the network entries after the clear lines.
const std::string kDecrypted =
    qvtest::kSampleDecrypted.substr(0, qvtest::kSampleDecrypted.find("\r\n") + 2) + "\r\n" +
    qvtest::kSampleDecrypted.substr(qvtest::kSampleDecrypted.find("\r\n") + 2);
// Every file of a folder with its bytes, to show that a failure changed nothing.
std::map<std::string, std::string> Snapshot(const qvtest::TempDir& dir) {
  // A map is ordered by name, so two snapshots compare equal whatever order directory_iterator
  // gives, which the standard leaves open.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const auto name = entry.path().filename().string();
    // A folder has no bytes to read, so a fixed mark stands for it. What lies inside it is not
    // looked at, as directory_iterator does not descend.
    files[name] = entry.is_regular_file() ? ReadBytes(entry.path().string()) : "<folder>";
  }
  return files;
}

qvtest::ProcessOptions WithInput(std::string input) {
  qvtest::ProcessOptions options;
  options.input = std::move(input);
  return options;
}

// The value is handed on as it is, so a case without a limit passes the -1 that FailureCase starts
// with.
qvtest::ProcessOptions WithFileSizeLimit(long long bytes) {
  qvtest::ProcessOptions options;
  options.fileSizeLimit = bytes;
  return options;
}

// GoogleTest makes a new fixture object for each test, so each has its own dir_ and starts without
// the files of the test before it.
class CliTest : public testing::Test {
 public:
  qvtest::ProcessResult Run(std::vector<std::string> args, qvtest::ProcessOptions options = {}) {
    // args is a copy, so putting the executable first leaves the caller's list alone;
    // CliFailureTest passes the list of its shared parameter.
    args.insert(args.begin(), kTool);
    // Runs start in the temporary folder unless the options name another, so a relative name such
    // as "folder" and the default file names resolve there.
    if (options.folder.empty()) options.folder = dir_.path().string();
    auto result = RunProcess(args, options);
    // Messages end their lines as the report on standard output does, on Windows too.
    EXPECT_EQ(result.err.find('\r'), std::string::npos) << result.err;
    return result;
  }
  std::string In() const { return dir_.file("QuorvaneControlFile_In.txt"); }
  std::string Encrypted() const { return dir_.file("QuorvaneControlFile.txt"); }
  std::string Out() const { return dir_.file("QuorvaneControlFile_Out.txt"); }
  // Leaves both the plain and the encrypted file in the folder, replacing what stood there. The
  // run is checked with EXPECT and not ASSERT, because ASSERT returns without a value and cannot
  // stand in a function that returns a string.
  std::string EncryptedSample() {
    WriteBytes(In(), kPlain);
    EXPECT_EQ(Run({"encrypt"}).exitStatus, 0);
    return ReadBytes(Encrypted());
  }

  // Public, as the arrange functions of FailureCase are not members of the fixture and reach the
  // folder through it.
  qvtest::TempDir dir_;
};

TEST_F(CliTest, EncryptThenDecryptGivesThePlainLinesWithNetworkEntriesLast) {
  WriteBytes(In(), kPlain);
  // This run names the folder with --dir, while the later ones rely on the working folder that Run
  // sets; both must lead to the same files.
  const auto encrypt = Run({"encrypt", "--dir", dir_.path().string()});
  ASSERT_EQ(encrypt.exitStatus, 0) << encrypt.err;
  EXPECT_EQ(encrypt.out, "");
  const auto encrypted = ReadBytes(Encrypted());
  EXPECT_EQ(encrypted.find("NetworkEntry"), std::string::npos);
  EXPECT_NE(encrypted.find("\r\nVersion v0.04  3/29/13\r\nNetwork\r\n"), std::string::npos);

  const auto decrypt = Run({"decrypt"});
  ASSERT_EQ(decrypt.exitStatus, 0) << decrypt.err;
  EXPECT_EQ(ReadBytes(Out()), kDecrypted);
  EXPECT_EQ(decrypt.err, "") << "success is silent";

  // A second run writes the same file again from scratch.
  WriteBytes(Out(), "stale\r\n");
  ASSERT_EQ(Run({"decrypt"}).exitStatus, 0);
  EXPECT_EQ(ReadBytes(Out()), kDecrypted);
}

TEST_F(CliTest, StandardInputAndOutputCarryTheFileBytes) {
  const auto encrypted = EncryptedSample();
  const auto viaPipe = Run({"encrypt", "--input", "-", "--output", "-"}, WithInput(kPlain));
  ASSERT_EQ(viaPipe.exitStatus, 0) << viaPipe.err;
  // Equality with the file from the first run also requires that encrypting the same text twice
  // gives the same bytes.
  EXPECT_EQ(viaPipe.out, encrypted);

  const auto back = Run({"decrypt", "--input", "-", "--output", "-"}, WithInput(encrypted));
  ASSERT_EQ(back.exitStatus, 0) << back.err;
  EXPECT_EQ(back.out, kDecrypted);
}

#ifndef _WIN32
// The names scripts give the streams of a real process: a pipe and a descriptor the shell
// opened are written as "-" writes standard output, never replaced by a file.
TEST_F(CliTest, StreamNamesOfARealProcessAreWrittenAsStreams) {
  const auto encrypted = EncryptedSample();
  for (const std::string line : {"'%s' encrypt --output /dev/stdout | cat > got.txt",
                                 "'%s' encrypt --output /dev/fd/3 3> got.txt",
                                 "'%s' encrypt --output /proc/self/fd/3 3>> got.txt"}) {
    // The third command appends with 3>>, so the got.txt of the command before it would stay in
    // front of the new bytes.
    std::filesystem::remove(dir_.file("got.txt"));
    std::string script = line;
    script.replace(script.find("%s"), 2, kTool);
    qvtest::ProcessOptions options;
    options.folder = dir_.path().string();
    // RunProcess is called directly, as Run would put the tool before /bin/sh. A pipeline's status
    // is that of its last command, here cat, so for the first script it is the comparison of
    // got.txt that shows whether encrypt did its work.
    const auto shell = RunProcess({"/bin/sh", "-c", script}, options);
    EXPECT_EQ(shell.exitStatus, 0) << script << "\n" << shell.err;
    EXPECT_EQ(ReadBytes(dir_.file("got.txt")), encrypted) << script;
  }
}
#endif

TEST_F(CliTest, VerifyReportsASoundFileAndWritesNothing) {
  EncryptedSample();
  const auto before = Snapshot(dir_);
  const auto report = Run({"verify"});
  EXPECT_EQ(report.exitStatus, 0) << report.err;
  EXPECT_EQ(report.err, "");
  EXPECT_NE(report.out.find("network entries:  2"), std::string::npos) << report.out;
  // The shared sample has three clear lines; the empty line added in kPlain counts as one too,
  // which makes four.
  EXPECT_NE(report.out.find("clear lines:      4"), std::string::npos) << report.out;
  EXPECT_NE(report.out.find("block bytes:      96"), std::string::npos) << report.out;
  EXPECT_NE(report.out.find("decrypts:         yes"), std::string::npos) << report.out;
  EXPECT_EQ(Snapshot(dir_), before);
}

// A failure case: how to spoil the folder, the command, and what the message must say.
struct FailureCase {
  const char* name;
  // Called once the previous files are in place and before the snapshot, so what it writes belongs
  // to the state that must survive.
  std::function<void(CliTest&)> arrange;
  std::vector<std::string> args;
  // Looked for anywhere in standard error, so a fragment is enough; a text that ends in \n also
  // pins where the line ends.
  std::string message;
  // 1 is a command that failed, 2 a command line that was not accepted, as in the last two cases.
  int status = 1;
  // In bytes. A negative value sets no limit, and such a case also runs on platforms that cannot
  // limit file sizes.
  long long fileSizeLimit = -1;
};

class CliFailureTest : public CliTest, public testing::WithParamInterface<FailureCase> {};

// Changes the one character that follows `after`: 'A' becomes 'B' and anything else becomes 'A',
// so the result differs and is still a hexadecimal digit. `after` must occur in the text with a
// character behind it; for a missing "Network\r\n", npos + 9 would wrap round to 8 and alter an
// unrelated byte.
std::string Flip(std::string text, std::string_view after) {
  const auto at = text.find(after) + after.size();
  text[at] = text[at] == 'A' ? 'B' : 'A';
  return text;
}

TEST_P(CliFailureTest, SaysWhyAndLeavesTheFolderAsItWas) {
  const auto& c = GetParam();
  if (c.fileSizeLimit >= 0 && !qvtest::kFileSizeLimitSupported) {
    GTEST_SKIP() << "this platform has no limit on the size of a process's files";
  }
  WriteBytes(Encrypted(), "previous encrypted file\r\n");
  WriteBytes(Out(), "previous decrypted file\r\n");
  // Written before the plain file, as a previous file is: a write that comes within the same
  // tick of the clock as its output cannot tell which of the two is newer, and refuses.
  for (const auto& previous : {Encrypted(), Out()}) {
    std::filesystem::last_write_time(
        previous, std::filesystem::last_write_time(previous) - std::chrono::minutes(1));
  }
  c.arrange(*this);
  const auto before = Snapshot(dir_);

  const auto result = Run(c.args, WithFileSizeLimit(c.fileSizeLimit));
  EXPECT_EQ(result.exitStatus, c.status);
  EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  // verify may print its report even when it fails, so only the other commands must keep standard
  // output empty. The test for an empty list comes first because NoCommand has no args[0].
  if (c.args.empty() || c.args[0] != "verify") {
    EXPECT_EQ(result.out, "");
  }
  // The snapshot takes in whatever the folder holds, so a temporary file left behind fails here
  // just as a changed output does.
  EXPECT_EQ(Snapshot(dir_), before);
}

// Inputs with zero bytes give their length, 11 and 6, as a string made from the bare literal would
// stop at the first zero. The limit of 100 bytes is below what the encrypted sample needs: its
// block of 96 bytes alone takes 192 hexadecimal digits.
INSTANTIATE_TEST_SUITE_P(
    Refusals, CliFailureTest,
    testing::Values(
        FailureCase{"NoInput",
                    [](CliTest&) {},
                    {"encrypt"},
                    "QuorvaneControlFile_In.txt: cannot open: No such file or directory\n"},
        FailureCase{
            "FirstLineNotAComment",
            [](CliTest& t) { WriteBytes(t.In(), "\r\n  // indented\r\nNetworkEntry 1\r\n"); },
            {"encrypt"},
            "quorvane-controlfile: QuorvaneControlFile_In.txt: the first line must be a // "
            "comment (it is also the key)\n"},
        FailureCase{"EmptyInput",
                    [](CliTest& t) { WriteBytes(t.In(), ""); },
                    {"encrypt"},
                    "must be a // comment"},
        FailureCase{"ZeroByte",
                    [](CliTest& t) { WriteBytes(t.In(), std::string("// a\r\nb\0c\r\n", 11)); },
                    {"encrypt"},
                    "QuorvaneControlFile_In.txt:2: holds a zero byte"},
        FailureCase{"Utf16",
                    [](CliTest& t) { WriteBytes(t.In(), std::string("\xFF\xFE/\0/\0", 6)); },
                    {"encrypt"},
                    "UTF-16"},
        FailureCase{"OutputIsAFolder",
                    [](CliTest& t) {
                      WriteBytes(t.In(), kPlain);
                      std::filesystem::create_directory(t.dir_.file("folder"));
                    },
                    {"encrypt", "--output", "folder"},
                    "quorvane-controlfile: folder: is a folder, not a file; nothing was written\n"},
        FailureCase{"FileSizeLimit",
                    [](CliTest& t) { WriteBytes(t.In(), kPlain); },
                    {"encrypt"},
                    "cannot write: File too large; the previous file is unchanged\n",
                    1,
                    100},
        FailureCase{"ChecksumMismatch",
                    [](CliTest& t) {
                      // EncryptedSample replaces the "previous encrypted file" with a real one.
                      // Flip then alters the first character of its block while the Checksum line
                      // stays, so the two no longer agree.
                      const auto good = t.EncryptedSample();
                      WriteBytes(t.Encrypted(), Flip(good, "Network\r\n"));
                    },
                    {"decrypt"},
                    "cannot decrypt: checksum mismatch"},
        FailureCase{"PlainFileDecrypted",
                    [](CliTest& t) { WriteBytes(t.Encrypted(), kPlain); },
                    {"decrypt"},
                    "not an encrypted control file"},
        FailureCase{"FirstLineEditedAfterEncryption",
                    [](CliTest& t) {
                      auto text = t.EncryptedSample();
                      // Both words have seven characters, so only the key in the first line
                      // changes. Block and checksum still agree, and the wrong key shows only in
                      // what the block decrypts to.
                      text.replace(text.find("Harbour"), 7, "Harbor-");
                      WriteBytes(t.Encrypted(), text);
                    },
                    {"decrypt"},
                    "does not decrypt to network entries"},
        FailureCase{"VerifyChecksumMismatch",
                    [](CliTest& t) {
                      const auto good = t.EncryptedSample();
                      WriteBytes(t.Encrypted(), Flip(good, "Network\r\n"));
                    },
                    {"verify"},
                    "QuorvaneControlFile.txt:10: cannot decrypt: checksum mismatch"},
        FailureCase{"NoCommand", [](CliTest&) {}, {}, "Commands:\n  encrypt   ", 2},
        FailureCase{"UnknownOption", [](CliTest&) {}, {"encrypt", "--fast"}, "help encrypt", 2}),
    [](const auto& info) { return info.param.name; });

TEST_F(CliTest, OutputHeldByAnotherProgramIsRefused) {
  WriteBytes(In(), kPlain);
  WriteBytes(Encrypted(), "previous\r\n");
  // The optional lets the test end the hold at a chosen point with reset(), before the object
  // would go out of scope.
  std::optional<qvtest::HeldFile> holder(Encrypted());
  ASSERT_TRUE(holder->held());
  const auto result = Run({"encrypt"});
  holder.reset();
  EXPECT_EQ(result.exitStatus, 1);
  // The holder, this test's process, is named where the system tells.
#ifdef _WIN32
  const std::string named = "another program";
#else
  // HeldFile is held by this test's own process, hence getpid(). The command after the parenthesis
  // depends on how the tests are started and is left out of the comparison.
  const std::string named = "process " + std::to_string(::getpid()) + " (";
#endif
  EXPECT_TRUE(
      result.err.starts_with("quorvane-controlfile: QuorvaneControlFile.txt: in use by " + named))
      << result.err;
  EXPECT_TRUE(
      result.err.ends_with("; try again once it is closed, or wait for it with --wait SECONDS\n"))
      << result.err;
  EXPECT_EQ(ReadBytes(Encrypted()), "previous\r\n");
}

// --wait outlasts another program's hold and then writes.
TEST_F(CliTest, AWriterWaitsForAFileInUse) {
  WriteBytes(In(), kPlain);
  WriteBytes(Encrypted(), "previous\r\n");
  // Older than the input, so that only the hold can stop the write.
  std::filesystem::last_write_time(Encrypted(),
                                   std::filesystem::last_write_time(In()) - std::chrono::hours(1));
  std::optional<qvtest::HeldFile> holder(Encrypted());
  ASSERT_TRUE(holder->held());
  // The hold ends from a second thread because Run blocks this one until the tool exits. Nothing
  // else touches holder until join() returns.
  std::thread release([&holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    holder.reset();
  });
  const auto result = Run({"encrypt", "--wait", "120"});
  // Joined before any check, since destroying a std::thread that is still joinable ends the whole
  // test program.
  release.join();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  // Exit status 0 alone would not show that the old content is gone; --against compares the file
  // with what the input encrypts to.
  EXPECT_EQ(Run({"-q", "verify", "--against", In()}).exitStatus, 0);
}

TEST_F(CliTest, HelpAndVersion) {
  const auto help = Run({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  for (const char* word : {"encrypt", "decrypt", "verify"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  const auto commandHelp = Run({"help", "verify"});
  EXPECT_EQ(commandHelp.exitStatus, 0);
  EXPECT_NE(commandHelp.out.find("writes nothing"), std::string::npos) << commandHelp.out;
  const auto version = Run({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_NE(version.out.find("quorvane-controlfile 1.0"), std::string::npos);
}

TEST_F(CliTest, LargeFileRoundTrip) {
  std::string plain = "// Large station\r\n";
  // Collected apart and joined with the entries last, the order decryption writes, so the result
  // can be compared with the input itself.
  std::string clear, entries;
  // 24 << 20 is 25,165,824 bytes, well under the 64 MiB bound on input. A round adds some 65
  // bytes, so i stays in the hundreds of thousands and i * 31 fits an int.
  for (int i = 0; plain.size() + clear.size() + entries.size() < (24 << 20); ++i) {
    clear += "Parameter" + std::to_string(i) + " = " + std::to_string(i * 31) + "\r\n";
    entries += "NetworkEntry " + std::to_string(i) + " host-" + std::to_string(i) + " 5020\r\n";
  }
  WriteBytes(In(), plain + clear + entries);
  ASSERT_EQ(Run({"encrypt"}).exitStatus, 0);
  ASSERT_EQ(Run({"decrypt"}).exitStatus, 0);
  // EXPECT_TRUE on the comparison, as EXPECT_EQ would print both texts of 24 MiB when they differ.
  EXPECT_TRUE(ReadBytes(Out()) == plain + clear + entries);
}

}  // namespace
