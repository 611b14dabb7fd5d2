// What a written file keeps on POSIX besides its bytes: its access list and its extended
// attributes, as well as its mode, owner and group, whether it is replaced by a rename or
// rewritten in place, and whether root or a user writes it. Where the temporary file
// cannot be given them, the file is rewritten in place rather than lose them; the owning
// group never gains the access list's mask, and the folder's default list never comes with a
// replacement; an attribute named as earlier versions marked their temporary files is the
// file's own like any other. Access lists are set and compared as the raw bytes the kernel
// keeps (system.posix_acl_access).
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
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

constexpr uid_t kNobody = 65534;
constexpr std::uint32_t kOtherUser = 4242;  // named in the lists; need not exist
constexpr std::uint32_t kNoId = 0xFFFFFFFF;
constexpr char kAccess[] = "system.posix_acl_access";
constexpr char kDefault[] = "system.posix_acl_default";
constexpr char kEarlierMark[] = "user.quorvane-controlfile";

// An access list as the kernel keeps it: its version, then each entry's tag, permissions
// and id, little-endian, in the order of their tags.
enum Tag : std::uint16_t { owner = 1, user = 2, owningGroup = 4, mask = 0x10, others = 0x20 };
std::string AccessList(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
  std::string bytes;
  const auto put = [&](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  for (const auto& [tag, permissions, id] : entries) {
    put(tag, 2);
    put(permissions, 2);
    put(id, 4);
  }
  return bytes;
}

// The owner may read and write, the owning group nothing, and another user read and write:
// the group bits of the mode show the mask (rw), not the owning group's access.
const std::string kNamedUser = AccessList({{owner, 6, kNoId},
                                           {user, 6, kOtherUser},
                                           {owningGroup, 0, kNoId},
                                           {mask, 6, kNoId},
                                           {others, 0, kNoId}});

// A folder's default list that would give the other user access to each new file in it.
const std::string kFolderDefault = AccessList({{owner, 6, kNoId},
                                               {user, 6, kOtherUser},
                                               {owningGroup, 4, kNoId},
                                               {mask, 6, kNoId},
                                               {others, 0, kNoId}});

// The extended attributes of `path` that this process sees, by name.
std::map<std::string, std::string> Attributes(const std::string& path) {
  std::map<std::string, std::string> found;
  std::string names(65536, '\0');
  const ssize_t size = ::listxattr(path.c_str(), names.data(), names.size());
  for (std::size_t at = 0; size > 0 && at < static_cast<std::size_t>(size);) {
    const std::string name(names.c_str() + at);
    std::string value(65536, '\0');
    const ssize_t got = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    found[name] = value.substr(0, got > 0 ? static_cast<std::size_t>(got) : 0);
    at += name.size() + 1;
  }
  return found;
}

struct Keep {
  const char* name;
  bool asUser;         // written by nobody (by the test's own user when it is not root)
  bool hardLinked;     // a second name elsewhere: rewritten in place
  bool accessList;     // kNamedUser on the file
  const char* extra;   // one more attribute on the file, or nullptr
  bool folderDefault;  // kFolderDefault on the folder; the file has no list of its own
  bool leftoverMark;   // kEarlierMark, left by an earlier version's run ended after a rename
  bool tempTakesNone;  // the temporary file takes no attribute (a system without them)
  bool inPlace;        // expected: the file rewritten where it is (its inode kept)
};

void PrintTo(const Keep& c, std::ostream* out) { *out << c.name; }

// What the writer, in its child process, did.
struct Written {
  bool opened = false;
  bool committed = false;
  FileErrorCause cause = FileErrorCause::none;
  int osError = 0;
};

class KeptAttributesTest : public testing::TestWithParam<Keep> {
 protected:
  // Sets `name` on `path`, or skips the test where this system takes no such attribute.
  void Set(const std::string& path, const char* name, const std::string& value) {
    if (::setxattr(path.c_str(), name, value.data(), value.size(), 0) != 0) {
      GTEST_SKIP() << "cannot set " << name << " on " << path << " here: " << std::strerror(errno);
    }
  }

  qvtest::TempDir dir_;
};

TEST_P(KeptAttributesTest, KeepsAllTheFileHad) {
  const Keep& c = GetParam();
  const bool root = ::geteuid() == 0;
  const bool byRoot = c.extra != nullptr && std::strncmp(c.extra, "user.", 5) != 0;
  if ((!c.asUser || byRoot) && !root) GTEST_SKIP() << "needs root";
  const uid_t writer = c.asUser && root ? kNobody : ::geteuid();
  const gid_t group = c.asUser && root ? kNobody : ::getegid();
  fs::permissions(dir_.path(), fs::perms(0755));
  for (const auto* sub : {"a", "b", "state", "runtime"}) {
    fs::create_directory(dir_.file(sub));
    ASSERT_EQ(::chown(dir_.file(sub).c_str(), writer, group), 0);
    fs::permissions(dir_.file(sub), fs::perms(0700));
  }
  const std::string path = dir_.file("a/out.txt"), link = dir_.file("b/link.txt");
  WriteBytes(path, "previous text of the station\r\n");
  ASSERT_EQ(::chown(path.c_str(), writer, group), 0);
  ASSERT_EQ(::chmod(path.c_str(), c.accessList ? 0600 : 0640), 0);
  // Given to the folder after the file was made: the file has no list of its own.
  if (c.folderDefault) Set(dir_.file("a"), kDefault, kFolderDefault);
  if (c.accessList) Set(path, kAccess, kNamedUser);
  if (c.extra != nullptr) Set(path, c.extra, "station-7");
  if (c.leftoverMark) Set(path, kEarlierMark, ".qv0123456789abcdef.tmp");
  if (IsSkipped()) return;
  if (c.hardLinked) {
    ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
  }
  const auto expected = Attributes(path);
  ASSERT_EQ(expected.count(kAccess), c.accessList ? 1u : 0u);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  Written written;
  ASSERT_TRUE(qvtest::RunForked(
      [&] {
        Written w;
        ::setenv("XDG_STATE_HOME", dir_.file("state").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", dir_.file("runtime").c_str(), 1);
        if (writer != ::geteuid() &&
            (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(writer) != 0)) {
          return w;
        }
        if (c.tempTakesNone) {
          sysio::Active().fsetxattr = [](int, const char*, const void*, std::size_t, int) {
            errno = EOPNOTSUPP;
            return -1;
          };
        }
        TextFileWriter out;
        FileError error;
        w.opened = out.Open(path, error);
        if (w.opened) {
          out.WriteString("new text of the station\n");
          w.committed = out.Commit(error);
        }
        w.cause = error.cause;
        w.osError = error.osError;
        return w;
      },
      written));

  ASSERT_TRUE(written.committed) << "cause " << static_cast<int>(written.cause) << ", "
                                 << std::strerror(written.osError);
  EXPECT_EQ(ReadBytes(path), "new text of the station\r\n");
  EXPECT_EQ(Attributes(path), expected);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace) << "rewritten in place, or replaced";
  if (c.hardLinked) {
    EXPECT_EQ(ReadBytes(link), ReadBytes(path));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.file("a")), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeptAttributesTest,
    testing::Values(
        // name, asUser, hardLinked, accessList, extra, folderDefault, leftoverMark,
        // tempTakesNone, inPlace
        Keep{"RootRenameNamedUser", false, false, true, nullptr, false, false, false, false},
        Keep{"RootRenameUserAttribute", false, false, false, "user.origin", false, false, false,
             false},
        Keep{"RootRenameTrustedAttribute", false, false, false, "trusted.audit", false, false,
             false, false},
        Keep{"RootRenameSecurityAttribute", false, false, false, "security.audit", false, false,
             false, false},
        Keep{"RootInPlaceNamedUserAndTrusted", false, true, true, "trusted.audit", false, false,
             false, true},
        Keep{"UserRenameNamedUser", true, false, true, "user.origin", false, false, false, false},
        Keep{"UserInPlaceNamedUser", true, true, true, "user.origin", false, false, false, true},
        // A user may not set a security attribute: the file is rewritten where it is.
        Keep{"UserSecurityAttributeInPlace", true, false, false, "security.audit", false, false,
             false, true},
        Keep{"RootFolderDefaultIsNotGiven", false, false, false, nullptr, true, false, false,
             false},
        Keep{"UserFolderDefaultIsNotGiven", true, false, false, nullptr, true, false, false, false},
        // Nothing of the module's is put on a file any more: the name is no one's to drop.
        Keep{"RootEarlierMarkIsKeptAsAnyAttribute", false, false, false, "user.origin", false, true,
             false, false},
        Keep{"RootTemporaryTakesNoneInPlace", false, false, true, "user.origin", false, false, true,
             true},
        Keep{"UserTemporaryTakesNoneInPlace", true, false, true, "user.origin", false, false, true,
             true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane
