// The crash simulator: each write of a file is run in a child process and ended at every
// system call of its sequence (before the call, as kill -9 or a power failure of the CPU
// would, and by each ending signal raised at that moment), and inside each write at the
// byte offsets that matter. After each cut the next commands run, a reader and then a
// writer, and the file must hold exactly its old bytes or exactly the new ones through
// every one of its names, with no temporary file or journal of ours left. The cases: the
// replace by rename, the rewrite in place for each of its causes (a second hard link in
// another folder; a writable file in a folder that takes no new file; a file of another
// user), growing and shrinking; the replace of a file with an access list and an extended
// attribute, which it keeps at every cut; the encrypt, decrypt and edit's save commands
// over both; the undoing of a failed overwrite, itself cut; and the repair by the next run,
// itself cut. The cases of another user need root and run as `nobody`.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>

#include "core/write_command.h"
#include "crash_cut.h"
#include "quorvane/file_hold.h"
#include "quorvane/textfile.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qvcrash::Cut;
using qvcrash::End;
using qvcrash::Text;
using qvtest::ReadBytes;
using qvtest::WriteBytes;

constexpr int kNobody = 65534;

// The sweep script's knobs: QV_CRASH_SCALE multiplies the sizes of the files, and
// QV_CRASH_EVERY_PAGE cuts each write at every page boundary too.
std::size_t Scale() {
  const char* scale = std::getenv("QV_CRASH_SCALE");
  return scale != nullptr && std::atoi(scale) > 0 ? static_cast<std::size_t>(std::atoi(scale)) : 1;
}

bool EveryPage() { return std::getenv("QV_CRASH_EVERY_PAGE") != nullptr; }
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

std::string WithoutCr(std::string text) {
  std::erase(text, '\r');
  return text;
}

std::string Plain(int entries, const char* word) {
  std::string plain = "// Station Crash-7, operator R. Ahlgren\r\nStationName Crash-7\r\n";
  for (int i = 0; i < entries; ++i) {
    plain += "NetworkEntry " + std::to_string(i) + " 10.0." + std::to_string(i % 250) + ".9 " +
             word + "\r\n";
  }
  return plain;
}

// Where the file lives and who writes it: the replace by rename, of a plain file and of one
// with an access list and an extended attribute, and three reasons for a rewrite in place.
enum class Layout {
  rename,
  renameWithAttributes,
  hardLinks,
  folderTakesNoNewFile,
  fileOfAnotherUser
};

// An access list as the kernel keeps it: the owner rw, the user nobody rw, the owning group
// nothing, the mask rw, others nothing.
const std::string kAccessList = [] {
  std::string bytes = {2, 0, 0, 0};
  const auto entry = [&](char tag, char permissions, std::uint32_t id) {
    bytes += {tag, 0, permissions, 0};
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((id >> (8 * i)) & 0xFF);
  };
  entry(0x01, 6, 0xFFFFFFFF);
  entry(0x02, 6, kNobody);
  entry(0x04, 0, 0xFFFFFFFF);
  entry(0x10, 6, 0xFFFFFFFF);
  entry(0x20, 0, 0xFFFFFFFF);
  return bytes;
}();

// What is run and cut.
enum class Work { write, encrypt, decrypt, editSave, undoFailedOverwrite, repair };

struct Case {
  const char* name;
  Layout layout;
  Work work;
  std::size_t oldSize, newSize;  // for Work::write and the repairs; else the command's
};

class CrashSimulatorTest : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const Case& c = GetParam();
    other_ = c.layout == Layout::folderTakesNoNewFile || c.layout == Layout::fileOfAnotherUser;
    if (other_ && ::geteuid() != 0) GTEST_SKIP() << "another user's files need root";
    fs::permissions(top_.path(), fs::perms(0755));
    for (const auto* sub : {"a", "b", "state", "runtime", "source"}) {
      fs::create_directory(top_.file(sub));
      fs::permissions(top_.file(sub), fs::perms(0755));
    }
    if (other_) {
      for (const auto* sub : {"state", "runtime"}) {
        ASSERT_EQ(::chown(top_.file(sub).c_str(), kNobody, kNobody), 0);
        fs::permissions(top_.file(sub), fs::perms(0700));
      }
    }
    ::setenv("XDG_STATE_HOME", top_.file("state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", top_.file("runtime").c_str(), 1);
    if (c.layout == Layout::renameWithAttributes) {
      WriteBytes(file_, "");
      if (::setxattr(file_.c_str(), "system.posix_acl_access", kAccessList.data(),
                     kAccessList.size(), 0) != 0) {
        GTEST_SKIP() << "no access lists here: " << std::strerror(errno);
      }
    }

    old_ = Text('o', OldSize());
    WriteBytes(source_, WithoutCr(Text('n', NewSize())));
    WriteBytes(plain_, Plain(NewSize() / 60, c.oldSize < c.newSize ? "grown" : "kept"));
    if (c.work == Work::decrypt || c.work == Work::editSave) {
      // The encrypted input, or the file that edit read: made by the command itself, into a
      // stream, so that this process (root, for another user's layouts) leaves no record of
      // a pair in the state folder of the user who runs the case.
      const std::string made = top_.file("source/made.txt");
      qvcore::ControlInput input;
      ASSERT_TRUE(qvcore::ReadControlFile(plain_, input).written());
      std::ostringstream bytes;
      qvcore::StreamSink sink(bytes);
      qvcore::WriteRequest request;
      request.outputSink = &sink;
      ASSERT_TRUE(qvcore::RunWriteCommand(input, request).written());
      WriteBytes(made, bytes.str());
      if (c.work == Work::decrypt) {
        fs::rename(made, encrypted_);
      } else {
        old_ = ReadBytes(made);
        WriteBytes(plain_, Plain(NewSize() / 60, "edited"));
      }
    }
    for (const auto* sub : {"a", "b", "source"}) {
      for (const auto& entry : fs::directory_iterator(top_.file(sub))) {
        fs::permissions(entry.path(), fs::perms(0644));
      }
    }
    // A first run makes the private folders, and a command's the record of its pair, as
    // every run but the first finds them; then the calls and the bytes of a run that is not
    // cut.
    ArrangeOld();
    ASSERT_EQ(LostAttributes(), "");
    ASSERT_EQ(qvcrash::RunCut([&] { return Write(); }, Inode(), Cut{}, {}, User(), false).status,
              0);
    if (c.work == Work::encrypt || c.work == Work::decrypt || c.work == Work::editSave) {
      ArrangeOld();
      ASSERT_EQ(Run(Cut{}, false).status, 0);
    }
    Arrange();
    const End whole = Run(Cut{}, true);
    const End again = (Arrange(), Run(Cut{}, true));
    ASSERT_EQ(whole.calls.size(), again.calls.size()) << "the calls of a run are not the same";
    calls_ = whole.calls;
    new_ = ReadBytes(file_);
    expectOld_ = c.work == Work::undoFailedOverwrite || c.work == Work::repair;
    ASSERT_EQ(whole.status, expectOld_ && c.work != Work::repair ? 1 : 0);
    if (expectOld_) {
      ASSERT_TRUE(new_ == old_);
      new_ = Text('n', NewSize());  // what only the next writer puts there
    } else {
      ASSERT_TRUE(new_ != old_);
    }
    ASSERT_EQ(Leftovers(), "");
  }

  void TearDown() override {
    ::unsetenv("XDG_STATE_HOME");
    ::unsetenv("XDG_RUNTIME_DIR");
  }

  // The old file in place, as the layout has it; for a repair, as a cut rewrite left it.
  void Arrange() {
    const Case& c = GetParam();
    ArrangeOld();
    if (c.work != Work::repair) return;
    if (writeCalls_.empty()) {
      writeCalls_ =
          qvcrash::RunCut([&] { return Write(); }, Inode(), Cut{}, {}, User(), true).calls;
      ArrangeOld();
    }
    // A rewrite in place cut in its overwrite: past the old end where it grows.
    const auto within =
        static_cast<std::int64_t>(c.newSize > c.oldSize ? OldSize() + 1 : NewSize() - 1);
    const End end = qvcrash::RunCut([&] { return Write(); }, Inode(),
                                    Cut{FirstFileWrite(writeCalls_), within}, {}, User(), false);
    EXPECT_TRUE(end.cut);
    EXPECT_TRUE(ReadBytes(file_) != old_)
        << "the rewrite was not cut in its overwrite, call " << FirstFileWrite(writeCalls_)
        << " of " << writeCalls_.size();
  }

  void ArrangeOld() {
    const Case& c = GetParam();
    for (const auto* sub : {"a", "b"}) {
      for (const auto& entry : fs::directory_iterator(top_.file(sub))) fs::remove_all(entry.path());
    }
    WriteBytes(file_, old_);
    names_ = {file_};
    switch (c.layout) {
      case Layout::rename:
        fs::permissions(file_, fs::perms(0644));
        break;
      case Layout::renameWithAttributes:
        fs::permissions(file_, fs::perms(0600));
        ::setxattr(file_.c_str(), "system.posix_acl_access", kAccessList.data(), kAccessList.size(),
                   0);
        ::setxattr(file_.c_str(), "user.origin", "station-7", 9, 0);
        break;
      case Layout::hardLinks:
        fs::permissions(file_, fs::perms(0644));
        fs::create_hard_link(file_, link_);
        names_.push_back(link_);
        break;
      case Layout::folderTakesNoNewFile:  // root's folder; root's file that all may write
        fs::permissions(file_, fs::perms(0666));
        break;
      case Layout::fileOfAnotherUser:  // root's file that all may write, in nobody's folder
        fs::permissions(file_, fs::perms(0666));
        EXPECT_EQ(::chown(top_.file("a").c_str(), kNobody, kNobody), 0);
        break;
    }
  }

  int User() const { return other_ ? kNobody : -1; }
  std::size_t OldSize() const { return GetParam().oldSize * Scale(); }
  std::size_t NewSize() const { return GetParam().newSize * Scale(); }

  ino_t Inode() const {
    struct stat info {};
    ::stat(file_.c_str(), &info);
    return info.st_ino;
  }

  // The plain text write, as any writer of the layer makes it.
  bool Write() const {
    std::string text = ReadBytes(source_);
    quorvane::TextFileWriter writer;
    quorvane::FileError error;
    if (!writer.Open(file_, error)) return false;
    writer.WriteString(text);
    return writer.Commit(error);
  }

  bool Read(const std::string& name) const {
    std::string text;
    quorvane::FileError error;
    return quorvane::ReadTextFile(name, error, text);
  }

  bool Command() const {
    const Case& c = GetParam();
    qvcore::WriteRequest request;
    request.outputPath = file_;
    qvcore::ControlInput input;
    if (c.work != Work::editSave) {
      if (c.work == Work::decrypt) request.operation = qvcore::Operation::decrypt;
      return qvcore::ReadControlFile(c.work == Work::decrypt ? encrypted_ : plain_, input)
                 .written() &&
             qvcore::RunWriteCommand(input, request).written();
    }
    // edit: the file held and stamped while the editor runs, then the edited text saved.
    quorvane::FileHold hold;
    std::string read, edited = ReadBytes(plain_);
    quorvane::FileError error;
    if (!hold.Take(file_, read, error)) return false;
    const quorvane::FileStamp stamp = hold.stamp();
    hold.Release();
    request.outputStamp = &stamp;
    return qvcore::TakeControlText(plain_, edited, input).written() &&
           qvcore::RunWriteCommand(input, request).written();
  }

  // The work of the case, in a child, under `cut`.
  End Run(const Cut& cut, bool record) {
    const Case& c = GetParam();
    qvcrash::Fault fault;
    fault.failFirstFileWrite = c.work == Work::undoFailedOverwrite;
    const auto work = [&] {
      switch (c.work) {
        case Work::write:
        case Work::undoFailedOverwrite:
          return Write();
        case Work::repair:
          return Read(names_.back());
        default:
          return Command();
      }
    };
    return qvcrash::RunCut(work, Inode(), cut, fault, User(), record);
  }

  static long FirstFileWrite(const std::vector<qvcrash::Call>& calls) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].kind == 'w' && calls[i].target == qvcrash::Target::file) return long(i);
    }
    return -1;
  }

  // What every name of the file holds: "old", "new", or what is wrong.
  std::string Holds() const {
    if (const std::string lost = LostAttributes(); !lost.empty()) return "the file lost" + lost;
    const std::string now = ReadBytes(names_.front());
    for (const auto& name : names_) {
      if (ReadBytes(name) != now) return name + " differs from " + names_.front();
    }
    if (now == old_) return "old";
    if (now == new_) return "new";
    return "neither old nor new (" + std::to_string(now.size()) + " bytes)";
  }

  // What the file lost of the access list, attribute and mode that it was given; empty when
  // it has them all, or was given none.
  std::string LostAttributes() const {
    if (GetParam().layout != Layout::renameWithAttributes) return {};
    std::string list(256, '\0'), origin(64, '\0'), lost;
    const ssize_t l = ::getxattr(file_.c_str(), "system.posix_acl_access", list.data(), 256);
    const ssize_t o = ::getxattr(file_.c_str(), "user.origin", origin.data(), 64);
    if (l < 0 || list.substr(0, static_cast<std::size_t>(l)) != kAccessList) {
      lost += " its access list";
    }
    if (o < 0 || origin.substr(0, static_cast<std::size_t>(o)) != "station-7") {
      lost += " user.origin";
    }
    struct stat info {};
    if (::stat(file_.c_str(), &info) != 0 || (info.st_mode & 07777) != 0660) lost += " its mode";
    return lost;
  }

  // What of ours is left: anything in the file's folders but its names, and anything in the
  // private folders but the folders themselves.
  std::string Leftovers() const {
    std::string left;
    for (const auto* sub : {"a", "b", "state", "runtime"}) {
      for (const auto& entry : fs::recursive_directory_iterator(top_.file(sub))) {
        const std::string path = entry.path().string();
        if (path == file_ || path == link_ || path == top_.file("state/quorvane-controlfile") ||
            path == top_.file("runtime/quorvane-controlfile")) {
          continue;
        }
        // The record of the pair's last encrypt or decrypt stays, as it is meant to; a
        // temporary file of its writing would not.
        const std::string pairs = top_.file("state/quorvane-controlfile/pairs");
        if (path == pairs || (entry.path().parent_path() == pairs &&
                              entry.path().filename().string().size() == 16)) {
          continue;
        }
        left += path + " ";
      }
    }
    return left;
  }

  // After the cut `label`: the next reader, then the next writer, settle the file.
  // Returns whether the cut held.
  bool Check(const End& end, const std::string& label) {
    const Case& c = GetParam();
    bool held = true;
    const auto expect = [&](bool ok, const std::string& what) {
      EXPECT_TRUE(ok) << label << ": " << what;
      held = held && ok;
    };
    if (end.status != qvcrash::kCutStatus && c.work != Work::repair) {
      // Whatever a signal ended, it left a whole file and nothing else.
      const std::string holds = Holds();
      expect(holds == "old" || holds == "new", "after the signal, " + holds);
      const std::string left = Leftovers();
      expect(left.empty(), "after the signal, left " + left);
    }
    const End read =
        qvcrash::RunCut([&] { return Read(names_.back()); }, Inode(), Cut{}, {}, User(), false);
    expect(read.status == 0, "the next reader failed");
    const std::string holds = Holds();
    expect(holds == "old" || holds == "new", "after the next reader, " + holds);
    const End write = qvcrash::RunCut([&] { return Write(); }, Inode(), Cut{}, {}, User(), false);
    expect(write.status == 0, "the next writer failed");
    expect(ReadBytes(file_) == Text('n', NewSize()), "the next writer's text is not in place");
    expect(LostAttributes().empty(), "after the next writer, the file lost" + LostAttributes());
    const std::string left = Leftovers();
    expect(left.empty(), "after the next writer, left " + left);
    return held;
  }

  bool other_ = false;
  qvtest::TempDir top_;
  std::string file_ = top_.file("a/out.txt");
  std::string link_ = top_.file("b/link.txt");
  std::string source_ = top_.file("source/new.txt");
  std::string plain_ = top_.file("source/plain.txt");
  std::string encrypted_ = top_.file("source/encrypted.txt");
  std::vector<std::string> names_;
  std::string old_, new_;
  bool expectOld_ = false;
  std::vector<qvcrash::Call> calls_, writeCalls_;
};

