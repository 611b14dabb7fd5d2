// Every temporary file and folder of the process goes through this module. Each one is
// private (files 0600, folders 0700), locked by the process for as long as it lives, and
// registered in a fixed table; one place for the signals that end a run (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT; Ctrl+C, Ctrl+Break and a closed console on Windows) and one exit hook
// remove whatever is registered. A signal the process was told to ignore stays ignored.
//
// POSIX: the ending signals are taken by one thread of the module (sigwait), never by a
// handler in whatever thread the system picks, so that a write that holds them back
// (EndingSignalsHeld) holds them back for the whole process. main() blocks them before any
// thread starts (TakeEndingSignals), and every thread inherits that.
//
// What a run ended by kill -9 or a power cut left behind is known to be dead because its
// lock can be taken, never by a process id (ids repeat, and pid namespaces hide them). A
// sweep removes only what it can prove a dead run of this module's left: in a folder of the
// user's own, a file of the user's named as temporary files are named, random part and all,
// whose lock is free; and, in the user's private area only, where nothing else writes,
// temporary folders. Never another user's entries, never anything in another user's folder
// (its owner could rename anything there to such a name). Nothing else is asked of a file,
// so leftovers go on every file system. Folders are removed with all they hold, without
// following links, in bounded work at any depth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane {

// The most entries a removal of a temporary folder goes through; a folder that holds more
// is left with the rest of its entries, and the removal says so (ENOTEMPTY).
inline constexpr std::size_t kMaxRemovedEntries = 100000;

// One temporary file or folder. Destroying it removes it (a folder with all it holds)
// unless Release() handed it on. Not copyable; one object, one entry.
class TempEntry {
 public:
  TempEntry() = default;
  TempEntry(const TempEntry&) = delete;
  TempEntry& operator=(const TempEntry&) = delete;
  ~TempEntry();

  // Makes a new file of mode 0600 in `folder`, named as temporary files are named
  // (".qv<random>.tmp"), open for reading and writing and locked. POSIX: `folderFd`, when
  // not -1, is the folder already open, and names are taken relative to it. Windows: with
  // `ownerOnly` the file has only its owner's access from its first moment. Returns 0, or
  // the errno of the failure.
  int CreateTemporaryFile(const std::string& folder, int folderFd = -1, bool ownerOnly = false);

  // Makes a new file of mode 0600 named exactly `name` in `folder`, open and locked, for a
  // file whose name others look for. Returns 0, EEXIST when a file of that name is already
  // there, or the errno of the failure.
  int CreateNamedFile(const std::string& folder, const std::string& name, int folderFd = -1,
                      bool ownerOnly = false);

  // Makes an unnamed file of mode 0600 in `folder` (Linux O_TMPFILE), which nothing can
  // leave behind, not even kill -9. Returns 0, EOPNOTSUPP where the system or the file
  // system has none (a named file is the caller's fallback), or the errno of the failure.
  int CreateUnnamed(const std::string& folder, int folderFd = -1);

  // Gives an unnamed file a name in its folder: a temporary name, so that it can be renamed
  // into place, from then on locked and registered like a named one; or exactly `name`,
  // for a file whose name others look for, which only a complete file should get. Returns
  // 0, EEXIST when `name` is taken, or the errno of the failure.
  int GiveName(const std::string& name = {});

  // Makes a new folder of mode 0700 named "quorvane-<random>" in `parent`, which should
  // be the private area (only there does a later run sweep it), locked for as long as this
  // object holds it. Returns 0, or the errno of the failure.
  int CreateFolder(const std::string& parent);

  // Closes the file's descriptor and reports what closing found (written data that could
  // not be stored), while the entry stays locked and registered until Release or Remove.
  // Returns 0, or the errno of the failure.
  int CloseFile();

  // True while the object holds an entry.
  bool active() const { return lockFd_ != -1; }

  // POSIX: the open file, or the open folder; -1 when none or closed. Windows: the HANDLE
  // as an integer.
  long long fd() const { return fd_; }

  // POSIX: the open folder the entry is in, for calls relative to it; -1 when none.
  int folderFd() const { return static_cast<int>(folderFd_); }

  // Where the entry can be opened by name: its folder and name, or, for an unnamed file,
  // the path of its descriptor (/proc/self/fd/N).
  const std::string& path() const { return path_; }

  // Its name within its folder; empty for an unnamed file.
  const std::string& name() const { return name_; }

  // While guarded, an ending signal or the exit hook leaves the entry where it is: a
  // journal whose file is being overwritten must outlive a run that ends then, so that the
  // next run can put the old bytes back.
  void Guard(bool on);

  // Stops tracking the entry without removing it (it was renamed into place, or it must
  // stay) and closes it, which gives up its lock.
  void Release();

  // Removes the entry now (a folder with all it holds, links not followed) and closes it.
  // Returns 0, ENOTEMPTY when a folder held more than kMaxRemovedEntries entries or kept
  // filling meanwhile (the rest stays), or the errno of the removal.
  int Remove();

 private:
  // Takes over what a create made: its handles, its name in `parent` (`path` joins the
  // two), and a row in the table that signals and the exit hook go through.
  void Adopt(std::intptr_t fd, std::intptr_t lockFd, bool folder, const std::string& parent,
             const std::string& name, std::string path) {
    fd_ = fd;
    lockFd_ = lockFd;
    folder_ = folder;
    name_ = name;
    folderPath_ = parent;
    path_ = std::move(path);
    slot_ = Register();
  }
  int Register();

  // Gives up the entry's row; true when the table had removed the entry meanwhile.
  bool LeaveRow();

  std::intptr_t fd_ = -1;
  std::intptr_t lockFd_ = -1;    // holds the lock: the folder itself, or the file opened again
  std::intptr_t folderFd_ = -1;  // POSIX: the folder the entry is in, open
  int slot_ = -1;                // its row in the table that signals and the exit hook go through
  bool folder_ = false;
  std::string path_;
  std::string name_;
  std::string folderPath_;  // the folder as the caller named it
};

// Removes from `folder` the temporary files that dead runs of this user left beside their
// targets: named as this module names them, owned by the caller, and unlocked. Nothing at
// all when the folder is another user's; never a folder. Returns how many files were
// removed.
int SweepLeftovers(const std::string& folder, int folderFd = -1);

// Removes from the user's private area (`area`, as PrivateTemporaryArea or, for plain text
// kept in memory, PrivateMemoryArea gives it), and from the user's stand-ins beside it, the
// temporary files and folders, with all they hold, that dead runs of this user left.
// Returns how many entries were removed whole (a folder past kMaxRemovedEntries is not).
int SweepPrivateArea(const std::string& area);

// Where a private folder went when what stood at its usual name was not the user's to use.
struct PrivateAreaDetour {
  std::string usual;  // the name passed over
  int reason = 0;     // EPERM another user's, EACCES open to others, ELOOP a link, ENOTDIR no
                      // folder; 0 when the usual name was taken
};

// The user's own private area for temporary files that cannot sit beside their target:
// "quorvane-controlfile" in $XDG_RUNTIME_DIR, else "quorvane-controlfile-<uid>" in
// $TMPDIR or /tmp, each folder taken only where the user may make entries in it (under su
// or runuser the environment may name the other user's; Windows: "quorvane-controlfile" in
// the user's temporary folder). It is made 0700 as needed. Anyone may make that name first
// in a folder open to all: when what stands there is a link, another user's, open to
// others or no folder, a stand-in of the user's own beside it takes its place
// ("quorvane-controlfile-<uid>-<random>", made 0700 under a fresh name and checked once
// made; one made before when there is one), and `detour`, when given, says why. Returns 0
// with `path`, or the errno of the failure with `path` naming what failed.
int PrivateTemporaryArea(std::string& path, PrivateAreaDetour* detour = nullptr);

// The user's private state folder, for what must outlive a run (journals, recovery files):
// "quorvane-controlfile" in $XDG_STATE_HOME, else /var/lib/quorvane-controlfile for root,
// else ~/.local/state/quorvane-controlfile (Windows: %LOCALAPPDATA%). With `create` it is
// made 0700 as needed; where what stands at that name is a link, another user's, writable
// by others or no folder, a stand-in takes its place as for PrivateTemporaryArea (without
// `create`, one made before). Returns 0 with `path`, or the errno of the failure with `path`
// naming the folder.
int PrivateStateFolder(std::string& path, bool create, PrivateAreaDetour* detour = nullptr);

// Every folder that may hold what the private state folder holds, for finding a journal
// that a run left: the state folder at its usual name when it is private, then each of
// its stand-ins, since two runs may have made one at the same moment.
std::vector<std::string> PrivateStateFolders();

// Called in main() before any thread starts (a toolkit's included): blocks the ending
// signals in the calling thread, so that every thread started later has them blocked too,
// and starts the one thread that takes them. Without this call the module starts that
// thread when first needed, and a signal that another thread catches is passed on to it.
// Windows: installs the console's handler (Ctrl+C, Ctrl+Break, a closed console), which
// runs on a thread of its own, so nothing needs blocking.
void TakeEndingSignals();

// Holds back the ending signals for the life of the object, in the whole process, so that
// what they would interrupt (an overwrite in place, or the undoing of one) finishes first;
// a signal that came meanwhile acts once the last such object goes. A thread that makes one
// after an ending signal was taken waits for the end. Nothing on Windows, where nothing is
// overwritten in place.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
  ~EndingSignalsHeld();
};

// For the life of the object the ending signals belong to a child in the foreground (an
// editor): interrupt and quit, which the terminal sends the child as well, are ignored here;
// terminate and hang up are passed on to the child once it is known, and the first one is
// kept for the caller, who ends by it (as with the default action) once its own clean-up is
// done. Nothing on Windows.
class EndingSignalsPassedOn {
 public:
  EndingSignalsPassedOn();
  EndingSignalsPassedOn(const EndingSignalsPassedOn&) = delete;
  EndingSignalsPassedOn& operator=(const EndingSignalsPassedOn&) = delete;
  ~EndingSignalsPassedOn();

  // The child's process id once it runs (a signal that came before is passed on now), or
  // 0 once it has ended and before it is reaped, so that its id is never sent to after.
  void SetChild(long long pid);

  // The first ending signal that came meanwhile, or 0.
  int signal() const;
};

}  // namespace quorvane
