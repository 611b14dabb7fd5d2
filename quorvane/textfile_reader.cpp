// The text-file layer's reading, for every platform: a file opened through the seam (fs.h)
// for a reader's use, and read under the reading rules and the bound on reads.
#include <cerrno>
#include <new>
#include <string>

#include "quorvane/fs.h"
#include "quorvane/stored_hash.h"
#include "quorvane/textfile.h"
#include "quorvane/textfile_internal.h"

namespace quorvane {

namespace detail {

bool ReadOpenFile(fs::Handle file, std::uint64_t sizeHint, const std::string& name,
                  FileError& fileExc, std::string& text, StoredHash* allBytes) {
  const std::uint64_t limit = TextReadLimit();
  if (sizeHint > limit) return Fail(fileExc, FileErrorCause::tooLarge, EFBIG, name);
  TextAccumulator accumulator(limit);
  FileError content;
  std::uint64_t total = 0;
  try {
    char chunk[kFileChunk];
    bool reserved = false;
    // After the end of input only `allBytes` takes what is read: the bytes that are no part
    // of the text but still part of the file.
    while (!accumulator.ended() || allBytes != nullptr) {
      std::size_t got = 0;
      if (const int error = fs::Read(file, chunk, sizeof chunk, got); error != 0) {
        return Fail(fileExc, FileErrorCause::read, error, name);
      }
      if (got == 0) break;
      const std::string_view piece(chunk, got);
      if (allBytes != nullptr) allBytes->Update(piece);
      total += got;
      if (accumulator.ended()) {
        if (total > limit) return Fail(fileExc, FileErrorCause::tooLarge, EFBIG, name);
        continue;
      }
      if (!accumulator.Add(piece, content)) return FailContent(fileExc, content, name);
      // Room for the whole file only once its start has shown it to be text.
      if (!reserved) accumulator.Reserve(sizeHint);
      reserved = true;
    }
    if (!accumulator.Finish(content, text)) return FailContent(fileExc, content, name);
  } catch (const std::bad_alloc&) {
    Fail(fileExc, FileErrorCause::outOfMemory, ENOMEM, name);
    fileExc.bytesRead = total;
    return false;
  }
  return true;
}

}  // namespace detail

bool ReadTextFile(const std::string& path, FileError& fileExc, std::string& text) {
  std::uint64_t size = 0;
  const fs::Handle file = fs::OpenForReading(path, size, fileExc);
  if (file == fs::kNoFile) return false;
  FileError failure;
  const bool read = detail::ReadOpenFile(file, size, path, failure, text);
  fs::Close(file);
  if (read) return true;
  // Some file systems open a folder and refuse only its reading.
  if (failure.cause == FileErrorCause::read && fs::IsFolder(path)) {
    return detail::Fail(fileExc, FileErrorCause::open, EISDIR, path);
  }
  fileExc = failure;
  return false;
}

}  // namespace quorvane
