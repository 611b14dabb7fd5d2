// The power-cut model of the rewrite in place and of its repair. A run is recorded through
// the fault table: each write, cut to size and flush of the file and of its journal, and the
// journal's making, removal and its folder's flush. A power cut after any prefix of those
// calls keeps what was flushed; of what came after the last flush of each file, it may keep
// nothing, all, a prefix at page granularity, or one page alone (the disk writes pages in
// any order), and a journal's name is there or not until its folder was flushed. Every such
// state is put on disk (the same file, so that the journal still names it) and the next run
// opens the file: it must end holding exactly the old or exactly the new bytes, through both
// of its names, with no journal left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <string_view>
#include <vector>

#include "crash_cut.h"
#include "quorvane/sysio.h"
#include "quorvane/textfile.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace sysio = quorvane::sysio;
using qvcrash::Text;
using qvtest::ReadBytes;
using qvtest::WriteBytes;

constexpr std::int64_t kPage = 4096;

// ---- The recording ----------------------------------------------------------------------

struct Op {
  enum Kind { write, truncate, flush, make, remove, flushFolder } kind;
  bool journal = false;  // the journal, else the file
  std::int64_t position = 0;
  std::string bytes;      // a write's bytes
  std::int64_t size = 0;  // a cut's length
};

std::vector<Op> ops;
ino_t fileInode = 0;
std::string journalPath;

const sysio::Calls& Real() { return sysio::SystemCalls(); }

// 1 the file, 2 its journal, 3 a folder, 0 anything else.
int WhatIs(int fd) {
  struct stat info {};
  if (Real().fstat(fd, &info) != 0) return 0;
  if (S_ISDIR(info.st_mode)) return 3;
  if (info.st_ino == fileInode) return 1;
  char link[4096] = {};
  const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, 4095);
  return length > 0 && std::string_view(link).ends_with(".journal") ? 2 : 0;
}

ssize_t Write(int fd, const void* data, std::size_t size) {
  const int what = WhatIs(fd);
  const off_t at = Real().lseek(fd, 0, SEEK_CUR);
  const ssize_t put = Real().write(fd, data, size);
  if ((what == 1 || what == 2) && put > 0) {
    ops.push_back({Op::write, what == 2, at, std::string(static_cast<const char*>(data), put), 0});
  }
  return put;
}

int Truncate(int fd, off_t length) {
  const int what = WhatIs(fd);
  if (what == 1 || what == 2) ops.push_back({Op::truncate, what == 2, 0, {}, length});
  return Real().ftruncate(fd, length);
}

int Flush(int fd) {
  const int what = WhatIs(fd);
  if (what != 0) ops.push_back({what == 3 ? Op::flushFolder : Op::flush, what == 2, 0, {}, 0});
  return Real().fsync(fd);
}

int OpenAt(int folder, const char* name, int flags, mode_t mode) {
  const int fd = Real().openat(folder, name, flags, mode);
  if (fd >= 0 && (flags & O_CREAT) != 0 && std::string_view(name).ends_with(".journal")) {
    char link[4096] = {};
    if (::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, 4095) > 0) {
      journalPath = link;
    }
    ops.push_back({Op::make, true, 0, {}, 0});
  }
  return fd;
}

int UnlinkAt(int folder, const char* name, int flags) {
  const int result = Real().unlinkat(folder, name, flags);
  if (result == 0 && std::string_view(name).ends_with(".journal")) {
    ops.push_back({Op::remove, true, 0, {}, 0});
  }
  return result;
}

// Runs `work` with the recording table in place; returns what it recorded.
template <typename Work>
std::vector<Op> Record(Work work) {
  ops.clear();
  sysio::Calls& t = sysio::Active();
  t.write = Write;
  t.ftruncate = Truncate;
  t.fsync = Flush;
  t.openat = OpenAt;
  t.unlinkat = UnlinkAt;
  work();
  sysio::Active() = sysio::SystemCalls();
  return ops;
}

// ---- The states a power cut can leave -----------------------------------------------------

struct Disk {
  std::string file;
  bool journalThere = false;
  std::string journal;
  auto operator<=>(const Disk&) const = default;
};

