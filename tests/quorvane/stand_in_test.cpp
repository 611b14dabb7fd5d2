// The private areas in shared places, whoever made their usual name first: a folder of
// another user's, a link, a folder of this user's open to all, or a file at that name never
// stops a run. A stand-in of the user's own beside it takes its place, private and (for the
// place in memory) on a memory file system, the same one for every later run, and the
// sweep still finds what a killed run left in it once the usual name is free again. A
// folder that the environment names but the user may not write in (another user's, as
// under su or runuser) is passed over for the next.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "build_path.h"
#include "forked_run.h"
#include "process_posix.h"
#include "quorvane/private_folder.h"
#include "quorvane/tempfile.h"
#include "run_process.h"
#include "temp_dir.h"

// Where the build put what this test runs.
const std::string kStandInHelper = qvtest::BuildPath(QV_FILE_LAYER_HELPER);

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using qvtest::ReadBytes;
using qvtest::WriteBytes;

constexpr int kNobody = 65534;
constexpr long kTmpfsMagic = 0x01021994;

// What stands at the usual name, made by `arrange` at `usual` with `other` a folder
// elsewhere.
struct Blocker {
  const char* name;
  bool needsRoot;
  int reason;  // the detour's errno
  std::function<void(const std::string& usual, const std::string& other)> arrange;
};

// Which private area is asked for.
struct Area {
  const char* name;
  bool inMemory;  // its parent is a memory file system, and so must the stand-in be
  // Asks for it with `shared` its parent folder.
  std::function<int(const std::string& shared, std::string& path, PrivateAreaDetour& detour)> ask;
  std::string usualName;  // its usual name in `shared`
};

const std::string kUid = std::to_string(::geteuid());

const Area kAreas[] = {
    {"Memory", true,
     [](const std::string& shared, std::string& path, PrivateAreaDetour& detour) {
       return PrivateMemoryArea(path, shared, &detour);
     },
     "quorvane-controlfile-" + kUid},
    {"Temporary", false,
     [](const std::string& shared, std::string& path, PrivateAreaDetour& detour) {
       setenv("TMPDIR", shared.c_str(), 1);
       return PrivateTemporaryArea(path, &detour);
     },
     "quorvane-controlfile-" + kUid},
    {"State", false,
     [](const std::string& shared, std::string& path, PrivateAreaDetour& detour) {
       setenv("XDG_STATE_HOME", shared.c_str(), 1);
       return PrivateStateFolder(path, true, &detour);
     },
     "quorvane-controlfile"},
};

const Blocker kBlockers[] = {
    {"AnotherUsersFolder", true, EPERM,
     [](const std::string& usual, const std::string&) {
       fs::create_directory(usual);
       fs::permissions(usual, fs::perms::owner_all);
       ASSERT_EQ(::chown(usual.c_str(), kNobody, kNobody), 0);
     }},
    {"ALink", false, ELOOP,
     [](const std::string& usual, const std::string& other) {
       fs::create_directory_symlink(other, usual);
     }},
    {"OwnFolderOpenToAll", false, EACCES,
     [](const std::string& usual, const std::string&) {
       fs::create_directory(usual);
       fs::permissions(usual, fs::perms::all);
     }},
    {"AFile", false, ENOTDIR,
     [](const std::string& usual, const std::string&) { WriteBytes(usual, "someone's\n"); }},
};

struct StandInCase {
  const Area* area;
  const Blocker* blocker;
};

class StandInTest : public testing::TestWithParam<StandInCase> {
 protected:
  void SetUp() override {
    unsetenv("XDG_RUNTIME_DIR");
    const auto& c = GetParam();
    if (c.blocker->needsRoot && ::geteuid() != 0) GTEST_SKIP() << "another user needs root";
    if (c.area->inMemory) {
      // A shared folder of the test's own on the memory file system.
      struct statfs info {};
      if (::statfs("/dev/shm", &info) != 0 || info.f_type != kTmpfsMagic) {
        GTEST_SKIP() << "/dev/shm is no memory file system here";
      }
      char name[] = "/dev/shm/qv-stand-in-XXXXXX";
      ASSERT_NE(::mkdtemp(name), nullptr);
      shared_ = name;
    } else {
      shared_ = dir_.file("shared");
      fs::create_directory(shared_);
    }
    // Open to all with the sticky bit, as /tmp and /dev/shm are.
    fs::permissions(shared_, fs::perms::all | fs::perms::sticky_bit);
    usual_ = shared_ + "/" + c.area->usualName;
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    unsetenv("XDG_STATE_HOME");
    if (GetParam().area->inMemory && !shared_.empty()) fs::remove_all(shared_);
  }

