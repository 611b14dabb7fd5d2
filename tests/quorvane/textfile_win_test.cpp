// The Windows text-file layer: what only Windows has (the read-only attribute, kept
// attributes, the C runtime's error numbers), and each of its Win32 calls made to fail in
// turn through the replaceable table.
#include <gtest/gtest.h>

// Windows first: the access-list calls need its types.
#include <aclapi.h>

#include <cerrno>
#include <functional>
#include <type_traits>
#include <utility>

#include "quorvane/sysio_win.h"
#include "quorvane/textfile.h"
#include "temp_dir.h"

namespace quorvane {
namespace {

using qvtest::ReadBytes;
using qvtest::WriteBytes;

// Puts the real calls back after a test replaced some of them.
class WinTextFileTest : public testing::Test {
 protected:
  ~WinTextFileTest() override { sysio::Active() = sysio::SystemCalls(); }
  qvtest::TempDir dir_;
};

TEST(ErrnoFromWin32, GivesTheCRuntimesNumbers) {
  struct Row {
    DWORD error;
    int expected;
  };
  for (const Row row : {Row{ERROR_FILE_NOT_FOUND, ENOENT}, Row{ERROR_PATH_NOT_FOUND, ENOENT},
                        Row{ERROR_ACCESS_DENIED, EACCES}, Row{ERROR_SHARING_VIOLATION, EACCES},
                        Row{ERROR_WRITE_PROTECT, EACCES}, Row{ERROR_DISK_FULL, ENOSPC},
                        Row{ERROR_FILE_EXISTS, EEXIST}, Row{ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
                        Row{ERROR_BAD_EXE_FORMAT, ENOEXEC}, Row{ERROR_NOT_SUPPORTED, EINVAL}}) {
    EXPECT_EQ(sysio::ErrnoFromWin32(row.error), row.expected) << row.error;
  }
  EXPECT_EQ(SystemErrorText(sysio::ErrnoFromWin32(ERROR_FILE_NOT_FOUND)),
            "No such file or directory");
}

TEST_F(WinTextFileTest, ReadOnlyTargetIsRefusedAndKept) {
  const auto path = dir_.file("out.txt");
  WriteBytes(path, "kept\r\n");
  ASSERT_TRUE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));

  TextFileWriter writer;
  FileError error;
  EXPECT_FALSE(writer.Open(path, error));
  ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(error.cause, FileErrorCause::open);
  EXPECT_EQ(SystemErrorText(error.osError), "Permission denied");
  EXPECT_EQ(ReadBytes(path), "kept\r\n");
  EXPECT_EQ(dir_.listing(), "out.txt ");
}

TEST_F(WinTextFileTest, ReplacedTargetKeepsItsAttributes) {
  const auto path = dir_.file("out.txt");
  WriteBytes(path, "old\r\n");
  ASSERT_TRUE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN));

  TextFileWriter writer;
  FileError error;
  ASSERT_TRUE(writer.Open(path, error));
  writer.WriteString("new\n");
  ASSERT_TRUE(writer.Commit(error));
  EXPECT_EQ(ReadBytes(path), "new\r\n");
  EXPECT_TRUE(::GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

// Decrypted text is plain text: a new file of it lets its owner in, and no one else.
TEST_F(WinTextFileTest, NewPrivateFileAllowsOnlyItsOwner) {
  const auto path = dir_.file("plain.txt");
  TextFileWriter writer;
  FileError error;
  ASSERT_TRUE(writer.Open(path, error, NewFileAccess::privateToOwner));
  writer.WriteString("// plain\n");
  ASSERT_TRUE(writer.Commit(error));

  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(::GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &dacl, nullptr, &descriptor),
            ERROR_SUCCESS);
  ACL_SIZE_INFORMATION size{};
  ASSERT_NE(dacl, nullptr) << "no access list: everyone may read the file";
  ASSERT_TRUE(::GetAclInformation(dacl, &size, sizeof size, AclSizeInformation));
  // Wine keeps a file's access in its POSIX mode and shows the owner under its accounts,
  // so the check is that no group of users is let in, by any entry.
  for (DWORD i = 0; i < size.AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, i, &ace));
    const PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    for (const auto group : {WinWorldSid, WinBuiltinUsersSid, WinAuthenticatedUserSid}) {
      EXPECT_FALSE(::IsWellKnownSid(sid, group)) << "entry " << i << " lets in group " << group;
    }
  }
  ::LocalFree(descriptor);
  EXPECT_EQ(dir_.listing(), "plain.txt ");
}

TEST_F(WinTextFileTest, DeviceNameIsRefused) {
  TextFileWriter writer;
  FileError error;
  EXPECT_FALSE(writer.Open("NUL", error));
  EXPECT_EQ(error.cause, FileErrorCause::notAFile);
  EXPECT_EQ(error.kind, FileKind::device);
}

TEST_F(WinTextFileTest, ReadErrorAfterOpenIsReported) {
  const auto path = dir_.file("in.txt");
  WriteBytes(path, "// a\n");
  sysio::Active().ReadFile = [](HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) -> BOOL {
    ::SetLastError(ERROR_NOT_READY);
    return FALSE;
  };
  FileError error;
  std::string text;
  EXPECT_FALSE(ReadTextFile(path, error, text));
  EXPECT_EQ(error.cause, FileErrorCause::read);
  EXPECT_EQ(error.osError, EACCES);  // the C runtime counts a drive not ready as denied
}

// Each failing call on the write path, in turn: the target keeps its bytes, no temporary
// file stays behind, and the error names the target and the reason.
struct WriteFault {
  const char* name;
  std::function<void(sysio::Calls&)> inject;
  bool failsAtOpen;
  FileErrorCause cause;
};

class WriteFaultTest : public WinTextFileTest, public testing::WithParamInterface<WriteFault> {};

TEST_P(WriteFaultTest, LeavesThePreviousFileAsItWas) {
  const auto path = dir_.file("out.txt");
  WriteBytes(path, "previous\r\n");
  GetParam().inject(sysio::Active());

  TextFileWriter writer;
  FileError error;
  const bool opened = writer.Open(path, error);
  EXPECT_EQ(opened, !GetParam().failsAtOpen);
  if (opened) {
    writer.WriteString(std::string(200000, 'x') + "\n");
    EXPECT_FALSE(writer.Commit(error));
  }
  sysio::Active() = sysio::SystemCalls();

  EXPECT_EQ(error.cause, GetParam().cause);
  EXPECT_EQ(error.osError, ENOSPC);
  EXPECT_EQ(error.fileName, path);
  EXPECT_EQ(ReadBytes(path), "previous\r\n");
  EXPECT_EQ(dir_.listing(), "out.txt ");
}

template <typename Result, typename... Args>
Result (*Failing())(Args...) {
  return [](Args...) -> Result {
    ::SetLastError(ERROR_DISK_FULL);
    if constexpr (std::is_same_v<Result, HANDLE>) {
      return INVALID_HANDLE_VALUE;
    } else {
      return FALSE;
    }
  };
}

// Fails only the creation of a new file (the temporary one), not the target's opening.
HANDLE WINAPI FailCreateNew(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                            DWORD disposition, DWORD flags, HANDLE model) {
  if (disposition == CREATE_NEW) {
    ::SetLastError(ERROR_DISK_FULL);
    return INVALID_HANDLE_VALUE;
  }
  return ::CreateFileA(path, access, share, security, disposition, flags, model);
}

// Fails the first close of a handle: the temporary file's, after its text was flushed.
bool closeFailed = false;
BOOL WINAPI FailFirstClose(HANDLE handle) {
  ::CloseHandle(handle);
  if (std::exchange(closeFailed, true)) return TRUE;
  ::SetLastError(ERROR_DISK_FULL);
  return FALSE;
}

INSTANTIATE_TEST_SUITE_P(
    EachCall, WriteFaultTest,
    testing::Values(
        WriteFault{"Create", [](auto& c) { c.CreateFileA = FailCreateNew; }, true,
                   FileErrorCause::open},
        WriteFault{"Write",
                   [](auto& c) {
                     c.WriteFile = Failing<BOOL, HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED>();
                   },
                   false, FileErrorCause::write},
        WriteFault{"Flush", [](auto& c) { c.FlushFileBuffers = Failing<BOOL, HANDLE>(); }, false,
                   FileErrorCause::flush},
        WriteFault{"Close",
                   [](auto& c) {
                     closeFailed = false;
                     c.CloseHandle = FailFirstClose;
                   },
                   false, FileErrorCause::flush},
        WriteFault{"Move", [](auto& c) { c.MoveFileExA = Failing<BOOL, LPCSTR, LPCSTR, DWORD>(); },
                   false, FileErrorCause::replace}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvane
