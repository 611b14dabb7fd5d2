// quorvane-controlfile end to end on every kind of output an operator has: new files,
// files of other users, links, hard links, read-only folders and things that are no files
// at all. Each case shows what the run must do to the path and to the folder around it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include "build_path.h"
#include "run_process.h"
#include "sample_control_file.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qvtest::ReadBytes;
using qvtest::WriteBytes;

const std::string kTool = qvtest::BuildPath(QV_CLI_PATH);
const std::string& kPlain = qvtest::kSamplePlain;
const std::string& kDecrypted = qvtest::kSampleDecrypted;
const std::string kOld = "old output\r\n";
constexpr int kNobody = 65534;  // the unprivileged user and group a root run tests with

bool IsRoot() { return ::geteuid() == 0; }

// The tool as another user can run it: the build tree may sit in a folder that only its
// owner may enter (a private temporary folder, a home folder), so a copy goes into a
// folder that everyone may enter.
const std::string& ToolForOthers() {
  static const qvtest::TempDir folder;
  static const std::string tool = [] {
    fs::permissions(folder.path(), fs::perms(0755));
    const std::string copy = folder.file("quorvane-controlfile");
    fs::copy_file(kTool, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms(0755));
    return copy;
  }();
  return tool;
}

mode_t Umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

struct stat LinkInfo(const std::string& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info;
}

class OutputFileTest;

// One kind of output: how to make it, and what the run must leave.
struct OutputCase {
  const char* name;
  bool decrypt;
  std::function<std::string(OutputFileTest&)> arrange;  // returns the --output argument
  bool unprivileged = false;  // run as another user than the folder's owner
  int status = 0;
  std::vector<std::string> facts;  // what the message must say, besides the path it names
  bool namesFolder = false;        // the message names the output's folder, not the output
  bool newText = true;             // the file read through the path holds the new text
  mode_t mode = 0;                 // the mode the file must have; 0 when not checked
  std::function<void(OutputFileTest&, const std::string&)> check = {};  // what else holds
};

class OutputFileTest : public testing::TestWithParam<OutputCase> {
 public:
  void SetUp() override {
    // Other users must reach the folder: mkdtemp makes it private.
    fs::permissions(dir_.path(), fs::perms(0755));
    out_ = dir_.file("out");
    fs::create_directory(out_);
    WriteBytes(dir_.file("QuorvaneControlFile_In.txt"), kPlain);
    ASSERT_EQ(Run({"encrypt"}).exitStatus, 0);
    encrypted_ = ReadBytes(dir_.file("QuorvaneControlFile.txt"));
  }

  qvtest::ProcessResult Run(std::vector<std::string> args, bool unprivileged = false) {
    const bool asOther = unprivileged && IsRoot();
    args.insert(args.begin(), asOther ? ToolForOthers() : kTool);
    if (asOther) {
      // The other user's own state folder, for the journal of a rewrite in place: root's
      // home, which the run would otherwise name, is not theirs. Root's own temporary
      // folders are not theirs either, as under runuser: a $TMPDIR they cannot use, and no
      // $XDG_RUNTIME_DIR; a write must not need them.
      const auto state = dir_.file("state");
      fs::create_directory(state);
      EXPECT_EQ(::chown(state.c_str(), kNobody, kNobody), 0);
      const auto rootsTemporary = dir_.file("roots-tmp");
      fs::create_directory(rootsTemporary);
      fs::permissions(rootsTemporary, fs::perms(0700));
      args.insert(args.begin(), {"/usr/bin/env", "-u", "XDG_RUNTIME_DIR", "XDG_STATE_HOME=" + state,
                                 "TMPDIR=" + rootsTemporary});
    }
    qvtest::ProcessOptions options;
    options.folder = dir_.path().string();
    if (asOther) options.user = options.group = kNobody;
    return qvtest::RunProcess(args, options);
  }

  // The names in `folder`, sorted.
  static std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  std::string Out(const char* name) const { return out_ + "/" + name; }

