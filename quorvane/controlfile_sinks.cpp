// The stream sink and the read-back check, which reads through the file layer's seam
// (fs.h), so that the tests' injected faults reach it too.
#include "quorvane/controlfile_sinks.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "quorvane/fs.h"
#include "quorvane/textfile_internal.h"

namespace quorvane {

void CrLfStreamSink::WriteString(std::string_view text) { buffer_.Append(text); }

bool CrLfStreamSink::WriteOut(std::string_view bytes) {
  out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out_);
}

bool CrLfStreamSink::Flush() {
  buffer_.Drain();
  out_.flush();
  return static_cast<bool>(out_);
}

void StoredHashTee::WriteString(std::string_view text) {
  next_.WriteString(text);
  stored_.clear();
  detail::AppendWithCrLf(stored_, text);
  hash_.Update(stored_);
}

bool StoredHashOf(const std::string& path, std::uint64_t& hash, std::uint64_t& bytes,
                  int& osError) {
  // Closed on every way out, a throwing allocation or read included.
  struct File {
    fs::Handle handle;
    ~File() {
      if (handle != fs::kNoFile) fs::Close(handle);
    }
  } file{fs::OpenToReadBack(path, osError)};
  if (file.handle == fs::kNoFile) return false;
  const auto slice = std::make_unique_for_overwrite<char[]>(detail::kFileChunk);
  detail::StoredHash sum;
  for (;;) {
    std::size_t got = 0;
    if (const int error = fs::Read(file.handle, slice.get(), detail::kFileChunk, got); error != 0) {
      osError = error;
      return false;
    }
    if (got == 0) break;
    sum.Update(std::string_view(slice.get(), got));
  }
  hash = sum.Value();
  bytes = sum.bytes();
  return true;
}

ReadBackSink::ReadBackSink(const std::string& path)
    : slice_(std::make_unique_for_overwrite<char[]>(detail::kFileChunk)) {
  file_ = fs::OpenToReadBack(path, osError_);
  if (file_ == fs::kNoFile) result_ = Result::unreadable;
}

ReadBackSink::~ReadBackSink() {
  if (file_ != fs::kNoFile) fs::Close(file_);
}

bool ReadBackSink::Fill() {
  if (sliceUsed_ < sliceSize_) return true;
  if (result_ != Result::same) return false;
  std::size_t got = 0;
  if (const int error = fs::Read(file_, slice_.get(), detail::kFileChunk, got); error != 0) {
    osError_ = error;
    result_ = Result::unreadable;
  }
  sliceUsed_ = 0;
  sliceSize_ = got;
  return sliceSize_ > 0;
}

void ReadBackSink::WriteString(std::string_view text) {
  if (result_ != Result::same) return;
  expected_.clear();
  detail::AppendWithCrLf(expected_, text);
  std::string_view left = expected_;
  while (!left.empty()) {
    if (!Fill()) {
      // The file ended before the text did, unless reading failed.
      if (result_ == Result::same) result_ = Result::differs;
      return;
    }
    const std::size_t n = std::min(left.size(), sliceSize_ - sliceUsed_);
    if (std::memcmp(left.data(), slice_.get() + sliceUsed_, n) != 0) {
      result_ = Result::differs;
      return;
    }
    sliceUsed_ += n;
    left.remove_prefix(n);
  }
}

ReadBackSink::Result ReadBackSink::Finish(int& osError) {
  // Bytes beyond the text make the file differ as much as a changed byte does.
  if (result_ == Result::same && Fill()) result_ = Result::differs;
  if (result_ == Result::unreadable) osError = osError_;
  return result_;
}

}  // namespace quorvane
