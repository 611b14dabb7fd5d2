// The crash simulator's means: a fault table in front of the file layer's system calls that
// records each call a run makes, and ends a run at any one of them: before the call (with
// _exit, as kill -9 would), inside a write after a given number of its bytes, or by raising
// an ending signal at that moment (the call then goes on, as it would when the signal is
// held back). Each run is a child process of the test, optionally as another user, so that
// nothing of an ended run survives in the test but what it left on disk.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qvcrash {

// What one call of the table was, as the cuts need it.
enum class Target : char { other, file, journal, temporary };

struct Call {
  char kind = '?';  // 'w' a write, 't' a cut to size, 's' a flush, 'o' any other call
  Target target = Target::other;
  std::int64_t position = 0;  // a write's offset in its file
  std::int64_t size = 0;      // a write's byte count; a cut's length
};

// Where a run ends. `at` counts the calls of the table from 0; -1 lets the run finish.
struct Cut {
  long at = -1;
  std::int64_t within = 0;  // > 0: a write lets this many bytes through, then the run ends
  int signal = 0;           // != 0: this signal is raised at call `at` instead
};

// A fault a run carries through, besides the cut: the first write into the file fails
// (ENOSPC), so that the run has to put the old bytes back.
struct Fault {
  bool failFirstFileWrite = false;
};

// How a child run ended.
struct End {
  bool cut = false;         // ended at the cut, by _exit
  int status = -1;          // its exit status, when it exited
  int signal = 0;           // the signal that ended it
  std::vector<Call> calls;  // the calls it made, when recorded
};

// The exit status of a run ended at its cut.
inline constexpr int kCutStatus = 99;

// Runs `work` in a child process: as user and group `user` when not -1, with the file whose
// inode is `fileInode` as "the file", under `cut` and `fault`. The child exits 0 when `work`
// returns true, 1 otherwise. With `record`, the calls it made come back in End::calls.
End RunCut(const std::function<bool()>& work, ino_t fileInode, const Cut& cut, const Fault& fault,
           int user, bool record);

// The cuts inside the write `call` that matter for a file that goes from `oldSize` to
// `newSize` bytes: after its first byte, at a page boundary, at the old size -1, 0 and +1
// and the new size -1 (journal and temporary files: first byte, page boundary, last byte),
// as byte counts of the write; with `everyPage`, at every page boundary as well.
std::vector<std::int64_t> CutsWithin(const Call& call, std::int64_t oldSize, std::int64_t newSize,
                                     bool everyPage = false);

// Lines of text of exactly `size` bytes (CR LF ends), each byte position differing between
// two letters, so that a byte of the old text is never taken for the new one's.
std::string Text(char letter, std::size_t size);

}  // namespace qvcrash