TEST_P(CrashSimulatorTest, EveryCutLeavesTheOldOrTheNewBytes) {
  const Case& c = GetParam();
  int points = 0, held = 0;
  const auto cutAt = [&](const Cut& cut, const std::string& label) {
    Arrange();
    const End end = Run(cut, false);
    ++points;
    held += Check(end, label) ? 1 : 0;
  };
  for (long at = 0; at < static_cast<long>(calls_.size()); ++at) {
    const std::string call = "call " + std::to_string(at) + " of " + std::to_string(calls_.size());
    cutAt(Cut{at}, call + ", _exit before it");
    for (const auto within :
         qvcrash::CutsWithin(calls_[at], old_.size(), new_.size(), EveryPage())) {
      cutAt(Cut{at, within}, call + ", _exit after " + std::to_string(within) + " bytes of it");
    }
    for (const int signal : kEndingSignals) {
      cutAt(Cut{at, 0, signal}, call + ", signal " + std::to_string(signal));
    }
  }
  EXPECT_EQ(held, points);
  std::cout << c.name << ": " << calls_.size() << " calls, " << points << " cut points, " << held
            << " held\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CrashSimulatorTest,
    testing::Values(
        Case{"RenameWrite", Layout::rename, Work::write, 5000, 7000},
        Case{"RenameWithAttributes", Layout::renameWithAttributes, Work::write, 5000, 7000},
        Case{"HardLinksGrow", Layout::hardLinks, Work::write, 5000, 7000},
        Case{"HardLinksShrink", Layout::hardLinks, Work::write, 7000, 3000},
        Case{"FolderTakesNoNewFileGrow", Layout::folderTakesNoNewFile, Work::write, 5000, 7000},
        Case{"FolderTakesNoNewFileShrink", Layout::folderTakesNoNewFile, Work::write, 7000, 3000},
        Case{"FileOfAnotherUserGrow", Layout::fileOfAnotherUser, Work::write, 5000, 7000},
        Case{"FileOfAnotherUserShrink", Layout::fileOfAnotherUser, Work::write, 7000, 3000},
        Case{"UndoFailedOverwriteGrow", Layout::hardLinks, Work::undoFailedOverwrite, 5000, 7000},
        Case{"UndoFailedOverwriteShrink", Layout::hardLinks, Work::undoFailedOverwrite, 7000, 3000},
        Case{"RepairGrow", Layout::hardLinks, Work::repair, 5000, 7000},
        Case{"RepairShrink", Layout::hardLinks, Work::repair, 7000, 3000},
        Case{"EncryptRename", Layout::rename, Work::encrypt, 3000, 7000},
        Case{"EncryptHardLinks", Layout::hardLinks, Work::encrypt, 3000, 7000},
        Case{"DecryptRename", Layout::rename, Work::decrypt, 7000, 3000},
        Case{"DecryptHardLinks", Layout::hardLinks, Work::decrypt, 7000, 3000},
        Case{"EditSaveHardLinks", Layout::hardLinks, Work::editSave, 3000, 7000},
        Case{"EditSaveFolderTakesNoNewFile", Layout::folderTakesNoNewFile, Work::editSave, 3000,
             7000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
