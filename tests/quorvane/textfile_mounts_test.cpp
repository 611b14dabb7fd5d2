// A file mounted over its name, as containers mount a configuration file, and a folder that
// is a read-only mount. No rename replaces a mount point, and a read-only folder takes no
// temporary file: the writer rewrites such a file in place, its journal in the private
// state folder, and refuses a file that is itself on a read-only mount, or one whose
// journal has no place. Each case runs as root in a child process with a mount namespace
// of its own, so that its mounts end with it.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "forked_run.h"
#include "quorvane/sysio.h"
#include "quorvane/textfile.h"
#include "temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using qvtest::ReadBytes;
using qvtest::WriteBytes;

const std::string kOld = "StationName Harbour-3\r\n", kNew = "StationName Harbour-4\r\n";

struct Mounted {
  const char* name;
  bool fileMounted;      // etc/config.txt is host/config.txt mounted over its name
  bool folderReadOnly;   // etc is a read-only mount
  bool noMountIds;       // the system gives no mount id: only the devices tell mounts apart
  bool stateInFolder;    // the private state folder would be in etc
  FileErrorCause cause;  // none: written
  int osError = 0;
};

void PrintTo(const Mounted& c, std::ostream* out) { *out << c.name; }

// What the child did: whether its namespace could be had, and what the writer said.
struct InNamespace {
  int refused = 0;  // the errno of a refused unshare or mount: the test is skipped
  char refusedStep[40] = {};
  bool written = false;
  FileErrorCause cause = FileErrorCause::none;
  int osError = 0;
  bool readsNew = false;  // etc/config.txt, seen in the namespace, holds the new text
};

class MountedFileTest : public testing::TestWithParam<Mounted> {
 protected:
  qvtest::TempDir dir_;
};

TEST_P(MountedFileTest, IsRewrittenInPlaceOrRefusedWithTheReason) {
  const Mounted& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to mount";
  for (const auto* sub : {"etc", "host", "state", "runtime"}) {
    fs::create_directory(dir_.file(sub));
    fs::permissions(dir_.file(sub), fs::perms(0700));
  }
  const std::string target = dir_.file("etc/config.txt"), host = dir_.file("host/config.txt");
  WriteBytes(target, c.fileMounted ? "the name the file is mounted over\r\n" : kOld);
  WriteBytes(host, kOld);
  const std::string under = ReadBytes(target);
  struct stat before {};
  ASSERT_EQ(::stat(c.fileMounted ? host.c_str() : target.c_str(), &before), 0);

  InNamespace run;
  ASSERT_TRUE(qvtest::RunForked(
      [&] {
        InNamespace r;
        const auto refuse = [&](const char* step) {
          r.refused = errno;
          std::strncpy(r.refusedStep, step, sizeof r.refusedStep - 1);
          return r;
        };
        if (::unshare(CLONE_NEWNS) != 0) return refuse("unshare(CLONE_NEWNS)");
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
          return refuse("making / private");
        }
        const std::string etc = dir_.file("etc");
        if (c.folderReadOnly &&
            (::mount(etc.c_str(), etc.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
             ::mount(nullptr, etc.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
                 0)) {
          return refuse("a read-only bind mount");
        }
        if (c.fileMounted &&
            ::mount(host.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
          return refuse("a bind mount of a file");
        }
        ::setenv("XDG_STATE_HOME", dir_.file(c.stateInFolder ? "etc/state" : "state").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", dir_.file("runtime").c_str(), 1);
        if (c.noMountIds) {
          sysio::Active().statx = [](int folder, const char* path, int flags, unsigned mask,
                                     struct statx* info) {
            if ((mask & STATX_MNT_ID) != 0) {
              errno = ENOSYS;
              return -1;
            }
            return sysio::SystemCalls().statx(folder, path, flags, mask, info);
          };
        }
        TextFileWriter writer;
        FileError error;
        if (writer.Open(target, error)) {
          writer.WriteString("StationName Harbour-4\n");
          r.written = writer.Commit(error);
        }
        r.cause = error.cause;
        r.osError = error.osError;
        r.readsNew = ReadBytes(target) == kNew;
        return r;
      },
      run));
  if (run.refused != 0) {
    GTEST_SKIP() << run.refusedStep << " is refused here: " << std::strerror(run.refused);
  }

  EXPECT_EQ(run.cause, c.cause);
  EXPECT_EQ(run.written, c.cause == FileErrorCause::none);
  if (c.osError != 0) {
    EXPECT_EQ(run.osError, c.osError);
  }
  EXPECT_EQ(run.readsNew, run.written);
  // The mounted file itself took the new text where it is; the name under it is untouched.
  EXPECT_EQ(ReadBytes(c.fileMounted ? host : target), run.written ? kNew : kOld);
  if (c.fileMounted) {
    EXPECT_EQ(ReadBytes(target), under);
  }
  struct stat after {};
  ASSERT_EQ(::stat(c.fileMounted ? host.c_str() : target.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.file("etc")), fs::directory_iterator()), 1)
      << "a temporary file or journal was left beside the file";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.file("host")), fs::directory_iterator()), 1);
  const fs::path journals = dir_.file("state/quorvane-controlfile");
  EXPECT_TRUE(!fs::exists(journals) || fs::is_empty(journals)) << "a journal was left";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MountedFileTest,
    testing::Values(
        // name, fileMounted, folderReadOnly, noMountIds, stateInFolder, cause, osError
        Mounted{"FileMountedInAWritableFolder", true, false, false, false, FileErrorCause::none},
        Mounted{"FileMountedInAReadOnlyFolder", true, true, false, false, FileErrorCause::none},
        // Without mount ids a bind mount from the same file system is not seen as one; the
        // read-only folder refuses the temporary file, and the writable file is rewritten.
        Mounted{"FileMountedInAReadOnlyFolderWithoutMountIds", true, true, true, false,
                FileErrorCause::none},
        Mounted{"FileOnAReadOnlyMount", false, true, false, false, FileErrorCause::open, EROFS},
        Mounted{"FileMountedWithNoPlaceForItsJournal", true, true, false, true,
                FileErrorCause::noJournal}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane
