// The temporary-file module above its seam (fs_entries.h), written once: the table of
// registered entries, the making of an entry under a fresh random name, its removal, and
// the sweeps. Each row of the table says where its entry is (its folder held open on POSIX,
// its whole path on Windows), so that the thread that takes the ending signals, the
// console's handler and the exit hook can remove it without its object. The table has a
// lock of its own, since that thread removes what is registered while other threads may
// still be making or giving up entries.
#include "quorvane/tempfile.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "quorvane/fs_entries.h"
#include "quorvane/tempfile_internal.h"
#include "quorvane/textfile_internal.h"

namespace quorvane {

namespace {

using fs::Handle;
using fs::kNoFile;

enum class RowState { free, file, folder, gone };

struct Row {
  RowState state = RowState::free;
  bool guarded = false;  // left alone by the signal thread and the exit hook
  long long owner = 0;   // a forked child must not remove its parent's entries
  Handle folder = kNoFile;
  Handle hold = kNoFile;  // the folder entry itself, open (Windows gives it up to remove it)
  std::array<char, 4096> place{};
};

std::array<Row, 64> rows;
std::mutex tableLock;
// The process is ending: the table was emptied (or is being emptied) and takes no new entry.
std::atomic<bool> tableClosed{false};

// The table's lock, counted as one of the module's, so that an ending signal that comes
// meanwhile lets this thread finish with the table first.
struct TableLock {
  TableLock() {
    ++detail::moduleLocks;
    tableLock.lock();
  }
  ~TableLock() {
    tableLock.unlock();
    --detail::moduleLocks;
    detail::StopIfEnding(false);
  }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;
};

// Once the table was emptied (Windows: by the console's handler, before the system ends
// the process) the exit has nothing to do, and must not wait for a lock that a thread the
// system ended meanwhile may hold.
void RemoveAtExit() {
  if (!tableClosed.load()) detail::RemoveRegisteredEntries(false);
}

// Calls `make` with fresh random names until one is free, or 100 were taken.
template <typename Make>
int WithFreshName(std::string (*nameOf)(std::uint64_t), Make make) {
  for (int attempt = 0;; ++attempt) {
    const int error = make(nameOf(fs::RandomBits()));
    if (error != EEXIST || attempt == 100) return error;
  }
}

// Removes from the folder `path` (open as `open` where not kNoFile) what dead runs of this
// user left there: temporary files, and with `privateArea` temporary folders with all they
// hold. Returns how many entries went whole.
int Sweep(const std::string& path, Handle open, bool privateArea) {
  Handle folder = kNoFile;
  if (fs::OpenSweptFolder(path, open, privateArea, folder) != 0) return 0;
  std::vector<fs::FolderEntry> entries;
  int removed = 0;
  if (fs::ListFolder(folder, path, entries) == 0) {
    for (const auto& entry : entries) {
      const bool file =
          entry.kind == fs::EntryKind::file && detail::IsTemporaryFileName(entry.name);
      const bool subfolder = privateArea && entry.kind == fs::EntryKind::folder &&
                             detail::IsTemporaryFolderName(entry.name);
      if ((file || subfolder) && fs::RemoveIfDead(folder, path, entry.name, subfolder)) {
        ++removed;
      }
    }
  }
  if (folder != kNoFile) fs::Close(folder);
  return removed;
}

}  // namespace

namespace detail {

void RemoveRegisteredEntries(bool forGood) {
  // Counted as one of the module's locks: an ending signal that comes to this thread
  // meanwhile (the exit's removal, on the main thread) lets it go on and leave the table to
  // the signal thread, instead of stopping it here with the table locked.
  ++moduleLocks;
  tableLock.lock();
  tableClosed = true;
  const long long self = fs::ProcessId();
  for (Row& row : rows) {
    const bool registered = row.state == RowState::file || row.state == RowState::folder;
    if (!registered || row.guarded || row.owner != self) continue;
    fs::RemoveEntry(row.folder, row.place.data(), row.state == RowState::folder, row.hold);
    row.state = RowState::gone;  // its object finds it removed
  }
  // For the signal thread, which ends the process right after, the table stays locked:
  // nothing is registered or given up meanwhile.
  if (!forGood) tableLock.unlock();
  --moduleLocks;
}

}  // namespace detail

TempEntry::~TempEntry() { Remove(); }

int TempEntry::Register() {
  static const bool hooked = std::atexit(RemoveAtExit) == 0;
  (void)hooked;
  detail::StartEndingSignalThread();
  const std::string place = fs::PlaceOf(folderPath_, name_);
  const TableLock locked;
  if (tableClosed || place.size() >= rows[0].place.size()) return -1;
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    Row& row = rows[i];
    if (row.state != RowState::free) continue;
    row.guarded = false;
    row.owner = fs::ProcessId();
    row.folder = folderFd_;
    row.hold = folder_ ? fd_ : kNoFile;
    std::memcpy(row.place.data(), place.c_str(), place.size() + 1);
    row.state = folder_ ? RowState::folder : RowState::file;
    return i;
  }
  return -1;  // a full table: the entry is still removed by its object and by sweeps
}

void TempEntry::Guard(bool on) {
  if (slot_ < 0) return;
  const TableLock locked;
  rows[slot_].guarded = on;
}

int TempEntry::CloseFile() {
  if (fd_ == kNoFile || fd_ == lockFd_) return 0;
  return fs::CloseChecked(std::exchange(fd_, kNoFile));
}

// Gives the row up, and learns whether the table removed the entry meanwhile (and, with
// it, gave up the folder's hold where that is how the platform removes it).
bool TempEntry::LeaveRow() {
  if (slot_ < 0) return false;
  Row& row = rows[std::exchange(slot_, -1)];
  const bool gone = row.state == RowState::gone;
  if (gone && folder_) fd_ = lockFd_ = row.hold;
  row.state = RowState::free;
  return gone;
}

void TempEntry::Release() {
  if (slot_ >= 0) {
    const TableLock locked;
    LeaveRow();
  }
  CloseFile();  // the file, unless it is its own lock, which goes next
  if (lockFd_ != kNoFile) fs::Close(lockFd_);
  if (folderFd_ != kNoFile) fs::Close(folderFd_);
  fd_ = lockFd_ = folderFd_ = kNoFile;
  folder_ = false;
  path_.clear();
  name_.clear();
  folderPath_.clear();
}

int TempEntry::Remove() {
  int error = 0;
  // Removed while still held, so that no sweep takes it for a leftover meanwhile; and under
  // the table's lock, so that an ending signal that comes meanwhile waits for this bounded
  // removal rather than making a second one beside it.
  if (lockFd_ != kNoFile && !name_.empty()) {
    const TableLock locked;
    if (!LeaveRow()) {
      const std::string place = fs::PlaceOf(folderPath_, name_);
      Handle open = folder_ ? fd_ : lockFd_;
      error = fs::RemoveEntry(folderFd_, place.c_str(), folder_, open);
      if (open == kNoFile) fd_ = lockFd_ = kNoFile;  // closed by the removal
      if (error == ENOENT) error = 0;
    }
  }
  Release();
  return error;
}

int TempEntry::CreateNamedFile(const std::string& folder, const std::string& name, int folderFd,
                               bool ownerOnly) {
  Remove();
  // From the name's creation until the table knows it, so that no ending signal leaves it.
  const EndingSignalsHeld held;
  if (const int error = fs::OpenEntryFolder(folder, folderFd, folderFd_); error != 0) {
    return error;
  }
  Handle file = kNoFile, lock = kNoFile;
  if (const int error = fs::MakeFile(folderFd_, folder, name, ownerOnly, file, lock); error != 0) {
    Release();
    return error;
  }
  Adopt(file, lock, false, folder, name, fs::JoinPath(folder, name));
  return 0;
}

int TempEntry::CreateTemporaryFile(const std::string& folder, int folderFd, bool ownerOnly) {
  return WithFreshName(detail::TemporaryFileName, [&](const std::string& name) {
    return CreateNamedFile(folder, name, folderFd, ownerOnly);
  });
}

int TempEntry::CreateUnnamed(const std::string& folder, int folderFd) {
  Remove();
  if (const int error = fs::OpenEntryFolder(folder, folderFd, folderFd_); error != 0) {
    return error;
  }
  if (const int error = fs::MakeUnnamed(folderFd_, fd_, lockFd_, path_); error != 0) {
    Release();
    return error;
  }
  folderPath_ = folder;
  return 0;
}

int TempEntry::GiveName(const std::string& name) {
  if (lockFd_ == kNoFile || !name_.empty() || folderFd_ == kNoFile) return EINVAL;
  const EndingSignalsHeld held;  // from the name's creation until the table knows it
  const auto link = [&](const std::string& chosen) {
    if (const int error = fs::Link(path_, folderFd_, chosen); error != 0) return error;
    Adopt(fd_, lockFd_, false, folderPath_, chosen, fs::JoinPath(folderPath_, chosen));
    return 0;
  };
  if (!name.empty()) return link(name);
  return WithFreshName(detail::TemporaryFileName, link);
}

int TempEntry::CreateFolder(const std::string& parent) {
  Remove();
  const EndingSignalsHeld held;  // from the folder's creation until the table knows it
  return WithFreshName(detail::TemporaryFolderName, [&](const std::string& name) {
    int error = fs::OpenEntryFolder(parent, kNoFile, folderFd_);
    Handle hold = kNoFile;
    if (error == 0) error = fs::MakeFolder(folderFd_, parent, name, hold);
    if (error != 0) {
      Release();
      return error;
    }
    Adopt(hold, hold, true, parent, name, fs::JoinPath(parent, name));
    return 0;
  });
}

int SweepLeftovers(const std::string& folder, int folderFd) {
  return Sweep(folder, folderFd, false);
}

int SweepPrivateArea(const std::string& area) {
  int removed = Sweep(area, kNoFile, true);
  // A dead run may have used a stand-in, whether or not this run does.
  for (const std::string& standIn : fs::StandInFolders(area, false)) {
    if (standIn != area) removed += Sweep(standIn, kNoFile, true);
  }
  return removed;
}

namespace detail {

bool CallsForStandIn(int error) {
  return error == EPERM || error == EACCES || error == ELOOP || error == ENOTDIR;
}

int TakeStandIn(const std::string& usual, int error, bool create, bool inMemory, std::string& path,
                PrivateAreaDetour* detour) {
  path = usual;
  if (!CallsForStandIn(error)) return error;
  if (const auto made = fs::StandInFolders(usual, inMemory); !made.empty()) {
    path = made.front();
  } else if (!create) {
    return error;
  } else if (const int failed = fs::MakeStandInFolder(usual, inMemory, path); failed != 0) {
    // Where no stand-in can be had (Windows has none), what stood in the way is named.
    if (failed == EOPNOTSUPP) path = usual;
    return failed == EOPNOTSUPP ? error : failed;
  }
  if (detour != nullptr) *detour = {usual, error};
  return 0;
}

}  // namespace detail

int PrivateTemporaryArea(std::string& path, PrivateAreaDetour* detour) {
  if (detour != nullptr) *detour = {};
  const std::string usual = fs::PrivateTemporaryAreaPath();
  path = usual;
  const int error = fs::EnsurePrivateFolder(usual, false);
  return error == 0 ? 0 : detail::TakeStandIn(usual, error, true, false, path, detour);
}

int PrivateStateFolder(std::string& path, bool create, PrivateAreaDetour* detour) {
  if (detour != nullptr) *detour = {};
  if (const int error = fs::PrivateStateFolderPath(path); error != 0) return error;
  const std::string usual = path;
  const int error = create ? fs::EnsurePrivateFolder(usual, true) : fs::CheckPrivateFolder(usual);
  return error == 0 ? 0 : detail::TakeStandIn(usual, error, create, false, path, detour);
}

std::vector<std::string> PrivateStateFolders() {
  std::vector<std::string> folders;
  std::string usual;
  if (fs::PrivateStateFolderPath(usual) != 0) return folders;
  if (fs::CheckPrivateFolder(usual) == 0) folders.push_back(usual);
  for (std::string& standIn : fs::StandInFolders(usual, false)) {
    folders.push_back(std::move(standIn));
  }
  return folders;
}

}  // namespace quorvane
