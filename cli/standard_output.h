// The tool's standard output, written through the file layer, so that a report or a control
// file that cannot be written fails the run with the real cause (a full disk, a closed
// stream, a pipe nobody reads).
#pragma once

#include <streambuf>
#include <string>
#include <string_view>
#include <utility>

#include "core/write_command.h"
#include "quorvane/textfile.h"
#include "quorvane/textfile_stdio.h"

namespace qvcli {

// The reports (verify, --json, help, --version), buffered.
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

// A control file written to a descriptor the process holds open (1 for standard output, 2
// for standard error, a pipe) with CR LF line ends, named `name` in a failure.
class DescriptorSink final : public qvcore::OutputSink {
 public:
  DescriptorSink(int descriptor, std::string name)
      : sink_(quorvane::OutputLineEnds::crLf, descriptor, std::move(name)) {}
  void WriteString(std::string_view text) override { sink_.WriteString(text); }
  bool Finish(quorvane::FileError& fileExc) override { return sink_.Finish(fileExc); }

 private:
  quorvane::StandardOutputSink sink_;
};

}  // namespace qvcli