void Apply(std::string& bytes, const Op& op, std::int64_t from, std::int64_t to) {
  if (op.kind == Op::truncate) {
    bytes.resize(static_cast<std::size_t>(op.size), '\0');
    return;
  }
  const auto end = static_cast<std::size_t>(op.position + to);
  if (bytes.size() < end) bytes.resize(end, '\0');
  bytes.replace(
      static_cast<std::size_t>(op.position + from), static_cast<std::size_t>(to - from),
      op.bytes.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
}

void ApplyWhole(std::string& bytes, const Op& op) {
  Apply(bytes, op, 0, static_cast<std::int64_t>(op.bytes.size()));
}

// What a file may hold after a power cut: `durable` and some of `pending`.
std::set<std::string> Contents(const std::string& durable, const std::vector<Op>& pending) {
  std::set<std::string> contents = {durable};
  std::string prefix = durable;
  for (std::size_t j = 0; j < pending.size(); ++j) {
    const Op& op = pending[j];
    if (op.kind == Op::write) {
      const std::int64_t end = static_cast<std::int64_t>(op.bytes.size());
      for (std::int64_t page = (op.position / kPage + 1) * kPage; page < op.position + end;
           page += kPage) {
        std::string part = prefix;  // kept in part, up to a page boundary
        Apply(part, op, 0, page - op.position);
        contents.insert(part);
      }
      for (std::int64_t page = op.position / kPage * kPage; page < op.position + end;
           page += kPage) {
        std::string alone = durable;  // one page of it alone, nothing else
        Apply(alone, op, std::max<std::int64_t>(0, page - op.position),
              std::min(end, page + kPage - op.position));
        contents.insert(alone);
      }
    }
    op.kind == Op::write ? ApplyWhole(prefix, op) : Apply(prefix, op, 0, 0);
    contents.insert(prefix);
  }
  return contents;
}

std::set<Disk> StatesAfter(const Disk& start, const std::vector<Op>& run, std::size_t prefix) {
  std::string file = start.file, journal = start.journal;
  std::vector<Op> filePending, journalPending;
  bool named = start.journalThere, namedDurably = start.journalThere;
  for (std::size_t i = 0; i < prefix; ++i) {
    const Op& op = run[i];
    auto& pending = op.journal ? journalPending : filePending;
    std::string& durable = op.journal ? journal : file;
    switch (op.kind) {
      case Op::write:
      case Op::truncate:
        pending.push_back(op);
        break;
      case Op::flush:
        for (const Op& p : pending)
          p.kind == Op::write ? ApplyWhole(durable, p) : Apply(durable, p, 0, 0);
        pending.clear();
        break;
      case Op::make:
        named = true;
        journal.clear();
        journalPending.clear();
        break;
      case Op::remove:
        named = false;
        break;
      case Op::flushFolder:
        namedDurably = named;
        break;
    }
  }
  std::set<Disk> states;
  for (const auto& f : Contents(file, filePending)) {
    for (const bool there : {named, namedDurably}) {
      if (!there) {
        states.insert({f, false, {}});
        continue;
      }
      for (const auto& j : Contents(journal, journalPending)) states.insert({f, true, j});
    }
  }
  return states;
}

// ---- The cases ----------------------------------------------------------------------------

struct Case {
  const char* name;
  std::size_t oldSize, newSize;
  bool repair;  // the run is the next run's repair of a rewrite cut in its overwrite
};

class PowerCutTest : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ::setenv("XDG_STATE_HOME", state_.path().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    fs::permissions(runtime_.path(), fs::perms(0700));
    old_ = Text('o', GetParam().oldSize);
    new_ = Text('n', GetParam().newSize);
    WriteBytes(file_, old_);
    fs::create_hard_link(file_, link_);
    struct stat info {};
    ::stat(file_.c_str(), &info);
    fileInode = info.st_ino;
  }
  void TearDown() override {
    sysio::Active() = sysio::SystemCalls();
    ::unsetenv("XDG_STATE_HOME");
    ::unsetenv("XDG_RUNTIME_DIR");
  }

  void WriteNew() {
    quorvane::TextFileWriter writer;
    quorvane::FileError error;
    ASSERT_TRUE(writer.Open(file_, error));
    std::string text = new_;
    std::erase(text, '\r');
    writer.WriteString(text);
    ASSERT_TRUE(writer.Commit(error));
  }

  bool ReadThroughTheLink() {
    std::string text;
    quorvane::FileError error;
    return quorvane::ReadTextFile(link_, error, text);
  }

  // Puts `disk` in place: the same file (its identity kept), and the journal or none.
  void PutOnDisk(const Disk& disk) {
    const int fd = ::open(file_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, disk.file.data(), disk.file.size()), ssize_t(disk.file.size()));
    ::close(fd);
    fs::remove(journalPath);
    if (disk.journalThere) {
      WriteBytes(journalPath, disk.journal);
      fs::permissions(journalPath, fs::perms(0600));
    }
  }

  qvtest::TempDir dir_, other_, state_, runtime_;
  std::string file_ = dir_.file("out.txt");
  std::string link_ = other_.file("link.txt");
  std::string old_, new_;
};