  // Checks that `path` is a stand-in of this user's for the usual name: beside it, a
  // folder, no link, 0700, this user's, and in memory where the area must be.
  void ExpectStandIn(const std::string& path) {
    EXPECT_TRUE(path.starts_with(shared_ + "/quorvane-controlfile-" + kUid + "-")) << path;
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0) << path;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << path;
    EXPECT_EQ(info.st_mode & 07777, 0700u) << path;
    EXPECT_EQ(info.st_uid, ::geteuid()) << path;
    if (GetParam().area->inMemory) {
      struct statfs where {};
      ASSERT_EQ(::statfs(path.c_str(), &where), 0);
      EXPECT_EQ(where.f_type, kTmpfsMagic) << path;
    }
  }

  qvtest::TempDir dir_;
  qvtest::TempDir elsewhere_;
  std::string shared_;
  std::string usual_;
};

TEST_P(StandInTest, TakesAFolderOfTheUsersOwnBesideWhatStandsThere) {
  const auto& c = GetParam();
  c.blocker->arrange(usual_, elsewhere_.path().string());
  if (HasFatalFailure()) return;
  const auto before = fs::symlink_status(usual_);

  std::string path;
  PrivateAreaDetour detour;
  ASSERT_EQ(c.area->ask(shared_, path, detour), 0) << path;
  ExpectStandIn(path);
  EXPECT_EQ(detour.usual, usual_);
  EXPECT_EQ(detour.reason, c.blocker->reason);
  EXPECT_EQ(fs::symlink_status(usual_).type(), before.type()) << "what stood there was changed";
  EXPECT_TRUE(fs::is_empty(elsewhere_.path())) << "something went where the link leads";

  // A later run takes the same stand-in, not one more of them.
  std::string again;
  PrivateAreaDetour detourAgain;
  ASSERT_EQ(c.area->ask(shared_, again, detourAgain), 0);
  EXPECT_EQ(again, path);
  EXPECT_EQ(detourAgain.reason, c.blocker->reason);
  if (c.area->usualName == "quorvane-controlfile") {
    EXPECT_EQ(PrivateStateFolders(), std::vector<std::string>{path});
  }
}

INSTANTIATE_TEST_SUITE_P(Blockers, StandInTest, testing::ValuesIn([] {
                           std::vector<StandInCase> cases;
                           for (const auto& area : kAreas) {
                             for (const auto& blocker : kBlockers)
                               cases.push_back({&area, &blocker});
                           }
                           return cases;
                         }()),
                         [](const auto& info) {
                           return std::string(info.param.area->name) + "_" +
                                  info.param.blocker->name;
                         });

// Another user's stand-in, or one of this user's that others may enter, is never taken:
// a fresh one is made beside them.
TEST(StandInChoiceTest, OnlyTheUsersOwnPrivateStandInIsTaken) {
  qvtest::TempDir dir;
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", dir.path().c_str(), 1);
  const std::string usual = dir.file("quorvane-controlfile-" + kUid);
  WriteBytes(usual, "in the way\n");
  const std::string open = dir.file("quorvane-controlfile-" + kUid + "-0000000000000000");
  fs::create_directory(open);
  fs::permissions(open, fs::perms::all);
  std::string theirs;
  if (::geteuid() == 0) {
    theirs = dir.file("quorvane-controlfile-" + kUid + "-0000000000000001");
    fs::create_directory(theirs);
    fs::permissions(theirs, fs::perms::owner_all);
    ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
  }
  std::string path;
  ASSERT_EQ(PrivateTemporaryArea(path), 0);
  unsetenv("TMPDIR");
  EXPECT_NE(path, open);
  EXPECT_NE(path, theirs);
  EXPECT_TRUE(path.starts_with(dir.file("quorvane-controlfile-" + kUid + "-"))) << path;
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// Which folder the private temporary area of `nobody` goes in when the environment names
// root's own folders, as su and runuser leave it.
struct AreaChoice {
  const char* name;
  bool runtimeRoots;  // $XDG_RUNTIME_DIR is root's, 0700; else nobody's own
  bool tmpdirRoots;   // $TMPDIR is root's, 0700; else nobody's own
  const char* in;     // where the area must be: "runtime", "tmpdir" or "/tmp"
};

void PrintTo(const AreaChoice& c, std::ostream* out) { *out << c.name; }

class AreaChoiceTest : public testing::TestWithParam<AreaChoice> {};

TEST_P(AreaChoiceTest, PassesOverFoldersTheUserMayNotWriteIn) {
  const AreaChoice& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to be another user";
  qvtest::TempDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  const std::string runtime = dir.file("runtime"), tmpdir = dir.file("tmpdir");
  for (const auto& [folder, roots] :
       {std::pair{runtime, c.runtimeRoots}, {tmpdir, c.tmpdirRoots}}) {
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms(0700));
    if (!roots) {
      ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
    }
  }
  struct Found {
    int error = -1;
    char path[1024] = {};
  } found;
  ASSERT_TRUE(qvtest::RunForked(
      [&] {
        Found f;
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
          return f;
        }
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("TMPDIR", tmpdir.c_str(), 1);
        std::string path;
        f.error = PrivateTemporaryArea(path);
        std::strncpy(f.path, path.c_str(), sizeof f.path - 1);
        return f;
      },
      found));
  ASSERT_EQ(found.error, 0) << found.path << ": " << std::strerror(found.error);
  const std::string expected = std::strcmp(c.in, "runtime") == 0 ? runtime + "/quorvane-controlfile"
                               : std::strcmp(c.in, "tmpdir") == 0
                                   ? tmpdir + "/quorvane-controlfile-" + std::to_string(kNobody)
                                   : "/tmp/quorvane-controlfile-" + std::to_string(kNobody);
  // At the usual name, or at a stand-in beside it where something else stands there.
  EXPECT_TRUE(std::string(found.path).starts_with(expected)) << found.path;
  struct stat info {};
  ASSERT_EQ(::lstat(found.path, &info), 0);
  EXPECT_EQ(info.st_uid, static_cast<uid_t>(kNobody));
}

INSTANTIATE_TEST_SUITE_P(Environments, AreaChoiceTest,
                         testing::Values(AreaChoice{"OwnRuntimeFolder", false, true, "runtime"},
                                         AreaChoice{"RootsRuntimeFolder", true, false, "tmpdir"},
                                         AreaChoice{"RootsRuntimeAndTemporaryFolders", true, true,
                                                    "/tmp"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A run killed while its folder was in a stand-in: once the usual name is free again and
// later runs use it, their sweep still removes that leftover.
TEST(StandInSweepTest, AKilledRunsFolderInAStandInIsSweptLater) {
  qvtest::TempDir dir;
  qvtest::TempDir elsewhere;
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", dir.path().c_str(), 1);
  const std::string usual = dir.file("quorvane-controlfile-" + kUid);
  fs::create_directory_symlink(elsewhere.path(), usual);
  std::string standIn;
  ASSERT_EQ(PrivateTemporaryArea(standIn), 0);
  ASSERT_NE(standIn, usual);

  const std::string ready = elsewhere.file("ready");
  const pid_t run = qvtest::StartProcess({kStandInHelper, "hold", standIn, ready});
  for (int i = 0; i < 5000 && !fs::exists(ready); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(fs::exists(ready)) << "the helper did not start";
  ::kill(run, SIGKILL);
  qvtest::WaitForEnd(run);
  ASSERT_FALSE(fs::is_empty(standIn)) << "kill -9 should have left the run's entries";

  fs::remove(usual);
  std::string area;
  ASSERT_EQ(PrivateTemporaryArea(area), 0);
  unsetenv("TMPDIR");
  EXPECT_EQ(area, usual) << "the usual name is free again";
  EXPECT_EQ(SweepPrivateArea(area), 2);
  EXPECT_TRUE(fs::is_empty(standIn)) << "the dead run's entries stayed in the stand-in";
}

}  // namespace
}  // namespace quorvane
