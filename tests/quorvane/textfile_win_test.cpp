// The Windows text-file layer: what only Windows has (the read-only attribute, kept
// attributes, the C runtime's error numbers, hard links refused, the sweep of a dead run's
// temporary files, a rename that waits out a scanner), names in any script and of any
// length, and each of its Win32 calls made to fail in turn through the replaceable table.
#include <gtest/gtest.h>

// Windows first: the access-list calls need its types.
#include <aclapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#include "quorvane/sysio_win.h"
#include "quorvane/tempfile.h"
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
// Counts the temporary files made, and whether each was made private; the first `taken`
// find their name taken, as by another run's file.
struct CreateNewLog {
  static inline int taken = 0;
  static inline std::vector<bool> madePrivate;
};

HANDLE WINAPI CreateNewLogged(LPCWSTR path, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                              HANDLE model) {
  if (disposition == CREATE_NEW) {
    CreateNewLog::madePrivate.push_back(security != nullptr);
    if (CreateNewLog::taken > 0) {
      --CreateNewLog::taken;
      ::SetLastError(ERROR_FILE_EXISTS);
      return INVALID_HANDLE_VALUE;
    }
  }
  return ::CreateFileW(path, access, share, security, disposition, flags, model);
}

// A private file is private from its first moment, whichever try of a name makes it.
class NewPrivateFileTest : public WinTextFileTest, public testing::WithParamInterface<int> {};

