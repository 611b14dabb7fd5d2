// The temporary-file module beside other runs and under signals. The sweep removes only
// what a dead run of this user provably left, named as the module names its entries, the
// user's own and its lock free: beside an output, temporary files (a folder or a name of the
// operator's own stays, and nothing at all goes in another user's folder); in the private
// area, temporary folders with all they hold too. It does so on a file system without user
// attributes as well (a ramfs, mounted in a mount namespace of a child's own). Live runs
// are real processes holding real entries, also in another pid namespace; a signal that
// ends one removes its entries. Removal goes through folders of any depth in
// bounded work, and stops past its bound; an ending signal in the middle of an overwrite in
// place waits for it, in a process with threads too.
#include "quorvane/tempfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "build_path.h"
#include "process_posix.h"
#include "quorvane/tempfile_internal.h"
#include "run_process.h"
#include "temp_dir.h"

// Where the build put what this test runs and reads.
const std::string kFileLayerHelper = qvtest::BuildPath(QV_FILE_LAYER_HELPER);

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using qvtest::WriteBytes;

constexpr int kNobody = 65534;

bool Exists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

// A live run: the helper holding a temporary file and folder in `folder`, started through
// `prefix` (a program that starts it, or nothing).
struct LiveRun {
  pid_t pid = -1;
  bool started = false;
  bool ended = false;  // ended before it was ready, and already reaped
};

LiveRun StartHolder(const std::string& folder, const std::string& ready,
                    std::vector<std::string> prefix = {}) {
  prefix.insert(prefix.end(), {kFileLayerHelper, "hold", folder, ready});
  LiveRun run;
  run.pid = qvtest::StartProcess(prefix);
  for (int i = 0; i < 5000 && !fs::exists(ready); ++i) {
    int status = 0;
    if (::waitpid(run.pid, &status, WNOHANG) == run.pid) {
      run.ended = true;  // it could not start, and it is reaped: nothing to wait for
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  run.started = fs::exists(ready);
  return run;
}

// The names of the entries the helper made in `folder`.
std::vector<std::string> HeldEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const auto name = entry.path().filename().string();
    if (name.starts_with(".qv") || name.starts_with("quorvane-")) names.push_back(entry.path());
  }
  return names;
}

// A file system without user attributes (ramfs) mounted at a folder, in a mount namespace
// that a child process makes and holds for the life of the object; this process reaches it
// through the child's /proc/<pid>/root, and its own mounts stay as they are.
class AttributelessMount {
 public:
  AttributelessMount() = default;
  AttributelessMount(const AttributelessMount&) = delete;
  AttributelessMount& operator=(const AttributelessMount&) = delete;
  ~AttributelessMount() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      qvtest::WaitForEnd(pid_);
    }
  }

  // Mounts it at the empty folder `where`. Returns "", or why it cannot be had here.
  std::string Mount(const std::string& where) {
    int ends[2];
    if (::pipe(ends) != 0) return std::string("no pipe: ") + std::strerror(errno);
    pid_ = ::fork();
    if (pid_ == 0) {
      // Nothing but system calls after the fork: the step that was refused and its errno.
      ::close(ends[0]);
      int refused[2] = {0, 0};
      if (::unshare(CLONE_NEWNS) != 0) {
        refused[0] = 1;
      } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        refused[0] = 2;
      } else if (::mount("ramfs", where.c_str(), "ramfs", 0, "mode=0755") != 0) {
        refused[0] = 3;
      }
      refused[1] = refused[0] != 0 ? errno : 0;
      const bool sent = ::write(ends[1], refused, sizeof refused) == sizeof refused;
      while (sent && refused[0] == 0) ::pause();
      ::_exit(0);
    }
    ::close(ends[1]);
    int refused[2] = {-1, 0};
    const bool heard = pid_ > 0 && ::read(ends[0], refused, sizeof refused) == sizeof refused;
    ::close(ends[0]);
    if (!heard || refused[0] != 0) {
      static const char* const steps[] = {"", "unshare(CLONE_NEWNS)", "making / private",
                                          "mounting a ramfs"};
      return heard
                 ? std::string(steps[refused[0]]) + " is refused here: " + std::strerror(refused[1])
                 : "no child to hold a mount namespace";
    }
    path_ = "/proc/" + std::to_string(pid_) + "/root" + where;
    // The case is about a file system that keeps no user attribute: one that does is not it.
    const std::string probe = path_ + "/probe";
    WriteBytes(probe, "");
    const bool takesThem = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    fs::remove(probe);
    return takesThem ? "this system's ramfs keeps user attributes" : "";
  }

  // The mounted folder, as this process reaches it.
  const std::string& path() const { return path_; }

 private:
  pid_t pid_ = -1;
  std::string path_;
};

class SweepTest;

struct Arranged {
  std::vector<std::string> kept, removed;
  std::vector<pid_t> runs;      // live runs that a signal ends afterwards
  std::function<void()> after;  // what else ends afterwards
};

struct SweepCase {
  const char* name;
  bool needsRoot;
  std::function<Arranged(SweepTest&)> arrange;
  bool privateArea = false;        // the folder is the user's private area, not an output's folder
  bool withoutAttributes = false;  // the folder is a ramfs, which keeps no user attribute
};

class SweepTest : public testing::TestWithParam<SweepCase> {
 public:
  std::string File(const std::string& name, const std::string& text = "plain text\n") {
    const auto path = dir_.file(name);
    WriteBytes(path, text);
    return path;
  }

  qvtest::TempDir dir_;
  qvtest::TempDir elsewhere_;
  AttributelessMount ramfs_;
  std::string folder_ = dir_.path().string();  // the folder swept: dir_, or the ramfs in it
  std::string skip_;                           // why the case cannot be arranged here
};

TEST_P(SweepTest, RemovesOnlyWhatDeadRunsOfThisUserLeft) {
  const SweepCase& c = GetParam();
  if (c.needsRoot && ::geteuid() != 0) {
    GTEST_SKIP() << (c.withoutAttributes ? "a mount needs root" : "another user needs root");
  }
  if (c.withoutAttributes) {
    const std::string mounted = dir_.file("ramfs");
    fs::create_directory(mounted);
    if (const std::string refused = ramfs_.Mount(mounted); !refused.empty()) {
      GTEST_SKIP() << refused;
    }
    folder_ = ramfs_.path();
  }
  const Arranged arranged = c.arrange(*this);
  if (!skip_.empty()) GTEST_SKIP() << skip_;
  if (HasFatalFailure()) return;
  const int removed = c.privateArea ? SweepPrivateArea(folder_) : SweepLeftovers(folder_);
  for (const auto& path : arranged.kept) EXPECT_TRUE(Exists(path)) << path << " was removed";
  for (const auto& path : arranged.removed) EXPECT_FALSE(Exists(path)) << path << " stayed";
  EXPECT_EQ(removed, static_cast<int>(arranged.removed.size()));
  // A live run ended by a signal removes its own entries, folders with all they hold.
  for (const pid_t pid : arranged.runs) {
    ::kill(pid, SIGTERM);
    EXPECT_EQ(qvtest::WaitForEnd(pid).signal, SIGTERM);
  }
  if (!arranged.runs.empty()) {
    for (const auto& path : arranged.kept) EXPECT_FALSE(Exists(path)) << path << " stayed";
  }
  if (arranged.after) arranged.after();
}

// A leftover of a run of this user killed at once: the helper's file and folder in `folder`.
std::vector<std::string> KilledRunsEntries(SweepTest& t, const std::string& folder) {
  const auto run = StartHolder(folder, t.elsewhere_.file("ready"));
  EXPECT_TRUE(run.started);
  const auto entries = HeldEntries(folder);
  EXPECT_EQ(entries.size(), 2u);
  ::kill(run.pid, SIGKILL);
  qvtest::WaitForEnd(run.pid);
  return entries;
}

