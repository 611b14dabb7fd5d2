// The text-file writer, for every platform, on the seam's operations (fs.h). The text goes to
// a private temporary file of the temporary-file module beside the target (unnamed where the
// system allows, so that nothing can leave it behind), takes the target's access and then
// its place by a rename, once the name is seen still to lead to the opened file; or, where a
// rename would lose something of the file (its other names, its owner, or its folder takes
// no new file) and the platform can do it, the target is rewritten in place under a rollback
// journal. A platform that cannot refuses such a write and says why.
#include <cerrno>
#include <string>
#include <utility>

#include "quorvane/crlf_buffer.h"
#include "quorvane/fs.h"
#include "quorvane/tempfile.h"
#include "quorvane/textfile.h"
#include "quorvane/textfile_internal.h"

namespace quorvane {

using detail::Fail;

struct TextFileWriter::State {
  fs::Target target;
  bool inPlace = false;  // the target is rewritten in place rather than replaced
  bool changed = true;   // the last Commit changed the target
  bool flushed = false;  // every byte written so far is forced to disk
  TempEntry temp;
  std::string readBack;  // where the flushed text can be read
  FileError failure;     // first write failure
  CrLfBuffer buffer{[this](std::string_view bytes) { return WriteOut(bytes); }};

  bool WriteOut(std::string_view bytes);
  int CreateTemporary(const std::string& where, fs::Handle whereFile, NewFileAccess access);
};

// Creates the private temporary file in `where`, after removing what dead runs of this user
// left there. Returns 0 or the error number.
int TextFileWriter::State::CreateTemporary(const std::string& where, fs::Handle whereFile,
                                           NewFileAccess access) {
  SweepLeftovers(where, static_cast<int>(whereFile));
  const bool privateToOwner = target.file == fs::kNoFile && access == NewFileAccess::privateToOwner;
  return fs::CreateTemporary(where, whereFile, privateToOwner, temp, readBack);
}

TextFileWriter::TextFileWriter() : state_(std::make_unique<State>()) {}

TextFileWriter::~TextFileWriter() { Abandon(); }

bool TextFileWriter::Open(const std::string& path, FileError& fileExc, NewFileAccess access) {
  Abandon();
  State& s = *state_;
  s.failure = FileError{};
  const auto failed = [&] {
    Abandon();
    return false;
  };
  if (!fs::OpenTarget(path, s.target, fileExc)) return failed();
  const bool exists = s.target.file != fs::kNoFile;
  // A rename would split the links, or cannot take the place of a mount point.
  s.inPlace = exists && (s.target.links > 1 || s.target.mountPoint);
  if (s.inPlace && !fs::kRewritesInPlace) {
    // A replacement would take one of the file's names away from the others: refused, and
    // said why, rather than cutting the link silently.
    Fail(fileExc, FileErrorCause::hardLinked, EMLINK, path);
    return failed();
  }
  int error = s.inPlace ? EACCES : s.CreateTemporary(s.target.folder, s.target.folderFile, access);
  if ((error == EACCES || error == EPERM || error == EROFS) && exists && fs::kRewritesInPlace) {
    // A folder that takes no new file (its own access, or a read-only mount where the file
    // itself is a writable mount) still lets its writable files be rewritten. The text
    // waits meanwhile in a temporary file of the user's private area, where no one else can
    // read it: unnamed where the system allows, so that nothing can leave it behind, else
    // one that the next run's sweep removes should this run be killed.
    s.inPlace = true;
    std::string area;
    error = PrivateTemporaryArea(area);
    if (error != 0) {
      Fail(fileExc, FileErrorCause::folder, error, area);
      return failed();
    }
    error = s.CreateTemporary(area, fs::kNoFile, access);
  } else if (error == EACCES || error == EPERM || error == EROFS) {
    // The target may be written, but its folder takes no new file: the folder is named.
    Fail(fileExc, FileErrorCause::folder, error, s.target.folder);
    return failed();
  }
  if (error != 0) {
    Fail(fileExc, FileErrorCause::open, error, path);
    return failed();
  }
  if (!s.inPlace) {
    bool allKept = true;
    if (!fs::GiveAccess(s.temp, s.target, access, allKept, fileExc)) return failed();
    s.inPlace = !allKept;  // the temporary file stays closed to others: it only carries the text
  }
  if constexpr (fs::kRewritesInPlace) {
    if (s.inPlace && !fs::PrepareRewrite(s.target, fileExc)) return failed();
  }
  return true;
}

bool TextFileWriter::ReadTarget(bool& exists, std::string& text, FileError& fileExc) {
  const fs::Target& target = state_->target;
  exists = target.file != fs::kNoFile;
  if (!exists) return true;
  if (!target.readable) return Fail(fileExc, FileErrorCause::open, EACCES, target.path);
  if (const int error = fs::Rewind(target.file); error != 0) {
    return Fail(fileExc, FileErrorCause::read, error, target.path);
  }
  fs::Facts facts;
  if (const int error = fs::FactsOf(target.file, facts); error != 0) {
    return Fail(fileExc, FileErrorCause::read, error, target.path);
  }
  return detail::ReadOpenFile(target.file, facts.size, target.path, fileExc, text);
}

void TextFileWriter::WriteString(std::string_view text) {
  State& s = *state_;
  if (s.temp.fd() < 0 || s.failure.cause != FileErrorCause::none) return;
  s.buffer.Append(text);
}

// Writes `bytes` to the temporary file. The first failure is kept, and nothing is written
// after it.
bool TextFileWriter::State::WriteOut(std::string_view bytes) {
  if (failure.cause != FileErrorCause::none) return false;
  if (bytes.empty()) return true;
  flushed = false;
  if (const int error = fs::WriteAll(temp.fd(), bytes); error != 0) {
    Fail(failure, FileErrorCause::write, error, target.path);
  }
  return failure.cause == FileErrorCause::none;
}

bool TextFileWriter::Flush(FileError& fileExc) {
  State& s = *state_;
  if (s.temp.fd() < 0) return Fail(fileExc, FileErrorCause::write, EBADF, s.target.path);
  if (!s.buffer.Drain()) {
    fileExc = s.failure;
    return false;
  }
  // Once is enough: Commit after a Flush with nothing written between forces nothing again.
  if (s.flushed) return true;
  if (const int error = fs::Flush(s.temp.fd()); error != 0) {
    Fail(s.failure, FileErrorCause::flush, error, s.target.path);
    fileExc = s.failure;
    return false;
  }
  s.flushed = true;
  return true;
}

const std::string& TextFileWriter::temporaryPath() const { return state_->readBack; }

bool TextFileWriter::Commit(FileError& fileExc) {
  State& s = *state_;
  bool placed = Flush(fileExc);
  // A target that already holds these very bytes is left as it is: same inode, times and
  // mode, and nothing for a watcher or a backup to see.
  s.changed = !(placed && s.target.file != fs::kNoFile && s.target.readable &&
                fs::SameBytes(s.temp.fd(), s.target.file));
  if (placed && s.changed) {
    if constexpr (fs::kRewritesInPlace) {
      placed = s.inPlace ? fs::Rewrite(s.temp, s.target, fileExc)
                         : fs::Replace(s.temp, s.target, fileExc);
    } else {
      placed = fs::Replace(s.temp, s.target, fileExc);
    }
  }
  const bool changed = s.changed;
  Abandon();  // drops what is left of the temporary file and releases the target
  s.changed = changed;
  return placed;
}

bool TextFileWriter::changed() const { return state_->changed; }

void TextFileWriter::Abandon() {
  State& s = *state_;
  s.temp.Remove();
  s.readBack.clear();
  fs::CloseTarget(s.target);
  s.inPlace = false;
  s.changed = true;
  s.flushed = false;
  s.buffer.Clear();
}

}  // namespace quorvane