TEST_P(NewPrivateFileTest, AllowsOnlyItsOwner) {
  const auto path = dir_.file("plain.txt");
  CreateNewLog::taken = GetParam();
  CreateNewLog::madePrivate.clear();
  sysio::Active().CreateFileW = CreateNewLogged;
  TextFileWriter writer;
  FileError error;
  ASSERT_TRUE(writer.Open(path, error, NewFileAccess::privateToOwner));
  writer.WriteString("// plain\n");
  ASSERT_TRUE(writer.Commit(error));
  sysio::Active() = sysio::SystemCalls();
  EXPECT_EQ(CreateNewLog::madePrivate, std::vector<bool>(GetParam() + 1, true));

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

INSTANTIATE_TEST_SUITE_P(Tries, NewPrivateFileTest, testing::Values(0, 2), [](const auto& info) {
  return info.param == 0 ? "FirstName" : "ThirdName";
});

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
HANDLE WINAPI FailCreateNew(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                            DWORD disposition, DWORD flags, HANDLE model) {
  if (disposition == CREATE_NEW) {
    ::SetLastError(ERROR_DISK_FULL);
    return INVALID_HANDLE_VALUE;
  }
  return ::CreateFileW(path, access, share, security, disposition, flags, model);
}

// Fails one kind of SetFileInformationByHandle: the mark for deletion, or the rename.
template <FILE_INFO_BY_HANDLE_CLASS kWhich, DWORD kError = ERROR_DISK_FULL>
BOOL WINAPI FailInformation(HANDLE file, FILE_INFO_BY_HANDLE_CLASS which, LPVOID info, DWORD size) {
  if (which == kWhich) {
    ::SetLastError(kError);
    return FALSE;
  }
  return ::SetFileInformationByHandle(file, which, info, size);
}

INSTANTIATE_TEST_SUITE_P(
    EachCall, WriteFaultTest,
    testing::Values(
        WriteFault{"Create", [](auto& c) { c.CreateFileW = FailCreateNew; }, true,
                   FileErrorCause::open},
        WriteFault{"Write",
                   [](auto& c) {
                     c.WriteFile = Failing<BOOL, HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED>();
                   },
                   false, FileErrorCause::write},
        WriteFault{"Flush", [](auto& c) { c.FlushFileBuffers = Failing<BOOL, HANDLE>(); }, false,
                   FileErrorCause::flush},
        WriteFault{
            "MarkForDeletion",
            [](auto& c) { c.SetFileInformationByHandle = FailInformation<FileDispositionInfo>; },
            true, FileErrorCause::open},
        WriteFault{"Rename",
                   [](auto& c) { c.SetFileInformationByHandle = FailInformation<FileRenameInfo>; },
                   false, FileErrorCause::replace}),
    [](const auto& info) { return info.param.name; });

// A folder that lets the target be written but takes no new file beside it: the folder is
// what the operator must see to, so it is what the error names.
HANDLE WINAPI DenyCreateNew(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                            DWORD disposition, DWORD flags, HANDLE model) {
  if (disposition == CREATE_NEW) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return ::CreateFileW(path, access, share, security, disposition, flags, model);
}

TEST_F(WinTextFileTest, FolderThatTakesNoNewFileIsNamed) {
  const auto path = dir_.file("out.txt");
  WriteBytes(path, "kept\r\n");
  sysio::Active().CreateFileW = DenyCreateNew;
  TextFileWriter writer;
  FileError error;
  EXPECT_FALSE(writer.Open(path, error));
  sysio::Active() = sysio::SystemCalls();
  EXPECT_EQ(error.cause, FileErrorCause::folder);
  EXPECT_EQ(error.fileName, dir_.path().string());
  EXPECT_EQ(error.osError, EACCES);
  EXPECT_EQ(ReadBytes(path), "kept\r\n");
}

// A scanner or indexer that has the target open for a moment delays the rename; one that
// keeps it open makes it fail after about a second, the previous file kept.
std::atomic<int> heldRenames{0};
BOOL WINAPI RenameHeldFor(HANDLE file, FILE_INFO_BY_HANDLE_CLASS which, LPVOID info, DWORD size) {
  if (which == FileRenameInfo && heldRenames-- > 0) {
    ::SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  return ::SetFileInformationByHandle(file, which, info, size);
}

TEST_F(WinTextFileTest, RenameWaitsForAMomentaryHolder) {
  const auto path = dir_.file("out.txt");
  WriteBytes(path, "old\r\n");
  for (const int held : {3, 1000}) {
    const std::string text = "new " + std::to_string(held) + "\n";
    heldRenames = held;
    sysio::Active().SetFileInformationByHandle = RenameHeldFor;
    TextFileWriter writer;
    FileError error;
    ASSERT_TRUE(writer.Open(path, error));
    writer.WriteString(text);
    const auto start = std::chrono::steady_clock::now();
    const bool committed = writer.Commit(error);
    const auto waited = std::chrono::steady_clock::now() - start;
    sysio::Active() = sysio::SystemCalls();
    if (held == 3) {
      EXPECT_TRUE(committed);
      EXPECT_EQ(ReadBytes(path), "new 3\r\n");
    } else {
      EXPECT_FALSE(committed);
      EXPECT_EQ(error.cause, FileErrorCause::replace);
      EXPECT_EQ(ReadBytes(path), "new 3\r\n");  // the first write's, kept
      EXPECT_GE(waited, std::chrono::milliseconds(500));
    }
    EXPECT_EQ(dir_.listing(), "out.txt ");
  }
}

// A replacement would take one name of a hard-linked file away from the others.
TEST_F(WinTextFileTest, HardLinkedTargetIsRefusedAndKept) {
  const auto path = dir_.file("out.txt");
  const auto other = dir_.file("other.txt");
  WriteBytes(path, "old\r\n");
  ASSERT_TRUE(::CreateHardLinkA(other.c_str(), path.c_str(), nullptr));
  TextFileWriter writer;
  FileError error;
  EXPECT_FALSE(writer.Open(path, error));
  EXPECT_EQ(error.cause, FileErrorCause::hardLinked);
  EXPECT_EQ(error.fileName, path);
  EXPECT_EQ(ReadBytes(path), "old\r\n");
  EXPECT_EQ(ReadBytes(other), "old\r\n");
  EXPECT_EQ(dir_.listing(), "other.txt out.txt ");
}

// A dead run's temporary file (it died between clearing the mark and the rename) goes with
// the next write beside it; a live run's, which shares nothing, and the operator's own
// files of similar names stay.
TEST_F(WinTextFileTest, NextWriteSweepsOnlyDeadRunsTemporaryFiles) {
  for (const char* name :
       {".qv00000000000042a1.tmp", ".qv00000000000042a2.tmp", "notes.qv00000000000042a3.tmp",
        ".qv-1.tmp", ".qv4242-17.tmp", ".qv00000000000042A4.tmp", "out.txt"}) {
    WriteBytes(dir_.file(name), "x");
  }
  const HANDLE live =
      ::CreateFileA(dir_.file(".qv00000000000042a2.tmp").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(live, INVALID_HANDLE_VALUE);
  TextFileWriter writer;
  FileError error;
  ASSERT_TRUE(writer.Open(dir_.file("out.txt"), error));
  writer.WriteString("new\n");
  ASSERT_TRUE(writer.Commit(error));
  ::CloseHandle(live);
  EXPECT_EQ(dir_.listing(),
            ".qv-1.tmp .qv00000000000042A4.tmp .qv00000000000042a2.tmp .qv4242-17.tmp "
            "notes.qv00000000000042a3.tmp out.txt ");
}

// While a write is open, its temporary file is already marked for deletion: nothing of it
// can be opened by name, and a process that ends at this moment leaves nothing.
TEST_F(WinTextFileTest, OpenTemporaryFileIsMarkedForDeletion) {
  TextFileWriter writer;
  FileError error;
  ASSERT_TRUE(writer.Open(dir_.file("out.txt"), error));
  writer.WriteString("text\n");
  ASSERT_TRUE(writer.Flush(error));
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    const HANDLE file = ::CreateFileW(entry.path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE) << entry.path();
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  }
  writer.Abandon();
  EXPECT_EQ(dir_.listing(), "");
}

// The sweep of the private area takes a dead run's folder with all it holds, and a dead
// run's file; a live run's folder, which its hold keeps from deletion, and folders of other
// names stay. Beside a target, where the operator's own folders may be, it takes files only.
TEST_F(WinTextFileTest, PrivateAreaSweepTakesOnlyDeadRunsFolders) {
  struct Case {
    const char* folder;
    bool privateArea;
    int removed;
    std::vector<std::wstring> left;
  };
  const Case cases[] = {
      {"area", true, 2, {L"quorvane-00000000000042b2", L"quorvane-notes"}},
      {"beside",
       false,
       1,
       {L"quorvane-00000000000042b1", L"quorvane-00000000000042b2", L"quorvane-notes"}},
  };
  for (const Case& c : cases) {
    const std::filesystem::path area = dir_.path() / c.folder;
    std::filesystem::create_directories(area / "quorvane-00000000000042b1" / "deep");
    std::filesystem::create_directories(area / "quorvane-00000000000042b2");
    std::filesystem::create_directories(area / "quorvane-notes");
    WriteBytes((area / "quorvane-00000000000042b1" / "deep" / "plain.txt").string(), "text");
    WriteBytes((area / ".qv00000000000042b3.tmp").string(), "x");
    const HANDLE hold = ::CreateFileW((area / "quorvane-00000000000042b2").c_str(),
                                      FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(hold, INVALID_HANDLE_VALUE);
    const std::string folder = area.string();
    EXPECT_EQ(c.privateArea ? SweepPrivateArea(folder) : SweepLeftovers(folder), c.removed)
        << c.folder;
    ::CloseHandle(hold);
    EXPECT_EQ(qvtest::FolderNames(area), c.left) << c.folder;
  }
}

// Names in any script and of any length: written, read back and replaced through the
// wide calls, the path given in UTF-8.
struct PathShape {
  const char* name;
  std::wstring folder;
};

class PathShapeTest : public WinTextFileTest, public testing::WithParamInterface<PathShape> {};

TEST_P(PathShapeTest, WritesReadsAndReplaces) {
  std::filesystem::path folder = dir_.path() / GetParam().folder;
  std::filesystem::create_directories(folder);
  const std::string path = sysio::Utf8((folder / L"QuorvaneControlFile.txt").wstring());
  for (const char* text : {"// first\n", "// second\n"}) {
    TextFileWriter writer;
    FileError error;
    ASSERT_TRUE(writer.Open(path, error)) << SystemErrorText(error.osError);
    writer.WriteString(text);
    ASSERT_TRUE(writer.Commit(error)) << SystemErrorText(error.osError);
    std::string read;
    ASSERT_TRUE(ReadTextFile(path, error, read)) << SystemErrorText(error.osError);
    EXPECT_EQ(read, text);
  }
  EXPECT_EQ(qvtest::FolderNames(folder), std::vector<std::wstring>{L"QuorvaneControlFile.txt"});
}

// Deeper than MAX_PATH: six folders of 50 characters.
std::wstring LongFolder() {
  std::wstring folder;
  for (int i = 0; i < 6; ++i) folder += std::wstring(47, L'a' + i) + L"-\u0434\u0434\\";
  folder.pop_back();
  return folder;
}

INSTANTIATE_TEST_SUITE_P(
    Names, PathShapeTest,
    testing::Values(PathShape{"Cyrillic", L"\u0421\u0442\u0430\u043d\u0446\u0438\u0438"},
                    PathShape{"Japanese", L"\u5236\u5fa1\u30d5\u30a1\u30a4\u30eb"},
                    PathShape{"Latin1", L"Esta\u00e7\u00e3o"},
                    PathShape{"Spaces", L"station one\\with spaces"},
                    PathShape{"Emoji", L"\U0001F4E1 antenna"}, PathShape{"Long", LongFolder()}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvane
