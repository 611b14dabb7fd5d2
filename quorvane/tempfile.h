// Every temporary file and folder of the process goes through this module. Each one is
// private (files 0600, folders 0700), locked by the process for as long as it lives, and
// registered in a fixed table: one handler for the signals that end a run (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT; Ctrl+C, Ctrl+Break and a closed console on Windows) and one exit hook
// remove whatever is registered. A signal the process was told to ignore stays ignored.
//
// What a run ended by kill -9 or a power cut left behind is known to be dead because its
// lock can be taken, never by a process id (ids repeat, and pid namespaces hide them). A
// sweep removes only such leftovers, only of the same user, only in the folder a run writes
// to and in the user's own private area; never other users' files, never a shared folder
// at large. Folders are removed with all they hold, without following links.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace quorvane {

// One temporary file or folder. Destroying it removes it (a folder with all it holds)
// unless Release() handed it on. Not copyable; one object, one entry.
class TempEntry {
 public:
  TempEntry() = default;
  TempEntry(const TempEntry&) = delete;
  TempEntry& operator=(const TempEntry&) = delete;
  ~TempEntry();

  // Makes a new file of mode 0600 in `folder`, named as temporary files are named
  // (".qv<pid>-<n>.tmp"), open for reading and writing and locked. POSIX: `folderFd`, when
  // not -1, is the folder already open, and names are taken relative to it. Returns 0, or
  // the errno of the failure.
  int CreateFile(const std::string& folder, int folderFd = -1);

  // Makes a new file of mode 0600 named exactly `name` in `folder`, open and locked, for a
  // file whose name others look for (a journal). Returns 0, EEXIST when a file of that
  // name is already there, or the errno of the failure.
  int CreateNamedFile(const std::string& folder, const std::string& name, int folderFd = -1);

  // Makes an unnamed file of mode 0600 in `folder` (Linux O_TMPFILE), which nothing can
  // leave behind, not even kill -9. Returns 0, EOPNOTSUPP where the system or the file
  // system has none (a named file is the caller's fallback), or the errno of the failure.
  int CreateUnnamed(const std::string& folder, int folderFd = -1);

  // Gives an unnamed file a temporary name in its folder, so that it can be renamed into
  // place; from then on it is locked and registered like a named one. Returns 0, or the
  // errno of the failure.
  int GiveName();

  // Makes a new folder of mode 0700 named "quorvane-<pid>-<n>" in `parent`, locked for as
  // long as this object holds it. Returns 0, or the errno of the failure.
  int CreateFolder(const std::string& parent);

  // Closes the file's descriptor and reports what closing found (written data that could
  // not be stored), while the entry stays locked and registered until Release or Remove.
  // Returns 0, or the errno of the failure.
  int CloseFile();

  // True while the object holds an entry.
  bool active() const { return lockFd_ >= 0; }

  // POSIX: the open file, or the open folder; -1 when none or closed. Windows: the HANDLE
  // as an integer.
  long long fd() const { return fd_; }

  // POSIX: the open folder the entry is in, for calls relative to it; -1 when none.
  int folderFd() const { return folderFd_; }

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
  // Returns 0, or the errno of the removal.
  int Remove();

 private:
  // Takes over what a create made: its handles, its name in `parent` (`path` joins the
  // two), and a row in the table that signals and the exit hook go through.
  void Adopt(long long fd, long long lockFd, bool folder, const std::string& parent,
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

  long long fd_ = -1;
  long long lockFd_ = -1;  // holds the lock: the folder itself, or the file opened again
  int folderFd_ = -1;
  int slot_ = -1;  // its row in the table that signals and the exit hook go through
  bool folder_ = false;
  std::string path_;
  std::string name_;
  std::string folderPath_;  // the folder as the caller named it
};

// Removes from `folder` what dead runs of this user left: temporary files and folders made
// by this module, owned by the caller, whose lock can be taken. Anything else (another
// user's, a live run's, in any pid namespace, or any other name) stays. Returns how many
// entries were removed.
int SweepLeftovers(const std::string& folder, int folderFd = -1);

// The user's own private area for temporary files that cannot sit beside their target:
// $XDG_RUNTIME_DIR, else "quorvane-controlfile-<uid>" in $TMPDIR or /tmp (Windows:
// "quorvane-controlfile" in the user's temporary folder). It is made 0700 as needed; one that is
// a link, another user's, or open to others is refused. Returns 0 with `path`, or the errno
// of the failure with `path` naming what was refused.
int PrivateTemporaryArea(std::string& path);

// The user's private state folder, for what must outlive a run (journals, recovery files):
// "quorvane-controlfile" in $XDG_STATE_HOME, else /var/lib/quorvane-controlfile for root,
// else ~/.local/state/quorvane-controlfile (Windows: %LOCALAPPDATA%). With `create` it is
// made 0700 as needed. One that is a link, another user's, or writable by others is
// refused. Returns 0 with `path`, or the errno of the failure with `path` naming the
// folder.
int PrivateStateFolder(std::string& path, bool create);

// Holds back the ending signals in the calling thread for the life of the object, so that
// what they would interrupt (an overwrite in place, or the undoing of one) finishes first;
// a signal that came meanwhile acts once the object goes. Nothing on Windows, where
// nothing is overwritten in place.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
  ~EndingSignalsHeld();

 private:
  unsigned char saved_[256];  // the thread's signal mask before, as the platform keeps it
};

}  // namespace quorvane