  qvtest::TempDir dir_;
  std::string out_;
  std::string encrypted_;
};

TEST_P(OutputFileTest, KeepsWhatThePathIsAndWhatTheFileHad) {
  const auto& c = GetParam();
  const std::string output = c.arrange(*this);
  const auto namesBefore = Names(out_);
  const bool existed = fs::exists(fs::symlink_status(output));
  const struct stat before = LinkInfo(output);
  const std::string previous = fs::is_regular_file(output) ? ReadBytes(output) : "";

  // Each output is made after the input and holds other text: --force, since what is tried
  // here is the file and its path, not the guard against undoing a change.
  const auto result =
      Run({c.decrypt ? "decrypt" : "encrypt", "--force", "--output", output}, c.unprivileged);
  EXPECT_EQ(result.exitStatus, c.status) << result.err;
  if (c.status != 0) {
    const auto named = c.namesFolder ? fs::path(output).parent_path().string() : output;
    EXPECT_NE(result.err.find(named), std::string::npos) << result.err;
  }
  for (const auto& fact : c.facts)
    EXPECT_NE(result.err.find(fact), std::string::npos) << result.err;

  // Nothing else in the folder: no temporary file, no second copy.
  auto namesAfter = namesBefore;
  if (!existed && c.status == 0) namesAfter.insert(fs::path(output).filename().string());
  EXPECT_EQ(Names(out_), namesAfter);

  if (existed) {
    const struct stat after = LinkInfo(output);
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << "the path changed its kind";
    if (!S_ISLNK(before.st_mode) || c.status != 0) {
      EXPECT_EQ(after.st_uid, before.st_uid);
      EXPECT_EQ(after.st_gid, before.st_gid);
    }
  }
  if (fs::is_regular_file(output)) {
    const std::string expected = c.decrypt ? kDecrypted : encrypted_;
    EXPECT_EQ(ReadBytes(output), c.newText ? expected : previous);
    struct stat info {};
    ASSERT_EQ(::stat(output.c_str(), &info), 0);
    if (c.mode != 0) {
      EXPECT_EQ(info.st_mode & 07777, c.mode);
    }
  }
  if (c.check) c.check(*this, output);
}

