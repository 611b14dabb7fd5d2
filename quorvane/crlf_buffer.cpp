// The CR LF buffer of the sinks that store text.
#include "quorvane/crlf_buffer.h"

#include "quorvane/textfile_internal.h"

namespace quorvane {

void CrLfBuffer::Append(std::string_view text) {
  detail::AppendWithCrLf(held_, text);
  if (held_.size() >= detail::kFileChunk) Drain();
}

void CrLfBuffer::AppendAsIs(std::string_view bytes) {
  held_.append(bytes);
  if (held_.size() >= detail::kFileChunk) Drain();
}

bool CrLfBuffer::Drain() {
  const bool written = write_(held_);
  held_.clear();
  return written;
}

}  // namespace quorvane
