// The file hold, for every platform: a file opened through the seam (fs.h) for a reader's
// use and kept open, and stamps made of its facts and a hash of its bytes.
#include "quorvane/file_hold.h"

#include <cerrno>

#include "quorvane/fs.h"
#include "quorvane/stored_hash.h"
#include "quorvane/textfile_internal.h"

namespace quorvane {

namespace {

using detail::Fail;

// Compares the bytes of `file` from where it stands with the stamp's.
StampMatch CompareBytes(fs::Handle file, const FileStamp& stamp, const std::string& path,
                        FileError& fileExc) {
  detail::StoredHash hash;
  char chunk[detail::kFileChunk];
  for (;;) {
    std::size_t got = 0;
    if (const int error = fs::Read(file, chunk, sizeof chunk, got); error != 0) {
      Fail(fileExc, FileErrorCause::read, error, path);
      return StampMatch::unreadable;
    }
    if (got == 0) break;
    hash.Update({chunk, got});
    if (hash.bytes() > stamp.size) return StampMatch::changed;  // it grew: no need to go on
  }
  return hash.bytes() == stamp.size && hash.Value() == stamp.hash ? StampMatch::same
                                                                  : StampMatch::changed;
}

}  // namespace

StampMatch CompareWithStamp(const std::string& path, const FileStamp& stamp, FileError& fileExc) {
  int error = 0;
  const fs::Handle file = fs::OpenToLook(path, error);
  if (file == fs::kNoFile) {
    if (error == ENOENT) return StampMatch::changed;
    Fail(fileExc, FileErrorCause::open, error, path);
    return StampMatch::unreadable;
  }
  fs::Facts now;
  StampMatch match = StampMatch::changed;
  if (error = fs::FactsOf(file, now); error != 0) {
    Fail(fileExc, FileErrorCause::open, error, path);
    match = StampMatch::unreadable;
  } else if (now.regular && now.device == stamp.device && now.file == stamp.file &&
             now.size == stamp.size) {
    if constexpr (fs::kReadableUnderWriter) {
      match = CompareBytes(file, stamp, path, fileExc);
    } else {
      match = now.written == stamp.written ? StampMatch::same : StampMatch::changed;
    }
  }
  fs::Close(file);
  return match;
}

bool FileHold::Take(const std::string& path, std::string& text, FileError& fileExc) {
  Release();
  std::uint64_t size = 0;
  const fs::Handle file = fs::OpenForReading(path, size, fileExc);
  if (file == fs::kNoFile) return false;
  handle_ = file;
  fs::Facts facts;
  if (const int error = fs::FactsOf(file, facts); error != 0) {
    Fail(fileExc, FileErrorCause::open, error, path);
    Release();
    return false;
  }
  // The text and the stamp come from one reading, so that the stamp stands for exactly
  // the bytes that the text was made of.
  detail::StoredHash hash;
  if (!detail::ReadOpenFile(file, size, path, fileExc, text, &hash)) {
    Release();
    return false;
  }
  stamp_ = {facts.device, facts.file, hash.bytes(), facts.written, hash.Value()};
  return true;
}

void FileHold::Release() {
  if (handle_ == fs::kNoFile) return;
  fs::Close(handle_);
  handle_ = fs::kNoFile;
}

}  // namespace quorvane