std::string MakeOld(OutputFileTest& t, const char* name, mode_t mode) {
  const auto path = t.Out(name);
  WriteBytes(path, kOld);
  ::chmod(path.c_str(), mode);
  return path;
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputFileTest,
    testing::Values(OutputCase{"NewPlainOutputIsPrivate",
                               true,
                               [](OutputFileTest& t) { return t.Out("plain.txt"); },
                               false,
                               0,
                               {},
                               false,
                               true,
                               0600},
                    OutputCase{"NewEncryptedOutputHasTheUsualMode",
                               false,
                               [](OutputFileTest& t) { return t.Out("enc.txt"); },
                               false,
                               0,
                               {},
                               false,
                               true,
                               static_cast<mode_t>(0666 & ~Umask())},
                    OutputCase{"LongestFileNameTheSystemAllows",
                               false,
                               [](OutputFileTest& t) {
                                 const auto path = t.out_ + "/" + std::string(255, 'n');
                                 WriteBytes(path, kOld);
                                 return path;
                               },
                               false,
                               0,
                               {},
                               false,
                               true},
                    OutputCase{"FileOfAnotherUserKeepsOwnerGroupAndMode",
                               false,
                               [](OutputFileTest& t) {
                                 const auto path = MakeOld(t, "theirs.txt", 0640);
                                 // Without root the file stays the tester's own; the mode still
                                 // counts.
                                 if (IsRoot()) {
                                   EXPECT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
                                 }
                                 return path;
                               },
                               false,
                               0,
                               {},
                               false,
                               true,
                               0640},
                    OutputCase{"SymlinkStaysALinkAndItsTargetIsReplaced",
                               true,
                               [](OutputFileTest& t) {
                                 fs::create_directory(t.dir_.file("elsewhere"));
                                 const auto target = t.dir_.file("elsewhere/real.txt");
                                 WriteBytes(target, kOld);
                                 ::chmod(target.c_str(), 0640);
                                 fs::create_symlink("../elsewhere/real.txt", t.Out("link.txt"));
                                 return t.Out("link.txt");
                               },
                               false,
                               0,
                               {},
                               false,
                               true,
                               0640,
                               [](OutputFileTest& t, const std::string& link) {
                                 EXPECT_TRUE(fs::is_symlink(link));
                                 EXPECT_EQ(fs::read_symlink(link), "../elsewhere/real.txt");
                                 EXPECT_EQ(t.Names(t.dir_.file("elsewhere")),
                                           std::set<std::string>{"real.txt"});
                               }},
                    OutputCase{"DanglingSymlinkIsRefused",
                               false,
                               [](OutputFileTest& t) {
                                 fs::create_symlink("missing.txt", t.Out("dangling.txt"));
                                 return t.Out("dangling.txt");
                               },
                               false,
                               1,
                               {"link"},
                               false,
                               false,
                               0,
                               [](OutputFileTest& t, const std::string& link) {
                                 EXPECT_TRUE(fs::is_symlink(link));
                                 EXPECT_FALSE(fs::exists(t.Out("missing.txt")));
                               }},
                    OutputCase{"HardLinksStayOneFile",
                               true,
                               [](OutputFileTest& t) {
                                 const auto path = MakeOld(t, "first.txt", 0644);
                                 fs::create_hard_link(path, t.Out("second.txt"));
                                 return path;
                               },
                               false,
                               0,
                               {},
                               false,
                               true,
                               0644,
                               [](OutputFileTest& t, const std::string& path) {
                                 EXPECT_EQ(fs::hard_link_count(path), 2u);
                                 EXPECT_EQ(ReadBytes(t.Out("second.txt")), kDecrypted);
                               }},
                    OutputCase{"WritableFileInAFolderThatTakesNoNewFile",
                               false,
                               [](OutputFileTest& t) {
                                 const auto path = MakeOld(t, "shared.txt", 0666);
                                 fs::permissions(t.out_, fs::perms(0555));
                                 return path;
                               },
                               true,
                               0,
                               {},
                               false,
                               true,
                               0666,
                               [](OutputFileTest& t, const std::string&) {
                                 fs::permissions(t.out_, fs::perms(0755));
                               }},
                    OutputCase{"NewFileInAFolderThatTakesNoNewFileNamesTheFolder",
                               false,
                               [](OutputFileTest& t) {
                                 fs::permissions(t.out_, fs::perms(0555));
                                 return t.Out("new.txt");
                               },
                               true,
                               1,
                               {"Permission denied", "folder"},
                               true,
                               false,
                               0,
                               [](OutputFileTest& t, const std::string&) {
                                 fs::permissions(t.out_, fs::perms(0755));
                               }},
                    OutputCase{"FifoIsRefusedWithoutWaiting",
                               false,
                               [](OutputFileTest& t) {
                                 ::mkfifo(t.Out("fifo").c_str(), 0644);
                                 return t.Out("fifo");
                               },
                               false,
                               1,
                               {"FIFO"},
                               false,
                               false},
                    OutputCase{"CharacterDeviceIsRefusedAndStaysADevice",
                               true,
                               [](OutputFileTest&) { return std::string("/dev/null"); },
                               false,
                               1,
                               {"device"},
                               false,
                               false,
                               0,
                               [](OutputFileTest&, const std::string& path) {
                                 EXPECT_TRUE(S_ISCHR(LinkInfo(path).st_mode));
                               }},
                    OutputCase{"FolderIsRefused",
                               false,
                               [](OutputFileTest& t) {
                                 fs::create_directory(t.Out("sub"));
                                 return t.Out("sub");
                               },
                               false,
                               1,
                               {"folder"},
                               false,
                               false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