// The entries of `entries` that are files, or that are folders.
std::vector<std::string> Only(const std::vector<std::string>& entries, bool folders) {
  std::vector<std::string> chosen;
  for (const auto& path : entries) {
    if (fs::is_directory(fs::symlink_status(path)) == folders) chosen.push_back(path);
  }
  return chosen;
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Neighbours, SweepTest,
    testing::Values(
        SweepCase{"KilledRunsFileButNeverAFolderBesideAnOutput", false,
                  [](SweepTest& t) {
                    const auto entries = KilledRunsEntries(t, t.dir_.path());
                    return Arranged{Only(entries, true), Only(entries, false), {}, {}};
                  }},
        SweepCase{"TheOperatorsOwnFilesAndFolders", false,
                  [](SweepTest& t) {
                    // A monthly backup and names as earlier versions made them, all with
                    // plain text in them.
                    const std::vector<std::string> folders = {t.dir_.file("quorvane-2025-06"),
                                                              t.dir_.file("quorvane-4242-0")};
                    for (const auto& folder : folders) {
                      fs::create_directory(folder);
                      WriteBytes(folder + "/QuorvaneControlFile_In.txt", "plain\n");
                    }
                    return Arranged{Join(folders, {t.File(".qv1-0.tmp"), t.File(".qv99999-3.tmp")}),
                                    {},
                                    {},
                                    {}};
                  }},
        SweepCase{"AFileOfThisUserNamedAsOursWithItsLockFree", false,
                  [](SweepTest& t) {
                    // Its name, random part and all, its owner and its free lock are all the
                    // proof there is: nothing else is put on a temporary file.
                    return Arranged{{}, {t.File(".qv0123456789abcdef.tmp")}, {}, {}};
                  }},
        SweepCase{"LiveRunsEntries", false,
                  [](SweepTest& t) {
                    const auto run = StartHolder(t.dir_.path(), t.elsewhere_.file("ready"));
                    EXPECT_TRUE(run.started);
                    const auto entries = HeldEntries(t.dir_.path());
                    EXPECT_EQ(entries.size(), 2u);
                    return Arranged{entries, {}, {run.pid}, {}};
                  }},
        SweepCase{"LiveRunInAnotherPidNamespace", true,
                  [](SweepTest& t) {
                    const auto run = StartHolder(
                        t.dir_.path(), t.elsewhere_.file("ready"),
                        {"/usr/bin/unshare", "-p", "-f", "--mount-proc", "--kill-child"});
                    if (!run.started) {
                      if (run.pid > 0 && !run.ended) {
                        ::kill(run.pid, SIGKILL);
                        qvtest::WaitForEnd(run.pid);
                      }
                      t.skip_ = "no pid namespace can be made here";
                      return Arranged{};
                    }
                    const auto entries = HeldEntries(t.dir_.path());
                    EXPECT_EQ(entries.size(), 2u);
                    // Its entries carry no process id at all. Once the namespace is killed,
                    // they are a dead run's.
                    const std::string folder = t.dir_.path();
                    const pid_t pid = run.pid;
                    return Arranged{entries, {}, {}, [folder, pid, entries] {
                                      ::kill(pid, SIGKILL);
                                      qvtest::WaitForEnd(pid);
                                      // The namespace's processes die a moment after it.
                                      int swept = 0;
                                      for (int i = 0; i < 5000 && swept < 2; ++i) {
                                        swept += SweepPrivateArea(folder);
                                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                      }
                                      EXPECT_EQ(swept, 2);
                                      for (const auto& path : entries) EXPECT_FALSE(Exists(path));
                                    }};
                  },
                  true},
        SweepCase{"AnotherUsersLeftovers", true,
                  [](SweepTest& t) {
                    const auto entries = KilledRunsEntries(t, t.dir_.path());
                    for (const auto& path : entries) {
                      EXPECT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0);
                    }
                    return Arranged{entries, {}, {}, {}};
                  },
                  true},
        SweepCase{"NothingInAFolderThatAnotherUserOwns", true,
                  [](SweepTest& t) {
                    // The folder's owner renames what is this user's there to names of
                    // ours: a tree of plain text, and a dead run's leftovers moved in from
                    // elsewhere. None of it is proof of anything here.
                    const auto tree = t.dir_.file("quorvane-0123456789abcdef");
                    fs::create_directories(tree + "/deeper");
                    WriteBytes(tree + "/deeper/secret.txt", "root's own\n");
                    auto entries = KilledRunsEntries(t, t.elsewhere_.path());
                    for (auto& path : entries) {
                      const auto moved = t.dir_.file(fs::path(path).filename().string());
                      fs::rename(path, moved);
                      path = moved;
                    }
                    EXPECT_EQ(::chown(t.dir_.path().c_str(), kNobody, kNobody), 0);
                    return Arranged{Join(entries, {tree}), {}, {}, {}};
                  }},
        SweepCase{"OtherNames", false,
                  [](SweepTest& t) {
                    fs::create_directory(t.dir_.file("quorvane-backup"));
                    return Arranged{
                        {t.File("notes.tmp"), t.File(".qvx-0.tmp"), t.File(".qv1-0.tmp.keep"),
                         t.File("out.txt"), t.dir_.file("quorvane-backup")},
                        {},
                        {},
                        {}};
                  }},
        SweepCase{"KilledRunsFileAndFolderInThePrivateArea", false,
                  [](SweepTest& t) {
                    return Arranged{{}, KilledRunsEntries(t, t.dir_.path()), {}, {}};
                  },
                  true},
        SweepCase{"DeadRunsFolderWithAllItHoldsButNotWhereItsLinksLead", false,
                  [](SweepTest& t) {
                    const auto folder = t.dir_.file("quorvane-0123456789abcdef");
                    fs::create_directories(folder + "/editor-backup/deeper");
                    WriteBytes(folder + "/QuorvaneControlFile_In.txt", "plain\n");
                    WriteBytes(folder + "/editor-backup/deeper/copy~", "plain\n");
                    const auto outside = t.elsewhere_.file("keep.txt");
                    WriteBytes(outside, "someone's\n");
                    fs::create_symlink(outside, folder + "/link");
                    fs::create_directory_symlink(t.elsewhere_.path(), folder + "/folder-link");
                    return Arranged{{outside}, {folder}, {}, {}};
                  },
                  true},
        // A file system without user attributes: what proves a leftover there is what
        // proves it anywhere, and what is not proven stays there as anywhere.
        SweepCase{"WithoutAttributesKilledRunsFileBesideAnOutput", true,
                  [](SweepTest& t) {
                    const auto entries = KilledRunsEntries(t, t.folder_);
                    return Arranged{Only(entries, true), Only(entries, false), {}, {}};
                  },
                  false, true},
        SweepCase{"WithoutAttributesKilledRunsFileAndFolderInThePrivateArea", true,
                  [](SweepTest& t) {
                    return Arranged{{}, KilledRunsEntries(t, t.folder_), {}, {}};
                  },
                  true, true},
        SweepCase{"WithoutAttributesAnotherUsersLeftovers", true,
                  [](SweepTest& t) {
                    const auto entries = KilledRunsEntries(t, t.folder_);
                    for (const auto& path : entries) {
                      EXPECT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0);
                    }
                    return Arranged{entries, {}, {}, {}};
                  },
                  true, true},
        SweepCase{"WithoutAttributesLiveRunsEntries", true,
                  [](SweepTest& t) {
                    const auto run = StartHolder(t.folder_, t.elsewhere_.file("ready"));
                    EXPECT_TRUE(run.started);
                    const auto entries = HeldEntries(t.folder_);
                    EXPECT_EQ(entries.size(), 2u);
                    return Arranged{entries, {}, {run.pid}, {}};
                  },
                  true, true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvane
