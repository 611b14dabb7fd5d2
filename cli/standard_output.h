// The tool's standard output for reports (verify, --json, help, --version): buffered and
// written through the file layer, so that a report that cannot be written fails the run
// with the real cause (a full disk, a closed stream, a pipe nobody reads).
#pragma once

#include <streambuf>
#include <string>

#include "quorvane/textfile.h"
#include "quorvane/textfile_stdio.h"

namespace qvcli {

class StandardOutputBuffer final : public std::streambuf {
 public:
  // Fills `fileExc` with the first failure to write and returns true, or returns false
  // when every write so far succeeded.
  bool failure(quorvane::FileError& fileExc) const;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  // Writes out what is buffered. Returns -1 when any write so far failed.
  int sync() override;

 private:
  quorvane::StandardOutputSink sink_{quorvane::OutputLineEnds::asWritten};
  quorvane::FileError failure_;
};

}  // namespace qvcli