TEST_P(PowerCutTest, EveryStateEndsOldOrNew) {
  const Case& c = GetParam();
  Disk start{old_, false, {}};
  std::vector<Op> run = Record([&] { WriteNew(); });
  ASSERT_TRUE(ReadBytes(file_) == new_);
  ASSERT_FALSE(journalPath.empty()) << "no journal was made";
  if (c.repair) {
    // The state of a cut in the overwrite's first write, at a page boundary or half way.
    std::size_t firstWrite = 0;
    while (firstWrite < run.size() &&
           !(run[firstWrite].kind == Op::write && !run[firstWrite].journal)) {
      ++firstWrite;
    }
    ASSERT_LT(firstWrite, run.size());
    std::string half = old_, journal;
    for (std::size_t i = 0; i <= firstWrite; ++i) {
      const Op& op = run[i];
      std::string& bytes = op.journal ? journal : half;
      if (op.kind == Op::make) journal.clear();
      if (op.kind == Op::write && i < firstWrite) ApplyWhole(bytes, op);
      if (op.kind == Op::write && i == firstWrite) {
        Apply(bytes, op, 0, std::min<std::int64_t>(kPage, std::ssize(op.bytes) / 2));
      }
      if (op.kind == Op::truncate) Apply(bytes, op, 0, 0);
    }
    ASSERT_TRUE(half != old_ && half != new_);
    start = {half, true, journal};
    PutOnDisk(start);
    run = Record([&] { EXPECT_TRUE(ReadThroughTheLink()); });
    ASSERT_TRUE(ReadBytes(file_) == old_) << "the repair did not put the old bytes back";
  }

  int states = 0, held = 0;
  for (std::size_t prefix = 0; prefix <= run.size(); ++prefix) {
    for (const Disk& disk : StatesAfter(start, run, prefix)) {
      PutOnDisk(disk);
      ++states;
      const bool read = ReadThroughTheLink();
      const std::string now = ReadBytes(file_);
      const bool whole = now == old_ || now == new_;
      const bool oneFile = ReadBytes(link_) == now;
      const bool noJournal = !fs::exists(journalPath);
      EXPECT_TRUE(read && whole && oneFile && noJournal)
          << "after " << prefix << " of " << run.size() << " calls: read " << read << ", "
          << now.size() << " bytes, " << (whole ? "whole" : "neither old nor new") << ", "
          << (noJournal ? "no journal" : "a journal left");
      held += read && whole && oneFile && noJournal ? 1 : 0;
    }
  }
  EXPECT_EQ(held, states);
  std::cout << c.name << ": " << run.size() << " recorded calls, " << states << " states, " << held
            << " held\n";
}

INSTANTIATE_TEST_SUITE_P(Cases, PowerCutTest,
                         testing::Values(Case{"RewriteGrows", 5000, 9000, false},
                                         Case{"RewriteShrinks", 9000, 3000, false},
                                         Case{"RepairGrowsBack", 9000, 3000, true},
                                         Case{"RepairShrinksBack", 5000, 9000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
