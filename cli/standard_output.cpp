/*
 * Passes stream output straight to the file layer's sink, which does the buffering. Writes report
 * success at once; a failure shows when sync finishes the sink.
 */
#include "cli/standard_output.h"

#include <string_view>

namespace qvcli {

bool StandardOutputBuffer::failure(quorvane::FileError& fileExc) const {
  if (failure_.cause == quorvane::FileErrorCause::none) return false;
  fileExc = failure_;
  return true;
}

StandardOutputBuffer::int_type StandardOutputBuffer::overflow(int_type c) {
  // End of file means there is no character to write, which counts as success.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  sink_.WriteString(std::string_view(&byte, 1));
  return c;
}

std::streamsize StandardOutputBuffer::xsputn(const char* text, std::streamsize count) {
  sink_.WriteString(std::string_view(text, static_cast<std::size_t>(count)));
  return count;
}

int StandardOutputBuffer::sync() {
  // Keeps the first failure: Finish is not called again to overwrite it.
  if (failure_.cause != quorvane::FileErrorCause::none) return -1;
  return sink_.Finish(failure_) ? 0 : -1;
}

}  // namespace qvcli
